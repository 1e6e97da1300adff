#pragma once

// The real roster the export tests and the export benchmark share, with ids made
// in order so that documents carrying them compare byte for byte.

#include "../engine/pool_context.h"
#include "../engine/real_roster.h"

#include <functional>

namespace varnhold::test {

// Ids made in order, so that documents that carry ids compare byte for byte.
inline void numberIds(ArmyList& roster)
{
    int n = 0;
    std::function<void(Selection&)> walk = [&](Selection& s) {
        s.id = QStringLiteral("sel-%1").arg(++n);
        for (const auto& c : orEmpty(s.selections)) {
            walk(*c);
        }
    };
    for (const auto& force : roster.forces()) {
        for (const auto& s : force->selections) {
            walk(*s);
        }
    }
}

// A Space Marines roster of about 2,000 points from the real game data, with a
// warlord and an enhancement on its captain; null without the data.
inline ArmyListPtr realExportRoster(const QString& dataDir)
{
    const auto data = realdata::loadSpaceMarines(dataDir);
    if (!data.catalogue) {
        return nullptr;
    }
    PoolContext context(data.gameSystem, data.catalogue, data.libraries);
    realdata::DefaultRosterBuilder builder(context.pools);
    auto roster = ArmyList::create(data.gameSystem->id, QStringLiteral("mj3k2p1a-7x-q4"),
                                   QStringLiteral("Gladius Strike"));
    roster->gameSystemName = data.gameSystem->name;
    roster->gameSystemRevision = data.gameSystem->revision;
    roster->battleScribeVersion = QStringLiteral("2.03");
    roster->catalogue = QStringLiteral("Imperium - ") + data.catalogue->name;
    auto force = Force::create();
    force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
    force->name = QStringLiteral("Army Roster");
    force->catalogueId = data.catalogue->id;
    force->catalogueName = data.catalogue->name;
    force->catalogueRevision = QStringLiteral("24");
    roster->addForce(force);
    auto detachment = builder.addUnit(*force, QStringLiteral("Detachment"));
    if (!detachment
        || !builder.addFromLinkedGroup(*detachment, *builder.rootEntry(QStringLiteral("Detachment")),
                                       QStringLiteral("Gladius Task Force"))) {
        return nullptr;
    }
    for (const auto& name : realdata::spaceMarineUnits()) {
        auto unit = builder.addUnit(*force, name);
        if (!unit) {
            return nullptr;
        }
        if (name == u"Captain") {
            const SelectionEntry& entry = *builder.rootEntry(name);
            builder.addLinkedOption(*unit, entry, QStringLiteral("Warlord"));
            // An enhancement as the editor records it: a paid option of the character.
            auto armour = Selection::create(unit->entryId + QStringLiteral("::enh-artificer"), QString(),
                                            QStringLiteral("Artificer Armour"), 1);
            armour->type = QStringLiteral("upgrade");
            armour->entryGroupId = QStringLiteral("enhancements");
            armour->costs = QList<Cost>{Cost{QStringLiteral("pts"), QStringLiteral("51b2-306e-1021-d207"),
                                             QStringLiteral("10")}};
            unit->selections->append(armour);
        }
    }
    numberIds(*roster);
    return roster;
}

// The same roster as a player keeps it: notes, counters and its Captain leading the
// first Intercessor Squad. None of the three is a unit or wargear.
inline ArmyListPtr realKeptRoster(const QString& dataDir)
{
    auto roster = realExportRoster(dataDir);
    if (!roster) {
        return nullptr;
    }
    roster->notes = NamedNotes{{QStringLiteral("Plan"), QStringLiteral("Hold the centre\nScreen the flank")},
                               {QStringLiteral("Opponent"), QStringLiteral("Orks")}};
    roster->counters = NamedCounters{{QStringLiteral("Command Points"), 3}, {QStringLiteral("Victory Points"), 10}};
    SelectionPtr captain;
    SelectionPtr squad;
    for (const auto& s : roster->forces().first()->selections) {
        captain = !captain && s->name == u"Captain" ? s : captain;
        squad = !squad && s->name == u"Intercessor Squad" ? s : squad;
    }
    if (!captain || !squad) {
        return nullptr;
    }
    captain->attached = squad->id;
    return roster;
}

} // namespace varnhold::test
