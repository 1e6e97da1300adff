#include "core/logging_service.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace varnhold {

namespace {

using Subscribers = std::vector<std::pair<int, LoggingService::Listener>>;

// The record stream: subscribers are swapped in and out as a whole so that
// publishing only copies a pointer under the lock.
struct RecordStream {
    std::mutex mutex;
    std::shared_ptr<const Subscribers> subscribers = std::make_shared<Subscribers>();
    int nextId = 1;
    std::atomic<std::uint64_t> nextSequence { 0 };

    std::shared_ptr<const Subscribers> snapshot()
    {
        std::lock_guard lock(mutex);
        return subscribers;
    }
};

RecordStream& recordStream()
{
    static RecordStream stream;
    return stream;
}

} // namespace

QString LoggingService::loggerName()
{
    return QStringLiteral("Varnhold");
}

void LoggingService::initialize()
{
    // The file sink lands with the log folder; until then records reach no sink.
}

void LoggingService::debug(const QString& message)
{
    publish(LogLevel::Fine, message, std::nullopt);
}

void LoggingService::info(const QString& message)
{
    publish(LogLevel::Info, message, std::nullopt);
}

void LoggingService::warning(const QString& message, const QString& error)
{
    publish(LogLevel::Warning, message,
            error.isNull() ? std::nullopt : std::optional<QString>(error));
}

void LoggingService::error(const QString& message, const QString& error)
{
    publish(LogLevel::Severe, message,
            error.isNull() ? std::nullopt : std::optional<QString>(error));
}

void LoggingService::error(const QString& message, const std::exception& error)
{
    publish(LogLevel::Severe, message, QString::fromUtf8(error.what()));
}

int LoggingService::subscribe(Listener listener)
{
    auto& stream = recordStream();
    std::lock_guard lock(stream.mutex);
    auto next = std::make_shared<Subscribers>(*stream.subscribers);
    const int id = stream.nextId++;
    next->emplace_back(id, std::move(listener));
    stream.subscribers = std::move(next);
    return id;
}

void LoggingService::unsubscribe(int subscription)
{
    auto& stream = recordStream();
    std::lock_guard lock(stream.mutex);
    auto next = std::make_shared<Subscribers>(*stream.subscribers);
    std::erase_if(*next, [subscription](const auto& s) { return s.first == subscription; });
    stream.subscribers = std::move(next);
}

void LoggingService::publish(LogLevel level, const QString& message, std::optional<QString> error)
{
    // Below the threshold a record is never created and takes no number.
    if (static_cast<int>(level) < static_cast<int>(rootLevel())) {
        return;
    }
    auto& stream = recordStream();
    LogRecord record;
    record.level = level;
    record.message = message;
    record.loggerName = loggerName();
    record.time = std::chrono::system_clock::now();
    record.sequenceNumber = stream.nextSequence.fetch_add(1, std::memory_order_relaxed);
    record.error = std::move(error);

    const auto subscribers = stream.snapshot();
    for (const auto& [id, listener] : *subscribers) {
        listener(record);
    }
}

} // namespace varnhold
