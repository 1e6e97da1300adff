#pragma once

// The app's start-up and lifecycle: the start-up sequence and its safety
// timeout, the periodic timer, the lifecycle log, the busy flag and error of
// the app, and the list sync engine of a signed-in user, created on sign-in
// or return to the foreground and removed after sign-out.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace varnhold {

class IListSyncNotifier;

enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };
QString lifecycleStateName(AppLifecycleState state);

// Where the list sync engine of a signed-in user is found; it comes and goes,
// so holders ask on every use.
class ISyncEngineSource {
public:
    virtual ~ISyncEngineSource() = default;
    // The attached sync engine, or null.
    virtual IListSyncNotifier* listSyncService() const = 0;
    // The engine once it has read its stored state, or null: what it is told
    // before that, its start forgets.
    virtual IListSyncNotifier* startedSyncService() const { return listSyncService(); }
    virtual QCoro::Task<> initializeSyncServiceIfNeeded() = 0; // never throws
    // A roster saved while there is no engine: the next one sends it. Throws
    // when the record could not be stored.
    virtual QCoro::Task<> recordEditWithoutSync(QString armyListId)
    {
        Q_UNUSED(armyListId);
        co_return;
    }
};

class IAppLifecycle : public QObject, public ISyncEngineSource {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void onInit() = 0;
    virtual void onClose() = 0;
    // Appends "[<local time>] <message>" to app_log.txt; never fails.
    virtual QCoro::Task<> logToFile(const QString& message) = 0;
    // One tick of the periodic timer; every sixth refreshes the identity token.
    virtual void periodicTick() = 0;
    virtual int periodicTickCount() const = 0;
    virtual bool isPeriodicTimerActive() const = 0;

    virtual bool isDataReady() const = 0;
    virtual bool isLoading() const = 0;
    virtual void setIsLoading(bool loading) = 0;
    virtual QString error() const = 0;
    virtual void setError(const QString& error) = 0;

    virtual bool isSyncServiceInitialized() const = 0;
    virtual void cleanupSyncService() = 0;
    virtual void didChangeAppLifecycleState(AppLifecycleState state) = 0;
    // The desktop's view: the window minimised or hidden is the background;
    // coming back from it is a return to the foreground.
    virtual void desktopStateChanged(bool active, bool minimizedOrHidden) = 0;
    virtual QCoro::Task<> handleUserSignIn(std::function<void()> completion) = 0;

    // Limits, shortened by tests.
    virtual void setSafetyTimeoutMs(int ms) = 0;
    virtual void setPeriodicIntervalMs(int ms) = 0;

signals:
    void isDataReadyChanged();
    void isLoadingChanged();
    void errorChanged();
    void isSyncServiceInitializedChanged();
};

} // namespace varnhold
