/*
 * Flattens a roster into a map of text facts, so that versions of it can be compared key by key,
 * and decides from such maps whether edits made here are present in the server's version.
 * contentFacts builds the map, noteChanges records which values each changed key held earlier, and
 * editsOnServer weighs that record against both current maps. The record can grow over several
 * noteChanges calls and be stored as JSON in between. Forces and selections are keyed by id, so
 * their order in the roster does not count as content.
 */
#include "cloud/internal/content_changes.h"

#include "gamedata/army_list.h"
#include "gamedata/army_list_parser.h"

#include <QCryptographicHash>

namespace varnhold::sync {

namespace {

// Owner and field are joined by a character no id or name holds.
constexpr QChar kSep(0x1f);
const QString kRoster = QStringLiteral("roster");

// Without a field this is the owner's presence key, ending in the separator: "s:7" gives "s:7"
// plus 0x1f, and its name sits under the same text followed by "name".
QString key(const QString& owner, const QString& field = QString())
{
    return owner + kSep + field;
}

QString ownerOf(const QString& k)
{
    return k.left(k.indexOf(kSep));
}

bool isPresence(const QString& k)
{
    return k.endsWith(kSep);
}

// Facts are only compared, not shown, so a text of 49 or more characters shrinks to "#" and 24 hex
// digits, while 48 still stay readable.
QString valueOf(const QString& text)
{
    if (text.size() <= 48) {
        return text;
    }
    return QStringLiteral("#")
        + QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
}

// Walks the tree depth first. The key holds only the selection's own id, so a selection moved
// elsewhere keeps its keys and just its "in" fact changes.
void addSelection(ContentFacts& facts, const Selection& s, const QString& parent)
{
    const QString owner = QStringLiteral("s:") + s.id;
    facts.insert(key(owner), QStringLiteral("1"));
    facts.insert(key(owner, QStringLiteral("in")), parent);
    facts.insert(key(owner, QStringLiteral("name")), valueOf(s.name));
    facts.insert(key(owner, QStringLiteral("number")), QString::number(s.number));
    // An unset optional leaves no fact at all, which keeps "no notes" distinct from empty notes.
    if (s.notes) {
        facts.insert(key(owner, QStringLiteral("notes")), valueOf(*s.notes));
    }
    if (s.counters) {
        for (const auto& [name, value] : *s.counters) {
            facts.insert(key(owner, QStringLiteral("counter:") + name), QString::number(value));
        }
    }
    if (s.deployed) {
        facts.insert(key(owner, QStringLiteral("deployed")), *s.deployed ? QStringLiteral("1") : QStringLiteral("0"));
    }
    for (const SelectionPtr& child : orEmpty(s.selections)) {
        if (child) {
            addSelection(facts, *child, owner);
        }
    }
}

} // namespace

std::optional<ContentFacts> contentFacts(const QByteArray& rosterXml)
{
    ArmyListPtr roster;
    try {
        roster = ArmyListParser::parseArmyList(rosterXml);
    } catch (const std::exception&) {
        // A roster that cannot be parsed gives nothing rather than an empty map, which would look
        // like everything had been removed.
        return std::nullopt;
    }
    if (!roster) {
        return std::nullopt;
    }
    ContentFacts facts;
    facts.insert(key(kRoster), QStringLiteral("1"));
    facts.insert(key(kRoster, QStringLiteral("name")), valueOf(roster->name));
    if (roster->notes) {
        for (const auto& [name, text] : *roster->notes) {
            facts.insert(key(kRoster, QStringLiteral("note:") + name), valueOf(text));
        }
    }
    if (roster->counters) {
        for (const auto& [name, value] : *roster->counters) {
            facts.insert(key(kRoster, QStringLiteral("counter:") + name), QString::number(value));
        }
    }
    for (const CostLimit& limit : roster->costLimits) {
        facts.insert(key(kRoster, QStringLiteral("limit:") + limit.id), valueOf(limit.value));
    }
    for (const ForcePtr& force : roster->forces()) {
        if (!force) {
            continue;
        }
        // A force gets no "in" fact; editsOnServer then finds an empty parent and judges the force
        // by its presence alone.
        const QString owner = QStringLiteral("f:") + force->id;
        facts.insert(key(owner), QStringLiteral("1"));
        for (const SelectionPtr& s : force->selections) {
            if (s) {
                addSelection(facts, *s, owner);
            }
        }
    }
    return facts;
}

// Stands for a key that is not there, as opposed to an empty value. XML text cannot hold this
// character, so it does not collide with roster content.
const QString kAbsent = QStringLiteral("\x1e");

// Adds to the record without clearing it, each distinct value once: a number going 5, 6, 7 over
// two calls leaves 5 and 6. The current value is not recorded, so callers must pass the steps as
// they happen.
void noteChanges(EarlierValues& earlier, const ContentFacts& before, const ContentFacts& after)
{
    const auto note = [&earlier](const QString& k, const QString& was) {
        QStringList& values = earlier[k];
        if (!values.contains(was)) {
            values.append(was);
        }
    };
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto now = after.constFind(it.key());
        if (now == after.cend() || *now != *it) {
            note(it.key(), *it);
        }
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key())) {
            note(it.key(), kAbsent);
        }
    }
}

