#pragma once

// How the application update check reaches the updater scripts beside the
// executable: through a script host run as a separate process.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace varnhold {

// A started script-host process, awaited later for its exit code.
class IRunningProcess {
public:
    virtual ~IRunningProcess() = default;
    // Waits until the process ends; a crashed process answers -1.
    virtual QCoro::Task<int> exitCode() = 0;
};

class IProcessRunner {
public:
    struct Finished {
        int exitCode = 0;
        QByteArray standardOutput;
    };

    virtual ~IProcessRunner() = default;

    // False where this platform has no script host for the updater; callers
    // then treat the scripts as missing.
    virtual bool isUpdaterPresent() const = 0;
    // Runs the script host with the arguments and waits for its end.
    // Throws when the process cannot be started.
    virtual QCoro::Task<Finished> runToCompletion(QStringList arguments, QString workingDirectory) = 0;
    // Starts the script host without waiting. Throws when it cannot be started.
    virtual QCoro::Task<std::unique_ptr<IRunningProcess>> start(QStringList arguments, QString workingDirectory) = 0;
};

} // namespace varnhold
