/*
 * Backs the about page: it reads the version, opens two links and runs the log export and clearing
 * as coroutines. Services come through the constructor or, for an object made by QML, are copied
 * from the engine's frame objects in classBegin. The link actions call launchUrl without testing
 * it, so both places must leave it filled. The two log tools copy the pointers they need before
 * waiting, which lets them report a result after the page has gone.
 */
#include "ui/settings/about_screen_state.h"

#include "ui/settings/log_export_service.h"
#include "ui/shell/frame_qml.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/ui_log.h"

#include <QDesktopServices>
#include <QPointer>
#include <QQmlEngine>

namespace varnhold {

AboutScreenState::AboutScreenState(QObject* parent) : AboutScreenState(AboutUiServices{}, parent) {}

AboutScreenState::AboutScreenState(const AboutUiServices& services, QObject* parent)
    : QObject(parent), m_services(services)
{
    if (!m_services.launchUrl) {
        // An unset link is an invalid QUrl, so it returns false without reaching the desktop and
        // the caller shows its error.
        m_services.launchUrl = [](const QUrl& url) { return url.isValid() && QDesktopServices::openUrl(url); };
    }
}

void AboutScreenState::classBegin()
{
    const FrameQmlObjects* objects = frameQmlObjects(qmlEngine(this));
    // Services that already have a log exporter are kept. The engine is looked up here because it
    // is not yet tied to the object during construction.
    if (m_services.logs || !objects || !objects->about) {
        return;
    }
    // The assignment below replaces the whole struct, so the launcher is saved first and put back
    // if the installed services bring none.
    auto launch = m_services.launchUrl;
    m_services = *objects->about;
    if (!m_services.launchUrl) {
        m_services.launchUrl = launch;
    }
    emit changed();
}

QString AboutScreenState::version() const
{
    const QString v = m_services.version ? m_services.version() : QString();
    if (v.isEmpty()) {
        UiLog::debug(QStringLiteral("Error getting version: no version recorded"));
        return QStringLiteral("Unknown");
    }
    return v;
}

QUrl AboutScreenState::quellmoorUrl() const
{
    QString base = m_services.productWebsite.toString();
    // One or several trailing slashes are cut, so the path is joined with exactly one. An empty
    // base gives an empty URL, which the default launcher refuses.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base.isEmpty() ? QUrl() : QUrl(base + QStringLiteral("/quellmoor"));
}

void AboutScreenState::launchDiscord()
{
    if (!m_services.launchUrl(m_services.communityChat)) {
        showError(QStringLiteral("Error"), QStringLiteral("Could not launch Discord"));
    }
}

void AboutScreenState::launchQuellmoor()
{
    if (!m_services.launchUrl(quellmoorUrl())) {
        showError(QStringLiteral("Error"), QStringLiteral("Could not open Quellmoor"));
    }
}

QCoro::Task<> AboutScreenState::exportLogsAsync()
{
    QPointer<AboutScreenState> self(this);
    // The action runs to its end also when the page closes.
    QPointer<LogExportService> logs = m_services.logs;
    QPointer<Notifier> notifier = m_services.notifier;
    // A count rather than a flag: with an export and a clearing running together it is 2, and busy
    // stays true until both have ended.
    ++m_running;
    emit changed();
    LogExportResult result;
    if (logs) {
        auto exporting = logs->exportLogsForDeveloper();
        result = co_await std::move(exporting);
    } else {
        result.error = QStringLiteral("log export is not available");
    }
    // Only the members need the page to be alive; the notifier below is a local pointer with its
    // own null test.
    if (self) {
        --m_running;
        emit changed();
    }
    if (!notifier) {
        co_return;
    }
    switch (result.outcome) {
    case LogExportResult::Saved:
    case LogExportResult::NothingToExport:
        notifier->show(QStringLiteral("Success"),
                       QStringLiteral("Log export completed. Please share the file with the developer."));
        break;
    case LogExportResult::Cancelled:
        // The player closed the save dialog: nothing to report.
        break;
    default:
        // The service has logged it.
        notifier->showError(QStringLiteral("Error"), QStringLiteral("Failed to export logs: ") + result.error);
        break;
    }
}

QCoro::Task<> AboutScreenState::clearLogsAsync()
{
    QPointer<AboutScreenState> self(this);
    QPointer<LogExportService> logs = m_services.logs;
    QPointer<Notifier> notifier = m_services.notifier;
    ++m_running;
    emit changed();
    LogExportResult result;
    if (logs) {
        auto clearing = logs->clearAllLogs();
        result = co_await std::move(clearing);
    } else {
        result.error = QStringLiteral("log files are not available");
    }
    // As in the export, the count is lowered only on a living page, while the report goes out
    // either way.
    if (self) {
        --m_running;
        emit changed();
    }
    if (!notifier) {
        co_return;
    }
    // Any outcome other than Cleared is shown as a failure.
    if (result.outcome == LogExportResult::Cleared) {
        notifier->show(QStringLiteral("Success"), QStringLiteral("All log files cleared"));
    } else {
        notifier->showError(QStringLiteral("Error"), QStringLiteral("Failed to clear logs: ") + result.error);
    }
}

void AboutScreenState::showError(const QString& title, const QString& message)
{
    // Without a notifier the failure passes silently.
    if (m_services.notifier) {
        m_services.notifier->showError(title, message);
    }
}

} // namespace varnhold
