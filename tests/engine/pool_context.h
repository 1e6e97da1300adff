/*
 * The constructor stores the shared sources and fills the pools at once, so a context is ready for
 * queries as soon as it exists. Lookups and link resolution read those pools, while the setters
 * called during a recalculation store their values or count the call. Calling
 * populateSharedSelectionEntries() again brings the pools up to date in the way poolMode asks for.
 * Tests may change the public fields between calls, and a changed source reaches the pools only
 * through another populate call.
 */
#pragma once

// A roster-engine context over a game system, a catalogue and its libraries:
// the pools are built the way the controller builds them, and the roster,
// points, violations and saves are kept where tests and benchmarks can read them.

#include "engine/cost_service.h"
#include "engine/internal/entry_links.h"
#include "engine/entry_pools.h"
#include "engine/internal/roster_recalculator.h"

namespace varnhold::test {

class PoolContext : public RosterEngineContext {
public:
    PoolContext(const std::shared_ptr<GameSystem>& system, const std::shared_ptr<Catalogue>& catalogue,
                QList<std::shared_ptr<Catalogue>> libraries = {})
        : gameSystem(system)
        , catalogue(catalogue)
        , libraries(std::move(libraries))
    {
        // Inside a constructor this virtual call runs the version in this class, even when a
        // derived class overrides it. The member initialisers have run by now, so poolMode is
        // Rebuild and poolRebuilds stands at 1 when construction ends.
        populateSharedSelectionEntries();
    }

    const QList<SelectionEntry>& sharedSelectionEntries() const override
    {
        return pools.sharedSelectionEntries;
    }
    const QList<SelectionEntryGroup>& sharedSelectionEntryGroups() const override
    {
        return pools.sharedSelectionEntryGroups;
    }
    const QList<CategoryEntry>& sharedCategoryEntries() const override
    {
        return pools.sharedCategoryEntries;
    }
    const QList<Profile>& sharedProfiles() const override { return pools.sharedProfiles; }
    const QList<Rule>& sharedRules() const override { return pools.sharedRules; }
    const QList<InfoGroup>& sharedInfoGroups() const override { return pools.sharedInfoGroups; }
    void populateSharedSelectionEntries() override
    {
        // Holds plain pointers to what this context owns, so it is made afresh on each call and
        // picks up replaced sources or a replaced modelEngine.
        PoolSources sources;
        sources.gameSystem = gameSystem.get();
        sources.catalogue = catalogue.get();
        sources.libraries = &libraries;
        sources.engine = modelEngine;
        switch (poolMode) {
        case PoolMode::Rebuild:
            rebuildEntryPools(pools, sources);
            ++poolRebuilds;
            break;
        case PoolMode::Kept:
            // The cache reports whether it had to build, so poolRebuilds leaves out the calls
            // where the old pools were kept.
            if (poolCache.refresh(pools, sources)) {
                ++poolRebuilds;
            }
            break;
        case PoolMode::Fixed:
            break;
        }
    }

    // Dereferenced without a check: modelEngine must not be null, and an engine handed in by a
    // test must live as long as it is used here.
    IRosterEngine& modelQueries() override { return *modelEngine; }

    EntryOrGroup getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups,
                                                bool groupOnly) override
    {
        // A resolver is made for each call over the present pools, so none has to be renewed after
        // a rebuild.
        return EntryLinkResolver(pools).getSelectionEntryFromEntryLink(link, allowGroups, groupOnly);
    }
    std::optional<EntryLink> findEntryLinkById(const SelectionEntry& entry,
                                               const QString& linkId) override
    {
        return EntryLinkResolver(pools).findEntryLinkById(entry, linkId);
    }
    std::optional<SelectionEntry> findSelectionEntryWithFallback(const Selection& selection,
                                                                 const QString& entryId) override
    {
        // Splitting "link::unit::model" puts the unit at index 1. The search starts from the entry
        // found for that segment and goes down, so a selection deep in the unit can still reach
        // entries elsewhere in it.
        const SelectionEntry* top = pools.entryAtPathSegment(selection.entryId.split(QStringLiteral("::")), 1);
        if (!top) {
            return std::nullopt;
        }
        return EntryLinkResolver(pools).findChildEntryRecursively(*top, entryId);
    }

    const ArmyListPtr& currentArmyList() const override { return roster; }
    const GameSystem* currentGameSystem() const override { return gameSystem.get(); }
    const Catalogue* currentCatalogue() const override { return catalogue.get(); }
    const SelectionPtr& selectedSelection() const override { return selected; }

    void setCurrentArmyList(const ArmyListPtr& list) override { roster = list; }
    void setTotalPoints(qint64 points) override { totalPoints = points; }
    qint64 calculateSelectionPoints(const Selection& selection) const override
    {
        return costs.calculateSelectionPoints(selection);
    }
    void refreshArmyListMetadata(const ArmyList&) override { ++metadataRefreshes; }
    void setConstraintViolations(QList<ConstraintViolation> list) override
    {
        // Replaces the earlier list, so only the violations of the latest report remain.
        violations = std::move(list);
    }
    void startSave(const ArmyListPtr&, bool isReload) override
    {
        // Nothing is written to disk. The count covers all saves, the flag below only the latest
        // one.
        ++saves;
        lastSaveWasReload = isReload;
    }
    void notifySelectedSelectionChanged() override { ++selectedNotifications; }

    // Shared ownership keeps the raw pointers given to the pools and returned by the current...()
    // queries valid until these members are replaced or the context ends.
    std::shared_ptr<GameSystem> gameSystem;
    std::shared_ptr<Catalogue> catalogue;
    QList<std::shared_ptr<Catalogue>> libraries;
    // The plain stand-in until a test hands in its recalculator's evaluator.
    IRosterEngine* modelEngine = &plainRosterEngine();
    EntryPools pools;
    // Rebuild: every recalculation rebuilds the pools. Kept: they stay while they
    // still hold, as the controller keeps them. Fixed: they are never touched again.
    enum class PoolMode { Rebuild, Kept, Fixed };
    PoolMode poolMode = PoolMode::Rebuild;
    EntryPoolCache poolCache;
    CostService costs;
    ArmyListPtr roster;
    SelectionPtr selected;
    qint64 totalPoints = 0;
    QList<ConstraintViolation> violations;
    int saves = 0;
    bool lastSaveWasReload = false;
    int metadataRefreshes = 0;
    int selectedNotifications = 0;
    int poolRebuilds = 0;
};

} // namespace varnhold::test
