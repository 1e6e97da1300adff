/*
 * Turns logging calls into numbered records and hands them to a list of subscribers on the calling
 * thread; the log file is one such subscriber. initialize() starts the file setup as a coroutine
 * that runs on by itself: find the folder, create the file, rotate it if needed, build the writer,
 * subscribe. The setup carries the generation it began with and compares it after waits, because
 * resetForTesting() may have moved on meanwhile. The stream and the file sink have a mutex each;
 * where both are held, the file sink's is taken first.
 */
#include "core/logging_service.h"

#include "core/app_paths.h"
#include "core/internal/core_log.h"
#include "core/internal/log_file_writer.h"
#include "core/text_sanitization_utils.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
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
    // Ids start at 1, which leaves 0 free to mean "no subscription" in FileLogging.
    int nextId = 1;
    std::atomic<std::uint64_t> nextSequence { 0 };

    // The list behind the returned pointer is not altered afterwards: subscribe() and
    // unsubscribe() build a new one. A publisher can therefore walk it without the lock, and a
    // listener may itself subscribe or unsubscribe.
    std::shared_ptr<const Subscribers> snapshot()
    {
        std::lock_guard lock(mutex);
        return subscribers;
    }
};

RecordStream& recordStream()
{
    // Built on first use, so a record published during static initialization already finds a
    // working stream.
    static RecordStream stream;
    return stream;
}

// The file sink: set up once by initialize(), then fed by its subscription.
struct FileLogging {
    std::mutex mutex;
    bool initialized = false;
    // Bumped by a reset so that a setup still under way gives up.
    int generation = 0;
    std::shared_ptr<LogFileWriter> writer;
    // 0 while the sink is detached. The writer may still be set then, so this field and not the
    // pointer tells whether records reach the file.
    int subscription = 0;
};

FileLogging& fileLogging()
{
    static FileLogging state;
    return state;
}

// The answer may be outdated once the lock is released, which is why setupFileLogging() compares
// again under the lock when it stores its writer.
bool isCurrentSetup(int generation)
{
    auto& state = fileLogging();
    std::lock_guard lock(state.mutex);
    return state.generation == generation;
}

// Console output is the process's standard output, never the log file.
void writeConsole(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushed at once, so the line shows even when standard output is a buffered pipe.
    std::fflush(stdout);
}

constexpr int kCreateAttempts = 3;

QString logFolderOf(const QString& dataDirectory)
{
    return QDir(dataDirectory).filePath(QStringLiteral("logs"));
}

QStringList listLogFiles(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        return {};
    }
    QFileInfoList files;
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        // The case counts here: "a.log" is listed, "a.LOG" is not.
        if (info.filePath().endsWith(QLatin1String(".log"), Qt::CaseSensitive)) {
            files.append(info);
        }
    }
    // The entries arrive sorted by name and the sort is stable, so files with the same
    // modification time stay in name order.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    QStringList paths;
    for (const QFileInfo& info : std::as_const(files)) {
        paths.append(info.absoluteFilePath());
    }
    return paths;
}

// A failed append ends file logging for the run: the subscription goes; the
// writer, now off, stays until the process ends (it must not be destroyed on
// its own thread).
void onAppendFailed()
{
    auto& state = fileLogging();
    int subscription = 0;
    {
        std::lock_guard lock(state.mutex);
        // Taking the id and leaving 0 makes a second failure a no-op. The unsubscribing waits
        // until this lock is released.
        subscription = std::exchange(state.subscription, 0);
    }
    if (subscription != 0) {
        LoggingService::unsubscribe(subscription);
    }
}

// Creates the file if it is missing: three attempts, 100 ms and 200 ms apart.
// Gives false (after telling the console) when all three failed.
QCoro::Task<bool> ensureLogFile(const QString& path, int generation)
{
    for (int attempt = 1;; ++attempt) {
        if (QFile::exists(path)) {
            co_return true;
        }
        QFile file(path);
        // Append mode does not truncate, so a file that appeared since the check above keeps its
        // content.
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.close();
            co_return true;
        }
        if (attempt == kCreateAttempts) {
            writeConsole(QStringLiteral("Failed to create log file after %1 attempts: %2")
                             .arg(kCreateAttempts)
                             .arg(file.errorString()));
            co_return false;
        }
        // Attempt 1 waits 100 ms and attempt 2 waits 200 ms; attempt 3 has already returned above.
        // A reset during the wait also gives false, but without a console message.
        co_await QCoro::sleepFor(std::chrono::milliseconds(100 * attempt));
        if (!isCurrentSetup(generation)) {
            co_return false;
        }
    }
}

