/*
 * Runs the two updater scripts through the process runner and turns what comes of them into result
 * values. checkForUpdates wraps runCheck, which lets the check script finish and parses its JSON;
 * startUpdate wraps runUpdateScript, which starts the update script and asks the application to
 * exit when the exit code is 0. The inner coroutines throw, and the outer ones catch and put the
 * text into the result. Processes, files and the exit are reached through m_platform, so other
 * facilities can be passed to the constructor.
 */
#include "gamedata/update_service.h"

#include "core/error.h"
#include "gamedata/internal/gamedata_log.h"
#include "gamedata/script_host_runner.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace varnhold {

namespace {

// A missing key gives the fallback, but a key that is present with null throws, since null is not
// a string.
QString optionalString(const Json& json, const char* key, const QString& fallback)
{
    const auto it = json.find(key);
    if (it == json.end()) {
        return fallback;
    }
    if (!it->is_string()) {
        throw std::invalid_argument(std::string("'") + key + "' is not a string");
    }
    return QString::fromStdString(it->get<std::string>());
}

bool optionalFlag(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end()) {
        return false;
    }
    if (!it->is_boolean()) {
        throw std::invalid_argument(std::string("'") + key + "' is not a boolean");
    }
    return it->get<bool>();
}

// The path has to stay last: PowerShell hands whatever follows the -File path to the script
// itself, which is how runUpdateScript adds -Silent.
QStringList scriptArguments(const QString& path)
{
    return {QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"), QStringLiteral("-File"), path};
}

} // namespace

UpdateCheckResult UpdateCheckResult::fromJson(const Json& json)
{
    if (!json.is_object()) {
        throw std::invalid_argument("the update check answer is not an object");
    }
    // Checked for their type, not kept.
    optionalString(json, "status", QStringLiteral("error"));
    optionalString(json, "message", QString());
    UpdateCheckResult result;
    result.currentVersion = optionalString(json, "currentVersion", QString());
    result.latestVersion = optionalString(json, "latestVersion", QString());
    result.updateAvailable = optionalFlag(json, "updateAvailable");
    return result;
}

UpdatePlatform UpdatePlatform::system()
{
    UpdatePlatform platform;
    platform.runner = makePlatformProcessRunner();
    platform.packageVersion = []() {
        const QString version = QCoreApplication::applicationVersion();
        // Qt returns an empty string when no version was set. Throwing lets checkForUpdates report
        // that as a failure instead of comparing against nothing.
        if (version.isEmpty()) {
            throw std::runtime_error("The application version is not known");
        }
        return version;
    };
    platform.executableFolder = []() { return QCoreApplication::applicationDirPath(); };
    platform.fileExists = [](const QString& path) { return QFileInfo(path).isFile(); };
    platform.exitApplication = [](int code) { QCoreApplication::exit(code); };
    return platform;
}

UpdateService::UpdateService(UpdatePlatform platform) : m_platform(std::move(platform)) {}

QString UpdateService::fourPartVersion(const QString& version)
{
    return version.split(QLatin1Char('.')).size() == 3 ? version + QStringLiteral(".0") : version;
}

UpdateCheckResult UpdateService::parseCheckOutput(const QByteArray& standardOutput)
{
    // The script writes in the system's character encoding.
    const std::string text = QString::fromLocal8Bit(standardOutput).toStdString();
    // With exceptions off, a syntax error or empty output gives a discarded value, which the next
    // test turns into this class's own message.
    const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        throw std::invalid_argument("the update check answer is not JSON");
    }
    return UpdateCheckResult::fromJson(json);
}

QString UpdateService::scriptPath(const QString& script) const
{
    return QDir(m_platform.executableFolder()).filePath(script);
}

bool UpdateService::scriptPresent(const QString& path) const
{
    // The runner is tested first because it may be null. Both callers ask here before they use
    // m_platform.runner, so a false answer also keeps them from a null pointer.
    return m_platform.runner && m_platform.runner->isUpdaterPresent() && m_platform.fileExists(path);
}

QCoro::Task<UpdateCheckResult> UpdateService::checkForUpdates()
{
    QString failure;
    try {
        auto check = runCheck();
        co_return co_await std::move(check);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // The versions stay empty even if runCheck had already read the current one, because its
    // locals are lost with the exception.
    co_return UpdateCheckResult{QString(), QString(), false, QStringLiteral("the update check could not run: ") + failure};
}

QCoro::Task<UpdateCheckResult> UpdateService::runCheck()
{
    const QString version = fourPartVersion(m_platform.packageVersion());
    kGamedataLog.debug(QStringLiteral("Current version: ") + version);

    const QString script = scriptPath(kCheckScript);
    if (!scriptPresent(script)) {
        co_return UpdateCheckResult{version, QString(), false,
                                    QStringLiteral("this installation has no update checker; look for a newer "
                                                   "version on the product's web site")};
    }
    const QString folder = m_platform.executableFolder();
    // From this await on, only locals and the static parseCheckOutput are used, not m_platform.
    auto running = m_platform.runner->runToCompletion(scriptArguments(script), folder);
    const IProcessRunner::Finished finished = co_await std::move(running);
    if (finished.exitCode != 0) {
        co_return UpdateCheckResult{version, QString(), false,
                                    QStringLiteral("the update server could not be asked (exit code %1). Check your "
                                                   "internet connection and try again.")
                                        .arg(finished.exitCode)};
    }
    co_return parseCheckOutput(finished.standardOutput);
}

QCoro::Task<UpdateStartOutcome> UpdateService::startUpdate()
{
    const QString script = scriptPath(kUpdateScript);
    if (!scriptPresent(script)) {
        co_return UpdateStartOutcome{false, kScriptNotFoundText};
    }
    QString failure;
    try {
        auto update = runUpdateScript(script);
        co_await std::move(update);
        // Reached after exitApplication was called: QCoreApplication::exit only asks the event
        // loop to end and then returns, so the caller still gets this outcome.
        co_return UpdateStartOutcome{true, QString()};
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    kGamedataLog.error(QStringLiteral("Failed to start update process: ") + failure);
    co_return UpdateStartOutcome{false, QStringLiteral("An error occurred while starting the update: ") + failure
                                            + QStringLiteral("\n\nPlease try downloading the update manually "
                                                             "from the releases page.")};
}

QCoro::Task<> UpdateService::runUpdateScript(QString path)
{
    // Copied: the service may be gone by the time the script has started.
    const auto exitApplication = m_platform.exitApplication;
    kGamedataLog.info(QStringLiteral("Starting Windows update process..."));
    QStringList arguments = scriptArguments(path);
    arguments << QStringLiteral("-Silent");
    auto starting = m_platform.runner->start(arguments, m_platform.executableFolder());
    std::unique_ptr<IRunningProcess> process = co_await std::move(starting);

    // Together the two sleeps leave 1.5 seconds between the start of the script and the question
    // for its exit code.
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    co_await QCoro::sleepFor(std::chrono::milliseconds(1000));
    auto waiting = process->exitCode();
    const int exitCode = co_await std::move(waiting);

    if (exitCode != 0) {
        kGamedataLog.error(QStringLiteral("Update process exited with error code: %1").arg(exitCode));
        // Caught in startUpdate, which puts this text into the dialog's message. The throw also
        // skips exitApplication, so the application stays open after a failed update.
        throw std::runtime_error(
            QStringLiteral("Update process failed to start (exit code: %1)").arg(exitCode).toStdString());
    }
    kGamedataLog.info(QStringLiteral("Update process started successfully, exiting application"));
    exitApplication(0);
}

} // namespace varnhold
