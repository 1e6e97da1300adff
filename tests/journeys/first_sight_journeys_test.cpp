// What a player sees the first time they open a few windows: the Set
// Opponent dialog laid out at once, hover marks that stay on their control
// under either renderer, and the export dialog open before the outside
// tools' checks answer.

#include "journey.h"
#include "steps.h"

#include "fakes/fake_cloud_stack.h"
#include "ui/widgets/app_colors.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

using namespace std::chrono_literals;

QRectF sceneBox(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The pixels that change when the pointer comes to rest on `item`, outside
// the item itself and outside any tool tip it shows: a hover mark drawn
// beside its control, or over the page.
int strayHoverPixels(Journey& j, QQuickItem* item, QRect* where = nullptr)
{
    QQuickWindow* w = j.window();
    // Parked over the title, where nothing answers the pointer.
    const QPoint parked(w->width() / 2, 4);
    QTest::mouseMove(w, parked);
    QTest::qWait(700);
    const QImage before = w->grabWindow();
    QTest::mouseMove(w, sceneBox(item).center().toPoint());
    QTest::qWait(700); // the style's hover marks grow in over a few frames
    const QImage after = w->grabWindow();
    QList<QRect> allowed{sceneBox(item).adjusted(-2, -2, 2, 2).toAlignedRect()};
    for (QQuickItem* shown : j.visibleItems()) {
        if (shown->inherits("QQuickPopupItem")) {
            allowed << sceneBox(shown).adjusted(-8, -8, 8, 8).toAlignedRect();
        }
    }
    int stray = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y)) {
                continue;
            }
            const bool inside = std::any_of(allowed.begin(), allowed.end(),
                                            [&](const QRect& r) { return r.contains(x, y); });
            if (!inside) {
                ++stray;
                if (where) {
                    *where |= QRect(x, y, 1, 1);
                }
            }
        }
    }
    QTest::mouseMove(w, parked);
    return stray;
}

TEST(OfflineJourney, HoverMarksStayOnTheirControlsAndSetOpponentOpensLaidOut)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Hover Test"), QStringLiteral("Imperium - Space Marines"));
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    ASSERT_FALSE(HasFatalFailure());

    // The pointer on a category's header marks that header, nothing else.
    QQuickItem* block = j.item(QStringLiteral("category-Battleline"));
    QQuickItem* header = j.item(QStringLiteral("category-header"), block);
    ASSERT_NE(header, nullptr);
    QRect spilt;
    EXPECT_EQ(strayHoverPixels(j, header, &spilt), 0)
        << "the header's hover mark spills over the editor: " << qPrintable(QStringLiteral("%1,%2 %3x%4").arg(spilt.x()).arg(spilt.y()).arg(spilt.width()).arg(spilt.height()))
        << " header " << qPrintable(QStringLiteral("%1,%2 %3x%4").arg(sceneBox(header).x()).arg(sceneBox(header).y()).arg(sceneBox(header).width()).arg(sceneBox(header).height()));
    QTest::mouseMove(j.window(), sceneBox(header).center().toPoint());
    QTest::qWait(700);
    j.shot(QStringLiteral("category-header-hovered"));

    // The play view's VS button: its hover mark sits on the button.
    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));
    QQuickItem* vs = j.item(QStringLiteral("view-roster-vs"));
    ASSERT_NE(vs, nullptr);
    spilt = QRect();
    EXPECT_EQ(strayHoverPixels(j, vs, &spilt), 0)
        << "the VS button's hover mark is drawn beside it: " << qPrintable(QStringLiteral("%1,%2 %3x%4").arg(spilt.x()).arg(spilt.y()).arg(spilt.width()).arg(spilt.height()));
    QTest::mouseMove(j.window(), sceneBox(vs).center().toPoint());
    QTest::qWait(700);
    j.shot(QStringLiteral("vs-hovered"));

    // Set Opponent, opened the first time: its mode buttons side by side, none over another.
    j.click(vs);
    QQuickItem* dialog = j.item(QStringLiteral("set-opponent-dialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    QList<QQuickItem*> modes;
    for (int mode = 0; mode < 3; ++mode) {
        if (QQuickItem* button = j.findItem(QStringLiteral("opponent-mode-%1").arg(mode))) {
            modes << button;
        }
    }
    ASSERT_GE(modes.size(), 2);
    for (int a = 0; a < modes.size(); ++a) {
        EXPECT_GT(modes[a]->width(), 40) << qPrintable(modes[a]->objectName());
        for (int b = a + 1; b < modes.size(); ++b) {
            EXPECT_FALSE(sceneBox(modes[a]).intersects(sceneBox(modes[b])))
                << qPrintable(modes[a]->objectName() + " overlaps " + modes[b]->objectName());
        }
    }
    // An equal share each, "My Lists" as wide as the longer labels.
    for (QQuickItem* mode : modes) {
        EXPECT_NEAR(mode->width(), modes.first()->width(), 1.0) << qPrintable(mode->objectName());
    }
    EXPECT_NE(j.findText(QStringLiteral("Select Faction & Detachment"), dialog), nullptr);
    j.shot(QStringLiteral("set-opponent-first-open"));

    // Each mode in turn: the buttons keep one height, the dialog its size and place.
    const QRectF box = sceneBox(dialog);
    for (QQuickItem* chosen : modes) {
        SCOPED_TRACE(chosen->objectName().toStdString());
        j.click(chosen);
        ASSERT_TRUE(j.waitFor([&] { return chosen->property("current").toBool() && j.popupsAtRest(); }));
        j.settle();
        for (QQuickItem* mode : modes) {
            EXPECT_NEAR(mode->height(), modes.first()->height(), 0.5) << qPrintable(mode->objectName());
        }
        const QRectF now = sceneBox(dialog);
        EXPECT_TRUE(now == box) << "the dialog moved or changed its size: "
                                << qPrintable(QStringLiteral("%1,%2 %3x%4 (was %5,%6 %7x%8)")
                                                  .arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height())
                                                  .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height()));
        j.shot(QStringLiteral("set-opponent-") + chosen->objectName());
    }
}

