// Dialogs and menus opened from a row of a list whose choice rebuilds the
// rows, and lists that keep their place while their rows change.

#include "journey.h"
#include "steps.h"

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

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

double sceneTop(QQuickItem* item)
{
    return item->mapToScene(QPointF(0, 0)).y();
}

// The play view's tile around `inside`.
QQuickItem* playTile(QQuickItem* inside)
{
    for (QQuickItem* item = inside; item; item = item->parentItem()) {
        if (item->objectName().startsWith(QStringLiteral("play-unit-"))) {
            return item;
        }
    }
    return nullptr;
}

// The visible item named `objectName` whose text is `text`; null when none.
QQuickItem* namedWithText(const Journey& j, const QString& objectName, const QString& text)
{
    for (QQuickItem* item : j.visibleItems()) {
        if (item->objectName() == objectName && j.findText(text, item)) {
            return item;
        }
    }
    return nullptr;
}

int countNamed(const Journey& j, const QString& objectName)
{
    int count = 0;
    for (QQuickItem* item : j.visibleItems()) {
        count += item->objectName() == objectName;
    }
    return count;
}

// "Game Night" with a Captain and an Intercessor Squad, in a window too low to show it whole.
void startLowWithCaptainAndSquad(Journey& j)
{
    startWithCaptain(j, QStringLiteral("Game Night"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    j.window()->resize(1280, 480);
}

// From the editor, the play view with the unit's tile open.
void openInPlayView(Journey& j, const QString& unit)
{
    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));
    QQuickItem* name = j.scrollTo(unit, j.item(QStringLiteral("view-roster-scroll")));
    ASSERT_NE(name, nullptr);
    j.click(j.besides(name, QStringLiteral("unit-expand")));
    ASSERT_TRUE(j.waitFor([&] {
        QQuickItem* tile = playTile(j.findText(unit));
        return tile && tile->property("unit").toMap().value(QStringLiteral("expanded")).toBool();
    })) << "the tile never opened";
}

// A note and a counter added from a tile of the play view: the dialogs close,
// the tile shows both, and the roster file keeps them through a restart.
TEST(OfflineJourney, ANoteAndACounterAddedInThePlayViewAreKept)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startWithCaptain(j, QStringLiteral("Game Night"));
    ASSERT_FALSE(HasFatalFailure());
    openInPlayView(j, QStringLiteral("Captain"));
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* scroll = j.item(QStringLiteral("view-roster-scroll"));

    j.click(j.scrollToItem(QStringLiteral("unit-add-counter"), scroll));
    j.item(QStringLiteral("unit-counter-dialog"));
    j.shot(QStringLiteral("new-counter"));
    answer(j, QStringLiteral("Wounds lost"));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("unit-counter-dialog")); })) << "the dialog stays";
    EXPECT_TRUE(j.waitForText(QStringLiteral("Wounds lost")));

    j.click(j.scrollToItem(QStringLiteral("unit-edit-notes"), scroll));
    j.item(QStringLiteral("unit-notes-dialog"));
    QQuickItem* field = j.item(QStringLiteral("text-input-field"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest() && field->hasActiveFocus(); }));
    j.type(QStringLiteral("Deep strike on turn two"));
    j.shot(QStringLiteral("new-note"));
    j.click(j.item(QStringLiteral("text-input-accept")));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("unit-notes-dialog")); })) << "the dialog stays";
    EXPECT_TRUE(j.waitForText(QStringLiteral("Deep strike on turn two")));
    j.shot(QStringLiteral("note-and-counter-on-the-tile"));

    const auto kept = [&] {
        const QString file = rosterFile(j, QStringLiteral("Game Night"));
        return file.contains(QStringLiteral("notes=\"Deep strike on turn two\""))
               && file.contains(QStringLiteral("Wounds lost::0"));
    };
    EXPECT_TRUE(j.waitFor(kept)) << "the roster file lacks the note or the counter";

    j.restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(kept());
    openSection(j, QStringLiteral("All Lists"));
    j.click(j.text(QStringLiteral("Game Night")));
    ASSERT_TRUE(editorShows(j, QStringLiteral("Game Night")));
    openInPlayView(j, QStringLiteral("Captain"));
    ASSERT_FALSE(HasFatalFailure());
    scroll = j.item(QStringLiteral("view-roster-scroll"));
    EXPECT_NE(j.scrollTo(QStringLiteral("Deep strike on turn two"), scroll), nullptr);
    EXPECT_NE(j.scrollTo(QStringLiteral("Wounds lost"), scroll), nullptr);
}

