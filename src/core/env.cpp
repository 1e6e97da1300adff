/*
 * Keeps the settings read from an .env file in one process-wide map, and answers lookups from the
 * process environment first, then from that map. At start-up loadEnvironment runs guardedLoad
 * under a time limit; that finds the data folder and calls Env::load, which reads the file on a
 * pool thread, parses it and merges the result into the map. One mutex guards the map, so lookups
 * and loading may run on different threads. A lookup made before loading has ended does not see
 * the file's values yet.
 */
#include "core/env.h"

#include "core/app_paths.h"
#include "core/async.h"
#include "core/internal/core_log.h"
#include "core/regular_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <stdexcept>

namespace varnhold {

namespace {

QMutex& mapMutex()
{
    static QMutex m;
    return m;
}

// Callers hold mapMutex() for as long as they use the reference. As a local static, the map is
// built on first use, whatever the order in which other statics start.
QHash<QString, QString>& map()
{
    static QHash<QString, QString> m;
    return m;
}

struct FileResult {
    QByteArray data;
    QString error;
};

// Runs on a pool thread, so it reports a failure as text in the result; load() turns that text
// into an exception on the awaiting side.
FileResult readEnvFile(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        return {{}, QStringLiteral("File not found: %1").arg(path)};
    }
    QString why;
    if (!openRegularFile(file, QIODevice::ReadOnly, &why)) {
        return {{}, QStringLiteral("Cannot read %1: %2").arg(path, why)};
    }
    return {file.readAll(), {}};
}

QString unquote(const QString& raw)
{
    QString v = raw.trimmed();
    // Two characters at least, so that a lone quote is not taken as both the opening and the
    // closing one.
    if (v.size() >= 2) {
        const QChar q = v.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q) {
            v = v.mid(1, v.size() - 2);
            // Only double quotes give escapes a meaning; inside single quotes a backslash followed
            // by n stays as two characters.
            if (q == QLatin1Char('"')) {
                v.replace(QLatin1String("\\n"), QLatin1String("\n"));
                v.replace(QLatin1String("\\\""), QLatin1String("\""));
            }
            return v;
        }
    }
    // The mark needs a space before it: 5 # note becomes 5, while a#b stays whole.
    const int comment = v.indexOf(QLatin1String(" #"));
    if (comment >= 0) {
        v = v.left(comment).trimmed();
    }
    return v;
}

} // namespace

QString Env::value(const QString& name, const QString& fallback)
{
    const QByteArray key = name.toUtf8();
    // A variable that is set but empty still counts, so it hides both the file's value and the
    // fallback.
    if (qEnvironmentVariableIsSet(key.constData())) {
        return qEnvironmentVariable(key.constData());
    }
    QMutexLocker lock(&mapMutex());
    return map().value(name, fallback);
}

bool Env::contains(const QString& name)
{
    if (qEnvironmentVariableIsSet(name.toUtf8().constData())) {
        return true;
    }
    QMutexLocker lock(&mapMutex());
    return map().contains(name);
}

QHash<QString, QString> Env::parse(const QString& text)
{
    QHash<QString, QString> out;
    const auto lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Trimming also removes the carriage return that a file with Windows line ends leaves
        // after the split.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1String("export "))) {
            line = line.mid(7).trimmed();
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            continue;
        }
        const QString name = line.left(eq).trimmed();
        if (name.isEmpty()) {
            continue;
        }
        // A name given twice keeps its last value.
        out.insert(name, unquote(line.mid(eq + 1)));
    }
    return out;
}

QCoro::Task<> Env::load(QString path)
{
    // Read off the UI thread: the folder may sit on a slow or network drive.
    auto promise = std::make_shared<QPromise<FileResult>>();
    QFuture<FileResult> future = promise->future();
    promise->start();
    // QPromise can only be moved, so the task shares it through a pointer that also keeps it alive
    // until the worker has finished.
    QThreadPool::globalInstance()->start([promise, path] {
        promise->addResult(readEnvFile(path));
        promise->finish();
    });
    const FileResult result = co_await future;
    if (!result.error.isEmpty()) {
        throw std::runtime_error(result.error.toStdString());
    }
    const QString text = QString::fromUtf8(result.data);
    if (text.trimmed().isEmpty()) {
        throw std::runtime_error(QStringLiteral("Empty .env file: %1").arg(path).toStdString());
    }
    const auto values = parse(text);
    // Taken only after the last co_await, so the mutex is never held across a suspension. The loop
    // overwrites equal names and keeps the others from earlier loads.
    QMutexLocker lock(&mapMutex());
    for (auto it = values.begin(); it != values.end(); ++it) {
        map().insert(it.key(), it.value());
    }
}

QHash<QString, QString> Env::loaded()
{
    QMutexLocker lock(&mapMutex());
    return map();
}

void Env::setLoaded(const QHash<QString, QString>& values)
{
    QMutexLocker lock(&mapMutex());
    map() = values;
}

void Env::clearLoaded()
{
    QMutexLocker lock(&mapMutex());
    map().clear();
}

namespace {

QCoro::Task<> loadFromDataFolder()
{
    const QString dir = co_await getAppDataDirectory();
    co_await Env::load(QDir(dir).filePath(QStringLiteral(".env")));
}

// Errors are caught here so that one arriving after the time-out is logged too.
QCoro::Task<> guardedLoad(std::function<QCoro::Task<>()> loader)
{
    try {
        // No conditional expression around co_await: g++ 12 miscompiles it.
        if (loader) {
            // The loader is a by-value parameter of this coroutine, so what it captured lives on
            // if the load outlasts the time limit.
            co_await loader();
        } else {
            co_await loadFromDataFolder();
        }
    } catch (const std::exception& e) {
        kCoreLog.error(QStringLiteral("Failed to load environment variables"),
                       QString::fromUtf8(e.what()));
    }
}

} // namespace

QCoro::Task<> loadEnvironment(std::chrono::milliseconds limit,
                              std::function<QCoro::Task<>()> loader)
{
    const bool inTime = co_await withTimeout(guardedLoad(std::move(loader)), limit);
    if (!inTime) {
        kCoreLog.warning(QStringLiteral("Environment loading timed out"));
    }
}

} // namespace varnhold
