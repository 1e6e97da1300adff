#pragma once

// The building rules over small hand-written catalogues or the real game data:
// a roster-engine context whose pools are built the way the controller builds
// them, with the rules collaborators and the builder on top.

#include "engine/cost_service.h"
#include "engine/entry_links.h"
#include "engine/entry_pools.h"
#include "engine/roster_recalculator.h"
#include "engine/selection_building.h"
#include "gamedata/catalogue_parser.h"
#include "gamedata/game_system_parser.h"

#include <QFile>
#include <QSet>


namespace varnhold::test {

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class BuildingContext : public RosterEngineContext {
public:
    BuildingContext(std::shared_ptr<GameSystem> system, std::shared_ptr<Catalogue> catalogue,
                    QList<std::shared_ptr<Catalogue>> libraries = {})
        : gameSystem(std::move(system))
        , catalogue(std::move(catalogue))
        , libraries(std::move(libraries))
    {
        populateSharedSelectionEntries();
        recalculator = std::make_unique<RosterRecalculator>(*this, true);
        recalculator->evaluator().rebuildIndex();
        builder = std::make_unique<SelectionBuilder>(*this, recalculator->evaluator(),
                                                     recalculator->constraints());
        roster = ArmyList::create(this->gameSystem->id, generateUniqueId(), QStringLiteral("Test"));
        roster->catalogue = this->catalogue->name;
    }

#ifdef VARNHOLD_TEST_FIXTURES
    // A fixture catalogue from tests/engine/fixtures over the small building game system.
    static std::unique_ptr<BuildingContext> fixture(const QString& catalogueFile)
    {
        const QString dir = QStringLiteral(VARNHOLD_TEST_FIXTURES "/");
        auto system = std::make_shared<GameSystem>(
            GameSystemParser::parseGameSystem(readBytes(dir + QStringLiteral("building.gst"))));
        auto catalogue = std::make_shared<Catalogue>(
            CatalogueParser::parseCatalogue(readBytes(dir + catalogueFile)));
        return std::make_unique<BuildingContext>(system, catalogue);
    }
#endif

    // A catalogue of the real data with every library it links; null when missing.
    static std::unique_ptr<BuildingContext> real(const QString& dir, const QString& catalogueName)
    {
        const QByteArray gst = readBytes(dir + QStringLiteral("/Warhammer 40,000.gst"));
        const QByteArray cat = readBytes(dir + u'/' + catalogueName + QStringLiteral(".cat"));
        if (gst.isEmpty() || cat.isEmpty()) {
            return nullptr;
        }
        auto system = std::make_shared<GameSystem>(GameSystemParser::parseGameSystem(gst));
        auto catalogue = std::make_shared<Catalogue>(CatalogueParser::parseCatalogue(cat));
        QList<std::shared_ptr<Catalogue>> libraries;
        QStringList pending;
        for (const auto& link : catalogue->catalogueLinks) {
            pending.append(link.name);
        }
        QSet<QString> seen;
        while (!pending.isEmpty()) {
            const QString name = pending.takeFirst();
            if (seen.contains(name)) {
                continue;
            }
            seen.insert(name);
            const QByteArray bytes = readBytes(dir + u'/' + name + QStringLiteral(".cat"));
            if (bytes.isEmpty()) {
                continue;
            }
            auto library = std::make_shared<Catalogue>(CatalogueParser::parseCatalogue(bytes));
            for (const auto& link : library->catalogueLinks) {
                pending.append(link.name);
            }
            libraries.append(library);
        }
        return std::make_unique<BuildingContext>(system, catalogue, libraries);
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
        PoolSources sources;
        sources.gameSystem = gameSystem.get();
        sources.catalogue = catalogue.get();
        sources.libraries = &libraries;
        rebuildEntryPools(pools, sources);
    }
    EntryOrGroup getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups,
                                                bool groupOnly) override
    {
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
        const QStringList sections = selection.entryId.split(QStringLiteral("::"));
        if (sections.size() < 2 || sections[1].isEmpty()) {
            return std::nullopt;
        }
        const SelectionEntry* top = pools.firstEntryWithId(sections[1]);
        if (!top) {
            return std::nullopt;
        }
        return EntryLinkResolver(pools).findChildEntryRecursively(*top, entryId);
    }
    ArmyListPtr currentArmyList() const override { return roster; }
    const GameSystem* currentGameSystem() const override { return gameSystem.get(); }
    const Catalogue* currentCatalogue() const override { return catalogue.get(); }
    SelectionPtr selectedSelection() const override { return nullptr; }
    void setCurrentArmyList(const ArmyListPtr& list) override { roster = list; }
    void setTotalPoints(qint64) override {}
    qint64 calculateSelectionPoints(const Selection& selection) const override
    {
        return CostService::instance().calculateSelectionPoints(selection);
    }
    void refreshArmyListMetadata(const ArmyList&) override {}
    void setConstraintViolations(const QList<ConstraintViolation>& list) override { violations = list; }
    void startSave(const ArmyListPtr&, bool) override {}
    void notifySelectedSelectionChanged() override {}

    // The root entry offered under that name, or null.
    const SelectionEntry* rootEntry(const QString& name) const
    {
        for (const auto& e : pools.selectionEntriesFromLinks) {
            if (e.name == name) {
                return &e;
            }
        }
        return nullptr;
    }

    ForcePtr force()
    {
        if (roster->forceCount() == 0) {
            auto f = Force::create();
            f->id = QStringLiteral("force-std");
            f->name = QStringLiteral("Army Roster");
            roster->addForce(f);
        }
        return roster->forces().first();
    }

    SelectionPtr addUnit(const QString& name)
    {
        const SelectionEntry* entry = rootEntry(name);
        if (!entry) {
            return nullptr;
        }
        return builder->addSelectionFromEntry(*force(), *entry);
    }

    std::shared_ptr<GameSystem> gameSystem;
    std::shared_ptr<Catalogue> catalogue;
    QList<std::shared_ptr<Catalogue>> libraries;
    EntryPools pools;
    ArmyListPtr roster;
    QList<ConstraintViolation> violations;
    std::unique_ptr<RosterRecalculator> recalculator;
    std::unique_ptr<SelectionBuilder> builder;
};

// "Name xN [group]{children}" with the number shown when it is not 1 and the
// last group section when there is one; children in order, joined by ", ".
inline QString describe(const Selection& s)
{
    QString text = s.name;
    if (s.number != 1) {
        text += QStringLiteral(" x%1").arg(s.number);
    }
    if (s.entryGroupId && !s.entryGroupId->isEmpty()) {
        text += QStringLiteral(" [%1]").arg(s.entryGroupId->section(QStringLiteral("::"), -1));
    }
    const auto& children = orEmpty(s.selections);
    if (!children.isEmpty()) {
        QStringList parts;
        for (const auto& c : children) {
            parts.append(describe(*c));
        }
        text += u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    return text;
}

} // namespace varnhold::test