// Take a number changed here from 5 to 6: a server value of 6 counts as exact, 5 as missing, and 9
// as changed again, since someone must have moved on from another value.
EditsCheck editsOnServer(const EarlierValues& earlier, const ContentFacts& mine, const ContentFacts& server)
{
    EditsCheck out;
    int held = 0;
    const auto valueIn = [](const ContentFacts& facts, const QString& k) {
        const auto it = facts.constFind(k);
        return it == facts.cend() ? kAbsent : *it;
    };
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it) {
        const QString& k = it.key();
        const QString m = valueIn(mine, k);
        const QString s = valueIn(server, k);
        if (isPresence(k) && m != kAbsent && s == kAbsent) {
            const QString parent = mine.value(key(ownerOf(k), QStringLiteral("in")));
            if (!parent.isEmpty() && !server.contains(key(parent))) {
                // If the parent was itself added here, its own presence key reports the loss, so
                // insideRemoved is left alone.
                out.insideRemoved = out.insideRemoved || !earlier.value(key(parent)).contains(kAbsent);
                continue; // added inside what another version removed: it went with it
            }
        }
        if (!isPresence(k)) {
            const QString owner = key(ownerOf(k));
            if (!mine.contains(owner) || !server.contains(owner)) {
                // Not of a unit added here: that one's own presence tells.
                out.insideRemoved = out.insideRemoved || (mine.contains(owner) && !earlier.value(owner).contains(kAbsent));
                continue; // removed here, or by another version: its presence tells
            }
        }
        if (s == m) {
            // After 5, 6 and back to 5, a server 5 may predate both edits, so it counts neither
            // for nor against.
            if (!it->contains(m)) { // a value it held before as well tells nothing
                ++held;
                ++out.exact;
            }
        } else if (it->contains(s)) {
            out.missing.append(k); // what it held before this installation's change
        } else {
            ++held;
            ++out.changedAgain;
        }
    }
    // One missing edit outweighs any number held. With neither, the verdict keeps its initial
    // value.
    if (!out.missing.isEmpty()) {
        out.verdict = EditsOnServer::Missing;
    } else if (held > 0) {
        out.verdict = EditsOnServer::Held;
    }
    return out;
}

