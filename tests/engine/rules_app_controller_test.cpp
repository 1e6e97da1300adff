/*
 * Takes one controller through a unit edit and reads back the points, violation messages and
 * parent lookup that result. The game system and catalogue are parsed from fixtures and set first,
 * then the shared entries are populated, because the roster builder works from the controller's
 * pools. The same update call runs twice, with four troopers and then with five, so the two
 * message lists show what the edit changed.
 */
#include "engine/app_controller.h"

#include "rules_fixture.h"
#include "support/test_env.h"

#include <QSignalSpy>

namespace varnhold::test {
namespace {

// The hub controller hands every edit to the rules engine: the unit is reset,
// modifiers run, violations land in the controller and the roster is saved.
TEST(AppControllerRules, EditRecalculatesValidatesAndSaves)
{
    // Declared before the controller, so it is destroyed after it.
    TempDataDir dataDir;
    AppController controller;
    controller.setCurrentGameSystem(std::make_shared<GameSystem>(
        GameSystemParser::parseGameSystem(readFixture(QStringLiteral("fixture.gst")))));
    controller.setCurrentCatalogue(std::make_shared<Catalogue>(CatalogueParser::parseCatalogue(
                                       readFixture(QStringLiteral("validation.cat")))),
                                   QList<std::shared_ptr<Catalogue>>());
    controller.populateSharedSelectionEntries();

    RosterBuilder build(controller.pools());
    auto squad = build.unit(QStringLiteral("l-squad"), QStringLiteral("u-squad"), QStringLiteral("Squad"));
    auto troopers = build.child(squad, QStringLiteral("m-trooper"), QStringLiteral("Trooper"), 4,
                                QStringLiteral("model"));
    controller.setCurrentArmyList(build.roster);
    // Attached after the roster is set, so only signals from the updates below are counted.
    QSignalSpy selected(&controller, &AppController::selectedSelectionChanged);

    SelectedSelectionUpdateOptions options;
    options.topLevelSelection = squad;
    options.rebuild = true;
    controller.updateSelectedSelection(squad, options);

    EXPECT_EQ(build.roster->points, 90);
    EXPECT_EQ(pointsValue(*squad), QStringLiteral("90"));
    EXPECT_EQ(controller.getViolationMessages(),
              (QStringList{QStringLiteral("Force must have exactly one Warlord, but has none"),
                           QStringLiteral("Squad > Trooper: requires min of 5, but has 4")}));
    EXPECT_GE(selected.count(), 1);
    EXPECT_EQ(controller.currentArmyList(), build.roster);

    // Writing the number directly recalculates nothing; the update call that follows does. With 5
    // troopers the minimum of 5 is met and that message goes, while the Warlord one stays.
    troopers->number = 5;
    controller.updateSelectedSelection(squad, options);
    EXPECT_EQ(controller.getViolationMessages(),
              QStringList{QStringLiteral("Force must have exactly one Warlord, but has none")});

    // The facade's own rules questions.
    EXPECT_FALSE(controller.isEntryHidden(*controller.pools().firstEntryWithId(QStringLiteral("u-squad")),
                                          squad.get()));
    // Comparing addresses shows that the lookup returns the squad object itself and not an equal
    // copy.
    EXPECT_EQ(&controller.getParentSelection(Subject::of(*troopers), build.force->selections, *squad),
              squad.get());
}

} // namespace
} // namespace varnhold::test
