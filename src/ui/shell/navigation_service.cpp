/*
 * Turns route names into pushes and pops on the right navigator. toNamed and back ask the shell
 * controller for the current tab's navigator id and resolve it to a model; without a shell,
 * toNamed falls back to the root navigator while back refuses to act. A pop requested through back
 * waits for the next frame, and a flag rejects further back calls until shortly after it.
 * checkNavigationSafety uses the same lookups to decide whether the current route can stand
 * without arguments, and otherwise resets the root navigator to "/".
 */
#include "ui/shell/navigation_service.h"

#include "ui/shell/frame_context.h"
#include "ui/shell/main_tab_shell_controller.h"
#include "ui/shell/play_view_lock.h"
#include "ui/widgets/ui_log.h"

#include <QDebug>
#include <QTimer>

#include <stdexcept>

namespace varnhold {

namespace {
// Gives only a marker that arguments were present, not their value.
QString withArguments(const QVariant& arguments)
{
    return arguments.isValid() && !arguments.isNull() ? QStringLiteral(" (with arguments)") : QString();
}

// QDebug writes straight into the text, so a QVariant can be shown even when its type has no
// string conversion. The temporary stream ends with its statement, before the text is returned.
QString describe(const QVariant& value)
{
    QString text;
    QDebug(&text).nospace() << value;
    return text;
}
} // namespace

NavigationService::NavigationService(FrameContext* context, QObject* parent)
    : QObject(parent), m_context(context)
{
}

// The route matters only when it is "/": that gives no id even inside the shell, which sends the
// shell page to the root navigator. Called without a route, this gives the current tab's id.
std::optional<int> NavigationService::nestedIdIfInShell(const std::optional<QString>& route) const
{
    MainTabShellController* controller = m_context ? m_context->shellController() : nullptr;
    if (!controller || (route && *route == QLatin1String("/"))) {
        return std::nullopt;
    }
    return controller->currentNavigatorId();
}

// A missing id, a missing shell and a destroyed frame context all give null, so callers need only
// one test.
NavigatorModel* NavigationService::navigatorForId(std::optional<int> navigatorId) const
{
    MainTabShellController* controller = m_context ? m_context->shellController() : nullptr;
    if (!controller || !navigatorId) {
        return nullptr;
    }
    return controller->navigatorForId(*navigatorId);
}

// An empty stack and a missing navigator both read as "unknown", so outside the shell a comparison
// with a real route name does not match.
QString NavigationService::currentRouteName(std::optional<int> navigatorId) const
{
    NavigatorModel* navigator = navigatorForId(navigatorId);
    const QString name = navigator ? navigator->topRouteName() : QString();
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

// Tries the current tab's navigator first. A push that fails there is returned as it is and is not
// retried on the root navigator; only a missing id or navigator leads to the fallback.
PushOutcome NavigationService::toNamed(const QString& route, const QVariant& arguments)
{
    const std::optional<int> id = nestedIdIfInShell(route);
    UiLog::info(QStringLiteral("Navigating to: ") + route + withArguments(arguments));
    if (id) {
        NavigatorModel* navigator = navigatorForId(id);
        if (navigator) {
            UiLog::info(QStringLiteral("Pushing to nested navigator %1").arg(*id));
            PushOutcome outcome = navigator->push(route, arguments);
            if (!outcome.ok()) {
                UiLog::error(QStringLiteral("pushNamed() failed on nested navigator %1 for route %2: %3")
                                 .arg(*id)
                                 .arg(route, outcome.error));
                UiLog::error(QStringLiteral("Failed to push to nested navigator %1: %2").arg(*id).arg(outcome.error));
                return outcome;
            }
            // Sampled here and again on a later event turn. A page pushed at depth 1 gives true
            // now; if it is popped before the timer fires, the log shows true -> false.
            const bool canPopAfterPush = navigator->canPop();
            QPointer<NavigatorModel> watched(navigator);
            const int navigatorId = *id;
            // The check only logs, since the outcome has already been returned. Destroying the
            // service cancels the timer, and the navigator is watched separately because it can be
            // destroyed first.
            QTimer::singleShot(0, this, [watched, navigatorId, route, canPopAfterPush]() {
                const bool canPopLater = watched && watched->canPop();
                if (canPopLater) {
                    UiLog::debug(QStringLiteral("Route successfully pushed to nested navigator %1").arg(navigatorId));
                } else {
                    UiLog::error(QStringLiteral("ERROR: Route %1 was NOT pushed to nested navigator %2 (canPop: %3 -> %4)"
                                                " - onGenerateRoute likely returned null or route was popped immediately")
                                     .arg(route)
                                     .arg(navigatorId)
                                     .arg(canPopAfterPush ? QStringLiteral("true") : QStringLiteral("false"),
                                          canPopLater ? QStringLiteral("true") : QStringLiteral("false")));
                }
            });
            return outcome;
        }
        UiLog::warning(QStringLiteral("Navigator state is null for nested navigator %1").arg(*id));
    }
    UiLog::warning(QStringLiteral("Not in nested navigator context, using root navigator (fallback)"));
    if (!m_context) {
        return {nullptr, QStringLiteral("No root navigator")};
    }
    return m_context->rootNavigator()->push(route, arguments);
}

// Checks everything now but pops later, so the caller returns with its page still on the stack.
// The result travels with the deferred pop and reaches whoever waits on the page's PageResult.
void NavigationService::back(const QVariant& result, std::optional<int> navigatorId)
{
    if (m_isNavigatingBack) {
        UiLog::warning(QStringLiteral("Back navigation already in progress, ignoring duplicate call"));
        return;
    }
    // An explicit id wins over the current tab, so a caller can close a page on a tab other than
    // the current one.
    const std::optional<int> id = navigatorId ? navigatorId : nestedIdIfInShell();
    UiLog::info(QStringLiteral("Going back from: %1 (navigator id: %2)")
                    .arg(currentRouteName(id), id ? QString::number(*id) : QStringLiteral("null")));
    if (!id) {
        // The root navigator is never popped from here.
        UiLog::error(QStringLiteral("ERROR: Cannot determine navigator ID for back navigation"));
        return;
    }
    // Set before the pop is scheduled, so a second call within the same frame is refused. Each
    // early return below has to clear it, or later back calls would be ignored.
    m_isNavigatingBack = true;
    QPointer<NavigatorModel> navigator = navigatorForId(id);
    if (!navigator) {
        UiLog::error(QStringLiteral("ERROR: Navigator state is null for ID %1").arg(*id));
        m_isNavigatingBack = false;
        return;
    }
    if (!navigator->canPop()) {
        UiLog::info(QStringLiteral("At initial route of nested navigator %1 - cannot pop further. "
                                   "Ignoring back navigation to prevent app closure.")
                        .arg(*id));
        m_isNavigatingBack = false;
        return;
    }
    const int poppedId = *id;
    // A frame passes before the pop, so both the service and the navigator are held weakly and
    // tested again. The stack can change meanwhile too, which is why pop's own answer is checked
    // although canPop was true.
    QPointer<NavigationService> self(this);
    // Popped after the next frame, so a page that asks from its own build is
    // not taken down while it is being built.
    m_context->afterNextFrame([self, navigator, poppedId, result]() {
        if (!self) {
            return;
        }
        UiLog::info(QStringLiteral("Attempting pop on nested navigator %1").arg(poppedId));
        if (!navigator || !navigator->pop(result)) {
            UiLog::error(QStringLiteral("Pop failed on nested navigator %1: %2")
                             .arg(poppedId)
                             .arg(navigator ? QStringLiteral("nothing left to pop")
                                            : QStringLiteral("navigator is gone")));
        }
        // The guard outlasts the pop by kBackGuardMs, 100 ms, and is released this way after a
        // failed pop as well. With the service as context, the timer does not fire once the
        // service is gone.
        QTimer::singleShot(kBackGuardMs, self, [self]() { self->m_isNavigatingBack = false; });
    });
}

// Works on the root navigator even inside the shell and removes its first page too, so the new
// page becomes the bottom one and cannot be popped. Waiting results of the removed pages complete
// without a value before the push.
PushOutcome NavigationService::offAllNamed(const QString& route)
{
    UiLog::info(QStringLiteral("Navigating to: %1 (clearing all routes)").arg(route));
    if (!m_context) {
        return {nullptr, QStringLiteral("No root navigator")};
    }
    NavigatorModel* root = m_context->rootNavigator();
    root->removeAll();
    return root->push(route);
}

// Unlike offAllNamed, this keeps the first page, because pop stops there. A tab at depth 4 loses
// three pages and ends at depth 2 after a successful push, so the new page can still go back.
PushOutcome NavigationService::offAndToNamed(const QString& route, const QVariant& arguments)
{
    UiLog::info(QStringLiteral("Navigating to: %1 (replacing all routes)").arg(route) + withArguments(arguments));
    const std::optional<int> id = nestedIdIfInShell();
    if (NavigatorModel* navigator = navigatorForId(id)) {
        while (navigator->pop()) {
        }
        PushOutcome outcome = navigator->push(route, arguments);
        if (!outcome.ok()) {
            UiLog::error(QStringLiteral("Failed to offAndToNamed on nested navigator %1: %2").arg(*id).arg(outcome.error));
        }
        return outcome;
    }
    if (!m_context) {
        return {nullptr, QStringLiteral("No root navigator")};
    }
    NavigatorModel* root = m_context->rootNavigator();
    while (root->pop()) {
    }
    return root->push(route, arguments);
}

// Inside the shell this selects tab 0 and pops nothing itself. Pushing "/" there would put another
// shell page on the root navigator.
void NavigationService::goToAppHome()
{
    MainTabShellController* controller = m_context ? m_context->shellController() : nullptr;
    if (controller) {
        controller->setIndex(0);
        UiLog::info(QStringLiteral("Switched to Build tab"));
        return;
    }
    toNamed(QStringLiteral("/"));
}

void NavigationService::popRosterTabToRoot()
{
    MainTabShellController* controller = m_context ? m_context->shellController() : nullptr;
    if (!controller) {
        toNamed(QStringLiteral("/"));
        return;
    }
    // The Build tab has navigator id 1 but tab index 0, as used in goToAppHome. The two numberings
    // must not be mixed.
    NavigatorModel* navigator = controller->navigatorForId(1);
    if (!navigator) {
        return;
    }
    if (PlayViewLock::isLiveAndLocked()) {
        // Starts at 1 because the first page is never popped. One locked roster page keeps the
        // whole stack: with /build-root, /view-roster, /reference, not even the top page goes.
        for (int i = 1; i < navigator->depth(); ++i) {
            if (navigator->routeNameAt(i) == QLatin1String("/view-roster")) {
                UiLog::info(QStringLiteral("View roster screen is locked - the Build tab keeps its routes"));
                return;
            }
        }
    }
    int count = 0;
    while (navigator->pop()) {
        ++count;
    }
    if (count > 0) {
        UiLog::info(QStringLiteral("Popped %1 route(s) of the Build tab").arg(count));
    }
}

// Compares names only, so a request for the same route with different arguments is skipped too.
// The empty outcome has no result, so its ok() is false although nothing failed.
PushOutcome NavigationService::toNamedWithValidation(const QString& route, const QVariant& arguments)
{
    UiLog::info(QStringLiteral("Navigating to: ") + route + withArguments(arguments));
    if (currentRouteName(nestedIdIfInShell()) == route) {
        UiLog::warning(QStringLiteral("Already on %1, skipping navigation").arg(route));
        return {};
    }
    return toNamed(route, arguments);
}

// Needs both a roster id and a name in the app controller. /zidarevuzo is refused here because
// checkNavigationSafety tests its stored data instead.
bool NavigationService::canUseFallbackForRoute(const QString& route)
{
    if (route != QLatin1String("/edit-roster") && route != QLatin1String("/view-roster")) {
        return false;
    }
    IAppControllerState* controller = m_context ? m_context->appController() : nullptr;
    if (controller && !controller->currentRosterId().isEmpty() && !controller->currentRosterName().isEmpty()) {
        UiLog::debug(QStringLiteral("FALLBACK CHECK - Controller has valid armyList: ") + controller->currentRosterName());
        return true;
    }
    UiLog::debug(QStringLiteral("FALLBACK CHECK - Controller armyList is invalid or not available"));
    return false;
}

// Without a loader, or when the loader has nothing, the answer is false. Exceptions from the
// loader and from the type checks below end in the catch and also give false, so callers see no
// throw from them.
QCoro::Task<bool> NavigationService::zidarevuzoHasPersistentData()
{
    try {
        std::optional<QVariantMap> data;
        if (m_loadCalculatorData) {
            data = co_await m_loadCalculatorData();
        }
        if (data) {
            const QVariant profiles = data->value(QStringLiteral("weaponProfiles"));
            const QVariant selection = data->value(QStringLiteral("selection"));
            if (profiles.isValid() && profiles.typeId() != QMetaType::QVariantList) {
                throw std::runtime_error("weaponProfiles is not a list");
            }
            if (selection.isValid() && selection.typeId() != QMetaType::QVariantMap) {
                throw std::runtime_error("selection is not a map");
            }
            // One profile with an empty selection map counts as data, since the selection only has
            // to be present; an empty or missing profile list does not.
            if (!profiles.toList().isEmpty() && selection.isValid()) {
                UiLog::debug(QStringLiteral("ZIDAREVUZO PERSISTENT DATA CHECK - Found valid persistent data"));
                co_return true;
            }
        }
        UiLog::debug(QStringLiteral("ZIDAREVUZO PERSISTENT DATA CHECK - No valid persistent data found"));
        co_return false;
    } catch (const std::exception& e) {
        UiLog::error(QStringLiteral("Error checking ZidaRevuzo persistent data: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

// Acts only when the current tab shows one of three routes without arguments. Outside the shell
// the name is "unknown", so it returns early.
QCoro::Task<> NavigationService::checkNavigationSafety()
{
    QPointer<NavigationService> self(this);
    try {
        const std::optional<int> id = nestedIdIfInShell();
        const QString name = currentRouteName(id);
        UiLog::debug(QStringLiteral("NAVIGATION SAFETY CHECK - Current route: ") + name);
        if (name != QLatin1String("/zidarevuzo") && name != QLatin1String("/view-roster")
            && name != QLatin1String("/edit-roster")) {
            co_return;
        }
        NavigatorModel* navigator = navigatorForId(id);
        const QVariant arguments = navigator ? navigator->topArguments() : QVariant();
        UiLog::debug(QStringLiteral("NAVIGATION SAFETY CHECK - Arguments: ") + describe(arguments));
        if (arguments.isValid() && !arguments.isNull()) {
            co_return;
        }
        if (canUseFallbackForRoute(name)) {
            UiLog::info(QStringLiteral("Navigation safety: Using fallback for %1 (controller has valid data)").arg(name));
            co_return;
        }
        if (name == QLatin1String("/zidarevuzo")) {
            const bool hasData = co_await zidarevuzoHasPersistentData();
            // The service may have been destroyed while the load was suspended, so no member may
            // be touched before this test.
            if (!self) {
                co_return;
            }
            if (hasData) {
                UiLog::info(QStringLiteral("Navigation safety: ZidaRevuzo missing arguments but has persistent data, "
                                           "allowing to continue"));
                co_return;
            }
        }
        UiLog::warning(QStringLiteral("Navigation safety: Missing arguments for %1, redirecting to home").arg(name));
        offAllNamed(QStringLiteral("/"));
    } catch (const std::exception& e) {
        UiLog::error(QStringLiteral("Navigation safety check failed: ") + QString::fromUtf8(e.what()));
        if (self) {
            self->offAllNamed(QStringLiteral("/"));
        }
    }
}

bool NavigationService::push(const QString& route, const QVariant& arguments)
{
    return toNamed(route, arguments).ok();
}

} // namespace varnhold
