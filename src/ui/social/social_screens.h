#pragma once

// The community screens' states as QML finds them (the "SocialScreens"
// singleton): each page, card, bell and sheet asks for a state of its own,
// owned by the view that asked, so its timers and late answers end with it.

#include "social_ui_services.h"

#include <QObject>
#include <QVariant>

namespace varnhold {

class SocialScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY attached)
public:
    using QObject::QObject;

    void attach(SocialUiServices services);
    bool ready() const { return static_cast<bool>(m_services.api); }
    const SocialUiServices& services() const { return m_services; }

    Q_INVOKABLE QObject* createFeed(QObject* owner);
    Q_INVOKABLE QObject* createPostCard(const QVariant& post, const QString& currentUserId, bool showCommentsInitially,
                                        QObject* owner);
    Q_INVOKABLE QObject* createProfileView(const QString& userId, QObject* owner);
    // The route's properties: post, or postId with userId.
    Q_INVOKABLE QObject* createPostDetail(const QVariantMap& properties, QObject* owner);
    Q_INVOKABLE QObject* createNotificationBadge(QObject* owner);
    Q_INVOKABLE QObject* createNotificationsSheet(QObject* owner);
    Q_INVOKABLE QObject* createFollowList(const QString& userId, const QString& kind, qint64 count, QObject* owner);
    Q_INVOKABLE QObject* createUserSearch(QObject* owner);
    Q_INVOKABLE QObject* createLinks(QObject* owner);
    Q_INVOKABLE QObject* createFavicon(const QString& url, QObject* owner);

signals:
    void attached();

private:
    SocialUiServices m_services;
};

} // namespace varnhold
