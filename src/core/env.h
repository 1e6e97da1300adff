#pragma once

// The environment settings (`.env`): read once at start-up from the file
// ".env" in the application data folder, never built into the program. A
// value set in the process environment wins over the file. Values are never
// logged: some are secrets.

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>

namespace varnhold {

class Env {
public:
    // The setting: from the process environment, else from the loaded file,
    // else `fallback`.
    static QString value(const QString& name, const QString& fallback = {});
    static bool contains(const QString& name);

    // Parses "NAME=value" lines: blank lines and "#" comments skipped, an
    // optional "export " prefix, quotes around a value removed, a " #"
    // comment after an unquoted value dropped. Lines without "=" are skipped.
    static QHash<QString, QString> parse(const QString& text);

    // Reads and parses the file (on a worker thread) and adds its settings to
    // the map. Throws std::runtime_error when the file is missing, unreadable
    // or empty.
    static QCoro::Task<> load(QString path);

    // The file's settings loaded so far; tests may set or clear them.
    static QHash<QString, QString> loaded();
    static void setLoaded(const QHash<QString, QString>& values);
    static void clearLoaded();
};

// Start-up: loads `.env` from the application data folder, waiting at most
// `limit`. A time-out logs warning "Environment loading timed out" and leaves
// the load running; any error logs "Failed to load environment variables".
// Never throws. `loader` replaces the file load (tests).
QCoro::Task<> loadEnvironment(std::chrono::milliseconds limit = std::chrono::seconds(5),
                              std::function<QCoro::Task<>()> loader = {});

} // namespace varnhold