QCoro::Task<> setupFileLogging(int generation)
{
    try {
        // The file work starts on a later pass of the event loop, so nothing
        // published in the same turn as initialize() reaches the file.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!isCurrentSetup(generation)) {
            co_return;
        }
        auto dataDirectory = getAppDataDirectory();
        const QString folder = logFolderOf(co_await std::move(dataDirectory));
        if (!isCurrentSetup(generation)) {
            co_return;
        }
        if (!QDir().mkpath(folder)) {
            throw std::runtime_error("Cannot create the folder " + folder.toStdString());
        }
        const QString path = QDir(folder).absoluteFilePath(QStringLiteral("varnhold.log"));
        if (!(co_await ensureLogFile(path, generation))) {
            co_return;
        }

        // Rotation comes before the writer is built, so the writer starts on the file that
        // rotation leaves in place.
        if (logFileNeedsRotation(path)) {
            co_await QCoro::sleepFor(LogFileWriter::kRotationDelay);
            if (!isCurrentSetup(generation)) {
                co_return;
            }
            rotateLogFiles(path);
        }

        auto writer = std::make_shared<LogFileWriter>(path, &onAppendFailed);
        {
            // The last generation check and the storing share one lock, so a reset comes either
            // before both, and the setup gives up, or after both, and it finds a writer to detach.
            auto& state = fileLogging();
            std::lock_guard lock(state.mutex);
            if (state.generation != generation) {
                co_return;
            }
            state.writer = writer;
            // The id is stored under the lock that onAppendFailed() needs, so an append that fails
            // at once waits there until the id can be seen. The listener's own pointer keeps the
            // writer alive for publishers that still hold an older list.
            state.subscription = LoggingService::subscribe(
                [writer](const LogRecord& record) { writer->append(record); });
        }
        // Logged after subscribing, or the line would not reach the file.
        kCoreLog.info(QStringLiteral("File logging initialized at: ")
                      + QDir::toNativeSeparators(path));
    } catch (const std::exception& e) {
        writeConsole(QStringLiteral("Failed to initialize file logging: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

QString LoggingService::loggerName()
{
    return QStringLiteral("Varnhold");
}

void LoggingService::initialize()
{
    int generation = 0;
    {
        auto& state = fileLogging();
        std::lock_guard lock(state.mutex);
        if (state.initialized) {
            return;
        }
        // Set before the setup has done anything, so a second call returns even while the first
        // setup is running. A failed setup leaves it set.
        state.initialized = true;
        generation = state.generation;
    }
    // Not awaited: the setup runs on by itself.
    setupFileLogging(generation);
}

QCoro::Task<QStringList> LoggingService::exportLogFiles()
{
    try {
        auto dataDirectory = getAppDataDirectory();
        const QString folder = logFolderOf(co_await std::move(dataDirectory));
        co_return listLogFiles(folder);
    } catch (const std::exception& e) {
        kCoreLog.error(QStringLiteral("Error exporting log files: ") + QString::fromUtf8(e.what()));
    }
    co_return QStringList();
}

QCoro::Task<> LoggingService::clearLogs()
{
    const QStringList files = co_await exportLogFiles();
    for (const QString& path : files) {
        QFile file(path);
        // A file that is already gone counts as deleted. The first real failure ends the loop, and
        // files removed before it stay removed.
        if (!file.remove() && file.exists()) {
            const QString reason = QStringLiteral("Cannot delete %1: %2")
                                       .arg(QDir::toNativeSeparators(path), file.errorString());
            kCoreLog.error(QStringLiteral("Error clearing log files: ") + reason);
            throw std::runtime_error(reason.toStdString());
        }
    }
    kCoreLog.info(QStringLiteral("All log files cleared"));
}

QString LoggingService::currentLogFile()
{
    auto& state = fileLogging();
    std::lock_guard lock(state.mutex);
    // After a failed append the writer is still there but the subscription is 0, and the result is
    // empty.
    return state.writer && state.subscription != 0 ? state.writer->currentFile() : QString();
}

void LoggingService::waitUntilWritten()
{
    std::shared_ptr<LogFileWriter> writer;
    {
        auto& state = fileLogging();
        std::lock_guard lock(state.mutex);
        // Only the pointer is copied under the lock. Waiting with it held could block
        // onAppendFailed(), which takes the same mutex.
        writer = state.writer;
    }
    if (writer) {
        writer->waitUntilWritten();
    }
}

void LoggingService::resetForTesting()
{
    auto& state = fileLogging();
    std::shared_ptr<LogFileWriter> writer;
    int subscription = 0;
    {
        std::lock_guard lock(state.mutex);
        state.initialized = false;
        // A setup under way sees the new number at its next check and ends without attaching.
        ++state.generation;
        writer = std::move(state.writer);
        subscription = std::exchange(state.subscription, 0);
    }
    if (subscription != 0) {
        // Unsubscribed before the wait, so records published from here on no longer add to what
        // the writer has to finish.
        unsubscribe(subscription);
    }
    if (writer) {
        writer->waitUntilWritten();
    }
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
    // Null means no error; an empty but non-null string is still passed on as one.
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
    // Copied, extended and swapped in; a publish already under way keeps the old list and does not
    // call the new listener.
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
    // An unknown id removes nothing. A publish that took its list earlier may still call the
    // listener after this returns.
    std::erase_if(*next, [subscription](const auto& s) { return s.first == subscription; });
    stream.subscribers = std::move(next);
}

void LoggingService::publish(LogLevel level, const QString& message, std::optional<QString> error,
                             const char* category)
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
    record.category = QString::fromLatin1(category);
    record.time = std::chrono::system_clock::now();
    // Relaxed order is enough for unique numbers, but threads publishing at once may deliver their
    // records out of number order.
    record.sequenceNumber = stream.nextSequence.fetch_add(1, std::memory_order_relaxed);
    record.error = std::move(error);

    const auto subscribers = stream.snapshot();
    for (const auto& [id, listener] : *subscribers) {
        listener(record);
    }
}

QString logExcerpt(const QString& text, qsizetype keep)
{
    // With keep 200, a text of 200 is returned whole, while one of 500 gives its beginning and "…
    // (500 characters)".
    if (text.size() <= keep) {
        return text;
    }
    // One pass: a "%1" in the text stays as it is.
    return QStringLiteral("%1… (%2 characters)").arg(leftWhole(text, keep), QString::number(text.size()));
}

} // namespace varnhold
