/*
 * Keeps the selected tab and finds each tab's live navigator through its key. Choosing another tab
 * only changes the index, while choosing the current one again pops that tab to its root unless
 * the play view is locked.
 */
#include "ui/shell/main_tab_shell_controller.h"

#include "ui/shell/play_view_lock.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/ui_log.h"

#include <algorithm>

namespace varnhold {

MainTabShellController::MainTabShellController(Notifier* notifier, QObject* parent)
    : QObject(parent), m_notifier(notifier)
{
}

NavigatorKey* MainTabShellController::keyForId(int navigatorId)
{
    // Id 1 gives m_keys[0] and id 3 gives m_keys[2]; 0 or 4 gives null.
    return navigatorId >= 1 && navigatorId <= 3 ? &m_keys[navigatorId - 1] : nullptr;
}

NavigatorModel* MainTabShellController::navigatorForId(int navigatorId)
{
    NavigatorKey* key = keyForId(navigatorId);
    return key ? key->navigator() : nullptr;
}

void MainTabShellController::setIndex(int index)
{
    // Clamped before the comparison: with tab 2 selected, 7 becomes 2 and counts as choosing the
    // same tab again.
    index = std::clamp(index, 0, 2);
    if (index == m_currentIndex) {
        UiLog::debug(QStringLiteral("Tab %1 already active - popping to root").arg(index));
        popToRootForTab(index);
        return;
    }
    UiLog::debug(QStringLiteral("Switching to tab %1").arg(index));
    selectIndex(index);
}

void MainTabShellController::selectIndex(int index)
{
    if (index == m_currentIndex) {
        return;
    }
    // No range check here, so callers must pass 0 to 2.
    m_currentIndex = index;
    emit currentIndexChanged();
}

void MainTabShellController::popToRootForTab(int index)
{
    const int navigatorId = index + 1;
    NavigatorModel* navigator = navigatorForId(navigatorId);
    if (!navigator) {
        UiLog::warning(QStringLiteral("Cannot pop to root: Navigator %1 not found").arg(navigatorId));
        return;
    }
    if (PlayViewLock::isLiveAndLocked()) {
        UiLog::info(QStringLiteral("View roster screen is locked - blocking pop to root"));
        if (m_notifier) {
            m_notifier->show(QStringLiteral("Screen Locked"), QStringLiteral("Unlock to navigate back."), 1000);
        }
        return;
    }
    int count = 0;
    // Relies on pop() returning false at the root; that ends the loop.
    while (navigator->pop()) {
        ++count;
    }
    if (count > 0) {
        UiLog::info(QStringLiteral("Popped %1 route(s) to return to tab root").arg(count));
    } else {
        UiLog::debug(QStringLiteral("Already at tab root"));
    }
}

} // namespace varnhold