// Opening a tile low in the play view leaves it where it was, not the list at its top.
TEST(OfflineJourney, AnOpenedPlayViewTileStaysWhereItWas)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startLowWithCaptainAndSquad(j);
    ASSERT_FALSE(HasFatalFailure());

    // The Captain open above, so that the squad lies below the fold.
    openInPlayView(j, QStringLiteral("Captain"));
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* scroll = j.item(QStringLiteral("view-roster-scroll"));
    QQuickItem* name = j.scrollTo(QStringLiteral("Intercessor Squad"), scroll);
    ASSERT_NE(name, nullptr);
    j.settle();
    const double before = sceneTop(name);
    ASSERT_GT(scroll->property("contentItem").value<QQuickItem*>()->property("contentY").toDouble(), 0.0);
    j.click(j.besides(name, QStringLiteral("unit-expand")));
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(j.waitFor([&] {
        tile = playTile(j.findText(QStringLiteral("Intercessor Squad")));
        return tile && tile->property("unit").toMap().value(QStringLiteral("expanded")).toBool();
    })) << "the tile left the screen";
    j.settle();
    EXPECT_NEAR(sceneTop(j.text(QStringLiteral("Intercessor Squad"))), before, 2.0) << "the list moved";
    j.shot(QStringLiteral("opened-tile-in-place"));

    // Closing it again keeps it there too.
    j.click(j.besides(j.text(QStringLiteral("Intercessor Squad")), QStringLiteral("unit-expand")));
    ASSERT_TRUE(j.waitFor([&] {
        tile = playTile(j.findText(QStringLiteral("Intercessor Squad")));
        return tile && !tile->property("unit").toMap().value(QStringLiteral("expanded")).toBool();
    }));
    j.settle();
    EXPECT_NEAR(sceneTop(j.text(QStringLiteral("Intercessor Squad"))), before, 2.0) << "the list moved";
}

