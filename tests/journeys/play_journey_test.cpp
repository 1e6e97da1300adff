// A built roster shared as text, played with kills and an opponent, and its
// units' damage worked out in the calculator.

#include "journey.h"
#include "steps.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <functional>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

// The text export tiles of the export options, as the player reads them.
const QStringList kTextExports{QStringLiteral("Super Simple Text"), QStringLiteral("Simple Text"),
                               QStringLiteral("Short Text"), QStringLiteral("Detailed Text"),
                               QStringLiteral("WTC Text")};

// Presses Tab until the control `wanted` picks holds the keyboard focus.
bool tabTo(Journey& j, const std::function<bool(QQuickItem*)>& wanted, int most = 80)
{
    for (int i = 0; i < most; ++i) {
        j.key(Qt::Key_Tab);
        QQuickItem* focused = j.window()->activeFocusItem();
        if (focused && wanted(focused)) {
            return true;
        }
    }
    return false;
}

// Started (the game data installed) with two rosters: "Sparring Partner", the
// opponent (Intercessors), and "Game Night", the player's (a Captain), open in the editor.
void startWithTwoRosters(Journey& j)
{
    j.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    createRoster(j, QStringLiteral("Sparring Partner"), QStringLiteral("Imperium - Space Marines"));
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    j.click(j.item(QStringLiteral("back-button")));
    createRoster(j, QStringLiteral("Game Night"), QStringLiteral("Imperium - Space Marines"));
    addUnit(j, QStringLiteral("Character"), QStringLiteral("Captain"));
}

