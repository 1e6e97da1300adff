#pragma once

// The bell of the community app bars (the unread count, refreshed on a timer
// that lives with its page) and the notifications sheet (the latest 50,
// marked read once shown).

#include "social_ui_services.h"

#include "social/social_records.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

namespace varnhold {

class NotificationBadgeState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(qint64 unreadCount READ unreadCount NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)

public:
    NotificationBadgeState(SocialUiServices services, QObject* parent = nullptr);

    Q_INVOKABLE void start();
    Q_INVOKABLE void loadUnreadCount();
    // The sheet has shown the list: the count goes to 0 until the next refresh.
    Q_INVOKABLE void notificationsLoaded();

    bool signedIn() const { return m_signedIn; }
    qint64 unreadCount() const { return m_unread; }
    QString badgeText() const;
    bool polling() const { return m_poll.isActive(); }

signals:
    void changed();

private:
    QCoro::Task<> runCheckAuth();
    QCoro::Task<> runLoadUnread();

    SocialUiServices m_services;
    bool m_signedIn = false;
    qint64 m_unread = 0;
    // Counts sign-ins and sign-outs: an answer asked for an earlier account is dropped.
    quint64 m_session = 0;
    QTimer m_poll;
};

class NotificationsSheetState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QVariantList notifications READ notifications NOTIFY changed)

public:
    NotificationsSheetState(SocialUiServices services, QObject* parent = nullptr);

    Q_INVOKABLE void start();
    // Closes nothing itself: the sheet closes, then this opens the profile or post.
    Q_INVOKABLE void open(int row);

    bool loading() const { return m_loading; }
    bool failed() const { return !m_error.isEmpty(); }
    QVariantList notifications() const;
    const QList<ProfileNotification>& items() const { return m_items; }

signals:
    void changed();
    // The list arrived and was marked read: the bell may clear its count.
    void loaded();

private:
    QCoro::Task<> runLoad();

    SocialUiServices m_services;
    QList<ProfileNotification> m_items;
    bool m_loading = true;
    QString m_error;
};

} // namespace varnhold