// Back from a unit's editor, the roster editor shows the unit where it was.
TEST(OfflineJourney, BackFromAUnitsEditorTheRosterIsWhereItWas)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startLowWithCaptainAndSquad(j);
    ASSERT_FALSE(HasFatalFailure());
    addUnit(j, QStringLiteral("Vehicle"), QStringLiteral("Vindicator"));
    ASSERT_FALSE(HasFatalFailure());

    QQuickItem* body = j.item(QStringLiteral("editor-body"));
    QQuickItem* unit = j.scrollTo(QStringLiteral("Vindicator"), body);
    ASSERT_NE(unit, nullptr);
    unit = j.scrollTo(QStringLiteral("Intercessor Squad"), body);
    ASSERT_NE(unit, nullptr);
    j.settle();
    const double before = sceneTop(unit);
    ASSERT_GT(body->property("contentY").toDouble(), 0.0) << "the window shows the whole roster";

    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "with an edit" : "without an edit");
        j.click(j.text(QStringLiteral("Intercessor Squad")));
        j.item(QStringLiteral("selection-editor-page"));
        if (edit) {
            // One more Intercessor: the squad costs more.
            QQuickItem* option = j.scrollTo(QStringLiteral("Intercessor"), j.item(QStringLiteral("selection-editor-body")));
            ASSERT_NE(option, nullptr);
            j.click(j.besides(option, QStringLiteral("plus-button")));
            EXPECT_TRUE(j.waitFor([&] {
                return j.item(QStringLiteral("roster-total"))->property("text").toString() != QStringLiteral("345 pts");
            }));
        }
        j.click(j.item(QStringLiteral("back-button")));
        j.item(QStringLiteral("edit-roster-page"));
        EXPECT_TRUE(j.waitFor([&] {
            QQuickItem* again = j.findText(QStringLiteral("Intercessor Squad"));
            return again && std::abs(sceneTop(again) - before) < 2.0 && j.popupsAtRest();
        })) << "the roster editor is not where it was";
        j.shot(edit ? QStringLiteral("back-after-an-edit") : QStringLiteral("back-in-place"));
    }

    // Scrolled to the very bottom: back there, not a bar's height above it.
    j.dragScrollBar(body, 10);
    const double bottom = body->property("contentHeight").toDouble() - body->height();
    ASSERT_TRUE(j.waitFor([&] { return std::abs(body->property("contentY").toDouble() - bottom) < 1.0; }))
        << "the scroll bar did not reach the bottom";
    unit = j.findText(QStringLiteral("Vindicator"));
    ASSERT_NE(unit, nullptr) << "the Vindicator is not at the bottom";
    const double atBottom = sceneTop(unit);
    j.shot(QStringLiteral("scrolled-to-the-bottom"));
    j.click(unit);
    j.item(QStringLiteral("selection-editor-page"));
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("edit-roster-page"));
    j.settle();
    EXPECT_TRUE(j.waitFor([&] {
        QQuickItem* again = j.findText(QStringLiteral("Vindicator"));
        return again && std::abs(sceneTop(again) - atBottom) < 2.0 && j.popupsAtRest();
    })) << "the roster editor is not where it was: contentY " << body->property("contentY").toDouble()
        << " of " << bottom;
    // And it stays there once the page has settled.
    EXPECT_FALSE(j.waitFor([&] {
        QQuickItem* again = j.findText(QStringLiteral("Vindicator"));
        return !again || std::abs(sceneTop(again) - atBottom) >= 2.0;
    }, std::chrono::seconds(1))) << "the roster editor moved after coming back: contentY "
                                 << body->property("contentY").toDouble() << " of " << bottom;
    j.shot(QStringLiteral("back-at-the-bottom"));
}

