#pragma once

// A real game for the overlay: the 2,000-point Space Marines roster with a
// Captain and a Lieutenant leading the first Intercessor Squad, against a
// real Orks roster, built from the wh40k-10e data with the engine's builder.

#include "gamedata/army_list.h"

#include "../engine/pool_context.h"
#include "../engine/real_roster.h"

namespace varnhold::overlaytest {

inline ArmyListPtr buildRoster(const test::RealGameData& data, const QString& name, const QStringList& units)
{
    test::PoolContext context(data.gameSystem, data.catalogue, data.libraries);
    realdata::DefaultRosterBuilder builder(context.pools);
    auto roster = ArmyList::create(data.gameSystem->id, generateUniqueId(), name);
    roster->catalogue = data.catalogue->name;
    roster->gameSystemName = data.gameSystem->name;
    auto force = Force::create();
    force->id = generateUniqueId();
    force->name = QStringLiteral("Army Roster");
    force->catalogueName = data.catalogue->name;
    force->catalogueId = data.catalogue->id;
    for (const auto& u : units) {
        builder.addUnit(*force, u);
    }
    roster->addForce(force);
    return roster;
}

inline SelectionPtr unitNamed(const ArmyList& roster, const QString& name)
{
    for (const auto& f : roster.forces()) {
        for (const auto& s : f->selections) {
            if (s->name == name) {
                return s;
            }
        }
    }
    return nullptr;
}

struct RealGame {
    ArmyListPtr player;
    ArmyListPtr opponent;
    SelectionPtr intercessors;

    // Empty rosters when the data is missing.
    explicit RealGame(const QString& dataDir)
    {
        const auto marines = realdata::loadSpaceMarines(dataDir);
        const auto orks = test::loadRealGameData(dataDir, QStringLiteral("Orks"));
        if (!marines.catalogue || !orks.catalogue) {
            return;
        }
        player = buildRoster(marines, QStringLiteral("Strike Force"), realdata::spaceMarineUnits());
        opponent = buildRoster(orks, QStringLiteral("Waaagh"),
                               {QStringLiteral("Boyz"), QStringLiteral("Warboss"), QStringLiteral("Gretchin"),
                                QStringLiteral("Battlewagon")});
        intercessors = unitNamed(*player, QStringLiteral("Intercessor Squad"));
        unitNamed(*player, QStringLiteral("Captain"))->attached = intercessors->id;
        unitNamed(*player, QStringLiteral("Lieutenant"))->attached = intercessors->id;
    }
};

} // namespace varnhold::overlaytest
