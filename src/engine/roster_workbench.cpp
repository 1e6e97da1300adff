/*
 * Runs the roster rules over pools of its own, with Context in the place of the screens: it hands
 * the rules their game data and roster, and ignores what they report for display or saving.
 * RosterWorkbench forwards to the parts of Context: the builder adds forces, units and children,
 * the recalculator brings a roster up to date, and its constraints service validates. They work on
 * one EntryPools, which populateSharedSelectionEntries refreshes from the sources and then extends
 * with the pools given to mergePools.
 */
#include "engine/roster_workbench.h"

#include "engine/cost_service.h"
#include "engine/internal/entry_links.h"
#include "engine/internal/roster_engine_context.h"
#include "engine/internal/roster_recalculator.h"
#include "engine/internal/selection_building.h"

namespace varnhold {

// The engine's view of the workbench: its own pools and roster, no screen, no saves.
class RosterWorkbench::Context : public RosterEngineContext {
public:
    Context(std::shared_ptr<GameSystem> system, std::shared_ptr<Catalogue> catalogue,
            QList<std::shared_ptr<Catalogue>> libraries)
        : system(std::move(system))
        , catalogue(std::move(catalogue))
        , libraries(std::move(libraries))
    {
        // In this body the bare names system, catalogue and libraries mean the parameters, which
        // are already moved from; the method called here reads the members. This first fill uses
        // plainRosterEngine(), set by the member's initializer, because the rules do not exist
        // yet.
        populateSharedSelectionEntries();
        rules = std::make_unique<RosterRecalculator>(*this);
        // From here on the pools are filled with the rules' own evaluator. The pointer does not
        // own it; rules does.
        modelEngine = &rules->evaluator();
        rules->evaluator().rebuildIndex();
        // The pools as the rules will keep them, asked of the rules themselves: built
        // here once, not again at the first recalculation.
        populateSharedSelectionEntries();
        rules->evaluator().entryIndex();
        builder = std::make_unique<SelectionBuilder>(*this, rules->evaluator(), rules->constraints());
    }

    const QList<SelectionEntry>& sharedSelectionEntries() const override { return pools.sharedSelectionEntries; }
    const QList<SelectionEntryGroup>& sharedSelectionEntryGroups() const override
    {
        return pools.sharedSelectionEntryGroups;
    }
    const QList<CategoryEntry>& sharedCategoryEntries() const override { return pools.sharedCategoryEntries; }
    const QList<Profile>& sharedProfiles() const override { return pools.sharedProfiles; }
    const QList<Rule>& sharedRules() const override { return pools.sharedRules; }
    const QList<InfoGroup>& sharedInfoGroups() const override { return pools.sharedInfoGroups; }
    void populateSharedSelectionEntries() override
    {
        PoolSources sources;
        sources.gameSystem = system.get();
        sources.catalogue = catalogue.get();
        sources.libraries = &libraries;
        sources.engine = modelEngine;
        // A rebuild starts from these sources alone, so the joined pools have to be added again
        // after it. The merged flag covers the other case: pools were joined since, but the cache
        // had nothing to rebuild.
        const bool rebuilt = cache.refresh(pools, sources);
        if (rebuilt || !merged) {
            joinMerged();
        }
    }

    void joinMerged()
    {
        merged = true;
        // Earlier pools win. If this workbench holds x, and the joined pools A and B both hold x
        // and y, then x stays its own and y comes from A.
        for (const auto& other : joined) {
            pools.sharedSelectionEntries = mergeSelectionEntries(pools.sharedSelectionEntries,
                                                                 other.sharedSelectionEntries);
            pools.sharedSelectionEntryGroups = mergeById(pools.sharedSelectionEntryGroups,
                                                         other.sharedSelectionEntryGroups);
            pools.sharedProfiles = mergeById(pools.sharedProfiles, other.sharedProfiles);
            pools.sharedRules = mergeById(pools.sharedRules, other.sharedRules);
            pools.sharedInfoGroups = mergeById(pools.sharedInfoGroups, other.sharedInfoGroups);
            pools.sharedCategoryEntries = mergeById(pools.sharedCategoryEntries, other.sharedCategoryEntries);
        }
        // One reindex after all the lists are replaced is enough; with nothing joined the lists
        // have not changed.
        if (!joined.isEmpty()) {
            pools.reindex();
        }
    }

    IRosterEngine& modelQueries() override { return *modelEngine; }

    EntryOrGroup getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups, bool groupOnly) override
    {
        // A resolver is made for each call, so it works on the pools as they are now, joined ones
        // included.
        return EntryLinkResolver(pools).getSelectionEntryFromEntryLink(link, allowGroups, groupOnly);
    }
    std::optional<EntryLink> findEntryLinkById(const SelectionEntry& entry, const QString& linkId) override
    {
        return EntryLinkResolver(pools).findEntryLinkById(entry, linkId);
    }
    std::optional<SelectionEntry> findSelectionEntryWithFallback(const Selection& selection,
                                                                 const QString& entryId) override
    {
        // The selection's entry id is a path joined by "::". The search for entryId runs below the
        // entry found from that path, and without such an entry there is no answer.
        const SelectionEntry* top = pools.entryAtPathSegment(selection.entryId.split(QStringLiteral("::")), 1);
        if (!top) {
            return std::nullopt;
        }
        return EntryLinkResolver(pools).findChildEntryRecursively(*top, entryId);
    }

