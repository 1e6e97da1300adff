#pragma once

// After a sync run that changed rosters on the public profile, shares those
// whose content changed again and points their posts at the new shares, so
// the profile shows the current roster without a publish by hand.

#include "social/profile_publishing.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace varnhold {

class IAppLifecycle;
class ListSyncService;
class PublicProfileApiService;

class PostAutoRepublishService : public QObject {
    Q_OBJECT

public:
    struct Deps {
        ProfilePublisher::Deps publishing;
        std::shared_ptr<PublicProfileApiService> api;
        IAppLifecycle* lifecycle = nullptr;
        // The pause before the second attempt after a network failure; tests see it.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
    };

    explicit PostAutoRepublishService(Deps deps, QObject* parent = nullptr);
    ~PostAutoRepublishService() override;

    // Starts watching the lifecycle's sync engine; an engine that already
    // exists is watched at once.
    void onInit();

    bool isListening() const { return m_isListening; }
    bool isRunning() const { return m_isRunning; }

    // One pass; never fails. A pass asked for while one runs is dropped.
    QCoro::Task<> checkAndRepublishModifiedPosts();

signals:
    // A pass ended (also one that found nothing to do); not for a dropped one.
    void passEnded(int updated, int unchanged, int failed);

private:
    struct PassCounts {
        int updated = 0;
        int unchanged = 0;
        int failed = 0;
    };
    void syncEngineFlagChanged();
    void attach();
    void detach();
    QCoro::Task<PassCounts> runPass();

    Deps m_deps;
    ProfilePublisher m_publisher;
    bool m_isRunning = false;
    bool m_isListening = false;
    QMetaObject::Connection m_syncWorker;
};

} // namespace varnhold