// The home screen's menus whose choice remakes the rows: the sort, a folder's
// roster taken out, the folder renamed.
TEST(OfflineJourney, HomeMenusThatRemakeTheRows)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    for (const QString& name : {QStringLiteral("Alpha"), QStringLiteral("Bravo")}) {
        createRoster(j, name, QStringLiteral("Imperium - Space Marines"));
        ASSERT_FALSE(HasFatalFailure());
        j.click(j.item(QStringLiteral("back-button")));
        j.item(QStringLiteral("home-page"));
    }
    openSection(j, QStringLiteral("All Lists"));

    // Newest first, then by name.
    ASSERT_TRUE(j.waitFor([&] { return j.findText(QStringLiteral("Alpha")) && j.findText(QStringLiteral("Bravo")); }));
    EXPECT_GT(sceneTop(j.text(QStringLiteral("Alpha"))), sceneTop(j.text(QStringLiteral("Bravo"))));
    j.click(j.item(QStringLiteral("sort-button")));
    j.click(j.item(QStringLiteral("sort-menu-name")));
    EXPECT_TRUE(j.waitFor([&] {
        QQuickItem* alpha = j.findText(QStringLiteral("Alpha"));
        QQuickItem* bravo = j.findText(QStringLiteral("Bravo"));
        return alpha && bravo && sceneTop(alpha) < sceneTop(bravo) && !j.findItem(QStringLiteral("sort-menu"));
    })) << "the sort did not take";
    j.shot(QStringLiteral("sorted-by-name"));

    // A folder with Alpha in it; its tile's menu takes it out again.
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Create Folder")));
    answer(j, QStringLiteral("Club Night"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Club Night")));
    rosterMenu(j, QStringLiteral("Alpha"), QStringLiteral("Add to Folder"));
    j.click(j.text(QStringLiteral("Club Night"), j.item(QStringLiteral("move-dialog"))));
    openSection(j, QStringLiteral("Club Night"));
    QQuickItem* filed = nullptr;
    ASSERT_TRUE(j.waitFor([&] {
        filed = nullptr;
        for (QQuickItem* item : j.visibleItems()) {
            if (item->property("text").toString() == QStringLiteral("Alpha")) {
                filed = item; // the folder's tile comes after All Lists'
            }
        }
        return filed && j.findText(QStringLiteral("Club Night")) && sceneTop(filed) > sceneTop(j.text(QStringLiteral("Club Night")));
    })) << "Alpha is not in the folder";
    j.click(j.besides(filed, QStringLiteral("tile-menu-button")));
    j.click(j.item(QStringLiteral("roster-menu-remove_from_folder")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("No rosters in this folder.")));
    j.shot(QStringLiteral("taken-out-of-the-folder"));

    j.click(j.item(QStringLiteral("folder-menu-button")));
    j.click(j.item(QStringLiteral("folder-menu-rename")));
    answer(j, QStringLiteral("Club Nights"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Club Nights")));
    EXPECT_NE(j.findItem(QStringLiteral("home-page")), nullptr);
}

// The roster editor's row menus whose choice remakes the rows: a roster note
// and a unit's counter duplicated, a calculator target hidden.
TEST(OfflineJourney, EditorMenusThatRemakeTheRows)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startWithCaptain(j, QStringLiteral("Game Night"));
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* body = j.item(QStringLiteral("editor-body"));

    // A roster note from the Configuration block's picker, then duplicated.
    j.click(j.item(QStringLiteral("add-unit-button"), j.item(QStringLiteral("category-Configuration"))));
    j.click(j.scrollToItem(QStringLiteral("configuration-notes"), j.item(QStringLiteral("entry-picker-list"))));
    j.typeInto(j.item(QStringLiteral("note-title-field")), QStringLiteral("Plan"));
    j.click(j.item(QStringLiteral("note-save")));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("note-edit-dialog")); }));
    j.click(j.besides(j.scrollTo(QStringLiteral("Plan"), body), QStringLiteral("note-menu-button")));
    j.click(j.item(QStringLiteral("notes-counters-menu-duplicate")));
    EXPECT_TRUE(j.waitFor([&] { return countNamed(j, QStringLiteral("note-row")) == 2; })) << "no copy of the note";
    j.shot(QStringLiteral("note-duplicated"));

    // A counter of the Captain's, duplicated in the unit's Counters.
    j.click(j.besides(j.scrollTo(QStringLiteral("Captain"), body), QStringLiteral("unit-menu-button")));
    j.click(j.item(QStringLiteral("unit-menu-counters")));
    j.click(j.item(QStringLiteral("add-counter-button")));
    j.typeInto(j.item(QStringLiteral("counter-name-field")), QStringLiteral("Wounds lost"));
    j.click(j.item(QStringLiteral("counter-save")));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(j.waitFor([&] { return (row = namedWithText(j, QStringLiteral("unit-counter-row"), QStringLiteral("Wounds lost"))); }));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    j.click(j.besides(j.text(QStringLiteral("Wounds lost"), row), QStringLiteral("unit-counter-menu-button")));
    j.click(j.item(QStringLiteral("unit-counter-menu-duplicate")));
    EXPECT_TRUE(j.waitFor([&] { return countNamed(j, QStringLiteral("unit-counter-row")) == 2; })) << "no copy of the counter";
    j.shot(QStringLiteral("counter-duplicated"));
    // Esc closes the topmost popup first: the tip of the button under the pointer, then the dialog.
    for (int i = 0; i < 3 && j.findItem(QStringLiteral("unit-counters-dialog")); ++i) {
        j.key(Qt::Key_Escape);
        j.waitFor([&] { return !j.findItem(QStringLiteral("unit-counters-dialog")); }, std::chrono::seconds(2));
    }
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("unit-counters-dialog")) && j.popupsAtRest(); }));

    // The Captain's damage: a target hidden from its row's menu.
    openInPlayView(j, QStringLiteral("Captain"));
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.besides(j.text(QStringLiteral("Captain")), QStringLiteral("unit-calculator")));
    j.item(QStringLiteral("calculator-page"));
    QQuickItem* target = j.scrollToItem(QStringLiteral("target-row"), j.item(QStringLiteral("calculator-scroll")));
    ASSERT_NE(target, nullptr);
    j.rightClick(target);
    j.click(j.item(QStringLiteral("target-row-menu-hide")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Unhide Targets")));
    j.shot(QStringLiteral("target-hidden"));
}

// Scrolled down the calculator with a target's weapons open, a custom target
// renamed and another target moved down: the weapons stay open, and the rows
// in view stay where they were.
TEST(OfflineJourney, TheCalculatorsTargetsKeepTheirPlaceAsATargetChanges)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startWithCaptain(j, QStringLiteral("Targets"));
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));
    j.click(j.besides(j.text(QStringLiteral("Captain")), QStringLiteral("unit-calculator")));
    j.item(QStringLiteral("calculator-page"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Master-crafted bolter")));
    QQuickItem* scroll = j.item(QStringLiteral("calculator-scroll"));
    ASSERT_NE(scroll, nullptr);
    QQuickItem* page = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(page, nullptr);

    // A custom target, its editor closed as it opened.
    j.click(j.scrollToItem(QStringLiteral("add-custom-target"), scroll));
    j.item(QStringLiteral("custom-target-name"));
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("custom-target-name")) && j.popupsAtRest(); }));

    // Elite Infantry's weapons open, then the custom target scrolled into view below.
    QQuickItem* elite = j.besides(j.scrollTo(QStringLiteral("Elite Infantry"), scroll), QStringLiteral("target-row"));
    ASSERT_NE(elite, nullptr);
    const QPointer<QQuickItem> eliteRow = elite->parentItem();
    j.click(j.besides(elite, QStringLiteral("target-expand")));
    ASSERT_TRUE(j.waitFor([&] { return eliteRow && eliteRow->property("expanded").toBool(); }));
    QQuickItem* custom = j.scrollTo(QStringLiteral("Custom Target 1"), scroll);
    ASSERT_NE(custom, nullptr);
    j.settle();
    const double contentY = page->property("contentY").toDouble();
    const double customTop = sceneTop(custom);
    const auto expectInPlace = [&](const char* after) {
        EXPECT_TRUE(eliteRow && eliteRow->property("expanded").toBool()) << "Elite Infantry's weapons closed after " << after;
        EXPECT_NEAR(page->property("contentY").toDouble(), contentY, 1.0) << "the page moved after " << after;
    };

    // Renamed in its editor.
    j.click(custom);
    j.typeInto(j.item(QStringLiteral("custom-target-name")), QStringLiteral("Ork Boyz"));
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitFor([&] {
        return !j.findItem(QStringLiteral("custom-target-name")) && j.popupsAtRest() && j.findText(QStringLiteral("Ork Boyz"));
    })) << j.visibleTexts().join(" | ").toStdString();
    j.settle();
    expectInPlace("the rename");
    EXPECT_NEAR(sceneTop(j.text(QStringLiteral("Ork Boyz"))), customTop, 2.0) << "the renamed row moved";
    j.shot(QStringLiteral("target-renamed-in-place"));

    // Heavy Infantry moved down from its menu, past Light Vehicle.
    QQuickItem* heavy = j.besides(j.text(QStringLiteral("Heavy Infantry")), QStringLiteral("target-row"));
    ASSERT_NE(heavy, nullptr);
    j.rightClick(heavy);
    j.click(j.item(QStringLiteral("target-row-menu-down")));
    EXPECT_TRUE(j.waitFor([&] {
        QQuickItem* moved = j.findText(QStringLiteral("Heavy Infantry"));
        QQuickItem* passed = j.findText(QStringLiteral("Light Vehicle"));
        return moved && passed && sceneTop(moved) > sceneTop(passed) && j.popupsAtRest();
    })) << "Heavy Infantry did not move down";
    j.settle();
    expectInPlace("the move");
    EXPECT_NEAR(sceneTop(j.text(QStringLiteral("Ork Boyz"))), customTop, 2.0) << "a row below the move moved";
    j.shot(QStringLiteral("target-moved-in-place"));
}

