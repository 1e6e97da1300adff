// The damage calculator opened from the play view and left again, round after
// round, with its dialogs, menus, rows and simulation used in between: leaving
// it tears down everything it made, and nothing of it may outlive its page or
// go twice. Under the sanitizer build a use after free or a double free fails
// the run; elsewhere a crash does.
//
// VARNHOLD_CALCULATOR_ROUNDS sets the number of rounds: a few by default (a
// round takes some 8 s), 50 or more for a run under the sanitizer.

#include "journey.h"
#include "steps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QQuickItem>

#include <cstdio>
#include <deque>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

constexpr int kDefaultRounds = 6;

int rounds()
{
    const int asked = qEnvironmentVariableIntValue("VARNHOLD_CALCULATOR_ROUNDS");
    return asked > 0 ? asked : kDefaultRounds;
}

// The target row whose cells show `name`; null when none is in view.
QQuickItem* targetRow(Journey& j, const QString& name)
{
    QQuickItem* cell = j.findText(name);
    return cell ? j.besides(cell, QStringLiteral("target-row")) : nullptr;
}

// What a page left behind goes now, as the event loop would let it go.
void dropDeferred(Journey& j)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    j.settle();
}

// Back from the calculator. Its page goes, and nothing of it shows again on
// the way: Qt takes a torn-down item's children off it one by one, and a child
// of a hidden item taken off is shown, so a page (hidden as it leaves) or a
// closed dialog deleted with its controls still set to show brought them all
// back into view over a tree whose parents were gone, which is where the
// crashes on Back were seen.
void leaveCalculator(Journey& j)
{
    QQuickItem* page = j.item(QStringLiteral("calculator-page"));
    ASSERT_NE(page, nullptr);
    QList<QQuickItem*> owned = page->findChildren<QQuickItem*>();
    owned << page;
    QObject watch;
    QStringList shownAgain;
    bool left = false;
    for (QQuickItem* item : owned) {
        QObject::connect(item, &QQuickItem::visibleChanged, &watch, [&, item] {
            if (left && item->isVisible()) {
                shownAgain << QString::fromLatin1(item->metaObject()->className());
            }
        });
    }
    QObject::connect(page, &QQuickItem::visibleChanged, &watch, [&] { left = left || !page->isVisible(); });
    QPointer<QQuickItem> gone(page);

    j.click(j.item(QStringLiteral("calculator-back")));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("calculator-page")); }));
    dropDeferred(j);
    ASSERT_TRUE(j.waitFor([&] {
        dropDeferred(j);
        return gone.isNull();
    })) << "the calculator page was never deleted";
    EXPECT_TRUE(shownAgain.isEmpty()) << shownAgain.size() << " items of the left page shown again as it was deleted, e.g. "
                                      << shownAgain.mid(0, 5).join(QStringLiteral(", ")).toStdString();
    j.item(QStringLiteral("view-roster-page"));
}

// The page of `scroll` back at its top, then scrolled down until `text` shows.
QQuickItem* fromTop(Journey& j, QQuickItem* scroll, const QString& text)
{
    for (int i = 0; i < 4; ++i) {
        j.dragScrollBar(scroll, -1);
    }
    return j.scrollTo(text, scroll);
}

void openCalculatorOf(Journey& j, const QString& unit)
{
    QQuickItem* name = j.findText(unit);
    if (!name) {
        name = fromTop(j, j.item(QStringLiteral("view-roster-scroll")), unit);
    }
    ASSERT_NE(name, nullptr) << unit.toStdString();
    j.click(j.besides(name, QStringLiteral("unit-calculator")));
    j.item(QStringLiteral("calculator-page"));
    // Shown once loaded.
    j.item(QStringLiteral("calculator-scroll"));
}