TEST(OfflineJourney, ShareAsTextPlayWithKillsAndAnOpponentAndCalculate)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startWithTwoRosters(j);
    ASSERT_FALSE(HasFatalFailure());
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    ASSERT_FALSE(HasFatalFailure());

    // Every text export lands on the clipboard, each in its own style, naming the units.
    QSet<QString> texts;
    for (const QString& style : kTextExports) {
        SCOPED_TRACE(style.toStdString());
        j.clearClipboard();
        j.click(j.item(QStringLiteral("share-button")));
        j.click(j.text(QStringLiteral("Text")));
        j.click(j.text(style));
        QQuickItem* dialog = j.item(QStringLiteral("share-text-dialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(j.findText(QStringLiteral("Share Content"), dialog));
        j.shot(QStringLiteral("text-") + style);
        j.click(j.text(QStringLiteral("Copy to Clipboard")));
        ASSERT_TRUE(j.waitFor([&] { return !j.clipboard().isEmpty(); })) << "nothing was copied";
        EXPECT_NE(j.findText(j.clipboard(), dialog), nullptr) << "the clipboard holds other than what is shown";
        EXPECT_TRUE(j.clipboard().contains(QStringLiteral("Captain")));
        EXPECT_TRUE(j.clipboard().contains(QStringLiteral("Intercessor")));
        texts.insert(j.clipboard());
        EXPECT_TRUE(j.waitForText(QStringLiteral("Copied")));
        j.click(j.text(QStringLiteral("Close")));
        ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("share-text-dialog")); }));
    }
    EXPECT_EQ(texts.size(), kTextExports.size()) << "two styles gave the same text";

    // The play view: the Captain killed, and back again.
    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));
    j.shot(QStringLiteral("play-view"));
    QQuickItem* captain = j.text(QStringLiteral("Captain"));
    j.click(j.besides(captain, QStringLiteral("unit-kill")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Killed Units")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("80 pts destroyed")));
    j.shot(QStringLiteral("captain-killed"));
    j.click(j.besides(j.text(QStringLiteral("Intercessor Squad")), QStringLiteral("unit-kill")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("160 pts destroyed")));
    // The killed units' section gives the Captain back.
    openSection(j, QStringLiteral("Killed Units"));
    j.click(j.besides(j.text(QStringLiteral("Captain")), QStringLiteral("unit-kill")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("80 pts destroyed")));
    j.shot(QStringLiteral("captain-back"));

    // The opponent: another list of the player's.
    j.click(j.item(QStringLiteral("view-roster-vs")));
    j.item(QStringLiteral("set-opponent-dialog"));
    j.click(j.item(QStringLiteral("opponent-mode-2")));
    j.click(j.text(QStringLiteral("Sparring Partner (Imperium - Space Marines)")));
    EXPECT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("set-opponent-dialog")); }));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Sparring Partner (Opponent)")));
    j.shot(QStringLiteral("opponent-list"));
    j.click(j.text(QStringLiteral("Clear Opponent List")));
    EXPECT_TRUE(j.waitForNoText(QStringLiteral("(Opponent)")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Game Night")));

    // The calculator from the Captain's "Dmg": results per target, and a simulation.
    j.click(j.besides(j.text(QStringLiteral("Captain")), QStringLiteral("unit-calculator")));
    j.item(QStringLiteral("calculator-page"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Master-crafted bolter")));
    QQuickItem* scroll = j.item(QStringLiteral("calculator-scroll"));
    QQuickItem* simulate = j.scrollTo(QStringLiteral("Simulate"), scroll);
    ASSERT_NE(simulate, nullptr);
    EXPECT_TRUE(j.showsText(QStringLiteral("Average Damage")));
    j.shot(QStringLiteral("calculator-results"));
    j.click(simulate);
    EXPECT_TRUE(j.waitForText(QStringLiteral("Chance to Kill Target"), std::chrono::seconds(30)));
    EXPECT_TRUE(j.waitForNoText(QStringLiteral("Running simulation...")));
    EXPECT_FALSE(j.showsText(QStringLiteral("Error loading simulation results")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Simulation: Captain vs ")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Damage Distribution")));
    j.shot(QStringLiteral("simulation"));

    // The calculator's small buttons answer the keyboard: Tab reaches "Results",
    // marked, and Enter presses it; Space presses a target's "Hide".
    ASSERT_TRUE(tabTo(j, [](QQuickItem* item) { return item->objectName() == QStringLiteral("monte-carlo-back"); }))
        << "Tab never reaches the simulation's Results button";
    EXPECT_NE(j.findItem(QStringLiteral("focus-mark")), nullptr);
    j.shot(QStringLiteral("results-button-by-keyboard"));
    j.key(Qt::Key_Return);
    EXPECT_TRUE(j.waitForNoText(QStringLiteral("Damage Distribution")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Average Damage")));
    ASSERT_TRUE(tabTo(j, [](QQuickItem* item) { return item->property("tip").toString() == QStringLiteral("Hide target"); }))
        << "Tab never reaches a target's Hide button";
    j.key(Qt::Key_Space);
    EXPECT_TRUE(j.waitForText(QStringLiteral("Unhide Targets")));
    j.shot(QStringLiteral("target-hidden-by-keyboard"));
}

// The roster file whose text names the roster.
QString rosterFile(const Journey& j, const QString& name)
{
    for (const QString& text : storedRosters(j)) {
        if (text.contains(QStringLiteral("name=\"") + name + QStringLiteral("\""))) {
            return text;
        }
    }
    return {};
}

// Back from the play view, left on the opponent's side, the editor shows and
// edits the player's own roster: the edit lands in its file, none in the
// opponent's, and no save fails.
TEST(OfflineJourney, BackFromThePlayViewTheEditorEditsThePlayersOwnRoster)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startWithTwoRosters(j);
    ASSERT_FALSE(HasFatalFailure());

    // ▶, VS, My Lists, the other list: the opponent's list is on screen.
    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));
    j.click(j.item(QStringLiteral("view-roster-vs")));
    j.item(QStringLiteral("set-opponent-dialog"));
    j.click(j.item(QStringLiteral("opponent-mode-2")));
    j.click(j.text(QStringLiteral("Sparring Partner (Imperium - Space Marines)")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Sparring Partner (Opponent)")));
    j.shot(QStringLiteral("opponent-on-screen"));

    // The opponent's unit in the calculator, and Esc back to the opponent's list.
    QQuickItem* dmg = j.besides(j.text(QStringLiteral("Intercessor Squad")), QStringLiteral("unit-calculator"));
    ASSERT_NE(dmg, nullptr);
    j.click(dmg);
    j.item(QStringLiteral("calculator-page"));
    j.shot(QStringLiteral("opponent-unit-in-calculator"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("calculator-page")) == nullptr; }));
    j.item(QStringLiteral("view-roster-page"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Sparring Partner (Opponent)")));

    // Back to the editor: the player's roster, and an edit lands in its file.
    j.click(j.item(QStringLiteral("view-roster-back")));
    ASSERT_TRUE(editorShows(j, QStringLiteral("Game Night")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Captain")));
    j.shot(QStringLiteral("editor-after-play-view"));
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(j.waitFor([&] { return rosterFile(j, QStringLiteral("Game Night")).contains(QStringLiteral("Intercessor Squad")); }))
        << "the edit never reached the player's roster file";
    EXPECT_FALSE(rosterFile(j, QStringLiteral("Sparring Partner")).contains(QStringLiteral("Captain")));
    EXPECT_FALSE(j.showsText(QStringLiteral("Failed to save army list")));
    j.shot(QStringLiteral("edit-kept"));

    // Leaving keeps it: the home screen's tile, then the editor again, shows it.
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("home-page"));
    EXPECT_FALSE(j.showsText(QStringLiteral("Failed to save army list")));
    EXPECT_TRUE(rosterFile(j, QStringLiteral("Game Night")).contains(QStringLiteral("Intercessor Squad")));
}

// A disk that refuses the roster's file: the edit stays on screen, the player
// is told, and back does not leave it behind; once the disk takes it, back
// saves and leaves.
TEST(OfflineJourney, AnEditThatCannotBeSavedStaysOnScreenAndSaysSo)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Game Night"), QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(HasFatalFailure());
    QDir lists(j.dataFile(QStringLiteral("army_lists")));
    const QStringList files = lists.entryList({QStringLiteral("*.xml")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString path = lists.filePath(files.first());
    // A folder where the file goes: every write of it fails.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocked")));

    addUnit(j, QStringLiteral("Character"), QStringLiteral("Captain"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(j.waitForText(QStringLiteral("Failed to save army list")));
    j.click(j.item(QStringLiteral("back-button")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Your changes to Game Night could not be saved and are still here")));
    EXPECT_NE(j.findItem(QStringLiteral("edit-roster-page")), nullptr) << "the editor was left with an unsaved edit";
    EXPECT_TRUE(j.showsText(QStringLiteral("Captain")));
    j.shot(QStringLiteral("save-refused"));

    // Esc goes the same way: it clears the messages, then the editor's own back stays.
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitForNoText(QStringLiteral("could not be saved")));
    j.key(Qt::Key_Escape);
    EXPECT_TRUE(j.waitForText(QStringLiteral("Your changes to Game Night could not be saved and are still here")));
    EXPECT_NE(j.findItem(QStringLiteral("edit-roster-page")), nullptr) << "Esc left an unsaved edit behind";
    EXPECT_TRUE(j.showsText(QStringLiteral("Captain")));

    // Once the disk takes it, Esc saves and leaves.
    ASSERT_TRUE(QDir(path).removeRecursively());
    for (int i = 0; i < 4 && !j.findItem(QStringLiteral("home-page")); ++i) {
        j.key(Qt::Key_Escape);
        j.waitFor([&] { return j.findItem(QStringLiteral("home-page")) != nullptr; }, std::chrono::seconds(2));
    }
    j.item(QStringLiteral("home-page"));
    EXPECT_TRUE(j.waitFor([&] { return rosterFile(j, QStringLiteral("Game Night")).contains(QStringLiteral("Captain")); }));
}

// A Captain attached to an Intercessor Squad: the play view's combined tile
// counts the Captain among its models.
TEST(OfflineJourney, ALeaderCountsAmongTheModelsOfItsUnit)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startWithCaptain(j, QStringLiteral("Game Night"));
    ASSERT_FALSE(HasFatalFailure());
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    ASSERT_FALSE(HasFatalFailure());

    QQuickItem* body = j.item(QStringLiteral("editor-body"));
    j.click(j.besides(j.scrollTo(QStringLiteral("Captain"), body), QStringLiteral("unit-menu-button")));
    j.click(j.item(QStringLiteral("unit-menu-attach")));
    QQuickItem* sheet = j.item(QStringLiteral("leader-sheet"));
    ASSERT_NE(sheet, nullptr);
    j.click(j.text(QStringLiteral("Intercessor Squad"), sheet));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("leader-sheet")) && j.popupsAtRest(); }));

    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));
    QQuickItem* name = j.scrollTo(QStringLiteral("Intercessor Squad + Captain"), j.item(QStringLiteral("view-roster-scroll")));
    ASSERT_NE(name, nullptr);
    j.shot(QStringLiteral("captain-leads-the-squad"));
    // Five Intercessors and their Captain.
    EXPECT_TRUE(j.waitForText(QStringLiteral("6 models")))
        << j.visibleTexts().join(" | ").toStdString();
    EXPECT_FALSE(j.showsText(QStringLiteral("5 models")));
}

} // namespace
} // namespace varnhold::test
