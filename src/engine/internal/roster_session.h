/*
 * Holds the roster being edited, its selected unit and its constraint violations, and joins two
 * sides: callers reach it as IRosterSession, and the rules objects it owns call back into it as
 * RosterEngineContext. Recalculation requests go to RosterRecalculator, which works through the
 * context for lookups, points, summaries and the save. Adding a unit is a coroutine that builds
 * it, applies defaults and then appends it to a force. State changes made through the setters are
 * announced by Qt signals.
 */
#pragma once

// The roster being edited: its recalculation by the rules collaborators, which
// read the catalogue's pools and the session's roster state through the
// context this class also is; adding forces and units with the user's saved
// unit defaults.

#include "engine/cost_service.h"
#include "engine/irostersession.h"
#include "engine/internal/roster_engine_context.h"
#include "engine/internal/roster_recalculator.h"
#include "engine/internal/selection_building.h"
#include "engine/internal/unit_default_configs.h"

#include <memory>

namespace varnhold {

// These types appear here as pointers and references, so declarations are enough; the source file
// includes the headers of those it calls into.
class IDeviceSettingsStore;
class IEntryCatalogue;
class IListNotesEditor;
class RosterLibrary;

// IRosterSession must stay first in the base list, since Qt's moc expects the QObject-derived base
// there. The second base is what lets the constructor pass *this to the rules objects.
class RosterSession : public IRosterSession, public RosterEngineContext {
    Q_OBJECT

public:
    // The library stores recalculated rosters and keeps their summaries; the notes
    // editor (may be null) opens for the list-notes entry; the store keeps the
    // saved unit defaults (null: in memory only).
    RosterSession(IEntryCatalogue& catalogue, RosterLibrary& library, IListNotesEditor* listNotesEditor,
                  IDeviceSettingsStore* deviceSettings, QObject* parent = nullptr);
    ~RosterSession() override;

    // The rules engine and the building rules over it, and the saved unit defaults.
    RosterRecalculator& rules() { return *m_rules; }
    // These accessors return references to objects the session owns, so they must not be kept
    // beyond its lifetime.
    SelectionBuilder& selectionBuilder() { return *m_builder; }
    UnitDefaultConfigs& unitDefaults() { return *m_unitDefaults; }

    // ---- IRosterSession -------------------------------------------------------------------
    const ArmyListPtr& currentArmyList() const override { return m_currentArmyList; }
    void setCurrentArmyList(const ArmyListPtr& roster) override;
    // Returns a reference to the member, which changes with the next setSelectedSelection; copy
    // the pointer to hold on to the present unit.
    const SelectionPtr& selectedSelection() const override { return m_selectedSelection; }
    void setSelectedSelection(const SelectionPtr& selection) override;
    // Emits the signal without replacing the pointer, for a selected unit that was changed in
    // place.
    void notifySelectedSelection() override { emit selectedSelectionChanged(); }

    const QList<ConstraintViolation>& constraintViolations() const override { return m_constraintViolations; }
    // Replaces the whole list; violations from an earlier run are not merged in.
    void setConstraintViolations(QList<ConstraintViolation> violations) override;
    QStringList getViolationMessages() const override;

    void updateArmyList(const ArmyListPtr& roster, ArmyListUpdateOptions options = {}) override;
    void updateSelectedSelection(const SelectionPtr& selection, SelectedSelectionUpdateOptions options = {}) override;

    bool isEntryHidden(const InfoLink& link) override;
    bool isEntryHidden(const InfoGroup& group) override;
    bool isEntryHidden(const Profile& profile) override;
    QList<Modifier> processModifiers(const OptList<Modifier>& modifiers,
                                     const OptList<ModifierGroup>& modifierGroups) override;
    bool evaluateModifier(const Modifier& modifier, const Subject& subject, const Selection& top,
                          EvalOptions options = {}) override;
    qint64 evaluateRepeat(const Modifier& modifier, const Subject& selection, const Subject& source,
                          const Selection* topLevelSelection = nullptr, bool isGroupConstraint = false) override;
    bool isEntryHidden(const SelectionEntry& entry, const Selection* topLevelSelection) override;
    bool isEntryHidden(const SelectionEntryGroup& group, const Selection* topLevelSelection) override;
    // Runs the callback synchronously inside one counting pass of the evaluator, so it has
    // finished when this returns.
    void askWithRosterUnchanged(const std::function<void()>& questions) override;
    Selection& getParentSelection(const Subject& item, const QList<SelectionPtr>& fallback,
                                  const Selection& top) override;
    void handleModifiers(Selection& selection, Selection& topLevelSelection, bool rebuild = false) override;
    void resetSelectionToCatalogState(Selection& selection) override;
    qint64 calculateSelectionCost(const Selection& selection) const override;
    qint64 calculateTotalPoints(const ArmyList& roster) const override;