// In the light theme the about page's title band is the theme's own, and an
// open drop-down marks its current entry apart from the one under the pointer.
TEST(OfflineJourney, TitleBandsSwitchesAndOpenListsFollowTheTheme)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("settings-button")));
    QQuickItem* scroll = j.item(QStringLiteral("settings-scroll"));
    j.click(j.scrollTo(QStringLiteral("Cream"), scroll));
    ASSERT_TRUE(j.waitFor([&] { return AppColors::currentThemeId() == QStringLiteral("cream"); }));
    j.scrollToItem(QStringLiteral("switch-showFactionFolders"), scroll);
    j.shot(QStringLiteral("cream-switches"));

    j.click(j.item(QStringLiteral("settings-about-button")));
    QQuickItem* band = j.item(QStringLiteral("about-title-bar"));
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(drawsColour(j, band, AppColors::controls().titleBar));
    EXPECT_FALSE(drawsColour(j, band, Qt::black)) << "the band stays black";
    j.shot(QStringLiteral("cream-about"));
    clickUntil(j, [&j] { return j.findItem(QStringLiteral("about-back-button")); },
               [&j] { return j.findItem(QStringLiteral("about-page")) == nullptr; });
    clickUntil(j, [&j] { return j.findItem(QStringLiteral("back-button")); },
               [&j] { return j.findItem(QStringLiteral("home-page")) != nullptr; });

    // The create form's catalogue list, open, its current entry and the pointer's apart.
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Create Roster")));
    j.item(QStringLiteral("create-roster-page"));
    choose(j, QStringLiteral("catalogue-combo"), QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* box = j.item(QStringLiteral("catalogue-combo"));
    j.click(box);
    auto* popup = box->property("popup").value<QObject*>();
    ASSERT_TRUE(j.waitFor([&] { return popup && popup->property("opened").toBool(); }));
    QQuickItem* current = j.text(QStringLiteral("Imperium - Space Marines"));
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(drawsColour(j, current->parentItem(), AppColors::controls().dropdownCurrent));
    QTest::mouseMove(j.window(), sceneBox(current).center().toPoint() + QPoint(0, int(current->height() * 2)));
    QTest::qWait(300);
    j.shot(QStringLiteral("cream-open-list"));
    j.key(Qt::Key_Escape);
}

// The outside tools' switches are read from the document store; here it answers slowly.
TEST(OnlineJourney, ExportOpensAtOnceAndTheToolsTheChecksFindComeAfter)
{
    FakeCloudStack stack;
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    useStandIns(j, stack);
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Export Test"), QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(HasFatalFailure());

    // From now on one tool is switched on, and the store takes its time to say so.
    FakeJson visible;
    visible["visible"] = FakeJson{{"booleanValue", true}};
    stack.documents.setDocument(QStringLiteral("config/gamedatacards"), visible);
    stack.documents.setFault(Fault::Slow, 2500ms); // within the checks' own limits

    j.click(j.item(QStringLiteral("share-button")));
    ASSERT_NE(j.text(QStringLiteral("Reference Integrations")), nullptr);
    j.click(j.text(QStringLiteral("Reference Integrations")));
    // Open well before the store answers (2.5 s): the dialog did not wait for the checks.
    EXPECT_TRUE(j.waitForText(QStringLiteral("Text"), std::chrono::milliseconds(1500)));
    EXPECT_TRUE(j.findText(QStringLiteral("Game Datacards")) == nullptr) << "the dialog waited for the checks";
    j.shot(QStringLiteral("export-before-the-checks"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Game Datacards")));
    j.shot(QStringLiteral("export-after-the-checks"));
}

} // namespace
} // namespace varnhold::test
