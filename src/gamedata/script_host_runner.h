#pragma once

#include "gamedata/iprocess_runner.h"

#include <functional>

namespace varnhold {

// Runs the updater scripts through a script host given by its absolute path,
// never looked up through PATH. A mapper may reshape the host's arguments
// (a host that takes the script differently).
class ScriptHostRunner : public IProcessRunner {
public:
    using ArgumentMapper = std::function<QStringList(const QStringList&)>;

    explicit ScriptHostRunner(QString hostProgram, ArgumentMapper mapArguments = {});

    bool isUpdaterPresent() const override { return true; }
    QCoro::Task<Finished> runToCompletion(QStringList arguments, QString workingDirectory) override;
    QCoro::Task<std::unique_ptr<IRunningProcess>> start(QStringList arguments, QString workingDirectory) override;

    QString hostProgram() const { return m_hostProgram; }

private:
    QStringList hostArguments(const QStringList& arguments) const;

    QString m_hostProgram;
    ArgumentMapper m_mapArguments;
};

// Where no script host for the updater exists: the scripts count as missing.
class NoUpdaterRunner : public IProcessRunner {
public:
    bool isUpdaterPresent() const override { return false; }
    QCoro::Task<Finished> runToCompletion(QStringList arguments, QString workingDirectory) override;
    QCoro::Task<std::unique_ptr<IRunningProcess>> start(QStringList arguments, QString workingDirectory) override;
};

// The absolute path of Windows PowerShell under the system folder.
QString windowsPowerShellPath();

// PowerShell on Windows; no updater anywhere else.
std::shared_ptr<IProcessRunner> makePlatformProcessRunner();

} // namespace varnhold
