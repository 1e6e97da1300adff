/*
 * Turns the rosters and the marks of the play view into the plain records that the overlay shows.
 * buildOverlayState builds up to two lists; for each, buildOverlayListData runs every top-level
 * selection through UnitProjector, sorts the resulting tiles and adds the open rule cards to the
 * side on screen. A tile can stand for a host and its attached units together, so most of the
 * projector works on the host's selection tree followed by those of its members. Expanded tiles
 * also get profile tables, and what these list is then left out of the tile's short ability list.
 */
#include "play/overlay_projection.h"

#include "core/log_category.h"
#include "play/profile_grouping.h"

#include <QRegularExpression>

#include <algorithm>

namespace varnhold {

namespace {

constexpr LogCategory kOverlayLog{"varnhold.overlay"};
// Joins the names of a host and its attached units. expand() and sortUnits() recognise a joined
// tile by finding this text in its name, so all of them must use the same separator.
const QString kPlus = QStringLiteral(" + ");

// Lists a selection before its children, depth first. The pointers are borrowed from the roster's
// tree, which must outlive the list.
void walk(const Selection& s, QList<const Selection*>& out)
{
    out.append(&s);
    for (const auto& child : s.selections.value_or(QList<SelectionPtr>{})) {
        walk(*child, out);
    }
}

QList<const Selection*> walksOf(const Selection& top, const QList<SelectionPtr>& members)
{
    QList<const Selection*> out;
    walk(top, out);
    for (const auto& m : members) {
        walk(*m, out);
    }
    return out;
}

// "Abilities" needs its own test, because its lower-case form does not contain "ability".
bool isAbilityOrRule(const Profile& p)
{
    const QString type = p.typeName.toLower();
    return p.typeName == u"Abilities" || type.contains(u"ability") || type.contains(u"rule");
}

QString characteristic(const Profile& p, const QString& name)
{
    for (const auto& c : p.characteristics) {
        if (c.name == name) {
            return c.value;
        }
    }
    return {};
}

// Splits at a comma with a space, so "Assault, Rapid Fire 2" gives two parts. A lone "-" stands
// for no keywords and gives an empty list.
QStringList keywordParts(const Profile& p)
{
    QStringList out;
    const QString value = characteristic(p, QStringLiteral("Keywords")).trimmed();
    if (value.isEmpty() || value == u"-") {
        return out;
    }
    for (QString part : value.split(QStringLiteral(", "))) {
        part = part.trimmed();
        if (!part.isEmpty() && part != u"-") {
            out << part;
        }
    }
    return out;
}

QList<OverlayCharacteristic> characteristicsOf(const Profile& p, bool withKeywords)
{
    QList<OverlayCharacteristic> out;
    for (const auto& c : p.characteristics) {
        if (withKeywords || c.name != u"Keywords") {
            out.append({c.name, c.value});
        }
    }
    return out;
}

void addOnce(QStringList& list, const QString& text)
{
    if (!list.contains(text)) {
        list.append(text);
    }
}

// With a count of 1 the text is " (used)"; with a count of 3 and 2 uses it is " (2 used)".
// overlayBaseName strips both forms, so the wording must match its patterns.
QString usedSuffix(qint64 count, qint64 uses)
{
    return count < 2 ? QStringLiteral(" (used)") : QStringLiteral(" (%1 used)").arg(uses);
}

// A count below 2 is left unset instead of being sent as 1.
std::optional<qint64> countField(qint64 count)
{
    return count >= 2 ? std::optional<qint64>(count) : std::nullopt;
}

// Flattens all forces into one list, so an attached unit finds its host even in another force.
QList<SelectionPtr> topLevel(const ArmyList& roster)
{
    QList<SelectionPtr> out;
    for (const auto& f : roster.forces()) {
        out.append(f->selections);
    }
    return out;
}

// Keeps references to the view, the context and the top-level list, so all three must outlive it.
class UnitProjector {
public:
    UnitProjector(const OverlayViewData& view, const OverlayContext& context, const QList<SelectionPtr>& tops)
        : m_view(view), m_context(context), m_tops(tops)
    {
    }