// Stricter than editsOnServer: any differing value counts, even a later change by another version
// or a field of a removed unit.
QStringList changesNotOn(const ContentFacts& start, const ContentFacts& mine, const ContentFacts& server)
{
    EarlierValues changed;
    noteChanges(changed, start, mine);
    QStringList out;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        const auto m = mine.constFind(it.key());
        const auto s = server.constFind(it.key());
        // Absence is compared first, so both iterators are dereferenced only when both keys exist;
        // absent on both sides counts as equal.
        if ((m == mine.cend()) != (s == server.cend()) || (m != mine.cend() && *m != *s)) {
            out.append(it.key());
        }
    }
    return out;
}

EditsCheck editsOnServer(const QByteArray& start, const QByteArray& mine, const QByteArray& server)
{
    const auto s = contentFacts(start);
    const auto m = contentFacts(mine);
    const auto v = contentFacts(server);
    // One unreadable version leaves the result at its defaults instead of guessing from the other
    // two.
    if (!s || !m || !v) {
        return {};
    }
    EarlierValues earlier;
    noteChanges(earlier, *s, *m);
    return editsOnServer(earlier, *m, *v);
}

// Extra keys in outer do not matter, and an empty inner is held by any map.
bool holdsAll(const ContentFacts& outer, const ContentFacts& inner)
{
    for (auto it = inner.cbegin(); it != inner.cend(); ++it) {
        const auto there = outer.constFind(it.key());
        if (there == outer.cend() || *there != *it) {
            return false;
        }
    }
    return true;
}

bool onlyAddsTo(const ContentFacts& start, const ContentFacts& mine, const ContentFacts& server)
{
    if (!holdsAll(server, mine)) {
        return false;
    }
    for (auto it = server.cbegin(); it != server.cend(); ++it) {
        // The server still has something that was removed here, so this is not an addition.
        if (!mine.contains(it.key()) && start.contains(it.key())) {
            return false;
        }
    }
    return true;
}

// Works on its own copy, for comparisons in which a rename should not count.
ContentFacts withoutRosterName(ContentFacts facts)
{
    facts.remove(key(kRoster, QStringLiteral("name")));
    return facts;
}

Json factsToJson(const ContentFacts& facts)
{
    Json out = Json::object();
    // The cast works because the JSON object type derives from this vector. Appending directly
    // skips its duplicate check, so the keys must already be distinct.
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(out.get_ref<Json::object_t&>());
    members.reserve(size_t(facts.size()));
    // Keys come sorted and distinct, so they can go in without a search each.
    for (auto it = facts.cbegin(); it != facts.cend(); ++it) {
        members.emplace_back(it.key().toStdString(), Json(it.value().toStdString()));
    }
    return out;
}

std::optional<ContentFacts> factsFromJson(const Json& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    ContentFacts out;
    for (auto it = json.begin(); it != json.end(); ++it) {
        // All or nothing: one value that is not a string rejects the whole map, so no partial
        // facts reach a comparison.
        if (!it->is_string()) {
            return std::nullopt;
        }
        out.insert(QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()));
    }
    return out;
}

} // namespace varnhold::sync

namespace varnhold::sync {

Json earlierToJson(const EarlierValues& earlier)
{
    Json out = Json::object();
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(out.get_ref<Json::object_t&>());
    members.reserve(size_t(earlier.size()));
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it) {
        // The absent marker is written like any other string, so a key added here is still known
        // as added after reloading.
        Json values = Json::array();
        for (const QString& v : *it) {
            values.push_back(v.toStdString());
        }
        members.emplace_back(it.key().toStdString(), std::move(values));
    }
    return out;
}

// Rejects the whole record on one malformed entry; a dropped value could turn a missing edit into
// one changed again.
std::optional<EarlierValues> earlierFromJson(const Json& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    EarlierValues out;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it->is_array()) {
            return std::nullopt;
        }
        QStringList values;
        for (const Json& v : *it) {
            if (!v.is_string()) {
                return std::nullopt;
            }
            values.append(QString::fromStdString(v.get<std::string>()));
        }
        out.insert(QString::fromStdString(it.key()), values);
    }
    return out;
}

} // namespace varnhold::sync
