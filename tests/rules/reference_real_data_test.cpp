// The roster-unit lookup over a real Space Marines roster, with a rules database
// built from the real game data (every faction's datasheets).

#include "game_data_rules_db.h"
#include "rules/reference_service.h"
#include "rules/stratagem_service.h"
#include "support/test_env.h"

#include "../engine/pool_context.h"
#include "../engine/real_roster.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

using namespace varnhold;
using namespace varnhold::test;

// The expected count comes from the roster itself, so a change to the list of units needs no
// change here.
TEST(ReferenceRealData, UnitsOfARealSpaceMarinesRosterFindTheirDatasheets)
{
    VARNHOLD_REQUIRE_REAL_DATA(!bsdataDir().isEmpty());
    const auto data = realdata::loadSpaceMarines(bsdataDir());
    ASSERT_TRUE(data.loaded());
    PoolContext context(data.gameSystem, data.catalogue, data.libraries);
    realdata::DefaultRosterBuilder builder(context.pools);
    auto roster = ArmyList::create(data.gameSystem->id, generateUniqueId(), QStringLiteral("Gladius Strike"));
    roster->catalogue = data.catalogue->name;
    auto force = Force::create();
    force->catalogueId = data.catalogue->id;
    force->catalogueName = data.catalogue->name;
    roster->addForce(force);
    // A unit that cannot be added ends the test at once. The totals below count only what is in
    // the force, so a missing unit would otherwise go unnoticed.
    for (const auto& name : realdata::spaceMarineUnits()) {
        ASSERT_TRUE(builder.addUnit(*force, name)) << name.toStdString();
    }

    TempDataDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("39voradata")));
    const Json rulesDb = rulesDatabaseFromGameData(bsdataDir());
    // The database has to be on disk before the first lookup reads it.
    StratagemService::writeCacheFile(dir.filePath(QStringLiteral("39voradata/processed_data.json")), rulesDb);
    StratagemService rules{StratagemServiceOptions{}};
    ReferenceService lookup(rules);
    // These are borrowed pointers; data owns the libraries and outlives the lookups.
    QList<const Catalogue*> libraries;
    for (const auto& library : data.libraries) {
        libraries.append(library.get());
    }
    // Publication ids are numbered by the order of the files, so the id is found by title and not
    // written out. If the book is missing it stays empty and the comparisons below fail.
    std::string spaceMarinesBook;
    for (const Json& row : rulesDb["publication"]) {
        if (row["name"] == "Codex: Space Marines") {
            spaceMarinesBook = row["id"].get<std::string>();
        }
    }

    int total = 0;
    int found = 0;
    for (const SelectionPtr& unit : roster->forces().front()->selections) {
        ++total;
        const auto datasheet = run(lookup.findMatchingUnit(unit->name, roster->catalogue, libraries));
        // A missing datasheet is recorded without ending the loop, so one run reports all the
        // units that fail.
        if (!datasheet) {
            ADD_FAILURE() << "no datasheet for " << unit->name.toStdString();
            continue;
        }
        ++found;
        // The Space Marines datasheet, not a chapter's or another faction's of the same name.
        EXPECT_EQ(datasheet->name, unit->name);
        // Several catalogues can hold a datasheet of the same name, so the name alone would not
        // show which one was picked.
        EXPECT_EQ((*datasheet->data)["publicationId"], spaceMarinesBook) << unit->name.toStdString();
    }
    std::cout << "[ reference ] " << found << " of " << total
              << " units of the real Space Marines roster find their datasheet (" << rulesDb["datasheet"].size()
              << " datasheets in the rules database)" << std::endl;
    EXPECT_EQ(found, total);
}
