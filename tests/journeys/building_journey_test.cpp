// Building a roster through the window: units from three categories, their
// options and model counts, and the points and rules checks that follow.

#include "journey.h"
#include "steps.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

TEST(OfflineJourney, BuildARosterWithACharacterABattlelineUnitAndAVehicle)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Strike Force Journey"), QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(HasFatalFailure());

    addUnit(j, QStringLiteral("Character"), QStringLiteral("Captain"));
    j.shot(QStringLiteral("captain-added"));
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    j.shot(QStringLiteral("intercessors-added"));
    addUnit(j, QStringLiteral("Vehicle"), QStringLiteral("Vindicator"));
    j.shot(QStringLiteral("vindicator-added"));
    // The roster's total follows each unit: 80 + 80 + 185.
    EXPECT_EQ(j.item(QStringLiteral("roster-total"))->property("text").toString(), QStringLiteral("345 pts"));

    // The squad's editor: five more Intercessors, and the price follows.
    j.click(j.text(QStringLiteral("Intercessor Squad")));
    j.item(QStringLiteral("selection-editor-page"));
    j.shot(QStringLiteral("squad-editor"));
    QQuickItem* plus = j.besides(j.text(QStringLiteral("Intercessor")), QStringLiteral("plus-button"));
    ASSERT_NE(plus, nullptr);
    for (int i = 0; i < 5; ++i) {
        j.click(plus);
    }
    QQuickItem* count = j.besides(plus, QStringLiteral("option-count"));
    ASSERT_TRUE(j.waitFor([&] { return count->property("text").toString() == QStringLiteral("9"); }));
    EXPECT_TRUE(j.waitForText(QStringLiteral("160 pts")));
    EXPECT_TRUE(j.waitFor([&] { return j.item(QStringLiteral("roster-total"))->property("text").toString() == QStringLiteral("425 pts"); }));
    j.shot(QStringLiteral("ten-intercessors"));

    // Back in the roster: a force without a Warlord breaks a rule, and the warning says so.
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("edit-roster-page"));
    j.click(j.item(QStringLiteral("violations-button")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Force must have exactly one Warlord, but has none")));
    j.shot(QStringLiteral("violations-without-warlord"));
    j.click(j.text(QStringLiteral("Close")));
    ASSERT_TRUE(j.waitForNoText(QStringLiteral("Constraint Violations")));

    // The Captain made Warlord: the warning goes.
    j.click(j.text(QStringLiteral("Captain")));
    j.item(QStringLiteral("selection-editor-page"));
    j.shot(QStringLiteral("captain-editor"));
    QQuickItem* warlord = j.scrollTo(QStringLiteral("Warlord"), j.item(QStringLiteral("selection-editor-body")));
    ASSERT_NE(warlord, nullptr);
    j.click(j.besides(warlord, QStringLiteral("option-checkbox")));
    // And another wargear choice: the relic shield.
    const QString shield = QStringLiteral("Heavy Bolt Pistol, Master-crafted power weapon and 1 Relic Shield");
    j.click(j.besides(j.text(shield), QStringLiteral("option-checkbox")));
    j.shot(QStringLiteral("captain-warlord-with-shield"));
    EXPECT_TRUE(j.waitFor([&] { return j.item(QStringLiteral("violations-button"))->property("text").toString() == QStringLiteral("\u2714"); }))
        << "the warning stays: " << j.item(QStringLiteral("violations-button"))->property("text").toString().toStdString();

    // The roster shows the choices, and its file on disk keeps them.
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("edit-roster-page"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Relic Shield")));
    j.shot(QStringLiteral("roster-built"));
    ASSERT_TRUE(j.waitFor([&] {
        const QStringList rosters = storedRosters(j);
        return rosters.size() == 1 && rosters.first().contains(QStringLiteral("Relic Shield"))
               && rosters.first().contains(QStringLiteral("Warlord")) && rosters.first().contains(QStringLiteral("Vindicator"));
    }));
}

} // namespace
} // namespace varnhold::test
