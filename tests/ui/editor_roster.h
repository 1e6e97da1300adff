#pragma once

// A stored Space Marines roster of about 2,000 points from the real wh40k-10e
// data (detachment and 17 units with their default wargear), as the roster
// editor opens it: written to the data folder by the roster repository.

#include "../engine/pool_context.h"
#include "../engine/real_roster.h"
#include "engine/app_controller.h"
#include "engine/irosterrepository.h"

namespace varnhold::test {

inline ArmyListPtr buildTwoThousandPointRoster(const QString& dataDir, const QString& name)
{
    const auto data = realdata::loadSpaceMarines(dataDir);
    if (!data.catalogue) {
        return nullptr;
    }
    PoolContext context(data.gameSystem, data.catalogue, data.libraries);
    realdata::DefaultRosterBuilder builder(context.pools);
    auto roster = ArmyList::create(data.gameSystem->id, generateUniqueId(), name);
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    // The catalogue as the app names it: by its file.
    roster->catalogue = QStringLiteral("Imperium - Space Marines");
    auto force = Force::create();
    force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
    force->name = QStringLiteral("Army Roster");
    force->catalogueId = data.catalogue->id;
    force->catalogueName = data.catalogue->name;
    roster->addForce(force);
    auto detachment = builder.addUnit(*force, QStringLiteral("Detachment"));
    if (!detachment
        || !builder.addFromLinkedGroup(*detachment, *builder.rootEntry(QStringLiteral("Detachment")),
                                       QStringLiteral("Gladius Task Force"))) {
        return nullptr;
    }
    for (const auto& unit : realdata::spaceMarineUnits()) {
        auto added = builder.addUnit(*force, unit);
        if (!added) {
            return nullptr;
        }
        if (unit == QStringLiteral("Captain")) {
            builder.addLinkedOption(*added, *builder.rootEntry(unit), QStringLiteral("Warlord"));
        }
    }
    return roster;
}

} // namespace varnhold::test
