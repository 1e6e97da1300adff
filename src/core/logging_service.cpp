#include "core/logging_service.h"

#include <QDebug>

namespace varnhold {

// Interim sink: standard error only. The file sink replaces this.
void LoggingService::initialize() {}
void LoggingService::debug(const QString&) {}
void LoggingService::info(const QString& message) { qInfo().noquote() << message; }
void LoggingService::warning(const QString& message, const QString& error)
{
    qWarning().noquote() << message << error;
}
void LoggingService::error(const QString& message, const QString& error)
{
    qCritical().noquote() << message << error;
}

} // namespace varnhold