// The folder's tile named `roster` on the home screen; null when not in view.
QQuickItem* homeTile(const Journey& j, const QString& roster)
{
    QQuickItem* name = j.findText(roster);
    return name ? j.besides(name, QStringLiteral("drag-handle")) : nullptr;
}

// Scrolled part-way down the home screen, a rename from a tile's menu, a
// tile dropped elsewhere in its folder, one taken out of the folder and one
// deleted leave the list where it was; while a tile is held, the tiles it
// passes make room for it.
TEST(OfflineJourney, TheHomeListKeepsItsPlaceAndMakesRoomForAHeldTile)
{
    Journey j;
    // Enough that the folder goes on below the window whatever is taken out of it.
    storeRosters(j, 14);
    ASSERT_FALSE(HasFatalFailure());
    {
        QStringList ids;
        for (int n = 0; n < 14; ++n) {
            ids << QStringLiteral("\"%1\"").arg(storedRosterId(n));
        }
        QFile folders(j.dataFile(QStringLiteral("folders.json")));
        ASSERT_TRUE(folders.open(QIODevice::WriteOnly));
        folders.write(QStringLiteral(R"([{"id":"club-night","name":"Club Night","armyListIds":[%1]}])")
                          .arg(ids.join(u','))
                          .toUtf8());
    }
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    openSection(j, QStringLiteral("Club Night"));
    QQuickItem* list = j.item(QStringLiteral("home-sections"));
    ASSERT_NE(list, nullptr);
    // By the scroll bar (a drag on the list would take a tile's handle), until
    // Roster 5 is near the list's top.
    const double listTop = sceneTop(list);
    const auto fiveAtTop = [&] {
        QQuickItem* five = j.findText(QStringLiteral("Roster 5"));
        return five && sceneTop(five) > listTop && sceneTop(five) < listTop + 140;
    };
    // The first roster shown in the list; the bar's steps may pass Roster 5 by.
    const auto firstShown = [&] {
        int first = 1000;
        for (const QString& text : j.visibleTexts()) {
            if (text.startsWith(QStringLiteral("Roster "))) {
                first = std::min(first, text.mid(7).toInt());
            }
        }
        return first;
    };
    for (int i = 0; i < 30 && !fiveAtTop(); ++i) {
        QQuickItem* five = j.findText(QStringLiteral("Roster 5"));
        const bool below = five ? sceneTop(five) >= listTop + 140 : firstShown() < 5;
        j.dragScrollBar(list, below ? 0.1 : -0.1);
    }
    ASSERT_TRUE(fiveAtTop()) << j.visibleTexts().join(" | ").toStdString();
    ASSERT_NE(j.findText(QStringLiteral("Roster 7")), nullptr);
    j.settle();
    const double contentY = list->property("contentY").toDouble();
    ASSERT_GT(contentY, 100.0) << "the window shows the folder whole";

    // Renamed from its menu: the tile stays where it was, with its new name.
    const double renamedTop = sceneTop(j.text(QStringLiteral("Roster 7")));
    rosterMenu(j, QStringLiteral("Roster 7"), QStringLiteral("Rename"));
    ASSERT_FALSE(HasFatalFailure());
    answer(j, QStringLiteral("Roster 7b"));
    ASSERT_TRUE(j.waitFor([&] {
        return !j.findItem(QStringLiteral("rename-dialog")) && j.popupsAtRest() && j.findText(QStringLiteral("Roster 7b"));
    }))
        << "the renamed tile left the screen: " << j.visibleTexts().join(" | ").toStdString();
    j.settle();
    EXPECT_NEAR(list->property("contentY").toDouble(), contentY, 1.0) << "the list moved";
    EXPECT_NEAR(sceneTop(j.text(QStringLiteral("Roster 7b"))), renamedTop, 2.0) << "the tile moved";
    j.shot(QStringLiteral("renamed-in-place"));

    // Roster 5 held by its handle and carried down past Roster 6: Roster 6 moves up into its place.
    QQuickItem* held = homeTile(j, QStringLiteral("Roster 5"));
    QQuickItem* next = homeTile(j, QStringLiteral("Roster 6"));
    ASSERT_NE(held, nullptr);
    ASSERT_NE(next, nullptr);
    const double heldTop = sceneTop(j.text(QStringLiteral("Roster 5")));
    const double nextTop = sceneTop(j.text(QStringLiteral("Roster 6")));
    const double pitch = nextTop - heldTop;
    ASSERT_GT(pitch, 20.0);
    QQuickWindow* w = j.window();
    const QPointF start = held->mapToScene(QPointF(held->width() / 2, held->height() / 2));
    const QPointF end = start + QPointF(0, 1.4 * pitch);
    QTest::mouseMove(w, start.toPoint());
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start.toPoint());
    for (int i = 1; i <= 16; ++i) {
        QTest::mouseMove(w, (start + (end - start) * i / 16).toPoint(), 10);
    }
    EXPECT_TRUE(j.waitFor([&] { return std::abs(sceneTop(j.text(QStringLiteral("Roster 6"))) - heldTop) < 2.0; }))
        << "Roster 6 did not make room: " << sceneTop(j.text(QStringLiteral("Roster 6"))) - nextTop;
    EXPECT_NEAR(sceneTop(j.text(QStringLiteral("Roster 7b"))), renamedTop, 2.0) << "a tile the held one did not pass moved";
    j.shot(QStringLiteral("tile-held-below-the-next"));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, end.toPoint());
    j.settle();

    // Let go: it lands where the room was made, and the list stays.
    EXPECT_TRUE(j.waitFor([&] {
        return std::abs(sceneTop(j.text(QStringLiteral("Roster 5"))) - nextTop) < 2.0
               && std::abs(sceneTop(j.text(QStringLiteral("Roster 6"))) - heldTop) < 2.0;
    })) << "Roster 5 is at " << sceneTop(j.text(QStringLiteral("Roster 5"))) - nextTop << " from Roster 6's place";
    EXPECT_NEAR(list->property("contentY").toDouble(), contentY, 1.0) << "the list moved";
    EXPECT_FALSE(j.waitFor([&] { return std::abs(list->property("contentY").toDouble() - contentY) >= 1.0; },
                           std::chrono::milliseconds(500)))
        << "the list moved after the drop";
    j.shot(QStringLiteral("dropped-in-place"));

    // Taken out of the folder, then deleted: the tiles above stay where they were.
    const double fiveTop = sceneTop(j.text(QStringLiteral("Roster 5")));
    rosterMenu(j, QStringLiteral("Roster 8"), QStringLiteral("Remove from Folder"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(j.waitFor([&] { return !j.findText(QStringLiteral("Roster 8")) && j.popupsAtRest(); }))
        << "Roster 8 is still in the folder";
    j.settle();
    EXPECT_NEAR(list->property("contentY").toDouble(), contentY, 1.0) << "the list moved after Remove from Folder";
    EXPECT_NEAR(sceneTop(j.text(QStringLiteral("Roster 5"))), fiveTop, 2.0) << "a tile above moved";
    rosterMenu(j, QStringLiteral("Roster 9"), QStringLiteral("Delete"));
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.text(QStringLiteral("Delete"), j.item(QStringLiteral("delete-dialog"))));
    ASSERT_TRUE(j.waitFor([&] { return !j.findText(QStringLiteral("Roster 9")) && j.popupsAtRest(); }))
        << "Roster 9 is still listed";
    j.settle();
    EXPECT_NEAR(list->property("contentY").toDouble(), contentY, 1.0) << "the list moved after Delete";
    EXPECT_NEAR(sceneTop(j.text(QStringLiteral("Roster 5"))), fiveTop, 2.0) << "a tile above moved";
    j.shot(QStringLiteral("taken-out-and-deleted-in-place"));
}

} // namespace
} // namespace varnhold::test
