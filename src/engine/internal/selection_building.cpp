// Adding a selection to a selection, and the quantity limits of automatic additions.

#include "engine/internal/selection_building.h"

#include "engine/internal/entry_links.h"
#include "engine/internal/id_path.h"
#include "engine/internal/saturating.h"
#include "engine/internal/engine_log.h"

#include <QScopeGuard>

#include <algorithm>

namespace varnhold {

namespace {

const QString kSep = QStringLiteral("::");

const Constraint* firstParentMin(const QList<Constraint>& constraints, bool positiveOnly)
{
    for (const auto& c : constraints) {
        if (c.type == u"min" && c.scope == u"parent" && (!positiveOnly || c.value > 0)) {
            return &c;
        }
    }
    return nullptr;
}
// The answer points into the list: a temporary one would be gone before it is read.
const Constraint* firstParentMin(QList<Constraint>&&, bool) = delete;

} // namespace

LinkCycleError::LinkCycleError(QString entryName, QStringList chain)
    : std::runtime_error(QStringLiteral("Cannot add \"%1\": its entries lead back to it (%2)")
                             .arg(entryName, chain.join(QStringLiteral(" > ")))
                             .toStdString())
    , m_entryName(std::move(entryName))
    , m_chain(std::move(chain))
{
}

SelectionBuilder::ChainStep::ChainStep(SelectionBuilder& builder, const QString& id,
                                       const QString& name)
    : m_builder(builder)
{
    QList<ChainItem>& chain = builder.m_chain;
    if (chain.size() < kMaxBuildDepth) {
        chain.append({id, name});
        return;
    }
    // Name the loop: from the last earlier visit of this entry back to it; without
    // one, the deepest few levels.
    qsizetype from = chain.size() - 1;
    while (from >= 0 && chain.at(from).id != id) {
        --from;
    }
    const bool loops = from >= 0;
    QStringList names;
    for (qsizetype i = loops ? from : chain.size() - 8; i < chain.size(); ++i) {
        names.append(chain.at(i).name);
    }
    names.append(name);
    kEngineLog.warning(QStringLiteral("Entry %1 leads back to itself through its links, stopped building: %2")
                           .arg(name, names.join(QStringLiteral(" > "))));
    throw LinkCycleError(name, names);
}

SelectionBuilder::ChainStep::~ChainStep()
{
    m_builder.m_chain.removeLast();
}

SelectionBuilder::SelectionBuilder(RosterEngineContext& context, ConditionEvaluator& evaluator,
                                   ConstraintsService& constraints)
    : m_context(context)
    , m_evaluator(evaluator)
    , m_constraints(constraints)
{
}

SelectionEntry SelectionBuilder::getProcessedSelectionEntry(const SelectionEntry& entry) const
{
    if (const SelectionEntry* pooled = m_evaluator.entryIndex().firstWithId(entry.id)) {
        return *pooled;
    }
    SelectionEntry copy = entry;
    copy.modifiers = flattenModifiers(entry.modifiers, entry.modifierGroups);
    copy.modifierGroups = {};
    return copy;
}

SelectionEntry SelectionBuilder::resolveProfiles(const SelectionEntry& entry) const
{
    return entry.resolveProfiles(m_context.modelQueries(), m_context.sharedProfiles(), m_context.sharedSelectionEntries(),
                                 m_context.sharedInfoGroups(), m_context.sharedRules());
}

SelectionEntryGroup SelectionBuilder::resolveProfiles(const SelectionEntryGroup& group) const
{
    return group.resolveProfiles(m_context.modelQueries(), m_context.sharedProfiles(), m_context.sharedSelectionEntries(),
                                 m_context.sharedInfoGroups(), m_context.sharedRules());
}

SelectionPtr SelectionBuilder::selectionFromEntry(const SelectionEntry& entry, QString id,
                                                  QString entryId, qint64 number)
{
    auto s = Selection::create(std::move(entryId), std::move(id), entry.name, number);
    s->type = entry.type;
    s->categories = QList<Category>();
    for (const auto& link : orEmpty(entry.categoryLinks)) {
        s->categories->append(Category::fromCategoryLink(link));
    }
    s->profiles = QList<Profile>();
    for (const auto& profile : orEmpty(entry.profiles)) {
        if (!m_evaluator.isEntryHidden(profile, nullptr)) {
            s->profiles->append(profile.deepCopy());
        }
    }
    s->selections = QList<SelectionPtr>();
    if (entry.costs) {
        s->costs = QList<Cost>();
        for (const auto& cost : *entry.costs) {
            s->costs->append(cost.copyWith());
        }
    }
    s->publicationId = entry.publicationId;
    s->page = entry.page;
    s->infoLinks = entry.infoLinks;
    s->constraints = entry.constraints;
    if (entry.rules) {
        s->rules = QList<Rule>();
        for (const auto& rule : *entry.rules) {
            if (!m_evaluator.isEntryHidden(rule, nullptr)) {
                s->rules->append(rule);
            }
        }
    }
    return s;
}

SelectionPtr SelectionBuilder::buildChild(const Selection& parent, const SelectionEntry& entry,
                                          const QString& tail, qint64 number,
                                          const std::optional<QString>& entryGroupId)
{
    auto child = selectionFromEntry(entry, entry.id, parent.entryId + kSep + tail, number);
    child->entryGroupId = entryGroupId;
    return child;
}

// ---- Adding a selection to a selection ------------------------------------------------------

void SelectionBuilder::addSelectionToSelection(Selection& parent, const SelectionEntry& entry,
                                               const AddOptions& options)
{
    const qint64 n = options.numberToAdd;
    kEngineLog.info(QStringLiteral("Adding selection: %1 with numberToAdd: %2").arg(entry.name).arg(n));
    if (n < 1) {
        kEngineLog.info(QStringLiteral("    Number to add is less than 1, skipping"));
        return;
    }
    if ((entry.name == u"Warlord" || entry.name == u"Trygon Character upgrade")
        && !options.warlordAllowed) {
        kEngineLog.debug(QStringLiteral("Tried to add warlord to %1, skipping").arg(parent.name));
        return;
    }
    QString tail = entry.id;
    if (!options.entryLinkId.isEmpty()) {
        tail = options.entryLinkId + kSep + entry.id;
        kEngineLog.debug(QStringLiteral("Adding selection: %1 with entryLinkId: %2")
                             .arg(entry.name, options.entryLinkId));
    }
    const ChainStep step(*this, entry.id, entry.name);
    std::optional<QString> groupId;
    if (!parent.entryGroupId) {
        groupId = options.selectionEntryGroupId;
    } else if (!options.selectionEntryGroupId.isEmpty()) {
        groupId = *parent.entryGroupId + kSep + options.selectionEntryGroupId;
    } else {
        groupId = QString();
    }

    // The placeholder makes every count taken during the default work see the new entry.
    SelectionPtr placeholder = buildChild(parent, entry, tail, n, groupId);
    placeholder->selections.reset();
    if (parent.selections) {
        parent.selections->append(placeholder);
    }
    // A failed build leaves the parent as it was.
    auto dropPlaceholder = qScopeGuard([&] {
        if (parent.selections) {
            parent.selections->removeOne(placeholder);
        }
    });
    SelectionPtr child = buildChild(parent, entry, tail, n, groupId);

    if (!options.skipDefaults) {
        struct Pending {
            SelectionEntry entry;
            qint64 number;
        };
        QList<Pending> pending;
        for (const auto& raw : orEmpty(entry.selectionEntries)) {
            SelectionEntry childEntry = getProcessedSelectionEntry(raw);
            const Constraint* min = firstParentMin(orEmpty(childEntry.constraints), false);
            const qint64 number = min ? sat::mul(min->value, n) : n;
            kEngineLog.info(QStringLiteral("  Child %1:").arg(childEntry.name));
            kEngineLog.info(QStringLiteral("    Parent numberToAdd: %1").arg(n));
            kEngineLog.info(min ? QStringLiteral("    Parent-scoped constraint: Yes (%1)").arg(min->value)
                                : QStringLiteral("    Parent-scoped constraint: No"));
            kEngineLog.info(QStringLiteral("    Initial childNumber: %1").arg(number));
            pending.append({std::move(childEntry), number});
        }
        for (const auto& link : orEmpty(entry.entryLinks)) {
            const ResolvedEntry resolved = m_context.getSelectionEntryFromEntryLink(link, true, false);
            if (const auto* group = std::get_if<SelectionEntryGroup>(&resolved)) {
                if (!group->id.isEmpty()) {
                    addDefaultSelectionsInGroup(*child, resolveProfiles(*group), parent, {}, n, nullptr);
                }
                continue;
            }
            SelectionEntry target = resolveProfiles(std::get<SelectionEntry>(resolved));
            kEngineLog.info(QStringLiteral("Target selection entry: %1").arg(target.name));
            kEngineLog.info(QStringLiteral("Target selection entry id: %1").arg(target.id));
            if (target.id.isEmpty()) {
                continue;
            }
            qint64 number = 1;
            if (target.constraints) {
                const Constraint* min = firstParentMin(*target.constraints, true);
                number = min ? sat::mul(child->number, min->value) : 0;
            }
            if (target.name == u"Twin Lightning Claws") {
                AddOptions nested;
                nested.numberToAdd = number;
                nested.topLevelSection = options.topLevelSection;
                addSelectionToSelection(*child, target, nested);
            } else {
                pending.append({std::move(target), number});
            }
        }
        for (const auto& group : orEmpty(entry.selectionEntryGroups)) {
            addDefaultSelectionsInGroup(*child, group, parent, {}, n, &entry);
        }
        std::stable_sort(pending.begin(), pending.end(),
                         [](const Pending& a, const Pending& b) { return a.number < b.number; });
        for (const auto& pair : pending) {
            if (m_evaluator.isEntryHidden(pair.entry, nullptr)) {
                kEngineLog.warning(QStringLiteral("Entry %1 is hidden, skipping").arg(pair.entry.name));
                continue;
            }
            kEngineLog.info(QStringLiteral("Processing %1 with number: %2").arg(pair.entry.name).arg(pair.number));
            const QList<Constraint> constraints = constraintsAfterModifiers(pair.entry, parent, parent);
            const Constraint* min = firstParentMin(constraints, true);
            qint64 number = min ? sat::mul(min->value, n) : n;
            if (options.topLevelSection) {
                number = getMaxAllowedToAdd(parent, pair.entry, number, *options.topLevelSection,
                                            &entry);
            }
            if (number > 0) {
                kEngineLog.info(QStringLiteral("Adding %1 with number: %2").arg(pair.entry.name).arg(number));
                AddOptions nested;
                nested.numberToAdd = number;
                nested.topLevelSection = options.topLevelSection;
                addSelectionToSelection(*child, pair.entry, nested);
            }
        }
    }

    dropPlaceholder.dismiss();
    if (parent.selections) {
        parent.selections->removeOne(placeholder);
        if (child->name != u"Default Entry") {
            parent.selections->append(child);
        }
    }
}

void SelectionBuilder::updateChildSelections(Selection&, Selection& child,
                                             const SelectionEntry& entry, qint64 delta)
{
    if (entry.type != u"model" || !child.selections) {
        return;
    }
    QStringList order;
    QHash<QString, QList<Selection*>> buckets;
    for (const auto& s : *child.selections) {
        const QString key = s->entryGroupId.value_or(QString());
        if (!buckets.contains(key)) {
            order.append(key);
        }
        buckets[key].append(s.get());
    }
    for (const QString& key : order) {
        const auto& bucket = buckets[key];
        if (key.isEmpty()) {
            for (Selection* s : bucket) {
                s->number = sat::add(s->number, delta);
            }
            continue;
        }
        Selection* first = bucket.first();
        if (!first->name.toLower().contains(u"upgrade")) {
            first->number = sat::add(first->number, delta);
        } else if (delta < 0 && child.number < first->number) {
            first->number = child.number;
        }
    }
}

// ---- Quantity limits ----------------------------------------------------------------------

qint64 SelectionBuilder::countSelectionsRecursively(const QList<SelectionPtr>& selections,
                                                    QStringView id,
                                                    const std::optional<QString>& targetGroupId)
{
    qint64 total = 0;
    for (const auto& s : selections) {
        const bool inGroup = !targetGroupId
            || (s->entryGroupId && s->entryGroupId->contains(*targetGroupId));
        if (inGroup && s->entryId.endsWith(id)) {
            total = sat::add(total, s->number);
        }
        if (s->selections) {
            total = sat::add(total, countSelectionsRecursively(*s->selections, id));
        }
    }
    return total;
}

qint64 SelectionBuilder::getMaxAllowedToAdd(const Selection& context, const SelectionEntry& entry,
                                            qint64 desired, const Selection& top,
                                            const SelectionEntry* topEntry, qint64 parentNumber,
                                            const std::optional<QString>& groupId)
{
    kEngineLog.info(QStringLiteral("Checking max allowed for %1 with selectionEntryGroupId: %2")
                        .arg(entry.name, groupId.value_or(QStringLiteral("null"))));
    qint64 a = desired;
    if (a < 1) {
        kEngineLog.info(QStringLiteral("  Desired number is less than 1, returning 0"));
        return 0;
    }
    struct Record {
        Constraint constraint;
        QString sourceId;
    };
    QList<Record> records;
    for (const auto& c : constraintsAfterModifiers(entry, context, top)) {
        records.append({c, entry.id});
    }
    QSet<QString> requiredTargets;
    for (const auto& link : orEmpty(entry.entryLinks)) {
        const ResolvedEntry resolved = m_context.getSelectionEntryFromEntryLink(link, false, false);
        const auto* target = std::get_if<SelectionEntry>(&resolved);
        if (!target || !firstParentMin(orEmpty(target->constraints), false)) {
            continue;
        }
        requiredTargets.insert(target->id);
        for (const auto& c : constraintsAfterModifiers(*target, context, top)) {
            records.append({c, target->id});
        }
    }
    const QStringView own = idpath::lastSection(context.entryId);
    const QStringView topId = idpath::lastSection(top.entryId);
    const QList<SelectionPtr>& children = orEmpty(context.selections);
    for (const auto& record : records) {
        const Constraint& c = record.constraint;
        if (c.type != u"max") {
            continue;
        }
        qint64 value = c.value;
        qint64 count = 0;
        if (c.scope == own) {
            count = countSelectionsRecursively(children, record.sourceId);
        } else if (c.scope == u"parent" && groupId) {
            count = countSelectionsRecursively(children, record.sourceId, groupId);
            value = sat::mul(value, parentNumber);
        } else if (c.scope == topId || c.scope == u"unit" || c.scope == u"root-entry") {
            count = countSelectionsRecursively(orEmpty(top.selections), record.sourceId);
        } else {
            continue;
        }
        const qint64 before = a;
        a = std::min(a, sat::sub(value, count));
        if (a != before) {
            kEngineLog.info(QStringLiteral("  Constraint reduced max: %1 value %2 count %3\n    Reduced from %4 to %5")
                                .arg(c.id).arg(value).arg(count).arg(before).arg(a));
        }
    }
    kEngineLog.info(QStringLiteral("Max allowed: %1").arg(a));

    auto applyModifier = [&](const Modifier& m, bool fromTop) {
        const QList<Condition>& conditions = orEmpty(m.conditions);
        if (m.type == u"add" && m.field == u"error"
            && (!conditions.isEmpty() || !orEmpty(m.conditionGroups).isEmpty())) {
            QList<Condition> all = conditions;
            for (const auto& g : orEmpty(m.conditionGroups)) {
                all += ConditionEvaluator::getAllConditionsFromGroup(g);
            }
            for (const auto& cond : all) {
                if (!requiredTargets.contains(cond.childId) && cond.childId != own && fromTop) {
                    continue;
                }
                const qint64 count = ConditionEvaluator::countMatchingSelections(children, cond.childId, {});
                if (cond.type == u"greaterThan") {
                    a = std::min(a, sat::sub(cond.value, count));
                } else if (cond.type == u"atLeast" || cond.type == u"equalTo") {
                    a = std::min(a, sat::sub(sat::sub(cond.value, 1), count));
                }
            }
        } else if (m.type == u"set" && m.field == u"hidden" && m.value == u"true"
                   && !conditions.isEmpty()) {
            const Condition& cond = conditions.first();
            if (cond.scope == own) {
                const qint64 count = countSelectionsRecursively(children, cond.childId);
                if (cond.type == u"atLeast" && count >= cond.value) {
                    kEngineLog.info(QStringLiteral("    Current count compares to true with value %1, setting max allowed to 0")
                                        .arg(cond.value));
                    a = 0;
                }
            }
        }
    };
    for (const auto& m : orEmpty(entry.modifiers)) {
        applyModifier(m, false);
    }
    if (topEntry) {
        for (const auto& m : orEmpty(topEntry->modifiers)) {
            applyModifier(m, true);
        }
    }
    kEngineLog.info(QStringLiteral("  Final max allowed: %1").arg(a));
    return std::max<qint64>(a, 0);
}

qint64 SelectionBuilder::applyErrorModifierAdjustment(qint64 q, const OptList<Modifier>& modifiers,
                                                      const QList<SelectionPtr>& selections,
                                                      QStringView)
{
    if (q < 1) {
        return q;
    }
    auto holds = [&](const Condition& cond) {
        const qint64 count = ConditionEvaluator::countMatchingSelections(selections, cond.childId, {});
        if (cond.type == u"greaterThan") {
            return count > cond.value;
        }
        if (cond.type == u"lessThan") {
            return count < cond.value;
        }
        if (cond.type == u"atLeast") {
            return count >= cond.value;
        }
        if (cond.type == u"equalTo") {
            return count == cond.value;
        }
        return false;
    };
    for (const auto& m : orEmpty(modifiers)) {
        const QList<Condition>& conditions = orEmpty(m.conditions);
        const QList<ConditionGroup>& groups = orEmpty(m.conditionGroups);
        if (m.type != u"add" || m.field != u"error" || (conditions.isEmpty() && groups.isEmpty())) {
            continue;
        }
        if (!groups.isEmpty()) {
            for (const auto& g : groups) {
                if (g.type != u"and") {
                    continue;
                }
                if (std::all_of(g.conditions.begin(), g.conditions.end(), holds)) {
                    q = std::min<qint64>(q, 1);
                }
            }
        } else if (m.conditionGroups && !conditions.isEmpty()) {
            for (const auto& cond : conditions) {
                const qint64 count = ConditionEvaluator::countMatchingSelections(selections, cond.childId, {});
                if (cond.type == u"greaterThan") {
                    q = std::min(q, sat::sub(cond.value, count));
                } else if (cond.type == u"atLeast" || cond.type == u"equalTo") {
                    q = std::min(q, sat::sub(sat::sub(cond.value, 1), count));
                }
            }
        }
    }
    return q;
}

} // namespace varnhold