    void project(const Selection& s, QList<OverlayUnit>& units, QList<OverlayUnit>& killedUnits) const
    {
        const bool killed = m_view.killed.contains(s.id);
        // An attached unit has no tile of its own while it and its host are both alive, since the
        // host's tile includes it. Once either is killed it goes on to get its own. A unit whose
        // host is not among the top-level selections is left out.
        if (s.attached && !s.attached->isEmpty()) {
            const auto host = std::find_if(m_tops.begin(), m_tops.end(),
                                           [&](const SelectionPtr& t) { return t->id == *s.attached; });
            if (host == m_tops.end()) {
                return;
            }
            if (!m_view.killed.contains((*host)->id) && !killed) {
                return;
            }
        }
        const QString type = s.type.value_or(QString()).toLower();
        if (type != u"unit" && type != u"model") {
            return;
        }
        const bool expanded = m_view.expandedUnits.contains(s.id);

        QList<SelectionPtr> attachedHere;
        for (const auto& t : m_tops) {
            if (t->attached && *t->attached == s.id) {
                attachedHere.append(t);
            }
        }
        QList<SelectionPtr> members;
        // A living host is joined by its living attached units only: with A and B attached and A
        // killed, the tile reads "Host + B". A killed host is joined by its attached units only if
        // all of them are killed as well.
        if (!killed) {
            for (const auto& m : attachedHere) {
                if (!m_view.killed.contains(m->id)) {
                    members.append(m);
                }
            }
        } else if (std::all_of(attachedHere.begin(), attachedHere.end(),
                               [&](const SelectionPtr& m) { return m_view.killed.contains(m->id); })) {
            members = attachedHere;
        }

        OverlayUnit unit;
        unit.id = s.id;
        unit.expanded = expanded;
        unit.name = s.name;
        // The model count covers the whole tile: a squad of 5 with one attached leader reads
        // "Squad + Leader (6)". A total of 1 is not shown.
        qint64 models = totalModelCount(s);
        if (!members.isEmpty()) {
            QStringList names;
            for (const auto& m : members) {
                names << m->name;
                models += totalModelCount(*m);
            }
            unit.name += kPlus + names.join(kPlus);
        }
        if (models > 1) {
            unit.name += QStringLiteral(" (%1)").arg(models);
        }

        const QList<const Selection*> walks = walksOf(s, members);
        for (const Selection* holder : walks) {
            const QString prefix = holder->number >= 2 ? QStringLiteral("%1x ").arg(holder->number) : QString();
            for (const auto& p : holder->profiles.value_or(QList<Profile>{})) {
                if (isWeaponProfile(p) && hasOneShotKeyword(p)) {
                    // Uses are looked up under the tile's selection s, also when the holder
                    // belongs to an attached unit. If the holder's number and weapon maximum are
                    // both 2, one use gives "2x Name (1 used)".
                    const int used = m_view.weapons.count(trackingId(s, *holder, p));
                    if (used > 0) {
                        unit.usedWeapons << prefix + p.name
                                + usedSuffix(maxWeaponCountForSelection(*holder), used);
                    }
                }
            }
        }
        for (const Selection* holder : walks) {
            const QString prefix = holder->number >= 2 ? QStringLiteral("%1x ").arg(holder->number) : QString();
            for (const auto& p : holder->profiles.value_or(QList<Profile>{})) {
                if (isAbilityOrRule(p) && hasOncePerBattleDescription(p)) {
                    const int used = m_view.abilities.count(trackingId(s, *holder, p));
                    if (used > 0) {
                        // The holder's number decides the wording here, where weapons go by their
                        // maximum count.
                        unit.usedAbilities << prefix + p.name + usedSuffix(holder->number, used);
                    }
                }
            }
        }

        QStringList weaponKeywords;
        QStringList otherNames;
        // Must run before the ability list is built: it fills weaponKeywords and otherNames, which
        // keep that list from repeating the profile tables. On a collapsed tile both stay empty,
        // so nothing is held back on their account.
        if (expanded) {
            expand(s, members, unit, weaponKeywords, otherNames);
        }

        // Gathers the once-per-battle names of the whole tile, so that a rule of the same name is
        // not listed as an ordinary ability.
        QStringList oncePerBattle;
        for (const Selection* holder : walks) {
            for (const auto& p : holder->profiles.value_or(QList<Profile>{})) {
                if (isAbilityOrRule(p) && hasOncePerBattleDescription(p)) {
                    addOnce(oncePerBattle, p.name);
                }
            }
        }
        // Decides whether a name may join the short ability list. otherNames holds base names and
        // weaponKeywords normalized ones, so each lookup needs the matching form: a rule "Rapid
        // Fire" is dropped when a listed weapon has "Rapid Fire 2", as both become "rapid fire".
        auto admissible = [&](const QString& base, bool checkOncePerBattle, const QString& fullName) {
            const QString lower = base.toLower();
            if (base.isEmpty() || lower == u"leader" || lower.startsWith(u"anti-")) {
                return false;
            }
            if (checkOncePerBattle && (oncePerBattle.contains(fullName) || oncePerBattle.contains(base))) {
                return false;
            }
            return !otherNames.contains(base) && !weaponKeywords.contains(overlayNormalizedKeyword(base));
        };
        for (const auto& rule : nestedRules(s)) {
            const QString base = overlayBaseName(rule.name);
            if (admissible(base, true, rule.name)) {
                addOnce(unit.abilities, base);
            }
        }
        for (const Selection* holder : walks) {
            for (const auto& p : holder->profiles.value_or(QList<Profile>{})) {
                if (!isAbilityOrRule(p) || hasOncePerBattleDescription(p) || p.name.isEmpty()) {
                    continue;
                }
                const QString base = overlayBaseName(p.name);
                if (admissible(base, false, p.name)) {
                    addOnce(unit.abilities, base);
                }
            }
        }

        // Category names come first, then the keywords of the unit profiles; addOnce keeps the
        // first of equal texts.
        for (const Selection* w : walks) {
            for (const auto& c : w->categories.value_or(QList<Category>{})) {
                if (!c.name.isEmpty()) {
                    addOnce(unit.keywords, c.name);
                }
            }
        }
        for (const Selection* w : walks) {
            for (const auto& p : w->profiles.value_or(QList<Profile>{})) {
                if (p.typeName.toLower().contains(u"unit")) {
                    for (const auto& k : keywordParts(p)) {
                        addOnce(unit.keywords, k);
                    }
                }
            }
        }

        unit.notes = s.notes;
        if (s.counters) {
            QList<std::pair<QString, qint64>> counters;
            for (const auto& entry : *s.counters) {
                counters.append({entry.first, entry.second});
            }
            unit.counters = counters;
        }
        // Counts the host's models alone, unlike the number in the tile's name.
        unit.selectionModelCount = totalModelCount(s);
        (killed ? killedUnits : units).append(std::move(unit));
    }

private:
    // Fills the tables of an open tile: the host's profiles are grouped first and those of the
    // members merged in, then each table is written. The names it collects go back to project()
    // through the last two parameters.
    void expand(const Selection& s, const QList<SelectionPtr>& members, OverlayUnit& unit,
                QStringList& weaponKeywords, QStringList& otherNames) const
    {
        GroupedProfiles grouped = groupProfiles(s);
        QHash<QString, qint64>& counts = grouped.counts;
        for (const auto& m : members) {
            const GroupedProfiles g = groupProfiles(*m);
            // Adds a member's profiles to the host's by key: a profile counted 2 in the host and 1
            // in the member stays one row with count 3, while an unknown key is appended with its
            // own count.
            auto merge = [&](const QList<Profile>& from, QList<Profile>& into) {
                for (const auto& p : from) {
                    const QString key = playProfileKey(p);
                    const qint64 add = g.counts.value(key, 1);
                    if (!counts.contains(key)) {
                        into.append(p);
                        counts.insert(key, add);
                    } else {
                        counts[key] += add;
                    }
                }
            };
            merge(g.unit, grouped.unit);
            merge(g.weapons, grouped.weapons);
            for (const auto& p : g.other) {
                const QString key = playProfileKey(p);
                // The member's name is added to tell bearers apart, as in "Aura (Captain)", unless
                // the profile already has that name. A copy is changed, so the grouped original
                // stays as it is.
                Profile copy = p;
                if (p.name != m->name) {
                    copy.name = p.name + QStringLiteral(" (") + m->name + QLatin1Char(')');
                }
                grouped.other.append(copy);
                const qint64 add = g.counts.value(key, 1);
                counts.insert(key, counts.contains(key) ? counts.value(key) + add : add);
            }
        }

        const qint64 selectionModels = totalModelCount(s);
        QSet<QString> listed;
        for (const auto& p : grouped.unit) {
            const QString key = playProfileKey(p);
            if (listed.contains(key)) {
                continue;
            }
            listed.insert(key);
            qint64 count = counts.value(key, 1);
            // A lone profile may be counted once though the selection has several models; for a
            // squad of 5 the row then shows 5. This holds only for a tile without attached units
            // and with a single unit profile, where the models can have no other profile.
            if (count == 1 && selectionModels >= 2 && !unit.name.contains(kPlus) && grouped.unit.size() == 1) {
                count = selectionModels;
            }
            unit.unitProfiles.append({p.name, p.typeName, characteristicsOf(p, false), countField(count)});
        }

        QList<const Selection*> holders;
        holders.append(&s);
        for (const auto& m : members) {
            holders.append(m.get());
        }
        listed.clear();
        for (const auto& p : grouped.weapons) {
            const QString key = playProfileKey(p);
            if (listed.contains(key)) {
                continue;
            }
            listed.insert(key);
            const qint64 count = counts.value(key, 1);
            QString name = p.name;
            if (hasOneShotKeyword(p)) {
                qint64 sum = 0;
                bool any = false;
                // Uses are summed over the host and its members, because equal weapons share one
                // row: one use in each gives " (2 used)" when the count is at least 2.
                for (const Selection* top : holders) {
                    if (const Selection* holder = holderOf(*top, p)) {
                        const int used = m_view.weapons.count(trackingId(s, *holder, p));
                        sum += used;
                        any = any || used > 0;
                    }
                }
                if (any) {
                    name += usedSuffix(count, sum);
                }
            }
            unit.weaponProfiles.append({name, p.typeName, characteristicsOf(p, true), countField(count)});
            // Stored without the trailing number and in lower case, the form in which project()
            // looks them up.
            for (const auto& k : keywordParts(p)) {
                addOnce(weaponKeywords, overlayNormalizedKeyword(k));
            }
        }

        for (const auto& p : grouped.other) {
            const qint64 count = counts.value(playProfileKey(p), 1);
            QString name = p.name;
            if (isAbilityProfile(p) && hasOncePerBattleDescription(p)) {
                qint64 sum = 0;
                for (const Selection* top : holders) {
                    if (const Selection* holder = holderOf(*top, p)) {
                        sum += m_view.abilities.count(trackingId(s, *holder, p));
                    }
                }
                if (sum > 0) {
                    name += usedSuffix(count, sum);
                }
            }
            // Compared by base name, since the name may by now have a bearer or a use marker at
            // its end: "Leader (Captain)" is skipped just like "Leader".
            const QString base = overlayBaseName(name);
            if (base.toLower() == u"leader") {
                continue;
            }
            if (!base.isEmpty()) {
                addOnce(otherNames, base);
            }
            unit.otherProfiles.append({name, p.typeName, characteristicsOf(p, false), countField(count)});
        }

        // The roster's own child order stays as it is.
        QList<SelectionPtr> children = s.selections.value_or(QList<SelectionPtr>{});
        // Sorts by number, smallest first; the stable sort keeps the roster's order among equal
        // numbers.
        std::stable_sort(children.begin(), children.end(),
                         [](const SelectionPtr& a, const SelectionPtr& b) { return a->number < b->number; });
        for (const auto& child : children) {
            const bool usedWeapons = hasUsedWeapons(m_view.weapons, *child, s);
            const bool usedAbilities = hasUsedAbilities(m_view.abilities, *child, &s);
            const qint64 points = m_context.cost ? m_context.cost(*child) : 0;
            // A child without points is listed only when something in it has been used. Without a
            // cost function the points are 0, so only used children remain.
            if (points <= 0 && !usedWeapons && !usedAbilities) {
                continue;
            }
            OverlaySubSelection line{child->name, child->number, usedWeapons, usedAbilities, std::nullopt};
            // The number of uses is set only where more than one is possible; otherwise the flag
            // says enough.
            if (usedWeapons && maxWeaponCountForSelection(*child) > 1) {
                line.weaponUsedCount = usedWeaponCountForSelection(m_view.weapons, *child, s);
            }
            unit.subSelections.append(line);
        }
    }

