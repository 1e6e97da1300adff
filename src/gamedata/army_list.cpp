/*
 * Implements edits and copies on an in-memory roster: an ArmyList holds forces, a Force holds
 * selections and a Selection holds further selections, with forces and selections held through
 * shared pointers. Names and notes given to the setters are cleaned before they are stored, while
 * removal and duplication look a key up exactly as given. Notes and counters are optional maps
 * that come into being on the first write and become unset again when the last entry is removed.
 * ArmyListMetadata is a flat record drawn from a roster, its detachment found by the same walk
 * that detachmentName makes.
 */
#include "gamedata/army_list.h"

#include "core/text_sanitization_utils.h"

#include <QRandomGenerator>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace varnhold {

namespace {

constexpr int kNameLength = 50;
constexpr int kNoteLength = 1000;

QString cleanName(const QString& name)
{
    return TextSanitizationUtils::sanitizeText(name, kNameLength);
}

// Line breaks are kept. Selection notes are trimmed, while the roster's named notes keep their
// outer white space.
QString cleanNote(const QString& text, bool trim)
{
    return TextSanitizationUtils::sanitizeText(text, kNoteLength, {.allowNewlines = true, .trim = trim});
}

// The part after the last "::", so "a::b::c" gives "c"; a path without a separator is returned
// whole.
QString lastSection(const QString& path)
{
    const qsizetype at = path.lastIndexOf(QLatin1StringView("::"));
    return at < 0 ? path : path.mid(at + 2);
}

// The first free "<base> Copy", "<base> Copy 1", "<base> Copy 2", ...
template <typename Map>
QString copyName(const Map& map, const QString& name)
{
    // The name is cleaned before the suffix goes on, so the suffix is not subject to the length
    // limit.
    const QString base = cleanName(name);
    QString candidate = base + QLatin1StringView(" Copy");
    // Numbering starts after the plain form: with "X Copy" and "X Copy 1" taken, the result is "X
    // Copy 2".
    for (int n = 1; map.contains(candidate); ++n) {
        candidate = base + QLatin1StringView(" Copy ") + QString::number(n);
    }
    return candidate;
}

// A missing counter counts as 0, so the first decrement of a new name stores -1.
void addToCounter(std::optional<NamedCounters>& counters, const QString& name, qint64 delta)
{
    if (!counters) {
        counters.emplace();
    }
    // A tally at either end stays there rather than wrapping to the other.
    qint64 sum = 0;
    // The builtin returns true when the sum does not fit. The sign of delta then tells which end
    // was passed: the maximum plus 1 stays the maximum.
    if (__builtin_add_overflow(counters->value(name, 0), delta, &sum)) {
        sum = delta > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    counters->insert(name, sum);
}

void removeCounterFrom(std::optional<NamedCounters>& counters, const QString& name)
{
    if (!counters) {
        return;
    }
    counters->remove(name);
    // An emptied map is dropped so that "no counters" has one form after a removal.
    if (counters->isEmpty()) {
        counters.reset();
    }
}

void duplicateCounterIn(std::optional<NamedCounters>& counters, const QString& name)
{
    if (!counters) {
        return;
    }
    const qint64* value = counters->find(name);
    if (!value) {
        return;
    }
    // The value is copied out first because the pointer leads into the map that the insert
    // changes.
    const qint64 copied = *value;
    counters->insert(copyName(*counters, name), copied);
}

} // namespace

// ---- Characteristic, Profile, Category, CostLimit ----

Json Characteristic::toJson() const
{
    Json j = Json::object();
    j["name"] = name;
    j["typeId"] = typeId;
    j["value"] = value;
    j["isModified"] = isModified;
    return j;
}

// A field left unset in changes keeps its value; a field that is set wins even when it holds an
// empty string or list.
Profile Profile::copyWith(const Changes& changes) const
{
    Profile out = *this;
    if (changes.name) out.name = *changes.name;
    if (changes.typeId) out.typeId = *changes.typeId;
    if (changes.typeName) out.typeName = *changes.typeName;
    if (changes.hidden) out.hidden = *changes.hidden;
    if (changes.id) out.id = *changes.id;
    if (changes.characteristics) out.characteristics = *changes.characteristics;
    if (changes.modifiers) out.modifiers = *changes.modifiers;
    if (changes.modifierGroups) out.modifierGroups = *changes.modifierGroups;
    if (changes.isModified) out.isModified = *changes.isModified;
    return out;
}

Profile Profile::deepCopy() const
{
    Profile out;
    out.name = name;
    out.typeId = typeId;
    out.typeName = typeName;
    out.hidden = hidden;
    out.id = id;
    out.characteristics.reserve(characteristics.size());
    for (const Characteristic& c : characteristics) {
        // The value is taken as it stands, so a changed value stays changed and loses just its
        // mark.
        out.characteristics.append(Characteristic{c.name, c.typeId, c.value, false});
    }
    out.modifiers = modifiers;
    out.modifierGroups = modifierGroups;
    out.isModified = false;
    return out;
}

// entryId takes the id the link points to, while id stays the link's own. Rules and profiles start
// empty.
Category Category::fromCategoryLink(const CategoryLink& link)
{
    Category c;
    c.primary = link.primary;
    c.entryId = link.targetId;
    c.id = link.id;
    c.name = link.name;
    return c;
}

Json CostLimit::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["value"] = value;
    return j;
}