// The steps of the first crash seen: a custom target added (a Vehicle,
// renamed), Lethal Hits, a weapon breakdown opened, the target moved up twice,
// two row menus opened and escaped, a simulation, Back.
void calculatorRound(Journey& j, int round, std::deque<QString>& customTargets)
{
    openCalculatorOf(j, QStringLiteral("Intercessor Squad + Captain"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QQuickItem* scroll = j.item(QStringLiteral("calculator-scroll"));

    // Ten custom targets at most: the oldest goes first, through its editor and the confirmation.
    if (customTargets.size() == 10) {
        QQuickItem* oldest = j.scrollTo(customTargets.front(), scroll);
        ASSERT_NE(oldest, nullptr);
        j.click(oldest);
        j.click(j.text(QStringLiteral("Remove Target")));
        j.click(j.text(QStringLiteral("Remove")));
        ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("custom-target-name")) && j.popupsAtRest(); }));
        customTargets.pop_front();
    }
    j.click(j.scrollToItem(QStringLiteral("add-custom-target"), scroll));
    QQuickItem* editor = j.item(QStringLiteral("custom-target-editor"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    j.click(j.text(QStringLiteral("Vehicle"), editor));
    const QString name = QStringLiteral("Tank %1").arg(round);
    j.typeInto(j.item(QStringLiteral("custom-target-name")), name);
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("custom-target-name")) && j.popupsAtRest(); }));
    customTargets.push_back(name);

    j.click(fromTop(j, scroll, QStringLiteral("Lethal Hits")));

    // A weapon breakdown open, then the new target moved up twice from its menu.
    QQuickItem* renamed = j.scrollTo(name, scroll);
    ASSERT_NE(renamed, nullptr);
    j.click(j.besides(renamed, QStringLiteral("target-expand")));
    for (int i = 0; i < 2; ++i) {
        QQuickItem* row = fromTop(j, scroll, name) ? targetRow(j, name) : nullptr;
        ASSERT_NE(row, nullptr);
        j.rightClick(row);
        j.click(j.item(QStringLiteral("target-row-menu-up")));
        ASSERT_TRUE(j.waitFor([&] { return j.popupsAtRest(); }));
    }

    // Two rows' menus opened and escaped.
    for (const QString& other : {QStringLiteral("Elite Infantry"), QStringLiteral("Heavy Infantry")}) {
        ASSERT_NE(fromTop(j, scroll, other), nullptr);
        j.rightClick(targetRow(j, other));
        j.item(QStringLiteral("target-row-menu"));
        j.key(Qt::Key_Escape);
        ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("target-row-menu")) && j.popupsAtRest(); }));
    }

    // The new target simulated.
    ASSERT_NE(fromTop(j, scroll, name), nullptr);
    QQuickItem* simulated = targetRow(j, name);
    ASSERT_NE(simulated, nullptr);
    j.click(j.text(QStringLiteral("Simulate"), simulated));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Chance to Kill Target"), std::chrono::seconds(60)));
    ASSERT_TRUE(j.waitForNoText(QStringLiteral("Running simulation..."), std::chrono::seconds(60)));

    leaveCalculator(j);
}

// The steps of the second: a unit marked destroyed and given back, the play
// view scrolled to its very bottom, the calculator of the Land Raider, Back.
void playViewRound(Journey& j)
{
    QQuickItem* scroll = j.item(QStringLiteral("view-roster-scroll"));
    QQuickItem* raider = fromTop(j, scroll, QStringLiteral("Land Raider"));
    ASSERT_NE(raider, nullptr);
    j.click(j.besides(raider, QStringLiteral("unit-kill")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Killed Units")));
    openSection(j, QStringLiteral("Killed Units"));
    QQuickItem* killed = j.scrollTo(QStringLiteral("Land Raider"), scroll);
    ASSERT_NE(killed, nullptr);
    j.click(j.besides(killed, QStringLiteral("unit-kill")));
    ASSERT_TRUE(j.waitForNoText(QStringLiteral("Killed Units")));

    for (int i = 0; i < 6; ++i) {
        j.dragScrollBar(scroll, 1);
    }
    openCalculatorOf(j, QStringLiteral("Land Raider"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    leaveCalculator(j);
}

TEST(OfflineJourney, TheCalculatorLeftRoundAfterRoundFromThePlayView)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startWithCaptain(j, QStringLiteral("Game Night"));
    ASSERT_FALSE(HasFatalFailure());
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    addUnit(j, QStringLiteral("Vehicle"), QStringLiteral("Land Raider"));
    ASSERT_FALSE(HasFatalFailure());
    // The Captain leads the squad: one combined tile in the play view.
    QQuickItem* body = j.item(QStringLiteral("editor-body"));
    j.click(j.besides(j.scrollTo(QStringLiteral("Captain"), body), QStringLiteral("unit-menu-button")));
    j.click(j.item(QStringLiteral("unit-menu-attach")));
    j.click(j.text(QStringLiteral("Intercessor Squad"), j.item(QStringLiteral("leader-sheet"))));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("leader-sheet")) && j.popupsAtRest(); }));
    j.click(j.item(QStringLiteral("play-view-button")));
    j.item(QStringLiteral("view-roster-page"));

    std::deque<QString> customTargets;
    const int count = rounds();
    QElapsedTimer timer;
    timer.start();
    for (int round = 1; round <= count; ++round) {
        SCOPED_TRACE(round);
        calculatorRound(j, round, customTargets);
        ASSERT_FALSE(HasFatalFailure());
        playViewRound(j);
        ASSERT_FALSE(HasFatalFailure());
    }
    std::printf("[ rounds   ] %d rounds of the calculator in %lld ms\n", count, static_cast<long long>(timer.elapsed()));
    EXPECT_TRUE(j.findItem(QStringLiteral("view-roster-page")));
}

} // namespace
} // namespace varnhold::test
