#pragma once

// Tells the app lifecycle what the desktop window goes through: the window
// minimised or hidden (or the application hidden) is the background, losing the
// focus alone is inactive. Reports only changes, nothing before the window was
// first on screen and not its first focus, so start-up is no return to the foreground.

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <optional>
#include <utility>

namespace varnhold {

class DesktopLifecycleForwarder : public QObject {
    Q_OBJECT

public:
    using Sink = std::function<void(bool active, bool minimizedOrHidden)>;

    DesktopLifecycleForwarder(QWindow* window, Sink sink, QObject* parent = nullptr);

    static bool isActive(Qt::ApplicationState state) { return state == Qt::ApplicationActive; }
    static bool isMinimizedOrHidden(Qt::ApplicationState state, QWindow::Visibility visibility);

    // Reads the current state and reports it when it changed.
    void update();

private:
    QPointer<QWindow> m_window;
    Sink m_sink;
    std::optional<std::pair<bool, bool>> m_last;
    bool m_wasActive = false;
};

} // namespace varnhold
