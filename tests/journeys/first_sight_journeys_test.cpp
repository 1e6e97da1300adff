// What a player sees the first time they open a few windows: the Set
// Opponent dialog laid out at once, hover marks that stay on their control
// under either renderer, and the export dialog open before the outside
// tools' checks answer.

#include "journey.h"
#include "steps.h"

#include "fakes/fake_cloud_stack.h"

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
int strayHoverPixels(Journey& j, QQuickItem* item)
{
    QQuickWindow* w = j.window();
    QTest::mouseMove(w, QPoint(w->width() - 5, 5));
    QTest::qWait(400);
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
            stray += inside ? 0 : 1;
        }
    }
    QTest::mouseMove(w, QPoint(w->width() - 5, 5));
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
    EXPECT_EQ(strayHoverPixels(j, header), 0) << "the header's hover mark spills over the editor";
    QTest::mouseMove(j.window(), sceneBox(header).center().toPoint());
    QTest::qWait(700);
    j.shot(QStringLiteral("category-header-hovered"));

    // The play view's VS button: its hover mark sits on the button.
    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));
    QQuickItem* vs = j.item(QStringLiteral("view-roster-vs"));
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(strayHoverPixels(j, vs), 0) << "the VS button's hover mark is drawn beside it";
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
    EXPECT_NE(j.findText(QStringLiteral("Select Faction & Detachment"), dialog), nullptr);
    j.shot(QStringLiteral("set-opponent-first-open"));
}

// The outside tools' switches are read from the document store; here it answers slowly.
TEST(OnlineJourney, ExportOpensAtOnceAndTheToolsTheChecksFindComeAfter)
{
    FakeCloudStack stack;
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    for (const QString& line : stack.envLines()) {
        j.setEnv(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    j.setOnline(true);
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Export Test"), QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(HasFatalFailure());

    // From now on one tool is switched on, and the store takes its time to say so.
    FakeJson visible;
    visible["visible"] = FakeJson{{"booleanValue", true}};
    stack.documents.setDocument(QStringLiteral("config/gamedatacards"), visible);
    stack.documents.setFault(Fault::Slow, 1500ms);

    j.click(j.item(QStringLiteral("share-button")));
    ASSERT_NE(j.text(QStringLiteral("Reference Integrations")), nullptr);
    j.click(j.text(QStringLiteral("Reference Integrations")));
    EXPECT_TRUE(j.findText(QStringLiteral("Game Datacards")) == nullptr) << "the dialog waited for the checks";
    EXPECT_TRUE(j.showsText(QStringLiteral("Text")));
    j.shot(QStringLiteral("export-before-the-checks"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Game Datacards")));
    j.shot(QStringLiteral("export-after-the-checks"));
}

} // namespace
} // namespace varnhold::test