    const OverlayViewData& m_view;
    const OverlayContext& m_context;
    const QList<SelectionPtr>& m_tops;
};

// Ranks a unit by the position of its first primary category in the system's list. An unlisted
// category gives 9999, which sorts last as long as the list is shorter than that.
int categoryRank(const QList<SelectionPtr>& tops, const QList<CategoryEntry>& systemCategories, const QString& id)
{
    QString entry;
    for (const auto& t : tops) {
        if (t->id == id) {
            for (const auto& c : t->categories.value_or(QList<Category>{})) {
                if (c.primary) {
                    entry = c.entryId;
                    break;
                }
            }
            break;
        }
    }
    for (qsizetype i = 0; i < systemCategories.size(); ++i) {
        if (systemCategories[i].id == entry) {
            return int(i);
        }
    }
    return 9999;
}

// Puts expanded tiles first, then joined ones, then goes by category rank and last by name. The
// ranks are worked out once per unit beforehand, because each one takes a search through the
// roster, and the comparison runs many times.
void sortUnits(QList<OverlayUnit>& units, const QList<SelectionPtr>& tops, const QList<CategoryEntry>& categories)
{
    QHash<QString, int> ranks;
    for (const auto& u : units) {
        ranks.insert(u.id, categoryRank(tops, categories, u.id));
    }
    std::stable_sort(units.begin(), units.end(), [&](const OverlayUnit& a, const OverlayUnit& b) {
        if (a.expanded != b.expanded) {
            return a.expanded;
        }
        const bool ga = a.name.contains(kPlus);
        const bool gb = b.name.contains(kPlus);
        if (ga != gb) {
            return ga;
        }
        const int ra = ranks.value(a.id);
        const int rb = ranks.value(b.id);
        if (ra != rb) {
            return ra < rb;
        }
        return a.name < b.name;
    });
}

std::optional<QString> orNone(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

QString overlayBaseName(const QString& text)
{
    static const QRegularExpression used(QStringLiteral("\\s*\\(used\\)\\s*$"));
    static const QRegularExpression usedCount(QStringLiteral("\\s*\\(\\d+\\s+used\\)\\s*$"));
    static const QRegularExpression paren(QStringLiteral("\\s*\\([^)]+\\)\\s*$"));
    static const QRegularExpression prefix(QStringLiteral("^(Leader|Attached\\s+Unit|Unit):\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString s = text;
    // Each pattern matches only at the end of the text, so the use markers must go before the
    // general bracket: "Unit: Smite (Psychic) (2 used)" becomes "Unit: Smite (Psychic)", then
    // "Unit: Smite", and finally "Smite". With the general one first, "(Psychic)" would remain.
    s.remove(used);
    s.remove(usedCount);
    s.remove(paren);
    s = s.trimmed();
    s.remove(prefix);
    return s.trimmed();
}

// Makes keywords that differ only in case or in a trailing number equal: "Rapid Fire 2" gives
// "rapid fire". In "4+" the digit is not at the end, so it stays.
QString overlayNormalizedKeyword(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("\\s*\\d+\\s*$"));
    QString s = text;
    s.remove(digits);
    return s.trimmed().toLower();
}

OverlayListData buildOverlayListData(const OverlayViewData& view, const OverlayContext& context,
                                     const ArmyList& roster, const std::optional<QString>& detachment,
                                     bool playerSide)
{
    const QList<SelectionPtr> tops = topLevel(roster);
    OverlayListData side;
    side.name = roster.name;
    side.detachmentName = detachment;
    const UnitProjector projector(view, context, tops);
    for (const auto& s : tops) {
        projector.project(*s, side.units, side.killedUnits);
    }
    sortUnits(side.units, tops, context.systemCategories);
    sortUnits(side.killedUnits, tops, context.systemCategories);

    // The rules data belongs to the side on screen, so exactly one side gets it: the player's when
    // viewingOpponent is false, the opponent's when it is true.
    if (playerSide != view.viewingOpponent) {
        for (const auto& st : view.stratagems) {
            if (view.openStratagems.contains(st.id)) {
                OverlayStratagem shown = st;
                // Works on the copy and turns empty texts into unset ones, so that an empty
                // section counts as absent.
                for (auto* text : {&shown.whenRules, &shown.targetRules, &shown.effectRules, &shown.restrictionRules}) {
                    if (*text && (*text)->isEmpty()) {
                        text->reset();
                    }
                }
                side.stratagems.append(shown);
            }
        }
        for (const auto& r : view.armyRules) {
            if (view.openArmyRules.contains(r.id)) {
                side.armyRules.append(r);
            }
        }
        for (const auto& r : view.detachmentRules) {
            if (view.openDetachmentRules.contains(r.id)) {
                side.detachmentRules.append(r);
            }
        }
    }
    // Only open rules were copied above, so a list that is not empty means at least one open card.
    side.armyRulesExpanded = !side.armyRules.isEmpty();
    side.detachmentRulesExpanded = !side.detachmentRules.isEmpty();
    return side;
}

// A roster that is missing or has an empty id leaves its list unset.
OverlayState buildOverlayState(const OverlayViewData& view, const OverlayContext& context)
{
    OverlayState state;
    try {
        if (view.player && !view.player->id.isEmpty()) {
            try {
                state.playerList = buildOverlayListData(view, context, *view.player,
                                                        orNone(view.player->detachmentName()), true);
            } catch (const std::exception& e) {
                // Caught separately, so that a failure in the player's list does not keep the
                // opponent's from being built.
                kOverlayLog.error(QStringLiteral("Error building player list overlay data: "), e);
            }
        }
        if (view.opponent && !view.opponent->id.isEmpty()) {
            // A roster without forces is given the detachment held in the view instead of its own.
            const QString detachment = view.opponent->forces().isEmpty() ? view.opponentDetachment
                                                                         : view.opponent->detachmentName();
            state.opponentList = buildOverlayListData(view, context, *view.opponent, orNone(detachment), false);
        }
    } catch (const std::exception& e) {
        kOverlayLog.error(QStringLiteral("Error building overlay state: "), e);
        return {};
    }
    return state;
}

} // namespace varnhold
