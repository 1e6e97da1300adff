/*
 * Turns Qt's application state and the window's visibility into one pair, active and
 * minimised-or-hidden, and passes it to the sink when it changes. Both Qt signals lead to
 * update(), which reads the two values afresh instead of trusting signal arguments.
 */
#include "ui/shell/desktop_lifecycle.h"

#include <QGuiApplication>

namespace varnhold {

DesktopLifecycleForwarder::DesktopLifecycleForwarder(QWindow* window, Sink sink, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_sink(std::move(sink))
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &DesktopLifecycleForwarder::update);
    if (window) {
        connect(window, &QWindow::visibilityChanged, this, &DesktopLifecycleForwarder::update);
    }
    // Picks up a window that is already on screen, for which no signal would come.
    update();
}

bool DesktopLifecycleForwarder::isMinimizedOrHidden(Qt::ApplicationState state, QWindow::Visibility visibility)
{
    return state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended
        || visibility == QWindow::Minimized || visibility == QWindow::Hidden;
}

void DesktopLifecycleForwarder::update()
{
    if (!m_window) {
        return;
    }
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    const std::pair<bool, bool> now{isActive(state), isMinimizedOrHidden(state, m_window->visibility())};
    if (!m_last) {
        // Before the window was first shown there is no foreground to return to.
        if (!now.second) {
            m_last = now;
            m_wasActive = now.first;
        }
        return;
    }
    if (*m_last == now) {
        return;
    }
    // The window's first focus after start-up is the start itself, not a return.
    const bool firstFocus = !m_wasActive && now.first && !now.second && !m_last->second;
    // Stored before the sink runs, so a nested update() compares with the new pair. Example:
    // (false, false) at first show is only stored, then (true, false) is the first focus and stays
    // silent, then (false, false) is reported.
    m_last = now;
    m_wasActive = m_wasActive || now.first;
    if (!firstFocus && m_sink) {
        m_sink(now.first, now.second);
    }
}

} // namespace varnhold
