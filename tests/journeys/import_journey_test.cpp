// A list pasted as text becomes a roster of the player's, through the home
// screen's Import List.

#include "journey.h"
#include "steps.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

// The test makes its own input: a roster with two units is built in the editor, its detailed text
// goes to the clipboard, and the import dialog turns that text back into a second roster. The
// source roster stays stored, so the later checks expect two rosters with the same units.
TEST(OfflineJourney, ImportAListPastedAsText)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    // The text to paste: the app's own detailed text of a roster.
    createRoster(j, QStringLiteral("Source List"), QStringLiteral("Imperium - Space Marines"));
    addUnit(j, QStringLiteral("Character"), QStringLiteral("Captain"));
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    // A fatal assertion inside a helper ends only that helper, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("share-button")));
    j.click(j.text(QStringLiteral("Text")));
    j.click(j.text(QStringLiteral("Detailed Text")));
    j.item(QStringLiteral("share-text-dialog"));
    // Emptied first, so that the wait below can be met only by this copy and not by text left from
    // before.
    j.clearClipboard();
    j.click(j.text(QStringLiteral("Copy to Clipboard")));
    ASSERT_TRUE(j.waitFor([&] { return j.clipboard().contains(QStringLiteral("Intercessor")); }));
    j.click(j.text(QStringLiteral("Close")));
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("home-page"));

    // Import List, the Text tab, the paste, Import, then Save List.
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Import List")));
    QQuickItem* dialog = j.item(QStringLiteral("import-dialog"));
    ASSERT_NE(dialog, nullptr);
    j.click(j.text(QStringLiteral("Text"), dialog));
    QQuickItem* field = j.item(QStringLiteral("import-text-field"));
    ASSERT_NE(field, nullptr);
    // The key press goes to whatever has the focus, so the field is clicked before Ctrl+V.
    j.click(field);
    j.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(j.waitFor([&] { return field->property("text").toString().contains(QStringLiteral("Intercessor")); }))
        << "the paste did not arrive";
    j.shot(QStringLiteral("pasted"));
    // One button does both steps: this press reads the text and the label turns to "Save List",
    // then the second press stores the roster.
    j.click(j.item(QStringLiteral("import-accept")));
    EXPECT_TRUE(j.waitFor([&] { return j.item(QStringLiteral("import-accept"))->property("text").toString() == QStringLiteral("Save List"); }))
        << "the text was not read";
    // What was found is shown before it is kept.
    EXPECT_TRUE(j.showsText(QStringLiteral("Units: 2 found of 2 in the text")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Points: 160 found of 160 in the text")));
    j.shot(QStringLiteral("read"));
    j.click(j.item(QStringLiteral("import-accept")));
    EXPECT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("import-dialog")); }));
    // The source roster plus the imported one.
    EXPECT_TRUE(j.waitFor([&] { return storedRosters(j).size() == 2; })) << "no roster was added";
    // Both are checked alike, so the order in which they are stored does not matter.
    for (const QString& roster : storedRosters(j)) {
        EXPECT_TRUE(roster.contains(QStringLiteral("name=\"Captain\"")));
        EXPECT_TRUE(roster.contains(QStringLiteral("name=\"Intercessor Squad\"")));
    }
    openSection(j, QStringLiteral("All Lists"));
    EXPECT_TRUE(j.waitFor([&] {
        int tiles = 0;
        for (QQuickItem* item : j.visibleItems()) {
            // The comparison adds 1 for a match and 0 otherwise; only visible items count, so the
            // section is opened first.
            tiles += item->objectName() == QStringLiteral("tile-menu-button");
        }
        return tiles == 2;
    })) << "the home screen does not list both";
    j.shot(QStringLiteral("imported"));
}

} // namespace
} // namespace varnhold::test
