/*
 * Sends each record to the log category first and then to the tap, if one is set.
 */
#include "ui/widgets/ui_log.h"

#include "ui/ui_log_category.h"

namespace varnhold {

namespace {
UiLog::Tap& tap()
{
    // Built on first use, so a log call made during static start-up finds a constructed, empty
    // tap.
    static UiLog::Tap s_tap;
    return s_tap;
}
} // namespace

void UiLog::setTap(Tap newTap) { tap() = std::move(newTap); }

void UiLog::publish(Level level, const QString& message)
{
    // Calling an empty std::function throws, so no tap means no call.
    if (tap()) {
        tap()(level, message);
    }
}

void UiLog::debug(const QString& message)
{
    kUiLog.debug(message);
    publish(Level::Debug, message);
}

void UiLog::info(const QString& message)
{
    kUiLog.info(message);
    publish(Level::Info, message);
}

void UiLog::warning(const QString& message)
{
    kUiLog.warning(message);
    publish(Level::Warning, message);
}

void UiLog::error(const QString& message, const QString& error)
{
    kUiLog.error(message, error);
    publish(Level::Error, error.isEmpty() ? message : message + QLatin1Char('\n') + error);
}

} // namespace varnhold
