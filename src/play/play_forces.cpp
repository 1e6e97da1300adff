/*
 * Turns a force's selections and the set of killed ids into the units the play view shows.
 * attachmentGroups does the base work: attachedUnits, killedUnits and groupedIds start from its
 * groups, and combinedSelection merges the members picked from one into a new selection. A group
 * stands while at least two members live; below that, a survivor goes back to the ordinary
 * category tiles. No state is kept between calls, so a result reflects just the force and killed
 * set passed in.
 */
#include "play/play_forces.h"

#include "play/profile_grouping.h"

#include <algorithm>

namespace varnhold {

const QString kAttachedUnitsId = QStringLiteral("attached_units");
const QString kUnknownUnitName = QStringLiteral("Unknown Unit");

namespace {

SelectionPtr topLevelById(const Force& force, const QString& id)
{
    for (const auto& s : force.selections) {
        if (s->id == id) {
            return s;
        }
    }
    return nullptr;
}

// An empty id never counts as killed, so the placeholder for an unknown host is always among the
// living.
bool isKilled(const KilledSet& killed, const SelectionPtr& s)
{
    return !s->id.isEmpty() && killed.contains(s->id);
}

QList<SelectionPtr> realMembers(const QList<SelectionPtr>& members)
{
    QList<SelectionPtr> out;
    for (const auto& m : members) {
        if (!m->id.isEmpty()) {
            out.append(m);
        }
    }
    return out;
}

QList<SelectionPtr> living(const QList<SelectionPtr>& members, const KilledSet& killed)
{
    QList<SelectionPtr> out;
    for (const auto& m : members) {
        if (!isKilled(killed, m)) {
            out.append(m);
        }
    }
    return out;
}

// Dead members are included as long as the group stands: with host A dead and leaders B and C
// alive, all three ids are returned, so A does not turn up in a category tile either.
QSet<QString> groupedIds(const Force& force, const KilledSet& killed)
{
    QSet<QString> ids;
    for (const auto& g : attachmentGroups(force)) {
        if (living(g.members, killed).size() >= 2) {
            for (const auto& m : g.members) {
                ids.insert(m->id);
            }
        }
    }
    return ids;
}

bool hasPrimary(const Selection& s, const QString& categoryId)
{
    for (const auto& c : orEmpty(s.categories)) {
        if (c.primary && c.entryId == categoryId) {
            return true;
        }
    }
    return false;
}

} // namespace

// Groups come in the order in which their hosts are first named, and leaders follow the host in
// roster order. An empty `attached` means the same as none.
QList<AttachmentGroup> attachmentGroups(const Force& force)
{
    QList<AttachmentGroup> groups;
    for (const auto& s : force.selections) {
        const QString host = s->attached.value_or(QString());
        if (host.isEmpty()) {
            continue;
        }
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const AttachmentGroup& g) { return g.hostId == host; });
        if (it == groups.end()) {
            SelectionPtr h = topLevelById(force, host);
            if (!h) {
                // The empty id marks the placeholder: realMembers drops it, yet it counts towards
                // the two living members a group needs. One living leader with an unknown host
                // therefore still stands as "Unknown Unit + Captain".
                h = Selection::create({}, {}, kUnknownUnitName, 0);
            }
            groups.append({host, {h}});
            // Appending may move the list's storage, so the iterator is taken anew.
            it = groups.end() - 1;
        }
        it->members.append(s);
    }
    return groups;
}

// `members` must not be empty. The first one supplies ids, name, number and type; when the host is
// dead, attachedUnits passes only the living, and the first living leader takes that place. The
// selection is new, but its children are the roster's own pointers, so changing them here would
// change the roster.
SelectionPtr combinedSelection(const QList<SelectionPtr>& members)
{
    const Selection& host = *members.first();
    auto c = Selection::create(host.entryId, host.id, host.name, host.number);
    c->type = host.type;
    QList<Category> categories = orEmpty(host.categories);
    QList<Rule> rules = orEmpty(host.rules);
    QList<Profile> profiles = orEmpty(host.profiles);
    QList<SelectionPtr> children;
    QList<Cost> costs = orEmpty(host.costs);
    QStringList notes;
    NamedCounters counters;
    bool deployed = host.isDeployed();
    auto addNotesAndCounters = [&](const Selection& m) {
        const QString n = m.notes.value_or(QString());
        if (!n.isEmpty()) {
            notes << m.name + QStringLiteral(": ") + n;
        }
        if (m.counters) {
            for (const auto& e : m.counters->entries()) {
                // The owner's name keeps equal counters of different members apart. Members with
                // the same name add up: "Wounds" 2 and 1 on two units called Captain become
                // "Wounds (Captain)" 3.
                const QString key = e.first + QStringLiteral(" (") + m.name + QLatin1Char(')');
                counters.insert(key, counters.value(key) + e.second);
            }
        }
    };
    addNotesAndCounters(host);
    for (qsizetype i = 1; i < members.size(); ++i) {
        const Selection& leader = *members[i];
        c->name += QStringLiteral(" + ") + leader.name;
        for (const auto& cat : orEmpty(leader.categories)) {
            // Categories and rules are matched by name and the first one in wins, so the host's
            // category keeps its own primary flag.
            if (std::none_of(categories.begin(), categories.end(),
                             [&](const Category& x) { return x.name == cat.name; })) {
                categories.append(cat);
            }
        }
        for (const auto& r : orEmpty(leader.rules)) {
            if (std::none_of(rules.begin(), rules.end(), [&](const Rule& x) { return x.name == r.name; })) {
                rules.append(r);
            }
        }
        for (const auto& p : orEmpty(leader.profiles)) {
            Profile copy = p;
            // A profile named like its leader keeps that name; any other on Captain is marked,
            // "Sword" becoming "Sword (Captain)". Equal profiles are not merged.
            if (p.name != leader.name) {
                copy.name = p.name + QStringLiteral(" (") + leader.name + QLatin1Char(')');
            }
            profiles.append(copy);
        }
        children += orEmpty(leader.selections);
        costs += orEmpty(leader.costs);
        // One deployed member makes the whole group deployed, which is what categoryTiles tests in
        // crusade mode.
        deployed = deployed || leader.isDeployed();
        addNotesAndCounters(leader);
    }
    children += orEmpty(host.selections);
    c->categories = categories;
    c->rules = rules;
    c->profiles = profiles;
    c->selections = children;
    c->costs = costs;
    if (!notes.isEmpty()) {
        c->notes = notes.join(QStringLiteral("\n\n"));
    }
    if (!counters.isEmpty()) {
        c->counters = counters;
    }
    c->deployed = deployed;
    return c;
}

