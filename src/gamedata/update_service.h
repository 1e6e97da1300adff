#pragma once

// The application update check: two updater scripts beside the executable
// find out whether a newer version exists and install it.

#include "core/json.h"
#include "gamedata/iprocess_runner.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace varnhold {

struct UpdateCheckResult {
    QString currentVersion;
    QString latestVersion;
    bool updateAvailable = false;
    // Why the check could not run; empty when it ran. A check that did not
    // run says nothing about updates.
    QString failure;

    // Throws std::invalid_argument when the value is not an object or a
    // present key holds a value of another type.
    static UpdateCheckResult fromJson(const Json& json);

    bool operator==(const UpdateCheckResult&) const = default;
};

// The platform facilities the check and the update use.
struct UpdatePlatform {
    std::shared_ptr<IProcessRunner> runner;
    // Throws when the version cannot be read.
    std::function<QString()> packageVersion;
    std::function<QString()> executableFolder;
    std::function<bool(const QString&)> fileExists;
    std::function<void(int)> exitApplication;

    // The running application's own facilities; PowerShell runs the scripts on Windows.
    static UpdatePlatform system();
};

// What became of "Update Now": either the application is ending, or the text
// of the "Update Error" dialog.
struct UpdateStartOutcome {
    bool exiting = false;
    QString errorText;
};

class UpdateService {
public:
    static inline const QString kCheckScript = QStringLiteral("check_update_silent.ps1");
    static inline const QString kUpdateScript = QStringLiteral("check_update.ps1");
    static inline const QString kScriptNotFoundText =
        QStringLiteral("Update script not found. Please download the update manually.");

    explicit UpdateService(UpdatePlatform platform = UpdatePlatform::system());

    // Never fails: every failure is a result without an update.
    QCoro::Task<UpdateCheckResult> checkForUpdates();
    // The update steps once the user asked for the update; never fails.
    QCoro::Task<UpdateStartOutcome> startUpdate();

    // 2.4.1 reads as 2.4.1.0; any other form is kept.
    static QString fourPartVersion(const QString& version);
    // The result of a check script's standard output; throws when it is not
    // a JSON object of the expected types.
    static UpdateCheckResult parseCheckOutput(const QByteArray& standardOutput);

private:
    QString scriptPath(const QString& script) const;
    bool scriptPresent(const QString& path) const;
    QCoro::Task<UpdateCheckResult> runCheck();
    QCoro::Task<> runUpdateScript(QString path);

    UpdatePlatform m_platform;
};

} // namespace varnhold
