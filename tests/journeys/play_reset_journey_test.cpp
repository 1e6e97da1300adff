// Reset in the play view while the opponent, given only by faction and
// detachment, is on screen: the player's own list comes back with nothing
// used.

#include "journey.h"
#include "steps.h"

#include "core/preference_file.h"
#include "support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

// The first use control of that name on the play view's page, rolled into view.
QQuickItem* useControl(Journey& j, const QString& control)
{
    return j.scrollToItem(control, j.item(QStringLiteral("view-roster-scroll")));
}

// The rules database as its download leaves it: the factions and detachments to choose from.
void installRulesDatabase(Journey& j)
{
    QDir().mkpath(j.dataFile(QStringLiteral("39voradata")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/rules/fixtures/reference_db.json"),
                            j.dataFile(QStringLiteral("39voradata/processed_data.json"))));
}

TEST(OfflineJourney, ResetWithAFactionOpponentLeavesTheOwnListUnused)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    installRulesDatabase(j);
    ASSERT_FALSE(HasFatalFailure());
    startWithCaptain(j, QStringLiteral("Game Night"));
    ASSERT_FALSE(HasFatalFailure());

    // ▶: the Captain's once-per-battle ability used.
    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));
    j.click(j.besides(j.text(QStringLiteral("Captain")), QStringLiteral("unit-expand")));
    QQuickItem* record = useControl(j, QStringLiteral("use-record"));
    ASSERT_NE(record, nullptr);
    j.click(record);
    // Used: it can be given back.
    ASSERT_NE(useControl(j, QStringLiteral("use-give-back")), nullptr);
    EXPECT_TRUE(j.showsText(QStringLiteral("Finest Hour (used)")));
    j.shot(QStringLiteral("ability-used"));

    // VS: an opponent given by faction and detachment.
    j.click(j.item(QStringLiteral("view-roster-vs")));
    j.item(QStringLiteral("set-opponent-dialog"));
    j.click(j.item(QStringLiteral("opponent-mode-1")));
    choose(j, QStringLiteral("opponent-faction"), QStringLiteral("Orks"));
    ASSERT_FALSE(HasFatalFailure());
    choose(j, QStringLiteral("opponent-detachment"), QStringLiteral("War Horde"));
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("opponent-action")));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("set-opponent-dialog")); }));
    ASSERT_TRUE(j.waitForText(QStringLiteral("(Opponent)")));

    // Reset, confirmed, while the opponent is on screen.
    j.click(j.item(QStringLiteral("view-roster-reset")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Reset in-game tracking?")));
    j.shot(QStringLiteral("reset-over-faction-opponent"));
    j.click(j.item(QStringLiteral("confirm-button")));
    ASSERT_TRUE(j.waitForNoText(QStringLiteral("Reset in-game tracking?")));

    // VS back: the player's list, with nothing used.
    j.click(j.item(QStringLiteral("view-roster-vs")));
    ASSERT_TRUE(j.waitForNoText(QStringLiteral("(Opponent)")));
    EXPECT_NE(useControl(j, QStringLiteral("use-record")), nullptr) << "the ability cannot be used again";
    EXPECT_EQ(j.findItem(QStringLiteral("use-give-back")), nullptr) << "the ability still shows as used";
    EXPECT_FALSE(j.showsText(QStringLiteral("Finest Hour (used)")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Finest Hour")));
    j.shot(QStringLiteral("own-list-after-reset"));
}

// The opponent's faction and detachment in the preference file.
QString storedOpponent(const Journey& j)
{
    QFile file(j.dataFile(QStringLiteral("preferences.ini")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const PreferenceValues values = parsePreferenceIni(file.readAll());
    return values.value(QStringLiteral("opponent_faction")) + QStringLiteral(" - ")
           + values.value(QStringLiteral("opponent_detachment"));
}

// VS (or the opponent's VS) and an opponent given by faction and detachment.
void setFactionOpponent(Journey& j)
{
    j.click(j.item(QStringLiteral("view-roster-vs")));
    j.item(QStringLiteral("set-opponent-dialog"));
    j.click(j.item(QStringLiteral("opponent-mode-1")));
    choose(j, QStringLiteral("opponent-faction"), QStringLiteral("Orks"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    choose(j, QStringLiteral("opponent-detachment"), QStringLiteral("War Horde"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.click(j.item(QStringLiteral("opponent-action")));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("set-opponent-dialog")); }));
}

// The data folder on a disk that fills up during a game: the opponent set by
// faction and detachment, and later cleared, is refused; the app goes on, the
// player is told why, and the view shows the opponent the file keeps.
TEST(OfflineJourney, OpponentChangesAFullDiskRefusesAreSaidAndTheStoredOpponentShows)
{
    Journey j;
    SmallFileSystem disk(j.dataDir(), 128 * 1024 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small file system can be mounted here; the screen tests cover a write that fails";
    }
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    installRulesDatabase(j);
    ASSERT_FALSE(HasFatalFailure());
    startWithCaptain(j, QStringLiteral("Game Night"));
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));

    // Full: the faction opponent is refused, and the player's list stays on screen.
    disk.fillLeaving(0);
    setFactionOpponent(j);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(j.waitForText(QStringLiteral("The opponent was not changed.")));
    EXPECT_TRUE(j.showsText(QStringLiteral("The disk is full")));
    j.shot(QStringLiteral("opponent-refused"));
    EXPECT_FALSE(j.showsText(QStringLiteral("(Opponent)")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Game Night")));
    EXPECT_EQ(storedOpponent(j), QStringLiteral(" - "));

    // Space again: the opponent is set.
    disk.free();
    setFactionOpponent(j);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(j.waitForText(QStringLiteral("Orks - War Horde (Opponent)")));
    EXPECT_EQ(storedOpponent(j), QStringLiteral("Orks - War Horde"));

    // Full again: clearing it is refused, and the stored opponent stays on screen.
    disk.fillLeaving(0);
    j.click(j.text(QStringLiteral("Clear Opponent List")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("The opponent was not cleared.")));
    EXPECT_TRUE(j.showsText(QStringLiteral("The disk is full")));
    j.shot(QStringLiteral("clear-refused"));
    EXPECT_TRUE(j.showsText(QStringLiteral("Orks - War Horde (Opponent)")));
    EXPECT_EQ(storedOpponent(j), QStringLiteral("Orks - War Horde"));
    disk.free();
    j.stop();
}

} // namespace
} // namespace varnhold::test
