/*
 * Declares the adapter that lets rules code work against the abstract RosterEngineContext without
 * knowing the controller's type.
 */
#pragma once

// The roster-engine context over the hub controller: the rules collaborators read
// its pools and roster state and report back to its observables through here.

#include "engine/roster_engine_context.h"

namespace varnhold {

// A forward declaration is enough, since only a reference is held; code that includes this header
// doesn't pull in the controller's.
class AppController;

// Borrows the controller and must not outlive it. Having no other data, it can't go stale when the
// roster or catalogue changes.
class AppControllerEngineContext : public RosterEngineContext {
public:
    explicit AppControllerEngineContext(AppController& controller);

    const QList<SelectionEntry>& sharedSelectionEntries() const override;
    const QList<SelectionEntryGroup>& sharedSelectionEntryGroups() const override;
    const QList<CategoryEntry>& sharedCategoryEntries() const override;
    const QList<Profile>& sharedProfiles() const override;
    const QList<Rule>& sharedRules() const override;
    const QList<InfoGroup>& sharedInfoGroups() const override;
    void populateSharedSelectionEntries() override;
    IRosterEngine& modelQueries() override;

    EntryOrGroup getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups,
                                                bool groupOnly) override;
    std::optional<EntryLink> findEntryLinkById(const SelectionEntry& entry,
                                               const QString& linkId) override;
    std::optional<SelectionEntry> findSelectionEntryWithFallback(const Selection& selection,
                                                                 const QString& entryId) override;

    ArmyListPtr currentArmyList() const override;
    // The raw pointers to game system and catalogue may be null and carry no ownership.
    const GameSystem* currentGameSystem() const override;
    const Catalogue* currentCatalogue() const override;
    SelectionPtr selectedSelection() const override;

    void setCurrentArmyList(const ArmyListPtr& roster) override;
    // The value is ignored by this implementation, so calling it has no effect on the points
    // shown.
    void setTotalPoints(qint64 points) override;
    qint64 calculateSelectionPoints(const Selection& selection) const override;
    void refreshArmyListMetadata(const ArmyList& roster) override;
    void setConstraintViolations(const QList<ConstraintViolation>& violations) override;
    // Returns void, so a caller can't learn from here when the save ends or whether it worked.
    void startSave(const ArmyListPtr& roster, bool isReload) override;
    void notifySelectedSelectionChanged() override;

private:
    // Not owned, and fixed at construction because a reference can't be bound anew.
    AppController& m_controller;
};

} // namespace varnhold
