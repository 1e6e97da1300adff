/*
 * Feeds the bell's unread badge and the notifications sheet from the social service. The badge
 * first finds out whether someone is signed in, then loads the count at once and again on a timer;
 * a session change stops the timer, clears the count and starts over. The sheet loads its list
 * once per start, asks the backend to mark everything read and signals loaded, and its rows open a
 * profile or a post. Requests are coroutines that can outlive their object, so a QPointer is
 * tested after a wait before members are touched.
 */
#include "notifications_state.h"

#include "social_ui_common.h"

#include "core/logging_service.h"
#include "social/community_texts.h"
#include "social/public_profile_api_service.h"

namespace varnhold {

NotificationBadgeState::NotificationBadgeState(SocialUiServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    m_poll.setInterval(m_services.pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &NotificationBadgeState::loadUnreadCount);
    // The count was the previous account's: it goes, and the bell asks again.
    followSessionChanges(m_services, this, [this] {
        // Raised before runCheckAuth, which copies the number: raised afterwards, the new check
        // would drop its own answer.
        ++m_session;
        m_poll.stop();
        m_signedIn = false;
        m_unread = 0;
        emit changed();
        runCheckAuth();
    });
}

void NotificationBadgeState::start() { runCheckAuth(); }

void NotificationBadgeState::loadUnreadCount()
{
    if (m_signedIn) {
        runLoadUnread();
    }
}

void NotificationBadgeState::notificationsLoaded()
{
    // Only the shown count changes here; the next fetch that succeeds puts the backend's number
    // back.
    m_unread = 0;
    emit changed();
}

QString NotificationBadgeState::badgeText() const { return community::badgeText(m_unread); }

QCoro::Task<> NotificationBadgeState::runCheckAuth()
{
    QPointer<NotificationBadgeState> self(this);
    const quint64 session = m_session;
    if (!m_services.currentUser) {
        co_return;
    }
    auto who = signedInUserId(m_services);
    const std::optional<QString> viewer = co_await std::move(who);
    // self comes first, since m_session can't be read once the object is gone. Without a viewer
    // the badge stays signed out and the timer stays off.
    if (!self || session != m_session || !viewer) {
        co_return;
    }
    m_signedIn = true;
    emit changed();
    // The timer first fires after a whole interval, so the first count is asked for here.
    loadUnreadCount();
    m_poll.start();
}

QCoro::Task<> NotificationBadgeState::runLoadUnread()
{
    QPointer<NotificationBadgeState> self(this);
    const quint64 session = m_session;
    auto api = m_services.api ? m_services.api() : nullptr;
    if (!api) {
        co_return;
    }
    try {
        // One item is enough: the count comes from unreadCount, not from the number of items.
        auto fetch = api->getNotifications(1);
        const NotificationsResponse page = co_await std::move(fetch);
        if (!self || session != m_session) {
            co_return;
        }
        m_unread = page.unreadCount;
        emit changed();
    } catch (const std::exception& e) {
        // The last known count stays, and the running timer asks again.
        LoggingService::debug(QStringLiteral("NotificationBadge: failed to load unread count: ") + socialErrorText(e));
    }
}

NotificationsSheetState::NotificationsSheetState(SocialUiServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

void NotificationsSheetState::start() { runLoad(); }

QVariantList NotificationsSheetState::notifications() const
{
    QVariantList rows;
    // Taken once, so the times of all rows are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const ProfileNotification& n : m_items) {
        rows << QVariantMap{{QStringLiteral("text"), community::notificationText(n)},
                            {QStringLiteral("time"), community::notificationTime(n.createdAt, now)},
                            {QStringLiteral("kind"), toString(n.type).section(QLatin1Char('.'), 1)},
                            {QStringLiteral("unread"), !n.isRead}};
    }
    return rows;
}

void NotificationsSheetState::open(int row)
{
    if (row < 0 || row >= m_items.size() || !m_services.navigate) {
        return;
    }
    const ProfileNotification& n = m_items.at(row);
    if (n.type == ProfileNotificationType::follow) {
        m_services.navigate(QStringLiteral("/public-profile-view"),
                            QVariantMap{{QStringLiteral("userId"), n.actorId},
                                        {QStringLiteral("username"), n.actorUsername}});
        return;
    }
    // Whatever isn't a follow leads to a post; postId is passed only when the notification has
    // one.
    QVariantMap arguments{{QStringLiteral("userId"), n.profileId}};
    if (n.postId) {
        arguments.insert(QStringLiteral("postId"), *n.postId);
    }
    m_services.navigate(QStringLiteral("/post-detail"), arguments);
}

QCoro::Task<> NotificationsSheetState::runLoad()
{
    QPointer<NotificationsSheetState> self(this);
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (!api) {
            // Thrown so that a missing service ends in the same handler as a failed request, and
            // loading can't stay on.
            throw std::runtime_error("the social service is not available");
        }
        auto fetch = api->getNotifications(50);
        NotificationsResponse page = co_await std::move(fetch);
        if (!self) {
            co_return;
        }
        m_items = std::move(page.items);
        m_loading = false;
        emit changed();
        // Sent and left: a refusal leaves them unread for the next refresh.
        [](std::shared_ptr<PublicProfileApiService> client) -> QCoro::Task<> {
            // The client is a parameter, so the coroutine frame holds a share of it even if the
            // sheet goes away before the answer.
            try {
                auto mark = client->markAllNotificationsRead();
                co_await std::move(mark);
            } catch (const std::exception&) {
            }
        }(api);
        // Sent once the mark request is on its way, without waiting for its answer.
        emit loaded();
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_error = socialErrorText(e);
        m_loading = false;
        emit changed();
    }
}

} // namespace varnhold
