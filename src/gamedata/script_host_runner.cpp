/*
 * Starts a script host with QProcess and awaits it through coroutines, so the calling thread is
 * not blocked. Both methods of the host runner map the arguments, then await startProcess, which
 * hands over a process it has seen running. From there runToCompletion waits for the end and
 * gathers the output, while start wraps the process so that its exit code can be awaited later.
 * The runner without a host fails both calls.
 */
#include "gamedata/script_host_runner.h"

#include <QCoroSignal>
#include <QProcess>

#include <stdexcept>

namespace varnhold {

namespace {

// Parameters are taken by value because the coroutine's frame must keep them across the wait; the
// error text below still uses program.
QCoro::Task<std::unique_ptr<QProcess>> startProcess(QString program, QStringList arguments, QString workingDirectory)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(workingDirectory);
    process->start(QIODevice::ReadOnly);
    // A failed start ends the starting state as a successful one does.
    while (process->state() == QProcess::Starting) {
        co_await qCoro(process.get(), &QProcess::stateChanged);
    }
    if (process->state() != QProcess::Running) {
        throw std::runtime_error(
            QStringLiteral("Could not start %1: %2").arg(program, process->errorString()).toStdString());
    }
    co_return std::move(process);
}

QCoro::Task<int> waitForExit(QProcess* process)
{
    // A process that has already ended emits finished no more, so awaiting the signal then would
    // never return.
    if (process->state() != QProcess::NotRunning) {
        co_await qCoro(process, &QProcess::finished);
    }
    co_return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

class RunningProcess : public IRunningProcess {
public:
    explicit RunningProcess(std::unique_ptr<QProcess> process) : m_process(std::move(process)) {}
    // The task holds only a raw pointer, so this object must outlive it.
    QCoro::Task<int> exitCode() override { return waitForExit(m_process.get()); }

private:
    // Destroying a QProcess that still runs kills it, so dropping this object ends the script
    // host.
    std::unique_ptr<QProcess> m_process;
};

std::runtime_error noUpdater() { return std::runtime_error("No updater is present on this platform"); }

} // namespace

ScriptHostRunner::ScriptHostRunner(QString hostProgram, ArgumentMapper mapArguments)
    : m_hostProgram(std::move(hostProgram)), m_mapArguments(std::move(mapArguments))
{
}

QStringList ScriptHostRunner::hostArguments(const QStringList& arguments) const
{
    // Without a mapper the arguments pass through unchanged.
    return m_mapArguments ? m_mapArguments(arguments) : arguments;
}

QCoro::Task<IProcessRunner::Finished> ScriptHostRunner::runToCompletion(QStringList arguments,
                                                                         QString workingDirectory)
{
    auto starting = startProcess(m_hostProgram, hostArguments(arguments), workingDirectory);
    std::unique_ptr<QProcess> process = co_await std::move(starting);
    Finished finished;
    finished.exitCode = co_await waitForExit(process.get());
    // QProcess buffers the output until this read; standard error is not part of it.
    finished.standardOutput = process->readAllStandardOutput();
    co_return finished;
}

QCoro::Task<std::unique_ptr<IRunningProcess>> ScriptHostRunner::start(QStringList arguments, QString workingDirectory)
{
    auto starting = startProcess(m_hostProgram, hostArguments(arguments), workingDirectory);
    std::unique_ptr<QProcess> process = co_await std::move(starting);
    co_return std::make_unique<RunningProcess>(std::move(process));
}

QCoro::Task<IProcessRunner::Finished> NoUpdaterRunner::runToCompletion(QStringList, QString)
{
    throw noUpdater();
    // Never reached, but co_return makes this a coroutine, so the exception arrives when the task
    // is awaited, not at the call.
    co_return Finished{};
}

QCoro::Task<std::unique_ptr<IRunningProcess>> NoUpdaterRunner::start(QStringList, QString)
{
    throw noUpdater();
    co_return std::unique_ptr<IRunningProcess>();
}

QString windowsPowerShellPath()
{
    const QString systemRoot = qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows"));
    return systemRoot + QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

std::shared_ptr<IProcessRunner> makePlatformProcessRunner()
{
#if defined(Q_OS_WIN)
    return std::make_shared<ScriptHostRunner>(windowsPowerShellPath());
#else
    return std::make_shared<NoUpdaterRunner>();
#endif
}

} // namespace varnhold
