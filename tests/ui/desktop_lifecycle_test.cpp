/*
 * Checks how application state and window visibility turn into a foreground or background notice.
 * One test runs the pure decision over a table; the other shows and hides a real window and
 * records what the forwarder reports.
 */
#include "support/test_env.h"
#include "ui/shell/desktop_lifecycle.h"

#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

TEST(DesktopLifecycle, MinimisedOrHiddenIsTheBackground)
{
    struct Case {
        Qt::ApplicationState state;
        QWindow::Visibility visibility;
        bool background;
    };
    // Either value alone is enough for the background: an active application with a minimised
    // window counts, and so does a hidden application with a normal window. Losing focus does not.
    const Case cases[] = {
        {Qt::ApplicationActive, QWindow::Windowed, false},
        {Qt::ApplicationInactive, QWindow::Maximized, false}, // focus elsewhere only
        {Qt::ApplicationActive, QWindow::Minimized, true},
        {Qt::ApplicationInactive, QWindow::Hidden, true},
        {Qt::ApplicationHidden, QWindow::Windowed, true},
        {Qt::ApplicationSuspended, QWindow::FullScreen, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopLifecycleForwarder::isMinimizedOrHidden(c.state, c.visibility), c.background)
            << c.state << " " << c.visibility;
    }
}

// The window's own visibility reaches the lifecycle once per change, and
// nothing is told before it was first on screen.
TEST(DesktopLifecycle, WindowVisibilityChangesAreForwardedOnce)
{
    QWindow window;
    QList<std::pair<bool, bool>> told;
    DesktopLifecycleForwarder forwarder(&window, [&](bool active, bool hidden) { told.append({active, hidden}); });
    EXPECT_TRUE(told.isEmpty());

    window.show();
    window.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    // The result is ignored on purpose, as a platform may never activate the window; the wait only
    // gives a focus change time to arrive.
    waitUntil([&] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
              std::chrono::milliseconds(500));
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.isEmpty()) << "the first show and focus are no return to the foreground";

    window.hide();
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    EXPECT_TRUE(told.last().second);
    // Asking again with nothing changed must not add a second report.
    forwarder.update();
    EXPECT_EQ(told.size(), 1);

    window.show();
    ASSERT_TRUE(waitUntil([&] { return told.size() == 2; }));
    EXPECT_FALSE(told.last().second);
}

} // namespace
