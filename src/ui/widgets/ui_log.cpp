#include "ui/widgets/ui_log.h"

#include "core/logging_service.h"

namespace varnhold {

namespace {
UiLog::Tap& tap()
{
    static UiLog::Tap s_tap;
    return s_tap;
}
} // namespace

void UiLog::setTap(Tap newTap) { tap() = std::move(newTap); }

void UiLog::publish(Level level, const QString& message)
{
    if (tap()) {
        tap()(level, message);
    }
}

void UiLog::debug(const QString& message)
{
    LoggingService::debug(message);
    publish(Level::Debug, message);
}

void UiLog::info(const QString& message)
{
    LoggingService::info(message);
    publish(Level::Info, message);
}

void UiLog::warning(const QString& message)
{
    LoggingService::warning(message);
    publish(Level::Warning, message);
}

void UiLog::error(const QString& message, const QString& error)
{
    LoggingService::error(message, error);
    publish(Level::Error, error.isEmpty() ? message : message + QLatin1Char('\n') + error);
}

} // namespace varnhold
