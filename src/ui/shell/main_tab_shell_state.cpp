/*
 * Builds the tab shell and the home page's state. The shell makes one navigator per tab, attaches
 * each to the shared controller's keys and decides what a system back does. The home state watches
 * the data-ready flag, releases the held first frame once data is there, and starts a delayed
 * update check. Both reach shared objects through the FrameContext, which must exist when they are
 * made.
 */
#include "ui/shell/main_tab_shell_state.h"

#include "ui/shell/editor_back.h"
#include "ui/shell/frame_context.h"
#include "ui/shell/main_tab_shell_controller.h"
#include "ui/shell/play_view_lock.h"
#include "ui/shell/route_tables.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/ui_log.h"

#include <QCoroTask>
#include <QTimer>

namespace varnhold {

MainTabShellState::MainTabShellState(FrameContext* context, QObject* parent)
    : QObject(parent), m_context(context), m_controller(context->ensureShellController())
{
    NavigatorKey* keys[3] = {m_controller->buildNavigatorKey(), m_controller->referenceNavigatorKey(),
                             m_controller->profileNavigatorKey()};
    for (int tab = 0; tab < 3; ++tab) {
        // Navigator ids are tab + 1, as the controller expects; 0 is the root navigator.
        m_navigators[tab] = new NavigatorModel(tab + 1, tabTable(tab), this);
        m_navigators[tab]->push(tabInitialRoute(tab));
        // Attached only after the first push, so a navigator found through its key already has its
        // root route.
        keys[tab]->attach(m_navigators[tab]);
    }
    connect(context->rootNavigator(), &NavigatorModel::pageDiscarded, this, [this](QObject* state) {
        if (state == this) {
            // Retired navigators are skipped by NavigatorKey, so a shell lying below gets its keys
            // back even while this object still exists.
            for (NavigatorModel* navigator : m_navigators) {
                navigator->retire();
            }
        }
    });
}

QObject* MainTabShellState::controllerObject() const { return m_controller; }

RouteTable MainTabShellState::tabTable(int tabIndex)
{
    // The closures hold a guarded pointer: once the context is gone they give an empty QVariant,
    // or leave the page without the home state.
    QPointer<FrameContext> context = m_context;
    RouteTable table = makeTabRouteTable(tabIndex, [context]() {
        return context ? context->rootNavigator()->topArguments() : QVariant();
    });
    if (tabIndex != OstrelTab) {
        return table;
    }
    // The first tab's root page carries the home wrapper's state.
    return [table = std::move(table), context](const QString& name, const QVariant& args) {
        RouteOutcome outcome = table(name, args);
        if (outcome.page && name == QLatin1String("/build-root") && context) {
            outcome.page->state = new HomeScreenWrapperState(context);
        }
        return outcome;
    };
}

// Each call takes at most one step, tried in this order: lock, snackbars, root pages, the current
// tab's pages, return to the first tab.
void MainTabShellState::handleSystemBack()
{
    // A second call before the timer below has run is ignored, so one event cannot go back twice.
    if (m_isHandlingBack) {
        return;
    }
    m_isHandlingBack = true;
    // Cleared once the current event is handled, whichever path is taken.
    QTimer::singleShot(0, this, [this]() { m_isHandlingBack = false; });

    UiLog::debug(QStringLiteral("MainTabShell._handleSystemBack invoked"));
    Notifier* notifier = m_context ? m_context->notifier() : nullptr;
    if (PlayViewLock::isLiveAndLocked()) {
        if (notifier) {
            notifier->show(QStringLiteral("Screen Locked"), QStringLiteral("Unlock to navigate back."), 1000);
        }
        return;
    }
    // Tested after the lock, so a back on a locked screen leaves the queued snackbars alone.
    if (notifier && notifier->hasAny()) {
        UiLog::debug(QStringLiteral("MainTabShell: drained snackbar"));
        notifier->dismissAll();
        return;
    }
    // Root pages lie over the whole shell and so go before any tab's page.
    if (m_context && m_context->rootNavigator()->canPop()) {
        UiLog::debug(QStringLiteral("MainTabShell: popped root navigator"));
        m_context->rootNavigator()->pop();
        return;
    }
    const int navigatorId = m_controller->currentNavigatorId();
    NavigatorModel* current = m_controller->navigatorForId(navigatorId);
    // The editor saves before it goes, and stays when it cannot.
    if (current && current->canPop() && current->topRouteName() == QLatin1String("/edit-roster")
        && EditorBack::leave()) {
        return;
    }
    // Also reached from the editor route when leave() returns false because no editor is
    // registered; the page is then simply popped.
    if (current && current->canPop()) {
        UiLog::debug(QStringLiteral("MainTabShell: popped nested navigator %1").arg(navigatorId));
        current->pop();
        return;
    }
    if (m_controller->currentIndex() != 0) {
        UiLog::debug(QStringLiteral("MainTabShell: switched to Build tab"));
        // Changes the tab without popping. Example: at tab 2's root with two pages above tab 0's
        // root, the first back selects tab 0 and the next two pop its pages.
        m_controller->selectIndex(0);
    }
    // At the first tab's root a back request does nothing: it never closes the window.
}

HomeScreenWrapperState::HomeScreenWrapperState(FrameContext* context, QObject* parent)
    : QObject(parent), m_context(context)
{
    // Only a controller already set on the context is watched, so setAppController has to come
    // before this page is built.
    if (IAppControllerState* controller = context->appController()) {
        connect(controller, &IAppControllerState::isDataReadyChanged, this, &HomeScreenWrapperState::refresh);
    }
    QTimer::singleShot(kUpdateCheckDelayMs, this, &HomeScreenWrapperState::checkForUpdates);
    // Data may be ready already, in which case no signal would follow to release the splash.
    refresh();
}

bool HomeScreenWrapperState::isDataReady() const
{
    IAppControllerState* controller = m_context ? m_context->appController() : nullptr;
    return controller && controller->isDataReady();
}

void HomeScreenWrapperState::refresh()
{
    if (isDataReady() && m_context) {
        // Safe to repeat on every refresh, as releaseSplash acts only once.
        m_context->releaseSplash();
    }
    emit dataReadyChanged();
}

void HomeScreenWrapperState::checkForUpdates()
{
    if (!m_context || !m_context->updateHooks().checkForUpdates) {
        return;
    }
    // Copied, because the check may finish after this object or the context is gone.
    auto hooks = m_context->updateHooks();
    QPointer<HomeScreenWrapperState> self(this);
    // Everything is passed as parameters, which the coroutine keeps in its own frame; captures
    // would die with the temporary lambda at the first suspension.
    [](QPointer<HomeScreenWrapperState> self, FrameContext::UpdateHooks hooks) -> QCoro::Task<> {
        // Failures of the check and of the dialog are silent.
        try {
            const bool available = co_await hooks.checkForUpdates();
            // Tested again after the wait: if the home page has gone meanwhile, no dialog opens.
            if (available && self && hooks.showUpdateDialog) {
                hooks.showUpdateDialog();
            }
        } catch (...) {
        }
    }(self, std::move(hooks));
}

} // namespace varnhold
