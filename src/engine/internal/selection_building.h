#pragma once

// The building rules: what a new unit, a new option and a new force look like.
// A unit or option is built from its game-data entry together with its default
// children, its groups' default choices and the quantity limits that keep those
// defaults legal. Only the roster tree changes; the caller recalculates after.

#include "engine/internal/condition_evaluator.h"
#include "engine/internal/constraints_service.h"

#include <QSet>

#include <stdexcept>

namespace varnhold {

// Building stopped because the game data's entries or groups lead back to
// themselves through their links (or nest deeper than any real data does).
class LinkCycleError : public std::runtime_error {
public:
    LinkCycleError(QString entryName, QStringList chain);
    // The entry the chain leads back to (the deepest one when no entry repeats).
    const QString& entryName() const { return m_entryName; }
    // Names from the entry to its return, e.g. A, B, A.
    const QStringList& chain() const { return m_chain; }

private:
    QString m_entryName;
    QStringList m_chain;
};

class SelectionBuilder {
public:
    // Entries and groups nested by building; real data stays far below this.
    static constexpr int kMaxBuildDepth = 64;

    SelectionBuilder(RosterEngineContext& context, ConditionEvaluator& evaluator,
                     ConstraintsService& constraints);

    // ---- Adding a selection to a selection --------------------------------------------------
    // Building that would nest deeper than kMaxBuildDepth throws LinkCycleError and
    // leaves the receiver as it was.
    struct AddOptions {
        QString entryLinkId;
        qint64 numberToAdd = 1;
        QString selectionEntryGroupId;
        bool skipDefaults = false;
        // The unit or section whose subtree the limits of default children count in;
        // without one no limit is applied to them.
        const Selection* topLevelSection = nullptr;
        bool warlordAllowed = false;
    };
    void addSelectionToSelection(Selection& parent, const SelectionEntry& entry,
                                 const AddOptions& options);
    void addSelectionToSelection(Selection& parent, const SelectionEntry& entry)
    {
        addSelectionToSelection(parent, entry, AddOptions{});
    }
    // Keeps the children of a model in step after its number changed by delta.
    static void updateChildSelections(Selection& parent, Selection& child,
                                      const SelectionEntry& entry, qint64 delta);

    // ---- Quantity limits -------------------------------------------------------------------
    qint64 getMaxAllowedToAdd(const Selection& context, const SelectionEntry& entry,
                              qint64 desired, const Selection& topLevelSection,
                              const SelectionEntry* topLevelSelectionEntry,
                              qint64 parentNumber = 1,
                              const std::optional<QString>& selectionEntryGroupId = std::nullopt);
    static qint64 applyErrorModifierAdjustment(qint64 quantity, const OptList<Modifier>& modifiers,
                                               const QList<SelectionPtr>& selections,
                                               QStringView label);
    // Numbers of the selections (and descendants) whose entry id ends with the id;
    // with a group id, the first level counts only within that group.
    static qint64 countSelectionsRecursively(const QList<SelectionPtr>& selections, QStringView id,
                                             const std::optional<QString>& targetGroupId = {});

    // ---- Default selections of a group -----------------------------------------------------
    void addDefaultSelectionsInGroup(Selection& selection, const SelectionEntryGroup& group,
                                     const Selection& topLevelSection,
                                     const QString& parentGroupId = {}, qint64 parentNumber = 1,
                                     const SelectionEntry* topLevelSelectionEntry = nullptr);

    // ---- Units and forces ------------------------------------------------------------------
    // The entry with its profiles and rules resolved and its modifier groups flattened
    // into its modifiers (the groups stay).
    SelectionEntry resolveUnitEntry(const SelectionEntry& entry);
    // The bare unit made from a resolved entry: fresh id, number 1, no children.
    SelectionPtr makeUnitSelection(const SelectionEntry& resolved);
    // The unit's starting content from the game data: children, free linked
    // entries and group defaults; then repeated costs are merged.
    void addNormalDefaults(Selection& unit, const SelectionEntry& resolved);
    // Resolve, build, fill with defaults (unless told not to) and append to the force.
    SelectionPtr addSelectionFromEntry(Force& force, const SelectionEntry& entry,
                                       bool skipNormalDefaults = false);

    static Force forceFromEntry(const ForceEntry& entry, const QString& catalogueName);
    // The configuration entries of a new force, in the order they are added.
    QList<SelectionEntry> forceConfigurationEntries(const ForceEntry& entry,
                                                    const QString& catalogueName) const;
    ForcePtr addForceFromEntry(ArmyList& roster, const ForceEntry& entry,
                               const QString& catalogueName);

    // The pool entry with the entry's id, else the entry with its modifier groups flattened.
    SelectionEntry getProcessedSelectionEntry(const SelectionEntry& entry) const;
    SelectionEntry resolveProfiles(const SelectionEntry& entry) const;
    SelectionEntryGroup resolveProfiles(const SelectionEntryGroup& group) const;

private:
    class GroupFill;

    // One entry or group on the chain being built; throws when the chain is too deep.
    class ChainStep {
    public:
        ChainStep(SelectionBuilder& builder, const QString& id, const QString& name);
        ~ChainStep();
        ChainStep(const ChainStep&) = delete;
        ChainStep& operator=(const ChainStep&) = delete;

    private:
        SelectionBuilder& m_builder;
    };
    struct ChainItem {
        QString id;
        QString name;
    };

    SelectionPtr buildChild(const Selection& parent, const SelectionEntry& entry,
                            const QString& entryId, qint64 number,
                            const std::optional<QString>& entryGroupId);
    SelectionPtr selectionFromEntry(const SelectionEntry& entry, QString id, QString entryId,
                                    qint64 number);
    template <typename Source>
    QList<Constraint> constraintsAfterModifiers(const Source& source, const Selection& context,
                                                const Selection& top)
    {
        return m_constraints.processConstraintModifiers(orEmpty(source.constraints), context, source,
                                                        top);
    }

    RosterEngineContext& m_context;
    ConditionEvaluator& m_evaluator;
    ConstraintsService& m_constraints;
    QList<ChainItem> m_chain;
};

} // namespace varnhold
