/*
 * Flattens a unit's tree of selections into what a card lists: profiles with counts, numbers of
 * models, rules and category chips. Profiles are gathered by addProfiles and then ordered by
 * groupProfiles; counts are stored and looked up under the same playProfileKey, so a change to
 * that key affects both. Rules and categories share one walk over the models and one approach to
 * duplicates: a name the unit has itself hides the same name on its models, and what a model adds
 * carries the model's name.
 */
#include "play/profile_grouping.h"

#include <QSet>

#include <algorithm>
#include <functional>

namespace varnhold {

namespace {

// A list is used as a map so that entries keep the order in which they first appeared. A repeated
// name takes the later number at its old place; numbers are not added up.
void putEntry(QList<QPair<QString, qint64>>& map, const QString& name, qint64 number)
{
    for (auto& e : map) {
        if (e.first == name) {
            e.second = number;
            return;
        }
    }
    map.append({name, number});
}

QString cutS(const QString& s)
{
    return s.endsWith(QLatin1Char('s')) ? s.left(s.size() - 1) : s;
}

// The test runs one way: the model's name may be longer than the profile's, not the reverse.
// Cutting one final "s" from both lets model "Guard" match profile "Guards". Upper and lower case
// differ.
bool modelMatches(const QString& model, const QString& profile)
{
    if (model == profile || model.contains(profile)) {
        return true;
    }
    const QString m = cutS(model);
    const QString p = cutS(profile);
    return m == p || m.contains(p);
}

void addProfiles(const Selection& s, GroupedProfiles& out)
{
    if (s.profiles) {
        const auto breakdown = modelCountBreakdown(s);
        for (const auto& p : *s.profiles) {
            if (p.typeName == u"Unit") {
                // The selection's own number holds unless a model inside it matches. Example: a
                // unit with number 1 and a "Guard" profile holding a "Guards" selection of 4
                // counts 4; the first match wins.
                qint64 count = s.number;
                for (const auto& e : breakdown) {
                    if (modelMatches(e.first, p.name)) {
                        count = e.second;
                        break;
                    }
                }
                out.counts[playProfileKey(p)] += count;
                out.unit.append(p);
            } else if (p.typeName.toLower().contains(u"weapon")) {
                // Equal weapons in different selections add up under one key, while the list keeps
                // an entry for each: 3 and 2 give a count of 5 on both entries.
                out.counts[playProfileKey(p)] += s.number;
                out.weapons.append(p);
            } else if (p.name.startsWith(u"Invulnerable Save") && !p.name.endsWith(u'*')) {
                // Changed on a copy, as the unit's own profile must stay whole. Its
                // characteristics give way to one bare Description; a name ending in an asterisk
                // skips this branch and keeps its own.
                Profile copy = p;
                copy.characteristics = {Characteristic{QStringLiteral("Description"), {}, {}, false}};
                out.other.append(copy);
            } else {
                out.other.append(p);
            }
        }
    }
    for (const auto& child : orEmpty(s.selections)) {
        addProfiles(*child, out);
    }
}

QString rangeOf(const Profile& p)
{
    for (const auto& c : p.characteristics) {
        if (c.name == u"Range") {
            return c.value;
        }
    }
    // Ranges are compared as text, so a weapon without one sorts after those that start with a
    // digit and after "Melee".
    return QStringLiteral("Z");
}

int priority(const Profile& p)
{
    if (p.name.startsWith(u"Invulnerable Save")) return 1;
    if (p.name.startsWith(u"Leader")) return 3;
    if (p.name.startsWith(u"Damaged")) return 4;
    // Everything unnamed above sits between the invulnerable saves and the leader rules.
    return 2;
}

} // namespace

qint64 GroupedProfiles::countOf(const Profile& profile) const
{
    // Only unit and weapon profiles are counted while gathering; a key that was not counted gives
    // 1.
    return counts.value(playProfileKey(profile), 1);
}

QString playProfileKey(const Profile& profile)
{
    QStringList parts{profile.name};
    for (const auto& c : profile.characteristics) {
        // Profiles that differ only in keywords or description share a key and so a count.
        // Example: "Rifle" with Range 24 and A 2 gives "Rifle::Range:24::A:2".
        if (c.name != u"Keywords" && c.name != u"Description") {
            parts << c.name + QLatin1Char(':') + c.value;
        }
    }
    if (parts.size() == 1) {
        return profile.name + QStringLiteral("::");
    }
    return parts.join(QStringLiteral("::"));
}

QList<QPair<QString, qint64>> modelCountBreakdown(const Selection& selection)
{
    QList<QPair<QString, qint64>> map;
    if (selection.type.value_or(QString()) == u"model") {
        putEntry(map, selection.name, selection.number);
    }
    for (const auto& child : orEmpty(selection.selections)) {
        // Children are entered whatever their type, but the selection itself only if it is a
        // model. Nested entries come later and replace the number of an equal name.
        putEntry(map, child->name, child->number);
        for (const auto& e : modelCountBreakdown(*child)) {
            putEntry(map, e.first, e.second);
        }
    }
    return map;
}

// Adds the numbers of all models at any depth, so two entries of the same name both count. A
// parent's number does not multiply those of its children.
qint64 totalModelCount(const Selection& selection)
{
    qint64 total = selection.type.value_or(QString()) == u"model" ? selection.number : 0;
    for (const auto& child : orEmpty(selection.selections)) {
        total += totalModelCount(*child);
    }
    return total;
}

QList<Rule> nestedRules(const Selection& selection)
{
    QList<Rule> rules = orEmpty(selection.rules);
    for (const auto& child : orEmpty(selection.selections)) {
        rules += nestedRules(*child);
    }
    return rules;
}

namespace {

bool isModel(const Selection& s)
{
    return s.type.value_or(QString()) == u"model";
}

// The starting selection is not visited, only what lies below it. The walk goes on through
// selections that are not models, so models inside a group are found, and an outer model comes
// before those nested in it.
void forEachModel(const Selection& s, const std::function<void(const Selection&)>& visit)
{
    for (const auto& child : orEmpty(s.selections)) {
        if (!child) {
            continue;
        }
        if (isModel(*child)) {
            visit(*child);
        }
        forEachModel(*child, visit);
    }
}

// The shared rule's name, with what an unconditional name modifier of the link appends.
QString linkedRuleName(const Rule& shared, const InfoLink& link)
{
    for (const Modifier& m : link.modifiers) {
        // Conditions are not evaluated here, so a modifier that has some is passed over. The first
        // one that fits decides: "Scouts" with the value 6 becomes "Scouts 6".
        if (m.type == u"append" && m.field == u"name" && orEmpty(m.conditions).isEmpty()
            && orEmpty(m.conditionGroups).isEmpty()) {
            return m.value.isEmpty() ? shared.name : shared.name + QLatin1Char(' ') + m.value;
        }
    }
    return shared.name;
}

bool isLeftOutCategory(const QString& name)
{
    return name == u"Configuration" || name == u"Order of Battle";
}

} // namespace

QList<Rule> unitAndModelRules(const Selection& unit, const QList<Rule>& sharedRules)
{
    QList<Rule> out = orEmpty(unit.rules);
    QSet<QString> ownNames;
    for (const Rule& r : out) {
        ownNames.insert(r.name);
    }
    QSet<QString> added;
    const auto addModelRule = [&](const QString& model, const Rule& rule) {
        // The key joins model and rule, so two differently named models can each list the same
        // rule, while a repeat under one model name is dropped.
        const QString key = model + QStringLiteral("::") + rule.name;
        if (ownNames.contains(rule.name) || added.contains(key)) {
            return;
        }
        added.insert(key);
        Rule copy = rule;
        // Example: "Leader" on the model "Captain" becomes "Leader (Captain)", while a rule whose
        // name already contains "captain" in any case keeps its name.
        if (!rule.name.toLower().contains(model.toLower())) {
            copy.name = rule.name + QStringLiteral(" (") + model + QLatin1Char(')');
        }
        out.append(copy);
    };
    forEachModel(unit, [&](const Selection& model) {
        for (const Rule& r : orEmpty(model.rules)) {
            addModelRule(model.name, r);
        }
        for (const InfoLink& link : orEmpty(model.infoLinks)) {
            if (link.type != u"rule" || link.hidden) {
                continue;
            }
            const auto shared = std::find_if(sharedRules.begin(), sharedRules.end(),
                                             [&](const Rule& r) { return r.id == link.targetId; });
            if (shared == sharedRules.end()) {
                continue;
            }
            Rule linked;
            linked.id = shared->id;
            linked.description = shared->description;
            linked.hidden = shared->hidden;
            // The appended name is set before the duplicate check, so one shared rule linked with
            // different values can appear once for each value.
            linked.name = linkedRuleName(*shared, link);
            addModelRule(model.name, linked);
        }
    });
    return out;
}

QList<CategoryChip> unitAndModelCategories(const Selection& unit)
{
    QList<CategoryChip> out;
    QSet<QString> ownNames;
    for (const Category& c : orEmpty(unit.categories)) {
        ownNames.insert(c.name);
        if (!isLeftOutCategory(c.name)) {
            out.append({c.name, c.name});
        }
    }
    QSet<QString> added;
    forEachModel(unit, [&](const Selection& model) {
        for (const Category& c : orEmpty(model.categories)) {
            const QString key = model.name + QStringLiteral("::") + c.name;
            if (isLeftOutCategory(c.name) || ownNames.contains(c.name) || added.contains(key)) {
                continue;
            }
            added.insert(key);
            // The label names the model, while the second value stays the plain category name.
            out.append({c.name + QStringLiteral(" (") + model.name + QLatin1Char(')'), c.name});
        }
    });
    return out;
}

GroupedProfiles groupProfiles(const Selection& unit)
{
    GroupedProfiles out;
    addProfiles(unit, out);
    // The stable sort keeps weapons of equal range in the order of the tree.
    std::stable_sort(out.weapons.begin(), out.weapons.end(),
                     [](const Profile& a, const Profile& b) { return rangeOf(a) < rangeOf(b); });
    if (!out.other.isEmpty()) {
        // A profile whose name is also the type of some profile here acts as a heading; among
        // equal priorities, headings come before the rest.
        QSet<QString> typeNames;
        for (const auto& p : out.other) {
            typeNames.insert(p.typeName);
        }
        std::stable_sort(out.other.begin(), out.other.end(), [&](const Profile& a, const Profile& b) {
            const int pa = priority(a);
            const int pb = priority(b);
            if (pa != pb) return pa < pb;
            const bool ta = typeNames.contains(a.name);
            const bool tb = typeNames.contains(b.name);
            if (ta != tb) return ta;
            return a.name < b.name;
        });
        QList<Profile> rebuilt;
        QSet<QString> takenIds;
        QList<bool> taken(out.other.size(), false);
        for (qsizetype i = 0; i < out.other.size(); ++i) {
            const Profile& p = out.other[i];
            if (taken[i] || takenIds.contains(p.id)) {
                continue;
            }
            taken[i] = true;
            takenIds.insert(p.id);
            rebuilt.append(p);
            // Brings the profiles typed after this one directly below it. Example: "Orders" is
            // followed by those of type "Orders", in sorted order. A profile pulled up this way
            // does not pull up others in turn, and a repeated id is listed once.
            for (qsizetype j = i + 1; j < out.other.size(); ++j) {
                const Profile& q = out.other[j];
                if (!taken[j] && q.typeName == p.name && !takenIds.contains(q.id)) {
                    taken[j] = true;
                    takenIds.insert(q.id);
                    rebuilt.append(q);
                }
            }
        }
        out.other = rebuilt;
    }
    return out;
}

} // namespace varnhold
