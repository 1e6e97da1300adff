#pragma once

// The building rules over small hand-written catalogues or the real game data.

#include "engine/internal/selection_building.h"
#include "pool_context.h"
#include "real_data.h"

namespace varnhold::test {

// The pool context with the rules collaborators and the builder on top.
class BuildingContext : public PoolContext {
public:
    BuildingContext(std::shared_ptr<GameSystem> system, std::shared_ptr<Catalogue> catalogue,
                    QList<std::shared_ptr<Catalogue>> libraries = {})
        : PoolContext(system, catalogue, std::move(libraries))
    {
        recalculator = std::make_unique<RosterRecalculator>(*this);
        modelEngine = &recalculator->evaluator();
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
        const QString dir = QStringLiteral(VARNHOLD_TEST_FIXTURES);
        auto system = std::make_shared<GameSystem>(
            GameSystemParser::parseGameSystem(readGameDataFile(dir, QStringLiteral("building.gst"))));
        auto catalogue = std::make_shared<Catalogue>(
            CatalogueParser::parseCatalogue(readGameDataFile(dir, catalogueFile)));
        return std::make_unique<BuildingContext>(system, catalogue);
    }
#endif

    // A catalogue of the real data with every library it links; null when missing.
    static std::unique_ptr<BuildingContext> real(const QString& dir, const QString& catalogueName)
    {
        RealGameData data = loadRealGameData(dir, catalogueName);
        if (!data.loaded()) {
            return nullptr;
        }
        return std::make_unique<BuildingContext>(data.gameSystem, data.catalogue, data.libraries);
    }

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