QList<PlayUnit> attachedUnits(const Force& force, const KilledSet& killed)
{
    QList<PlayUnit> out;
    for (const auto& g : attachmentGroups(force)) {
        const auto alive = living(g.members, killed);
        if (alive.size() >= 2) {
            out.append({combinedSelection(alive), realMembers(alive)});
        }
    }
    return out;
}

QList<PlayUnit> killedUnits(const Force& force, const KilledSet& killed)
{
    QList<PlayUnit> out;
    QSet<QString> listed;
    for (const auto& g : attachmentGroups(force)) {
        const auto real = realMembers(g.members);
        // A placeholder host is never killed; the group counts as killed when every real member is.
        const bool allKilled = !real.isEmpty()
            && std::all_of(real.begin(), real.end(), [&](const SelectionPtr& m) { return isKilled(killed, m); });
        if (allKilled) {
            out.append({combinedSelection(g.members), real});
            // Remembered so that the second pass does not list them again. A killed member of a
            // group with survivors is not in this set and appears on its own.
            for (const auto& m : real) {
                listed.insert(m->id);
            }
        }
    }
    for (const auto& s : force.selections) {
        if (isKilled(killed, s) && !listed.contains(s->id)) {
            out.append({s, {s}});
        }
    }
    return out;
}

qint64 pointsOf(const QList<PlayUnit>& units, const CostOf& cost)
{
    qint64 sum = 0;
    for (const auto& u : units) {
        sum += cost(*u.selection);
    }
    return sum;
}

qint64 modelCount(const PlayUnit& unit)
{
    // A unit without members falls back to its selection, and a null one counts 0.
    if (unit.members.isEmpty()) {
        return unit.selection ? totalModelCount(*unit.selection) : 0;
    }
    qint64 models = 0;
    for (const auto& m : unit.members) {
        models += totalModelCount(*m);
    }
    return models;
}

QList<CategoryTile> categoryTiles(const Force& force, const KilledSet& killed,
                                  const QList<CategoryEntry>& systemCategories, bool crusade,
                                  const CostOf& cost)
{
    QList<CategoryTile> tiles;
    const QSet<QString> grouped = groupedIds(force, killed);
    const QList<PlayUnit> attached = attachedUnits(force, killed);
    QList<PlayUnit> shownAttached;
    for (const auto& u : attached) {
        if (!crusade || u.selection->isDeployed()) {
            shownAttached.append(u);
        }
    }
    if (!shownAttached.isEmpty()) {
        tiles.append({kAttachedUnitsId, QStringLiteral("Attached Units"), shownAttached, pointsOf(attached, cost)});
    }
    for (const auto& c : systemCategories) {
        if (c.name == u"Configuration" || c.name == u"Order of Battle") {
            continue;
        }
        bool qualifies = false;
        QList<SelectionPtr> units;
        for (const auto& s : force.selections) {
            if (grouped.contains(s->id) || (crusade && !s->isDeployed()) || !hasPrimary(*s, c.id)) {
                continue;
            }
            // Set before the killed check, so a category whose units are all dead keeps a tile
            // with no units and 0 points, while one that no unit matches gets no tile.
            qualifies = true;
            if (!isKilled(killed, s)) {
                units.append(s);
            }
        }
        if (!qualifies) {
            continue;
        }
        // Sorting a copy keeps the roster's own order.
        std::stable_sort(units.begin(), units.end(),
                         [](const SelectionPtr& a, const SelectionPtr& b) { return a->name < b->name; });
        CategoryTile tile{c.id, c.name, {}, 0};
        for (const auto& s : units) {
            tile.units.append({s, {s}});
        }
        tile.points = pointsOf(tile.units, cost);
        tiles.append(tile);
    }
    return tiles;
}

// With three real members and one dead, the tap offers the two living; with one living it kills
// that one without asking; with none it revives all three. If there are no real members, the list
// stays empty.
KillTap killTapFor(const PlayUnit& unit, const QList<ForcePtr>& forces, const KilledSet& killed)
{
    KillTap tap;
    const QList<SelectionPtr> real = realMembers(unit.members.isEmpty() ? QList<SelectionPtr>{unit.selection}
                                                                        : unit.members);
    if (real.isEmpty()) {
        return tap;
    }
    const bool allKilled = std::all_of(real.begin(), real.end(),
                                       [&](const SelectionPtr& m) { return isKilled(killed, m); });
    if (allKilled) {
        tap.kill = false;
        tap.members = real;
        return tap;
    }
    const auto alive = living(real, killed);
    tap.kill = true;
    tap.members = alive;
    tap.needsChoice = alive.size() >= 2;
    Q_UNUSED(forces);
    return tap;
}

} // namespace varnhold
