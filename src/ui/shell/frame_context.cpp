/*
 * Implements the state the frame's pages share. The root navigator builds the shell page through a
 * callback into this context, and that page's state asks back for the shell controller, which is
 * made on demand. Text scale follows whichever controller state is set at the moment.
 */
#include "ui/shell/frame_context.h"

#include "ui/shell/main_tab_shell_controller.h"
#include "ui/shell/main_tab_shell_state.h"
#include "ui/shell/route_tables.h"
#include "ui/widgets/notifier.h"

#include <QTimer>

#include <cmath>

namespace varnhold {

FrameContext::FrameContext(Notifier* notifier, QObject* parent) : QObject(parent), m_notifier(notifier)
{
    m_rootNavigator = new NavigatorModel(0, makeRootRouteTable([this]() { return buildShellPage(); }), this);
}

// Left to QObject's child clean-up, the navigator would go only after this class's own members
// were destroyed.
FrameContext::~FrameContext()
{
    // The pages' states refer back to this context: drop them first.
    delete m_rootNavigator;
    m_rootNavigator = nullptr;
}

PageContent FrameContext::buildShellPage()
{
    return PageContent{QStringLiteral("MainTabShell"), {}, new MainTabShellState(this)};
}

Notifier* FrameContext::notifier() const { return m_notifier; }

MainTabShellController* FrameContext::ensureShellController()
{
    if (!m_shellController) {
        m_shellController = new MainTabShellController(m_notifier, this);
        // Emitted after the member is set, so a listener can already fetch the controller.
        emit shellControllerCreated();
    }
    return m_shellController;
}

void FrameContext::setAppController(IAppControllerState* controller)
{
    // Without this a replaced controller would go on triggering textScaleChanged.
    disconnect(m_scaleWatch);
    m_appController = controller;
    if (controller) {
        m_scaleWatch = connect(controller, &IAppControllerState::fontSizeMultiplierChanged, this,
                               &FrameContext::textScaleChanged);
    }
    emit textScaleChanged();
}

double FrameContext::textScale() const
{
    if (!m_appController) {
        return 1.0;
    }
    const double multiplier = m_appController->fontSizeMultiplier();
    // NaN, infinity, 0 and negative values give 1.0, while 1.25 passes unchanged.
    return std::isfinite(multiplier) && multiplier > 0 ? multiplier : 1.0;
}

void FrameContext::releaseSplash()
{
    if (m_splashReleased) {
        return;
    }
    // Set before the signal, because QML rereads the property when notified.
    m_splashReleased = true;
    emit splashReleased();
}

void FrameContext::setFrameScheduler(std::function<void(std::function<void()>)> scheduler)
{
    m_frameScheduler = std::move(scheduler);
}

void FrameContext::afterNextFrame(std::function<void()> fn)
{
    if (m_frameScheduler) {
        m_frameScheduler(std::move(fn));
        return;
    }
    // With this object as the timer's context, fn is dropped if the context goes first.
    QTimer::singleShot(0, this, std::move(fn));
}

} // namespace varnhold