// ---- ids ----

QString generateUniqueId()
{
    // Digits come out lowest first, so the buffer is filled from its end. 37 ms gives '1', then 37
    // / 36 = 1 gives another '1', hence "11". A 64-bit value needs at most 13 digits, well within
    // the buffer, and the do-while yields "0" for zero.
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    quint64 ms = quint64(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());

    char buffer[32];
    int pos = sizeof(buffer);
    do {
        buffer[--pos] = kDigits[ms % 36];
        ms /= 36;
    } while (ms != 0);

    QString id = QString::fromLatin1(buffer + pos, int(sizeof(buffer)) - pos);
    // Ids made within the same millisecond differ by these four random digits alone, 36^4 =
    // 1,679,616 combinations.
    auto* random = QRandomGenerator::global();
    id.append(u'-');
    id.append(QLatin1Char(kDigits[random->bounded(36)]));
    id.append(QLatin1Char(kDigits[random->bounded(36)]));
    id.append(u'-');
    id.append(QLatin1Char(kDigits[random->bounded(36)]));
    id.append(QLatin1Char(kDigits[random->bounded(36)]));
    return id;
}

// ---- Selection ----

Selection::Selection(QString entryId_, QString id_, QString name_, qint64 number_)
    : id(std::move(id_)), name(std::move(name_)), entryId(std::move(entryId_)), number(number_)
{
}

// Copies depth first, giving each node a new id. The attached text is carried over unchanged, and
// hiddenByModifier is not carried over. Lists that are unset here stay unset in the copy, except
// the children.
SelectionPtr Selection::clone() const
{
    auto copy = Selection::create(entryId, generateUniqueId(), name, number);
    copy->type = type;
    copy->publicationId = publicationId;
    copy->page = page;
    copy->entryGroupId = entryGroupId;
    copy->notes = notes;
    copy->attached = attached;
    copy->deployed = deployed;

    if (categories) {
        QList<Category> list;
        list.reserve(categories->size());
        for (const Category& c : *categories) {
            list.append(c);
        }
        copy->categories = std::move(list);
    }
    if (profiles) {
        QList<Profile> list;
        list.reserve(profiles->size());
        for (const Profile& p : *profiles) {
            Profile q = p;
            // Clears the profile's own mark; the characteristics keep theirs, unlike in
            // Profile::deepCopy.
            q.isModified = false;
            list.append(std::move(q));
        }
        copy->profiles = std::move(list);
    }
    // The copy gets a children list even when this node has none, so its selections are set but
    // possibly empty.
    QList<SelectionPtr> children;
    if (selections) {
        children.reserve(selections->size());
        for (const SelectionPtr& child : *selections) {
            children.append(child->clone());
        }
    }
    copy->selections = std::move(children);
    if (costs) {
        QList<Cost> list;
        list.reserve(costs->size());
        for (const Cost& c : *costs) {
            list.append(c.copyWith());
        }
        copy->costs = std::move(list);
    }
    copy->counters = counters;
    copy->rules = rules;
    copy->constraints = constraints;
    copy->infoLinks = infoLinks;
    return copy;
}

// A name that is empty after cleaning is ignored. An existing counter of that name is overwritten.
void Selection::setCounter(const QString& counterName, qint64 value)
{
    const QString clean = cleanName(counterName);
    if (clean.isEmpty()) {
        return;
    }
    if (!counters) {
        counters.emplace();
    }
    counters->insert(clean, value);
}

void Selection::incrementCounter(const QString& counterName)
{
    const QString clean = cleanName(counterName);
    if (!clean.isEmpty()) {
        addToCounter(counters, clean, 1);
    }
}

