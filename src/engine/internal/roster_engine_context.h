#pragma once

// What the rules collaborators of the roster engine (conditions, modifier
// effects, profile changes, pruning, recalculation, validation) read and tell
// the roster session. RosterSession fills it; tests fill it from fixtures.

#include "engine/constraint_violation.h"
#include "gamedata/game_system.h"
#include "gamedata/irosterengine.h"

#include <variant>

namespace varnhold {

using EntryOrGroup = std::variant<SelectionEntry, SelectionEntryGroup>;

class RosterEngineContext {
public:
    virtual ~RosterEngineContext() = default;

    // The entry pools, rebuilt by populateSharedSelectionEntries.
    virtual const QList<SelectionEntry>& sharedSelectionEntries() const = 0;
    virtual const QList<SelectionEntryGroup>& sharedSelectionEntryGroups() const = 0;
    virtual const QList<CategoryEntry>& sharedCategoryEntries() const = 0;
    virtual const QList<Profile>& sharedProfiles() const = 0;
    virtual const QList<Rule>& sharedRules() const = 0;
    virtual const QList<InfoGroup>& sharedInfoGroups() const = 0;
    virtual void populateSharedSelectionEntries() = 0;

    // The engine model code asks while profiles are resolved: what is hidden and
    // how modifier groups flatten.
    virtual IRosterEngine& modelQueries() = 0;

    // Entry-link resolution: the link's target with the link's content merged in;
    // an entry or group with an empty id when nothing matches.
    virtual EntryOrGroup getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups,
                                                        bool groupOnly) = 0;
    // The first entry link with that id in the entry, its groups and child entries.
    virtual std::optional<EntryLink> findEntryLinkById(const SelectionEntry& entry,
                                                       const QString& linkId) = 0;
    // The shared entry of the path's second section, then the child entry with
    // the given id inside it; nothing when the first step finds nothing.
    virtual std::optional<SelectionEntry> findSelectionEntryWithFallback(const Selection& selection,
                                                                         const QString& entryId) = 0;

    // Roster state of the session.
    virtual const ArmyListPtr& currentArmyList() const = 0;
    virtual const GameSystem* currentGameSystem() const = 0;
    virtual const Catalogue* currentCatalogue() const = 0;
    virtual const SelectionPtr& selectedSelection() const = 0;

    // Steps of the recalculation that change the session's observables.
    virtual void setCurrentArmyList(const ArmyListPtr& roster) = 0;
    virtual void setTotalPoints(qint64 points) = 0;
    // The points of a selection and everything below it.
    virtual qint64 calculateSelectionPoints(const Selection& selection) const = 0;
    // Replaces the stored summary of the roster, keeping its last-modified time.
    virtual void refreshArmyListMetadata(const ArmyList& roster) = 0;
    virtual void setConstraintViolations(QList<ConstraintViolation> violations) = 0;
    // Starts the save without waiting for it.
    virtual void startSave(const ArmyListPtr& roster, bool isReload) = 0;
    virtual void notifySelectedSelectionChanged() = 0;
};

} // namespace varnhold
