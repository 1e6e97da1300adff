/*
 * Drives the update dialogs through open flags: coroutines await the update service or the
 * game-data updater, then set flags and texts and emit a change signal. The application path leads
 * from a check to the update dialog, then to the progress dialog and, on failure, the error
 * dialog. The game-data path has its own running flag and ends in status sections or a snackbar.
 * Coroutines that use members after an await hold a QPointer to this object and test it first, as
 * the object may be gone by then.
 */
#include "ui/update/update_dialogs.h"

#include "ui/widgets/notifier.h"
#include "ui/ui_log_category.h"

#include <QVariantMap>

namespace varnhold {

namespace {
// A QMap iterates by key, which would put "Already Up To Date" first; orderedOutcome uses this
// order instead.
const QStringList kRunOrder{QStringLiteral("Updated"), QStringLiteral("Already Up To Date"),
                            QStringLiteral("Removed Branches")};
}

UpdateDialogs::UpdateDialogs(Notifier* notifier, QObject* parent) : QObject(parent), m_notifier(notifier) {}

QCoro::Task<UpdateCheckResult> UpdateDialogs::checkForUpdates()
{
    // The local copy keeps the service alive through the await, even if setService replaces it
    // meanwhile.
    std::shared_ptr<UpdateService> service = m_service;
    if (!service) {
        co_return UpdateCheckResult{};
    }
    auto check = service->checkForUpdates();
    co_return co_await std::move(check);
}

QCoro::Task<> UpdateDialogs::showUpdateDialog(QObject* context)
{
    QPointer<QObject> page(context);
    QPointer<UpdateDialogs> self(this);
    auto check = checkForUpdates();
    const UpdateCheckResult result = co_await std::move(check);
    if (!self || !page || !result.updateAvailable) {
        co_return;
    }
    // startUpdate tests this pointer later to decide whether its error may still be shown.
    m_context = page;
    m_shown = result;
    m_updateDialogOpen = true;
    emit dialogsChanged();
}

void UpdateDialogs::checkFromPage(QObject* page) { checkFromPageAsync(QPointer<QObject>(page)); }

QCoro::Task<> UpdateDialogs::checkFromPageAsync(QPointer<QObject> page)
{
    QPointer<UpdateDialogs> self(this);
    auto check = checkForUpdates();
    const UpdateCheckResult result = co_await std::move(check);
    if (!self) {
        co_return;
    }
    if (result.updateAvailable) {
        // This runs a second check, and the dialog shows that one's versions. If the page has
        // gone, a null context is passed and the dialog stays shut.
        showUpdateDialog(page.data());
    } else if (!result.failure.isEmpty()) {
        if (m_notifier) {
            m_notifier->showError(QStringLiteral("Error"), QStringLiteral("Failed to check for updates: ") + result.failure);
        }
    } else if (m_notifier) {
        m_notifier->show(QStringLiteral("No Updates"), QStringLiteral("You are running the latest version of Varnhold"));
    }
}

void UpdateDialogs::later()
{
    if (m_updateDialogOpen) {
        m_updateDialogOpen = false;
        emit dialogsChanged();
    }
}

void UpdateDialogs::updateNow()
{
    // startUpdate sets this flag before its first await, so a second click during an update starts
    // nothing.
    if (m_progressOpen) {
        return;
    }
    startUpdate();
}

QCoro::Task<> UpdateDialogs::startUpdate()
{
    QPointer<UpdateDialogs> self(this);
    m_progressOpen = true;
    emit dialogsChanged();

    // This outcome stands when no service is set, so the error dialog then reports the missing
    // script.
    UpdateStartOutcome outcome{false, UpdateService::kScriptNotFoundText};
    if (std::shared_ptr<UpdateService> service = m_service) {
        auto starting = service->startUpdate();
        outcome = co_await std::move(starting);
    }
    // When the outcome says the program is exiting, the progress dialog is left open.
    if (!self || outcome.exiting) {
        co_return;
    }
    if (!m_context) {
        // The screen that asked is gone: nothing more is shown.
        m_progressOpen = false;
        emit dialogsChanged();
        co_return;
    }
    showError(outcome.errorText);
}

void UpdateDialogs::showError(const QString& text)
{
    // Progress closes and the error opens under one signal, so views see both changes together.
    m_progressOpen = false;
    m_errorText = text;
    m_errorOpen = true;
    emit dialogsChanged();
}

void UpdateDialogs::closeError()
{
    if (m_errorOpen) {
        m_errorOpen = false;
        emit dialogsChanged();
    }
}

// For the keys "Other", "Removed Branches" and "Updated" the result is "Updated", "Removed
// Branches", "Other": known headings first, the rest in key order.
UpdateDialogs::StatusMap UpdateDialogs::orderedOutcome(const QMap<QString, QStringList>& result)
{
    StatusMap ordered;
    for (const QString& heading : kRunOrder) {
        if (result.contains(heading)) {
            ordered.emplace_back(heading, result.value(heading));
        }
    }
    for (auto it = result.cbegin(); it != result.cend(); ++it) {
        if (!kRunOrder.contains(it.key())) {
            ordered.emplace_back(it.key(), it.value());
        }
    }
    return ordered;
}

void UpdateDialogs::showUpdateStatus(StatusMap result)
{
    QVariantList sections;
    for (const auto& [heading, lines] : result) {
        if (lines.isEmpty()) {
            continue;
        }
        sections << QVariantMap{{QStringLiteral("heading"), heading}, {QStringLiteral("lines"), lines}};
    }
    m_statusSections = sections;
    m_statusOpen = true;
    emit dialogsChanged();
}

void UpdateDialogs::closeStatus()
{
    if (m_statusOpen) {
        m_statusOpen = false;
        emit dialogsChanged();
    }
}

void UpdateDialogs::closeAllDialogs()
{
    m_updateDialogOpen = false;
    m_errorOpen = false;
    m_statusOpen = false;
    // The progress dialog cannot be dismissed: it goes only with the update's end.
    emit dialogsChanged();
    emit closeAllRequested();
}

void UpdateDialogs::runGameDataUpdate(QObject* page)
{
    // gameDataUpdate calls the updater without testing it, so an unset one has to be stopped here.
    if (m_gameDataUpdateRunning || !m_gameDataUpdater) {
        return;
    }
    gameDataUpdate(QPointer<QObject>(page));
}

QCoro::Task<> UpdateDialogs::gameDataUpdate(QPointer<QObject> page)
{
    QPointer<UpdateDialogs> self(this);
    setGameDataUpdateRunning(true);
    QMap<QString, QStringList> result;
    bool failed = false;
    try {
        auto run = m_gameDataUpdater();
        result = co_await std::move(run);
    } catch (const std::exception& e) {
        // The controller has told the user already.
        kUiLog.error(QStringLiteral("Error during update process: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    if (!self) {
        co_return;
    }
    // Reset before the page is tested, so a page closed during the run does not block the next
    // one.
    setGameDataUpdateRunning(false);
    if (failed || !page) {
        co_return;
    }
    // Headings may be present with empty lists; without a single line the status dialog would open
    // with no sections, so the snackbar is used.
    const bool anyLine = std::any_of(result.cbegin(), result.cend(), [](const QStringList& l) { return !l.isEmpty(); });
    if (anyLine) {
        showUpdateStatus(orderedOutcome(result));
    } else if (m_notifier) {
        m_notifier->show(QStringLiteral("No Updates"),
                         QStringLiteral("No updates could be checked or an error may have occurred. "
                                        "Please check your internet connection."),
                         4000);
    }
}

void UpdateDialogs::setGameDataUpdateRunning(bool running)
{
    if (m_gameDataUpdateRunning != running) {
        m_gameDataUpdateRunning = running;
        emit gameDataUpdateRunningChanged();
    }
}

} // namespace varnhold