// There is no floor at zero; a counter may go negative.
void Selection::decrementCounter(const QString& counterName)
{
    const QString clean = cleanName(counterName);
    if (!clean.isEmpty()) {
        addToCounter(counters, clean, -1);
    }
}

// The name is not cleaned here, so it must be the stored key.
void Selection::removeCounter(const QString& counterName)
{
    removeCounterFrom(counters, counterName);
}

void Selection::duplicateCounter(const QString& counterName)
{
    duplicateCounterIn(counters, counterName);
}

// Empty text leaves the notes set but empty rather than unset.
void Selection::setNotes(const QString& text)
{
    notes = cleanNote(text, true);
}

void Selection::rename(const QString& newName)
{
    name = cleanName(newName);
}

// An unset flag counts as not deployed, so the first toggle sets it to true.
void Selection::toggleDeployed()
{
    deployed = !deployed.value_or(false);
}

// removedEntryId must be a single section: a child with entry id "a::b" goes for "b", but never
// for "a::b". Deeper descendants are not searched.
void Selection::removeSelectionFromSelection(const QString& removedEntryId)
{
    if (!selections) {
        return;
    }
    selections->removeIf(
        [&](const SelectionPtr& s) { return lastSection(s->entryId) == removedEntryId; });
}

void Selection::clearSelections(const QString& groupId)
{
    if (!selections) {
        return;
    }
    // Children without a group id stay, whatever groupId is.
    selections->removeIf([&](const SelectionPtr& s) {
        return s->entryGroupId && lastSection(*s->entryGroupId) == groupId;
    });
}

// ---- Force ----

void Force::removeSelection(const SelectionPtr& selection)
{
    // Searches the force's top level; a selection nested in another is left where it is.
    selections.removeOne(selection);
}

// ---- ArmyList ----

ArmyList::ArmyList(QString gameSystemId_, QString id_, QString name_)
    : id(std::move(id_)), name(std::move(name_)), gameSystemId(std::move(gameSystemId_))
{
}

// The copy is shallow in its forces: both rosters point to the same Force objects, so an edit to a
// force shows in both unless changes.forces replaces the list. Notes and counters can be replaced
// this way but not returned to unset, since an unset change means "keep".
ArmyListPtr ArmyList::copyWith(const Changes& changes) const
{
    auto out = std::make_shared<ArmyList>(*this);
    if (changes.id) out->id = *changes.id;
    if (changes.name) out->name = *changes.name;
    if (changes.gameSystemId) out->gameSystemId = *changes.gameSystemId;
    if (changes.gameSystemName) out->gameSystemName = *changes.gameSystemName;
    if (changes.gameSystemRevision) out->gameSystemRevision = *changes.gameSystemRevision;
    if (changes.battleScribeVersion) out->battleScribeVersion = *changes.battleScribeVersion;
    if (changes.forces) out->m_forces = *changes.forces;
    if (changes.costLimits) out->costLimits = *changes.costLimits;
    if (changes.catalogue) out->catalogue = *changes.catalogue;
    if (changes.points) out->points = *changes.points;
    if (changes.notes) out->notes = *changes.notes;
    if (changes.counters) out->counters = *changes.counters;
    return out;
}

// Writing under a title that cleans to an existing one replaces that note.
void ArmyList::setNamedNote(const QString& title, const QString& text)
{
    if (!notes) {
        notes.emplace();
    }
    notes->insert(cleanName(title), cleanNote(text, false));
}

// The title must be the stored key. Removing the last note unsets the whole map.
void ArmyList::removeNamedNote(const QString& title)
{
    if (!notes) {
        return;
    }
    notes->remove(title);
    if (notes->isEmpty()) {
        notes.reset();
    }
}

void ArmyList::duplicateNamedNote(const QString& title)
{
    if (!notes) {
        return;
    }
    const QString* text = notes->find(title);
    if (!text) {
        return;
    }
    // Copied into a string of its own before the insert, as the pointer leads into the map being
    // changed.
    const QString copied = cleanNote(*text, false);
    notes->insert(copyName(*notes, title), copied);
}

// Creates the map on first use and replaces the value held under the cleaned name.
void ArmyList::setCounter(const QString& counterName, qint64 value)
{
    if (!counters) {
        counters.emplace();
    }
    counters->insert(cleanName(counterName), value);
}

void ArmyList::incrementCounter(const QString& counterName)
{
    addToCounter(counters, cleanName(counterName), 1);
}

