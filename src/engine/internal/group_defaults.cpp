// Default selections of a group: enough selections to reach the group's minimum,
// from its sub-groups, entries with their own limits, free optional wargear and
// last the group's default entry.

#include "engine/internal/entry_links.h"
#include "engine/internal/id_path.h"
#include "engine/internal/saturating.h"
#include "engine/internal/selection_building.h"
#include "engine/internal/engine_log.h"

#include <algorithm>
#include <optional>

namespace varnhold {

namespace {

// Entry ids and group paths are both joined with this, so existingChild and groupPath find stored
// selections only while those use the same separator.
const QString kSep = QStringLiteral("::");
// Used where an entry or group states no maximum. run() also ignores group maxima of this size or
// larger, so a maximum of 99 in the data changes nothing.
constexpr qint64 kNoMaximum = 99;

// Copies, not pointers: the lists searched are mostly temporaries made by the
// modifier pass, gone by the time the answer is read.
template <typename Pred>
std::optional<Constraint> firstWhere(const QList<Constraint>& constraints, Pred pred)
{
    for (const auto& c : constraints) {
        if (pred(c)) {
            return c;
        }
    }
    return std::nullopt;
}

// The first match in list order wins, not the strictest one, and the scope is not looked at. An
// empty result means there is no such constraint; each caller then picks its own default, such as
// 0 for a minimum or kNoMaximum for a maximum.
std::optional<Constraint> firstSelections(const QList<Constraint>& constraints, QStringView type)
{
    return firstWhere(constraints,
                      [&](const Constraint& c) { return c.field == u"selections" && c.type == type; });
}

// One cost above zero is enough, even next to a negative one. An entry without costs counts as
// free.
bool hasPositiveCost(const SelectionEntry& entry)
{
    for (const auto& cost : orEmpty(entry.costs)) {
        if (sat::intOrZero(cost.value) > 0) {
            return true;
        }
    }
    return false;
}

// Sort key for addMaxOptionalWargear, which tries higher ranks first: names without a drone, then
// other drones, then shield, gun and marker drones. The general drone test has to come last
// because it would match the three named kinds too.
int droneRank(const QString& name)
{
    const QString lower = name.toLower();
    if (lower.contains(u"shield drone")) {
        return 3;
    }
    if (lower.contains(u"gun drone")) {
        return 2;
    }
    if (lower.contains(u"marker drone")) {
        return 1;
    }
    if (lower.contains(u"drone")) {
        return 4;
    }
    return 5;
}

// A digit in a single candidate's name makes fillByMaximum keep the listed order for the whole
// group.
bool hasDigit(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

// The work on one group for one call. It holds references to the caller's objects, so it must not
// outlive that call. The stages share modelsInGroup: addOrUpdateSelection raises it, and the other
// methods compare it with modelsStillNeeded to see whether more is wanted. Nested groups get a
// GroupFill of their own, so their additions reach this one only when run() counts again.
class SelectionBuilder::GroupFill {
public:
    GroupFill(SelectionBuilder& builder, Selection& selection, const SelectionEntryGroup& group,
              const Selection& top, const QString& parentGroupId, qint64 parentNumber,
              const SelectionEntry* topEntry)
        : builder(builder)
        , selection(selection)
        , group(group)
        , top(top)
        , parentGroupId(parentGroupId)
        , parentNumber(parentNumber)
        , topEntry(topEntry)
    {
    }

    void run();

private:
    struct Candidate {
        SelectionEntry entry;
        QString linkId;
    };

    // The path runs from the outer group inwards: parent "a", group "b" and sub-group "c" give
    // "a::b::c". The counting methods below depend on this order, the innermost group being last.
    QString groupPath(const QString& subGroupId = {}) const
    {
        QString path = parentGroupId.isEmpty() ? group.id : parentGroupId + kSep + group.id;
        if (!subGroupId.isEmpty()) {
            path += kSep + subGroupId;
        }
        return path;
    }

    template <typename Source>
    QList<Constraint> after(const Source& source)
    {
        return builder.constraintsAfterModifiers(source, selection, selection);
    }

    // A child's entryId is its parent's entryId plus its own entry id, so this finds direct
    // children only, not deeper ones. The pointer refers into the selection's child list, and null
    // means the entry has no selection here yet.
    Selection* existingChild(const QString& entryId) const
    {
        const QString path = selection.entryId + kSep + entryId;
        for (const auto& child : orEmpty(selection.selections)) {
            if (child->entryId == path) {
                return child.get();
            }
        }
        return nullptr;
    }

    // Adds up the numbers of the matching children, not how many children there are: one child
    // with number 5 counts as 5.
    qint64 sumChildren(const std::function<bool(const Selection&)>& pred) const
    {
        qint64 total = 0;
        for (const auto& child : orEmpty(selection.selections)) {
            if (pred(*child)) {
                total = sat::add(total, child->number);
            }
        }
        return total;
    }

    // Counts the whole branch, since the id may stand at any place in the path. A child stored
    // under "g1::g2" counts for g1 as well as for g2.
    qint64 sumInGroupContaining(const QString& groupId) const
    {
        return sumChildren([&](const Selection& s) {
            return s.entryGroupId && s.entryGroupId->contains(groupId);
        });
    }

    // Counts only children placed directly in the group. A child stored under "g1::g2" counts for
    // g2 but not for g1.
    qint64 sumInGroupEndingWith(const QString& groupId) const
    {
        return sumChildren([&](const Selection& s) {
            return idpath::lastSection(s.entryGroupId.value_or(QString())) == groupId;
        });
    }

    // Goes through all levels below the given list, unlike the sums above, because a limit on the
    // top-level selection covers everything inside it. A selection that matches still has its own
    // children searched.
    static qint64 countByGroupRecursively(const QList<SelectionPtr>& selections, const QString& groupId)
    {
        qint64 total = 0;
        for (const auto& s : selections) {
            if (s->entryGroupId && s->entryGroupId->endsWith(groupId)) {
                total = sat::add(total, s->number);
            }
            if (s->selections) {
                total = sat::add(total, countByGroupRecursively(*s->selections, groupId));
            }
        }
        return total;
    }

    qint64 limitFor(const SelectionEntry& entry, qint64 wanted)
    {
        return builder.getMaxAllowedToAdd(selection, entry, wanted, top, topEntry);
    }

    void addOrUpdateSelection(const SelectionEntry& entry, qint64 value, const QString& entryLinkId = {},
                              const QString& groupId = {});
    qint64 calculateModelsNeededToMin(const SelectionEntry& entry, const Constraint& min) const;
    void addMaxOptionalWargear(qint64 maximum, qint64 current, QStringList skipped);
    void subGroupPass(bool second);
    void fillByMaximum();
    void addDefaultEntry();

    SelectionBuilder& builder;
    Selection& selection;
    const SelectionEntryGroup& group;
    const Selection& top;
    const QString parentGroupId;
    const qint64 parentNumber;
    const SelectionEntry* topEntry;

    // What the selection already holds in the group, and what the group's minimum still asks for.
    qint64 modelsInGroup = 0;
    // Set once in run(), after the group's limits are known, and not lowered as selections are
    // added; the stages subtract modelsInGroup from it instead.
    qint64 modelsStillNeeded = 0;
    // Ids of entries that got a new selection from this object. fillByMaximum passes over them;
    // entries whose existing selection was only raised are not listed.
    QStringList created;
    // The group's own entries come first with an empty linkId, then the linked ones. run()
    // completes the list before the stages start, as fillByMaximum keeps pointers into it.
    QList<Candidate> candidates;
    QList<SelectionEntryGroup> subGroups;
};

// Also the way into nested groups: run() calls it again for each sub-group, with the path so far
// as parentGroupId, so every level applies its own name checks, limits and counters.
void SelectionBuilder::addDefaultSelectionsInGroup(Selection& selection,
                                                   const SelectionEntryGroup& group,
                                                   const Selection& topLevelSection,
                                                   const QString& parentGroupId,
                                                   qint64 parentNumber,
                                                   const SelectionEntry* topLevelSelectionEntry)
{
    GroupFill(*this, selection, group, topLevelSection, parentGroupId, parentNumber,
              topLevelSelectionEntry)
        .run();
}

void SelectionBuilder::GroupFill::run()
{
    const ChainStep step(builder, group.id, group.name);
    // These checks stand before anything is counted or added, so a skipped group leaves the
    // selection untouched and its sub-groups are not visited either.
    if (group.name == u"Default Entry" || group.name == u"Crusade" || top.name == u"Order of Battle") {
        kEngineLog.debug(QStringLiteral("Skipping group %1").arg(group.name));
        return;
    }
    kEngineLog.info(QStringLiteral("=== Processing group: %1 with parentNumber: %2 ===").arg(group.name).arg(parentNumber));
    kEngineLog.info(QStringLiteral("Group ID: %1").arg(group.id));
    static const QStringList kExcluded = {
        QStringLiteral("Enhancements"), QStringLiteral("Battle Traits"), QStringLiteral("Battle Tallies"),
        QStringLiteral("Relics"), QStringLiteral("Battle Honours"), QStringLiteral("Battle Scars")};
    // Matches a part of the name, and case matters, so a longer group name that contains one of
    // these words is left out too.
    for (const QString& word : kExcluded) {
        if (group.name.contains(word)) {
            kEngineLog.debug(QStringLiteral("Tried to add %1 to %2, skipping").arg(word.toLower(), selection.name));
            return;
        }
    }
    if (builder.m_evaluator.isEntryHidden(group, nullptr)) {
        kEngineLog.warning(QStringLiteral("Group %1 is hidden, skipping").arg(group.name));
        return;
    }
    modelsInGroup = sumInGroupContaining(group.id);

    // Limits of the group.
    const QList<Constraint> own = after(group);
    qint64 groupMin = 0;
    if (const auto min = firstSelections(own, u"min"); min && !min->id.isEmpty()) {
        groupMin = min->value;
    }
    // The minimum is meant per parent: a minimum of 2 with 5 parents asks for 10.
    groupMin = sat::mul(groupMin, parentNumber);
    qint64 groupMax = kNoMaximum;
    // Points into own, which therefore has to stay unchanged until the section maximum is worked
    // out.
    const Constraint* sectionConstraint = nullptr;
    for (const auto& con : own) {
        if (con.field != u"selections" || con.type != u"max" || con.id.isEmpty() || con.value >= kNoMaximum) {
            continue;
        }
        // Parent-scoped maxima are combined into groupMax at once. Of the maxima with another
        // scope only the smallest is kept, to be tested against the top-level selection below.
        if (con.scope == u"parent") {
            groupMax = std::min(groupMax, con.value);
        } else if (!sectionConstraint || con.value < sectionConstraint->value) {
            sectionConstraint = &con;
        }
    }
    groupMax = sat::mul(groupMax, parentNumber);
    qint64 sectionMax = kNoMaximum;
    // Counts only if the scope names the top-level selection. What that whole tree already holds
    // in the group is taken off: a maximum of 3 with 2 present leaves room for 1.
    if (sectionConstraint && top.entryId.endsWith(sectionConstraint->scope)) {
        sectionMax = sat::sub(sectionConstraint->value,
                              countByGroupRecursively(orEmpty(top.selections), group.id));
    }
    const qint64 limit = std::min(groupMax, sectionMax);
    // With no room left nothing is added, not even entries with their own minimum, and the
    // sub-groups are not entered.
    if (limit < 1) {
        return;
    }

    const qint64 present = sumInGroupEndingWith(group.id);
    // Never negative: a minimum of 5 with 7 present gives 0, not -2.
    modelsStillNeeded = present <= 0 ? groupMin : std::max<qint64>(groupMin - present, 0);

    for (const auto& e : group.selectionEntries) {
        candidates.append({builder.getProcessedSelectionEntry(e), QString()});
    }
    subGroups = orEmpty(group.selectionEntryGroups);
    // The links are resolved twice with different flags, here for those that lead to an entry and
    // in the next loop for those that lead to a group.
    for (const auto& link : orEmpty(group.entryLinks)) {
        const ResolvedEntry resolved = builder.m_context.getSelectionEntryFromEntryLink(link, false, false);
        if (const auto* e = std::get_if<SelectionEntry>(&resolved)) {
            candidates.append({*e, link.id});
        }
    }
    for (const auto& link : orEmpty(group.entryLinks)) {
        const ResolvedEntry resolved = builder.m_context.getSelectionEntryFromEntryLink(link, false, true);
        if (const auto* g = std::get_if<SelectionEntryGroup>(&resolved)) {
            subGroups.append(*g);
        } else {
            // Each link adds one item to subGroups, a placeholder if it is no group. The list is
            // therefore empty only when the group has neither sub-groups nor links.
            subGroups.append(placeholderGroup());
        }
    }

    if (group.name == u"Battle Size") {
        // Only the first match is added, with number 1, ahead of the general steps.
        for (const auto& cand : candidates) {
            if (cand.entry.name.contains(u"Strike Force")) {
                addOrUpdateSelection(cand.entry, 1);
                break;
            }
        }
    }

    // Entries that carry their own minimum.
    for (const auto& cand : candidates) {
        const QList<Constraint> cons = after(cand.entry);
        const auto min = firstWhere(cons, [](const Constraint& k) {
            return k.type == u"min" && k.scope == u"parent";
        });
        if (!min || min->value < 1) {
            continue;
        }
        // Works on a copy scaled by the number of parents. A minimum of 2 with 3 parents becomes
        // 6, and if the child already has 4, calculateModelsNeededToMin asks for 2 more.
        Constraint scaled = *min;
        if (parentNumber > 1) {
            scaled.value = sat::mul(scaled.value, parentNumber);
        }
        const qint64 wanted = calculateModelsNeededToMin(cand.entry, scaled);
        const qint64 result = limitFor(cand.entry, wanted);
        if (result > 0) {
            addOrUpdateSelection(cand.entry, result);
            kEngineLog.info(QStringLiteral("Added %1 with %2 models").arg(cand.entry.name).arg(result));
        }
    }

    kEngineLog.info(QStringLiteral("Processing nested groups based on group min:"));
    if (!subGroups.isEmpty()) {
        kEngineLog.info(QStringLiteral("Found %1 nested groups").arg(subGroups.size()));
        subGroupPass(false);
        // The first pass fills sub-groups only up to their minimum. The second one, which goes up
        // to their maximum, runs only if that left this group short.
        if (modelsInGroup < modelsStillNeeded) {
            subGroupPass(true);
        }
    }

    // Runs after both passes, so each nested group starts from what they placed in it and adds
    // what its own rules still ask for.
    for (const auto& sub : subGroups) {
        builder.addDefaultSelectionsInGroup(selection, sub, top, groupPath(), parentNumber, topEntry);
    }
    // The nested calls counted in their own objects, so the total has to be read from the
    // selection again before the remaining stages compare it with the need.
    modelsInGroup = sumInGroupContaining(group.id);
    kEngineLog.info(QStringLiteral("Total group models already added after sub-groups have been processed: %1").arg(modelsInGroup));

    if (!candidates.isEmpty() && modelsInGroup < modelsStillNeeded) {
        fillByMaximum();
    }
    // The room for wargear is the group's limit, not its minimum, so free options are added even
    // when the minimum is already met.
    addMaxOptionalWargear(limit, modelsInGroup, {});
    addDefaultEntry();
}

// For each sub-group, h is the number to reach and s the number reached. Steps A, B and C go on
// while s is below h and this group is still short, and each amount is cut to the smallest of the
// entry's own value and those two gaps.
void SelectionBuilder::GroupFill::subGroupPass(bool second)
{
    const QString prefix = second ? QStringLiteral("Second pass - ") : QString();
    for (const auto& X : subGroups) {
        if (X.name == u"Default Entry") {
            kEngineLog.info(QStringLiteral("Default group, skipping"));
            continue;
        }
        kEngineLog.info(QStringLiteral("%1 - Processing group: %2")
                            .arg(second ? QStringLiteral("Second pass") : QStringLiteral("First pass"), X.name));
        const QList<Constraint> xCons = after(X);
        qint64 h = 0;
        qint64 s = 0;
        if (!second) {
            const auto min = firstSelections(xCons, u"min");
            // Without a minimum h is 0, so the first pass adds nothing to this sub-group.
            h = min ? min->value : 0;
        } else {
            const auto max = firstSelections(xCons, u"max");
            // A sub-group without a maximum may take one in the second pass.
            h = max ? max->value : 1;
            kEngineLog.info(QStringLiteral("Group max: %1").arg(h));
            h = applyErrorModifierAdjustment(h, X.modifiers, orEmpty(selection.selections), u"group");
            // Reads back what the sub-group holds, so the additions of the first pass count
            // towards its maximum.
            s = sumInGroupEndingWith(X.id);
        }
        // The only way the three steps add. limitFor may cut the wanted number, and s grows by the
        // cut number rather than the wanted one. The sub-group's id goes along so that the new
        // selection is stored under its path.
        auto add = [&](const SelectionEntry& entry, qint64 wanted) {
            const qint64 u = limitFor(entry, wanted);
            if (u > 0) {
                addOrUpdateSelection(entry, u, {}, X.id);
                s = sat::add(s, u);
            }
        };
        // Points into the sub-group's entry list, which must not change while the pairs are in
        // use.
        struct Pair {
            const SelectionEntry* entry;
            qint64 value;
        };
        // Step A: entries with their own minimum, largest first.
        QList<Pair> withMin;
        for (const auto& e : X.selectionEntries) {
            const auto min = firstSelections(after(e), u"min");
            if (min && min->value > 0) {
                withMin.append({&e, min->value});
            }
        }
        // Stable, so entries with equal minimums keep their listed order.
        std::stable_sort(withMin.begin(), withMin.end(),
                         [](const Pair& a, const Pair& builder) { return a.value > builder.value; });
        for (const auto& p : withMin) {
            if (s >= h || modelsInGroup >= modelsStillNeeded) {
                continue;
            }
            // For example, an entry minimum of 3, a target of 5 with 4 reached and 2 still needed
            // in the group give min(3, 1, 2) = 1.
            add(*p.entry, std::min({p.value, h - s, modelsStillNeeded - modelsInGroup}));
        }
        // Comparing addresses is enough, as both lists point into the same entry list.
        auto inList = [](const QList<Pair>& list, const SelectionEntry* e) {
            return std::any_of(list.begin(), list.end(), [&](const Pair& p) { return p.entry == e; });
        };
        // Step B: entries with a maximum, smallest first.
        QList<Pair> withMax;
        for (const auto& e : X.selectionEntries) {
            if (inList(withMin, &e)) {
                continue;
            }
            const auto max = firstSelections(after(e), u"max");
            if (max && max->value >= 1) {
                withMax.append({&e, max->value});
            }
        }
        // Opposite direction to step A: the most restricted entries are used first, and those with
        // more room take what is left.
        std::stable_sort(withMax.begin(), withMax.end(),
                         [](const Pair& a, const Pair& builder) { return a.value < builder.value; });
        if (s < h && modelsInGroup < modelsStillNeeded) {
            for (const auto& p : withMax) {
                kEngineLog.info(QStringLiteral("%1Step B: Group %2 has %3 models added out of %4 needed, and overall %5 models added, and %6 minimum number")
                                    .arg(prefix, X.name).arg(s).arg(h).arg(modelsInGroup).arg(modelsStillNeeded));
                if (s >= h || modelsInGroup >= modelsStillNeeded) {
                    continue;
                }
                qint64 maximum = p.value;
                if (!second) {
                    // Additions made since the list was built can change what the modifiers yield,
                    // so the first pass reads the maximum again. The second pass keeps the value
                    // used for sorting.
                    const auto max = firstSelections(after(*p.entry), u"max");
                    maximum = max ? max->value : kNoMaximum;
                    kEngineLog.info(QStringLiteral("Step B: Entry %1 has updated: %2 max value").arg(p.entry->name).arg(maximum));
                }
                add(*p.entry, std::min({maximum, h - s, modelsStillNeeded - modelsInGroup}));
            }
        }
        // Step C: the sub-group's default entry among the rest.
        if (s < h && modelsInGroup < modelsStillNeeded) {
            const SelectionEntry* chosen = nullptr;
            for (const auto& e : X.selectionEntries) {
                if (inList(withMin, &e) || inList(withMax, &e)) {
                    continue;
                }
                // The sub-group's default entry wins wherever it stands in the list; otherwise the
                // first entry left over from steps A and B is taken.
                if (X.defaultSelectionEntryId && e.id == *X.defaultSelectionEntryId) {
                    chosen = &e;
                    break;
                }
                if (!chosen) {
                    chosen = &e;
                }
            }
            if (chosen) {
                add(*chosen, std::min(h - s, modelsStillNeeded - modelsInGroup));
            }
        }
    }
}

// Spreads the group's remaining need over the candidates that got no new selection so far. The
// order decides who gets how much: entries with an error modifier first, then those with the
// smallest maximum.
void SelectionBuilder::GroupFill::fillByMaximum()
{
    struct Triple {
        const Candidate* candidate;
        qint64 maximum;
        QString scope;
    };
    QList<Triple> triples;
    for (const auto& cand : candidates) {
        if (created.contains(cand.entry.id)) {
            continue;
        }
        const auto max = firstSelections(after(cand.entry), u"max");
        triples.append({&cand, max ? max->value : kNoMaximum, max ? max->scope : QString()});
    }
    const bool keepOrder = group.name.contains(u"Detachment")
        || std::any_of(candidates.cbegin(), candidates.cend(),
                       [](const Candidate& k) { return hasDigit(k.entry.name); });
    // Reversing before a stable sort makes the later entry win a tie. Entries A, B and C with
    // maxima 99, 1 and 1 are tried as C, B, A; with the order kept it would be B, C, A.
    if (!keepOrder) {
        std::reverse(triples.begin(), triples.end());
    }
    std::stable_sort(triples.begin(), triples.end(),
                     [](const Triple& a, const Triple& builder) { return a.maximum < builder.maximum; });
    // Has to follow the sort: it moves the entries with an error modifier to the front and keeps
    // the order by maximum within both parts.
    std::stable_partition(triples.begin(), triples.end(), [](const Triple& t) {
        const auto& mods = orEmpty(t.candidate->entry.modifiers);
        return std::any_of(mods.begin(), mods.end(), [](const Modifier& m) { return m.field == u"error"; });
    });
    for (const auto& t : triples) {
        const SelectionEntry& entry = t.candidate->entry;
        kEngineLog.info(QStringLiteral("Processing entry %1 with max allowed: %2").arg(entry.name).arg(t.maximum));
        // Read again because earlier rounds may have changed the result. The stored maximum serves
        // only for the order and the log, while the stored scope is still used below.
        const auto max = firstSelections(after(entry), u"max");
        qint64 maximum = max ? max->value : kNoMaximum;
        if (t.scope == u"parent") {
            kEngineLog.info(QStringLiteral("Parent scope constraint found for %1, multiplying max allowed: %2 by parent number: %3")
                                .arg(entry.name).arg(maximum).arg(parentNumber));
            // A parent-scoped maximum holds per parent: 1 with 5 parents allows 5.
            maximum = sat::mul(maximum, parentNumber);
        }
        // Worked out anew each round, as addOrUpdateSelection raises modelsInGroup.
        const qint64 remaining = modelsStillNeeded - modelsInGroup;
        const qint64 result = limitFor(entry, std::min(maximum, remaining));
        kEngineLog.info(QStringLiteral("Adding %1 from entry %2 (max: %3, remaining needed: %4)")
                            .arg(result).arg(entry.name).arg(maximum).arg(remaining));
        if (result > 0) {
            QString linkId;
            // The first candidate with this id decides. If an entry stands in the group itself and
            // is linked too, the direct one comes first and the link id stays empty.
            for (const auto& cand : candidates) {
                if (cand.entry.id == entry.id) {
                    linkId = cand.linkId;
                    break;
                }
            }
            addOrUpdateSelection(entry, result, linkId);
        }
    }
}

// Adds one option per call and then calls itself with that option on the skipped list. It ends
// when current reaches maximum or no option is left. The option list is built anew each time.
void SelectionBuilder::GroupFill::addMaxOptionalWargear(qint64 maximum, qint64 current,
                                                        QStringList skipped)
{
    if (current >= maximum) {
        return;
    }
    kEngineLog.info(QStringLiteral("Adding max optional wargear for group: %1, skipping: %2")
                        .arg(group.name, skipped.join(QStringLiteral(", "))));
    kEngineLog.info(QStringLiteral("Max number: %1").arg(maximum));
    kEngineLog.info(QStringLiteral("Current models: %1").arg(current));
    QList<SelectionEntry> options = group.selectionEntries;
    for (const auto& link : orEmpty(group.entryLinks)) {
        const ResolvedEntry resolved = builder.m_context.getSelectionEntryFromEntryLink(link, false, false);
        if (const auto* e = std::get_if<SelectionEntry>(&resolved)) {
            options.append(*e);
        }
    }
    // Within one rank the option listed last is tried first, because the following sort is stable.
    std::reverse(options.begin(), options.end());
    std::stable_sort(options.begin(), options.end(), [](const SelectionEntry& a, const SelectionEntry& b) {
        return droneRank(a.name) > droneRank(b.name);
    });
    const SelectionEntry* chosen = nullptr;
    for (const auto& option : options) {
        // Optional wargear here means a visible entry that is not a model, costs nothing and was
        // not handled by an earlier call.
        if (option.type == u"model" || skipped.contains(option.id)
            || builder.m_evaluator.isEntryHidden(option, &top) || hasPositiveCost(option)) {
            continue;
        }
        chosen = &option;
        break;
    }
    if (!chosen) {
        return;
    }
    const auto max = firstSelections(builder.constraintsAfterModifiers(*chosen, selection, top), u"max");
    const qint64 ownMax = max ? max->value : kNoMaximum;
    // An option with maximum 1 and 5 parents could take 5, but with room for only 3 it gets 3.
    // getMaxAllowedToAdd then has the last word.
    qint64 number = std::min(sat::mul(ownMax, parentNumber), maximum - current);
    number = builder.getMaxAllowedToAdd(selection, *chosen, number, top, topEntry, parentNumber, group.id);
    kEngineLog.debug(QStringLiteral("Adding wargear: %1 (max: %2)").arg(chosen->name).arg(number));
    addOrUpdateSelection(*chosen, number);
    // Listed even if nothing was added, so each call uses up one option and the recursion comes to
    // an end.
    skipped.append(chosen->id);
    addMaxOptionalWargear(maximum, current + number, skipped);
}

// Fills the rest of the need with a single entry. It looks for a shield drone and the stated
// default if the group names a default, then falls back to the first usable entry.
void SelectionBuilder::GroupFill::addDefaultEntry()
{
    // An empty group goes on even with nothing needed, and then asks for one. With 5 needed and 3
    // present it asks for 2.
    if (modelsInGroup >= modelsStillNeeded && modelsInGroup != 0) {
        return;
    }
    qint64 number = std::max<qint64>(modelsStillNeeded - modelsInGroup, 1);
    kEngineLog.info(QStringLiteral("Adding %1 remaining models using default entry").arg(number));
    std::optional<SelectionEntry> chosen;
    if (group.defaultSelectionEntryId) {
        for (const auto& e : group.selectionEntries) {
            // Preferred over the stated default, but only in groups that have one. The search
            // stops at the first match, so if that is hidden the stated default gets its turn.
            if (e.name.contains(u"shield drone") || e.name.contains(u"Shield Drone")) {
                SelectionEntry processed = builder.getProcessedSelectionEntry(e);
                if (!builder.m_evaluator.isEntryHidden(processed, nullptr)) {
                    chosen = std::move(processed);
                }
                break;
            }
        }
        if (!chosen) {
            for (const auto& e : group.selectionEntries) {
                if (e.id == *group.defaultSelectionEntryId) {
                    SelectionEntry processed = builder.getProcessedSelectionEntry(e);
                    if (!builder.m_evaluator.isEntryHidden(processed, nullptr)) {
                        chosen = std::move(processed);
                    }
                    break;
                }
            }
        }
        if (!chosen) {
            for (const auto& link : orEmpty(group.entryLinks)) {
                // The default id may be the id of a link rather than of the entry behind it, so
                // the links are compared by their own id.
                if (link.id == *group.defaultSelectionEntryId) {
                    const ResolvedEntry resolved = builder.m_context.getSelectionEntryFromEntryLink(link, false, false);
                    if (const auto* e = std::get_if<SelectionEntry>(&resolved)) {
                        chosen = *e;
                    }
                    break;
                }
            }
        }
    }
    if (!chosen) {
        // Reached without a stated default or when it gave no visible entry. Links are tried only
        // if the group has no entries of its own, and then just the first link.
        if (!group.selectionEntries.isEmpty()) {
            for (const auto& e : group.selectionEntries) {
                SelectionEntry processed = builder.getProcessedSelectionEntry(e);
                if (!builder.m_evaluator.isEntryHidden(processed, nullptr)) {
                    chosen = std::move(processed);
                    break;
                }
            }
        } else if (!orEmpty(group.entryLinks).isEmpty()) {
            const ResolvedEntry resolved =
                builder.m_context.getSelectionEntryFromEntryLink(group.entryLinks->first(), false, false);
            if (const auto* e = std::get_if<SelectionEntry>(&resolved); e && !e->id.isEmpty()) {
                chosen = *e;
            }
        }
    }
    if (!chosen) {
        kEngineLog.warning(QStringLiteral("No valid default entry found for group: %1").arg(group.name));
        return;
    }
    kEngineLog.info(QStringLiteral("Adding new default selection: %1").arg(chosen->name));
    // Only for a group that is still empty: the entry's own minimum may raise the number, so 1
    // wanted with a minimum of 3 gives 3.
    if (modelsInGroup == 0) {
        const auto min = firstSelections(after(*chosen), u"min");
        if (min && !min->id.isEmpty()) {
            number = std::max(number, min->value);
            kEngineLog.info(QStringLiteral("Min constraint found for default entry: %1").arg(min->value));
        }
    }
    addOrUpdateSelection(*chosen, number);
}

// All stages add through here, which keeps modelsInGroup in step with the selection. It returns
// nothing, so a caller is not told when a value below 1 or a hidden entry was passed over.
void SelectionBuilder::GroupFill::addOrUpdateSelection(const SelectionEntry& entry, qint64 value,
                                                       const QString& entryLinkId,
                                                       const QString& groupId)
{
    kEngineLog.info(QStringLiteral("Attempting to add/update %1 with value: %2").arg(entry.name).arg(value));
    if (value < 1) {
        kEngineLog.info(QStringLiteral("    Value to add is less than 1, skipping"));
        return;
    }
    if (builder.m_evaluator.isEntryHidden(entry, &top)) {
        kEngineLog.warning(QStringLiteral("Entry %1 is hidden, skipping").arg(entry.name));
        return;
    }
    if (Selection* existing = existingChild(entry.id)) {
        kEngineLog.info(QStringLiteral("  Found existing %1: updating from %2 to %3")
                            .arg(entry.name).arg(existing->number).arg(existing->number + value));
        existing->number = sat::add(existing->number, value);
        // Receives the amount added, not the new total, which the line above has already stored.
        updateChildSelections(selection, *existing, entry, value);
    } else {
        kEngineLog.info(QStringLiteral("  Creating new %1 with number: %2").arg(entry.name).arg(value));
        AddOptions options;
        // The sums by group read this path later, so it must end with the group or sub-group the
        // entry was taken from.
        options.selectionEntryGroupId = groupPath(groupId);
        options.numberToAdd = value;
        options.topLevelSection = &top;
        options.entryLinkId = entryLinkId;
        builder.addSelectionToSelection(selection, builder.resolveProfiles(entry), options);
        created.append(entry.id);
    }
    modelsInGroup = sat::add(modelsInGroup, value);
    kEngineLog.info(QStringLiteral("Models added: %1").arg(value));
    kEngineLog.info(QStringLiteral("Total models added: %1").arg(modelsInGroup));
}

// Returns what is missing, never a negative number: a minimum of 5 with 2 present gives 3, with 7
// present 0.
qint64 SelectionBuilder::GroupFill::calculateModelsNeededToMin(const SelectionEntry& entry,
                                                               const Constraint& min) const
{
    kEngineLog.info(QStringLiteral("  Expected Group ID: %1").arg(groupPath()));
    const Selection* existing = existingChild(entry.id);
    const qint64 have = existing ? existing->number : 0;
    return have == 0 ? min.value : std::max<qint64>(min.value - have, 0);
}

} // namespace varnhold