    const ArmyListPtr& currentArmyList() const override { return roster; }
    const GameSystem* currentGameSystem() const override { return system.get(); }
    const Catalogue* currentCatalogue() const override { return catalogue.get(); }
    const SelectionPtr& selectedSelection() const override { return selected; }
    void setCurrentArmyList(const ArmyListPtr& list) override { roster = list; }
    // The totals, metadata, violations, saves and change notices have no receiver here, so these
    // overrides do nothing. Violations reach the caller as the result of validate() instead.
    void setTotalPoints(qint64) override {}
    qint64 calculateSelectionPoints(const Selection& selection) const override
    {
        return costs.calculateSelectionPoints(selection);
    }
    void refreshArmyListMetadata(const ArmyList&) override {}
    void setConstraintViolations(QList<ConstraintViolation>) override {}
    void startSave(const ArmyListPtr&, bool) override {}
    void notifySelectedSelectionChanged() override {}

    std::shared_ptr<GameSystem> system;
    std::shared_ptr<Catalogue> catalogue;
    QList<std::shared_ptr<Catalogue>> libraries;
    IRosterEngine* modelEngine = &plainRosterEngine();
    EntryPools pools;
    EntryPoolCache cache;
    // Copies in the order they were joined, kept because every rebuild of the pools needs them
    // again.
    QList<EntryPools> joined;
    bool merged = false;
    CostService costs;
    ArmyListPtr roster;
    SelectionPtr selected;
    // Members are destroyed in reverse order: the builder goes before the rules whose evaluator it
    // was given, and both go before the pools. Keep these two last.
    std::unique_ptr<RosterRecalculator> rules;
    std::unique_ptr<SelectionBuilder> builder;
};

RosterWorkbench::RosterWorkbench(std::shared_ptr<GameSystem> system, std::shared_ptr<Catalogue> catalogue,
                                 QList<std::shared_ptr<Catalogue>> libraries)
    : m_context(std::make_unique<Context>(std::move(system), std::move(catalogue), std::move(libraries)))
{
}

RosterWorkbench::~RosterWorkbench() = default;

const GameSystem& RosterWorkbench::gameSystem() const
{
    return *m_context->system;
}

const Catalogue& RosterWorkbench::catalogue() const
{
    return *m_context->catalogue;
}

const EntryPools& RosterWorkbench::pools() const
{
    return m_context->pools;
}

void RosterWorkbench::mergePools(const EntryPools& other)
{
    // The pools are copied, so the caller's own need not live on. Clearing merged forces the join
    // even when the cache finds nothing to rebuild.
    m_context->joined << other;
    m_context->merged = false;
    m_context->populateSharedSelectionEntries();
}

ResolvedEntry RosterWorkbench::resolveLink(const EntryLink& link)
{
    // Groups are allowed but not demanded, so the answer can be either alternative of
    // ResolvedEntry.
    return EntryLinkResolver(m_context->pools).getSelectionEntryFromEntryLink(link, true, false);
}

void RosterWorkbench::addForce(ArmyList& roster, const ForceEntry& entry, const QString& catalogueName)
{
    m_context->builder->addForceFromEntry(roster, entry, catalogueName);
}

void RosterWorkbench::addUnit(Force& force, const SelectionEntry& entry)
{
    m_context->builder->addSelectionFromEntry(force, entry, true);
}

void RosterWorkbench::addChild(Selection& parent, const SelectionEntry& entry, const ChildOptions& how)
{
    // With skipDefaults the child arrives without its default selections, so a caller who wants
    // children below it adds them with further calls. topLevelSection keeps the builder's default.
    SelectionBuilder::AddOptions options;
    options.numberToAdd = how.number;
    options.selectionEntryGroupId = how.entryGroupId;
    options.entryLinkId = how.entryLinkId;
    options.skipDefaults = true;
    options.warlordAllowed = how.warlordAllowed;
    m_context->builder->addSelectionToSelection(parent, entry, options);
}

void RosterWorkbench::recalculate(const ArmyListPtr& roster)
{
    m_context->rules->updateArmyList(roster, false, true, false);
    // The workbench keeps no roster: a roster built on it next starts as on a new one.
    m_context->roster.reset();
}

QList<ConstraintViolation> RosterWorkbench::validate(const ArmyList& roster)
{
    // recalculate() is not run from here; a caller who wants modifiers and costs brought up to
    // date first calls it before this.
    return m_context->rules->constraints().validateArmyList(roster);
}

QList<SelectionEntry> mergeSelectionEntries(const QList<SelectionEntry>& primary,
                                            const QList<SelectionEntry>& secondary)
{
    QList<SelectionEntry> out = primary;
    QSet<QString> keys;
    for (const auto& e : primary) {
        // The link id is part of the key, so one entry reached through two links counts as two:
        // "a|L1" and "a|L2" both stay.
        keys.insert(e.id + u'|' + e.entryLinkid);
    }
    for (const auto& e : secondary) {
        const QString key = e.id + u'|' + e.entryLinkid;
        // With "a|L1" in the first list, a second list of "a|L1", "a|L2", "a|L2" adds a single
        // "a|L2". Duplicates within the first list stay, since out starts as a full copy of it.
        if (!keys.contains(key)) {
            keys.insert(key);
            out << e;
        }
    }
    return out;
}

} // namespace varnhold