    // The arguments are by value because a coroutine copies its parameters into its frame;
    // references could dangle once the caller moves on.
    QCoro::Task<> addSelectionFromEntry(ForcePtr force, SelectionEntry entry, std::function<void()> callback = {},
                                        bool skipNormalDefaults = false) override;
    // The task yields the new force, which is already in the roster by then.
    QCoro::Task<ForcePtr> addForceFromEntry(ArmyListPtr roster, ForceEntry entry, QString catalogueName) override;
    QCoro::Task<> addFirstForce(ArmyListPtr roster, ForceEntry entry) override;

    // ---- RosterEngineContext --------------------------------------------------------------
    const QList<SelectionEntry>& sharedSelectionEntries() const override;
    const QList<SelectionEntryGroup>& sharedSelectionEntryGroups() const override;
    const QList<CategoryEntry>& sharedCategoryEntries() const override;
    const QList<Profile>& sharedProfiles() const override;
    const QList<Rule>& sharedRules() const override;
    const QList<InfoGroup>& sharedInfoGroups() const override;
    void populateSharedSelectionEntries() override;
    // The session answers the model's queries itself, so they see the same evaluator and pools as
    // the rules do.
    IRosterEngine& modelQueries() override { return *this; }
    EntryOrGroup getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups, bool groupOnly) override;
    std::optional<EntryLink> findEntryLinkById(const SelectionEntry& entry, const QString& linkId) override;
    std::optional<SelectionEntry> findSelectionEntryWithFallback(const Selection& selection,
                                                                 const QString& entryId) override;
    const GameSystem* currentGameSystem() const override;
    const Catalogue* currentCatalogue() const override;
    // The value is ignored, as the total is read from the roster.
    void setTotalPoints(qint64 points) override;
    qint64 calculateSelectionPoints(const Selection& selection) const override;
    void refreshArmyListMetadata(const ArmyList& roster) override;
    void startSave(const ArmyListPtr& roster, bool isReload) override;
    // Ties the rules' notification to the session's signal, so a change made by the rules reaches
    // the same listeners as one made by a caller.
    void notifySelectedSelectionChanged() override { notifySelectedSelection(); }

private:
    // Adds a unit to a force of `roster`, whose catalogue names its saved defaults.
    QCoro::Task<> addSelectionToRoster(ArmyListPtr roster, ForcePtr force, SelectionEntry entry,
                                       std::function<void()> callback, bool skipNormalDefaults);

    // The catalogue and the library are not owned and must outlive the session; the references
    // cannot be reseated.
    IEntryCatalogue& m_catalogue;
    RosterLibrary& m_library;
    // Not owned, and may be null; it is tested before use.
    IListNotesEditor* m_listNotesEditor;

    CostService m_costs;
    ArmyListPtr m_currentArmyList;
    SelectionPtr m_selectedSelection;
    // Holds the violations as reported, repeats included; getViolationMessages() removes duplicate
    // texts when asked.
    QList<ConstraintViolation> m_constraintViolations;

    // Keep this order. Members are destroyed in reverse, so the unit defaults go before the
    // builder they were given, and the builder before the rules whose evaluator and constraints it
    // was given.
    std::unique_ptr<RosterRecalculator> m_rules;
    std::unique_ptr<SelectionBuilder> m_builder;
    std::unique_ptr<UnitDefaultConfigs> m_unitDefaults;
};

} // namespace varnhold
