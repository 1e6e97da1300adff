#pragma once

#include "gamedata/update_service.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace varnhold {

class Notifier;

// The state behind the application update dialogs ("Update Available", the
// download progress, "Update Error") and the game-data "Update Status"
// dialog. The views open and close with the flags; a page that starts a check
// passes itself as the context, and what is shown after an await is shown
// only while that page still lives.
class UpdateDialogs : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateDialogOpen READ isUpdateDialogOpen NOTIFY dialogsChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY dialogsChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY dialogsChanged)
    Q_PROPERTY(bool progressOpen READ isProgressOpen NOTIFY dialogsChanged)
    Q_PROPERTY(bool errorOpen READ isErrorOpen NOTIFY dialogsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY dialogsChanged)
    Q_PROPERTY(bool statusOpen READ isStatusOpen NOTIFY dialogsChanged)
    Q_PROPERTY(QVariantList statusSections READ statusSections NOTIFY dialogsChanged)
    Q_PROPERTY(bool gameDataUpdateRunning READ isGameDataUpdateRunning NOTIFY gameDataUpdateRunningChanged)

public:
    using StatusMap = std::vector<std::pair<QString, QStringList>>;
    using GameDataUpdater = std::function<QCoro::Task<QMap<QString, QStringList>>()>;

    // "No Updates" goes to the notifier as a snackbar.
    explicit UpdateDialogs(Notifier* notifier, QObject* parent = nullptr);

    // Without a service, checks find no update and "Update Now" finds no script.
    void setService(std::shared_ptr<UpdateService> service) { m_service = std::move(service); }
    // Runs an update of every downloaded game system (the home page's action).
    void setGameDataUpdater(GameDataUpdater updater) { m_gameDataUpdater = std::move(updater); }

    QCoro::Task<UpdateCheckResult> checkForUpdates();
    // Checks again and opens "Update Available" when an update exists and the
    // context still lives.
    QCoro::Task<> showUpdateDialog(QObject* context);

    // The about page's "Check for Updates".
    Q_INVOKABLE void checkFromPage(QObject* page);
    Q_INVOKABLE void later();
    Q_INVOKABLE void updateNow();
    Q_INVOKABLE void closeError();
    // The home page's update of all game systems, then its outcome.
    Q_INVOKABLE void runGameDataUpdate(QObject* page);

    // The outcome of a game-data update run, headings in map order.
    void showUpdateStatus(StatusMap result);
    Q_INVOKABLE void closeStatus();
    // "Close" of "Update Status": every open dialog closes.
    Q_INVOKABLE void closeAllDialogs();

    // The headings of a run's result in the order the run fills them, any
    // others after them.
    static StatusMap orderedOutcome(const QMap<QString, QStringList>& result);

    bool isUpdateDialogOpen() const { return m_updateDialogOpen; }
    QString currentVersion() const { return m_shown.currentVersion; }
    QString latestVersion() const { return m_shown.latestVersion; }
    bool isProgressOpen() const { return m_progressOpen; }
    bool isErrorOpen() const { return m_errorOpen; }
    QString errorText() const { return m_errorText; }
    bool isStatusOpen() const { return m_statusOpen; }
    // One {heading, lines} per heading with at least one line.
    QVariantList statusSections() const { return m_statusSections; }
    bool isGameDataUpdateRunning() const { return m_gameDataUpdateRunning; }

signals:
    void dialogsChanged();
    void gameDataUpdateRunningChanged();
    // The other dialogs of the window close too.
    void closeAllRequested();

private:
    QCoro::Task<> checkFromPageAsync(QPointer<QObject> page);
    QCoro::Task<> startUpdate();
    QCoro::Task<> gameDataUpdate(QPointer<QObject> page);
    void showError(const QString& text);
    void setGameDataUpdateRunning(bool running);

    QPointer<Notifier> m_notifier;
    std::shared_ptr<UpdateService> m_service;
    GameDataUpdater m_gameDataUpdater;
    QPointer<QObject> m_context;
    UpdateCheckResult m_shown;
    bool m_updateDialogOpen = false;
    bool m_progressOpen = false;
    bool m_errorOpen = false;
    QString m_errorText;
    bool m_statusOpen = false;
    QVariantList m_statusSections;
    bool m_gameDataUpdateRunning = false;
};

} // namespace varnhold
