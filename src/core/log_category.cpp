/*
 * Forwards each log call to LoggingService::publish() with the level that belongs to the method
 * and the category's name.
 */
#include "core/log_category.h"

#include "core/logging_service.h"

namespace varnhold {

namespace {

// Null and empty differ here: a null string means no error, while an empty non-null one is passed
// on as an error with empty text.
std::optional<QString> errorText(const QString& error)
{
    return error.isNull() ? std::nullopt : std::optional<QString>(error);
}

} // namespace

void LogCategory::debug(const QString& message) const
{
    LoggingService::publish(LogLevel::Fine, message, std::nullopt, m_name);
}

void LogCategory::info(const QString& message) const
{
    LoggingService::publish(LogLevel::Info, message, std::nullopt, m_name);
}

void LogCategory::warning(const QString& message, const QString& error) const
{
    LoggingService::publish(LogLevel::Warning, message, errorText(error), m_name);
}

void LogCategory::error(const QString& message, const QString& error) const
{
    LoggingService::publish(LogLevel::Severe, message, errorText(error), m_name);
}

void LogCategory::error(const QString& message, const std::exception& error) const
{
    LoggingService::publish(LogLevel::Severe, message, QString::fromUtf8(error.what()), m_name);
}

// The flag belongs to the caller, so each condition can have its own. Three failures in a row give
// one warning and two debug records.
void LogCategory::lasting(bool& reported, const QString& message) const
{
    if (reported) {
        debug(message);
        return;
    }
    reported = true;
    warning(message);
}

} // namespace varnhold