void ArmyList::decrementCounter(const QString& counterName)
{
    addToCounter(counters, cleanName(counterName), -1);
}

void ArmyList::removeCounter(const QString& counterName)
{
    removeCounterFrom(counters, counterName);
}

void ArmyList::duplicateCounter(const QString& counterName)
{
    duplicateCounterIn(counters, counterName);
}

QString ArmyList::detachmentName() const
{
    if (m_forces.isEmpty()) {
        return {};
    }
    for (const SelectionPtr& s : m_forces.first()->selections) {
        if (s->name.contains(QLatin1StringView("Detachment"))) {
            if (s->selections && !s->selections->isEmpty()) {
                return s->selections->first()->name;
            }
            // The first match decides: without a child in it, later selections are not tried.
            return {};
        }
    }
    return {};
}

// ---- ArmyListMetadata ----

ArmyListMetadata ArmyListMetadata::copyWith(const Changes& changes) const
{
    ArmyListMetadata out = *this;
    if (changes.id) out.id = *changes.id;
    if (changes.name) out.name = *changes.name;
    if (changes.catalogue) out.catalogue = *changes.catalogue;
    if (changes.gameSystemName) out.gameSystemName = *changes.gameSystemName;
    if (changes.points) out.points = *changes.points;
    if (changes.detachment) out.detachment = *changes.detachment;
    if (changes.forceName) out.forceName = *changes.forceName;
    if (changes.lastModified) out.lastModified = *changes.lastModified;
    return out;
}

namespace {

// 2025-03-01T18:04:05.120Z; microseconds follow when they are not zero.
std::string isoUtc(ArmyListMetadata::TimePoint t)
{
    using namespace std::chrono;
    // Works on whole microseconds; finer clock ticks are cut off.
    const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
    auto secs = us / 1'000'000;
    auto frac = us % 1'000'000;
    // Division rounds toward zero, so times before 1970 leave a negative remainder. For -1 µs,
    // secs 0 and frac -1 become secs -1 and frac 999,999, that is 1969-12-31T23:59:59.999999Z.
    if (frac < 0) {
        frac += 1'000'000;
        secs -= 1;
    }
    const std::time_t tt = std::time_t(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                          int(frac / 1000));
    // A frac of 120,500 prints ".120" and then "500"; a frac of 120,000 stops at ".120".
    if (frac % 1000 != 0) {
        n += std::snprintf(buf + n, sizeof buf - size_t(n), "%03d", int(frac % 1000));
    }
    std::string out(buf, size_t(n));
    out += 'Z';
    return out;
}

} // namespace

// Unset optional fields are written as null, so the keys are present in each record.
Json ArmyListMetadata::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["catalogue"] = catalogue;
    j["gameSystemName"] = gameSystemName;
    j["points"] = points;
    j["detachment"] = detachment ? Json(*detachment) : Json(nullptr);
    j["forceName"] = forceName ? Json(*forceName) : Json(nullptr);
    j["lastModified"] = lastModified ? Json(isoUtc(*lastModified)) : Json(nullptr);
    return j;
}

// lastModified stays unset, because a roster carries no time; the caller has to fill it in.
ArmyListMetadata ArmyListMetadata::fromArmyList(const ArmyList& list)
{
    ArmyListMetadata m;
    m.id = list.id;
    m.name = list.name;
    m.catalogue = list.catalogue;
    m.gameSystemName = list.gameSystemName;
    m.points = list.points;
    const QList<ForcePtr> forces = list.forces();
    if (!forces.isEmpty()) {
        m.forceName = forces.first()->name;
        // detachmentName returns an empty string both for no choice and for a choice with an empty
        // name. The loop below repeats its walk to tell the two apart and leaves the field unset
        // in the first case.
        const QString detachment = list.detachmentName();
        // A detachment selection with a child always yields a name, even an empty one.
        for (const SelectionPtr& s : forces.first()->selections) {
            if (s->name.contains(QLatin1StringView("Detachment"))) {
                if (s->selections && !s->selections->isEmpty()) {
                    m.detachment = detachment;
                }
                // Stops at the first match, as detachmentName does, so that both judge the same
                // selection.
                break;
            }
        }
    }
    return m;
}

} // namespace varnhold

namespace varnhold {
Profile Profile::copyWith() const { return *this; }
// Shares the Force objects with the original, like the overload that takes changes.
ArmyListPtr ArmyList::copyWith() const { return std::make_shared<ArmyList>(*this); }
ArmyListMetadata ArmyListMetadata::copyWith() const { return *this; }
} // namespace varnhold
