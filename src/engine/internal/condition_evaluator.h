#pragma once

// Whether a modifier's conditions hold for one subject in the current roster,
// how often its repeats apply, and the counting in scopes around the subject.
// Reads the roster and pools through the context; changes nothing.

#include "engine/internal/entry_index.h"
#include "engine/internal/roster_engine_context.h"
#include "engine/rule_subject.h"
#include "gamedata/irosterengine.h"

namespace varnhold {

class ConditionEvaluator : public IRosterEngine {
public:
    explicit ConditionEvaluator(RosterEngineContext& context);

    // What model code asks while it resolves profiles: no top-level selection.
    bool isEntryHidden(const InfoLink& link) override { return isEntryHidden(link, nullptr); }
    bool isEntryHidden(const InfoGroup& group) override { return isEntryHidden(group, nullptr); }
    bool isEntryHidden(const Profile& profile) override { return isEntryHidden(profile, nullptr); }
    QList<Modifier> processModifiers(const OptList<Modifier>& modifiers,
                                     const OptList<ModifierGroup>& groups) override
    {
        return flattenModifiers(modifiers, groups);
    }

    RosterEngineContext& context() const { return m_context; }
    // The pool index; refreshed when the pool was rebuilt.
    const EntryIndex& entryIndex() const;
    void rebuildIndex();

    // The modifiers followed by those of every "and" (or untyped) group, each
    // carrying its group's conditions after its own. Pure.
    static QList<Modifier> flattenModifiers(const OptList<Modifier>& modifiers,
                                            const OptList<ModifierGroup>& groups);
    static QList<Modifier> flattenModifiers(const OptList<Modifier>& modifiers,
                                            const QList<ModifierGroup>& groups);
    static QList<Condition> getAllConditionsFromGroup(const ConditionGroup& group);

    bool evaluateModifier(const Modifier& modifier, const Subject& subject, const Selection& top,
                          EvalOptions options = {}) const;
    bool evaluateConditionGroup(const ConditionGroup& group, const Subject& subject,
                                const Selection& top, EvalOptions options) const;
    bool evaluateCondition(const Condition& condition, const Subject& subject,
                           const Selection& top, EvalOptions options) const;

    // Hidden after the item's "set hidden" modifiers that hold; anything named
    // "Detachment" or "Detachments" never is.
    bool isEntryHidden(const SelectionEntry& entry, const Selection* top = nullptr) const;
    bool isEntryHidden(const SelectionEntryGroup& group, const Selection* top = nullptr) const;
    bool isEntryHidden(const Profile& profile, const Selection* top) const;
    bool isEntryHidden(const Rule& rule, const Selection* top = nullptr) const;
    bool isEntryHidden(const InfoLink& link, const Selection* top) const;
    bool isEntryHidden(const InfoGroup& group, const Selection* top) const;

    struct CountFlags {
        bool includeChildSelections = true;
        bool includeOneChildLevel = false;
        bool countLastIdSectionOnly = false;
    };
    // The base counter: each matching selection adds its number; below a
    // selection that does not match, its children as the flags allow.
    static qint64 countMatchingSelections(const QList<SelectionPtr>& items, QStringView target,
                                          CountFlags flags);
    // countMatchingSelections with the default flags, for every id the items hold.
    static void countEveryId(const QList<SelectionPtr>& items, QHash<QStringView, qint64>& counts);
    static qint64 countMatchingSelection(const Selection& item, QStringView target,
                                         CountFlags flags);
    static qint64 countMatchingCategories(const QList<Category>& categories, QStringView target);

    qint64 countMatchingInScope(const Subject& subject, const QString& scope,
                                const QString& childId, bool includeChildSelections,
                                const Selection& top, bool countLastIdSectionOnly = false,
                                bool isGroupConstraint = false) const;
    qint64 countModelsWithScope(const Subject& subject, const QString& scope,
                                const Selection& top, bool includeChildSelections) const;
    static qint64 countModels(const Selection& selection, bool includeChildSelections);
    static const Selection* findSelectionWithScope(const Selection& selection, QStringView scope);

    // How many times the modifier applies: the sum over its repeats of the
    // count in the repeat's scope divided by its step (0 without repeats).
    qint64 evaluateRepeat(const Modifier& modifier, const Subject& selection,
                          const Subject& source, const Selection* topLevelSelection = nullptr,
                          bool isGroupConstraint = false) const;

    // The selection that holds the item: a node of the roster tree, or an empty
    // selection (empty id, never to be changed) meaning no parent.
    Selection& getParentSelection(const Subject& item, const QList<SelectionPtr>& fallback,
                                  const Selection& top) const;

    // The first force's top-level selections (empty without a roster or force).
    QList<SelectionPtr> firstForceSelections() const;

    // An empty selection: empty id, name, entry id, number 0. Never changed.
    static Selection& emptySelection();
    // The "no parent" answer of the parent lookup, named "Default Selection".
    static Selection& noParentSelection();

private:
    bool evaluateSelectionsCondition(const Condition& condition, const Subject& subject,
                                     const Selection& top, EvalOptions options) const;
    bool evaluateForcesCondition(const Condition& condition) const;
    bool evaluateInstanceCondition(const Condition& condition, const Subject& subject,
                                   const Selection& top) const;
    template <typename Item>
    bool hiddenByModifiers(const Item& item, bool hidden, const QList<Modifier>& modifiers,
                           const Subject& subject, const Selection* top) const;

public:
    // While one lives, counts in the force scope are the same for every subject:
    // they are counted once and shared until rosterChanged() says that selections,
    // their numbers or their categories changed. Passes nest.
    class CountingPass {
    public:
        explicit CountingPass(const ConditionEvaluator& evaluator);
        ~CountingPass();
        CountingPass(const CountingPass&) = delete;
        CountingPass& operator=(const CountingPass&) = delete;

    private:
        const ConditionEvaluator& m_evaluator;
    };
    // Drops the shared counts; a no-op outside a pass.
    void rosterChanged() const;

private:
    RosterEngineContext& m_context;
    mutable EntryIndex m_index;
    mutable int m_passes = 0;
    // While in a pass: what the force scope counts for every id, from one walk.
    // Keys are owned: a selection may be freed while the counts are held.
    mutable bool m_forceCountsBuilt = false;
    mutable QHash<QString, qint64> m_forceCounts;
};

} // namespace varnhold
