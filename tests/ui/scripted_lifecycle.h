#pragma once

// A lifecycle whose start of the sync engine waits, then fails or makes no
// engine: for the sync card's "Initialize Sync" without a sync service.

#include "engine/iapplifecycle.h"

#include <QCoroTimer>

#include <stdexcept>

namespace varnhold::test {

class ScriptedLifecycle final : public IAppLifecycle {
public:
    std::chrono::milliseconds takes{0};
    QString failure; // empty: ends without an engine
    int starts = 0;

    QCoro::Task<> initializeSyncServiceIfNeeded() override
    {
        ++starts;
        if (takes.count() > 0) {
            co_await QCoro::sleepFor(takes);
        }
        if (!failure.isEmpty()) {
            throw std::runtime_error(failure.toStdString());
        }
    }
    IListSyncNotifier* listSyncService() const override { return nullptr; }

    void onInit() override {}
    void onClose() override {}
    QCoro::Task<> logToFile(const QString&) override { co_return; }
    void periodicTick() override {}
    int periodicTickCount() const override { return 0; }
    bool isPeriodicTimerActive() const override { return false; }
    bool isDataReady() const override { return true; }
    bool isLoading() const override { return false; }
    void setIsLoading(bool) override {}
    QString error() const override { return {}; }
    void setError(const QString&) override {}
    bool isSyncServiceInitialized() const override { return false; }
    void cleanupSyncService() override {}
    void didChangeAppLifecycleState(AppLifecycleState) override {}
    void desktopStateChanged(bool, bool) override {}
    QCoro::Task<> handleUserSignIn(std::function<void()>) override { co_return; }
    void setSafetyTimeoutMs(int) override {}
    void setPeriodicIntervalMs(int) override {}
};

} // namespace varnhold::test
