#pragma once

// Another player's profile as others see it: header, links, follow button
// and counts, and the posts they shared. Refreshed on a timer that lives
// with the state, so it stops when the page closes; every answer is checked
// against a page that may be gone.

#include "post_list_model.h"
#include "social_ui_services.h"

#include "social/social_records.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

namespace varnhold {

class PublicProfileState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* posts READ postsObject CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString bio READ bio NOTIFY changed)
    Q_PROPERTY(QVariantList links READ links NOTIFY changed)
    Q_PROPERTY(bool followVisible READ followVisible NOTIFY changed)
    Q_PROPERTY(bool following READ following NOTIFY changed)
    Q_PROPERTY(qint64 followerCount READ followerCount NOTIFY changed)
    Q_PROPERTY(qint64 followingCount READ followingCount NOTIFY changed)
    Q_PROPERTY(QString viewerId READ viewerId NOTIFY changed)
    Q_PROPERTY(QString postsHeadline READ postsHeadline NOTIFY changed)
    Q_PROPERTY(QString postsLine READ postsLine NOTIFY changed)
    Q_PROPERTY(bool postsFailed READ postsFailed NOTIFY changed)
    Q_PROPERTY(QString userId READ userId CONSTANT)

public:
    PublicProfileState(SocialUiServices services, QString userId, QObject* parent = nullptr);

    Q_INVOKABLE void start();
    // Also "Retry".
    Q_INVOKABLE void loadProfile();
    Q_INVOKABLE void pollStats();
    // Follows, or unfollows once the player confirmed (unfollowConfirmed).
    Q_INVOKABLE void toggleFollow(bool confirmedUnfollow = false);
    Q_INVOKABLE QString unfollowQuestion() const { return QStringLiteral("Unfollow @%1?").arg(username()); }
    // Address of the player's page on the public share site; "" without a username.
    Q_INVOKABLE QString profilePageUrl() const;
    Q_INVOKABLE void openProfilePage();
    Q_INVOKABLE void openFollowList(const QString& kind);

    QString userId() const { return m_userId; }
    PostListModel* postsModel() { return &m_posts; }
    QObject* postsObject() { return &m_posts; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool hasProfile() const { return m_profile.has_value(); }
    QString displayName() const;
    QString username() const { return m_profile ? m_profile->username : QString(); }
    QString initials() const;
    QString bio() const { return m_profile ? m_profile->bio.value_or(QString()) : QString(); }
    QVariantList links() const;
    bool followVisible() const { return m_viewerId && *m_viewerId != m_userId; }
    bool following() const { return m_following; }
    bool followInProgress() const { return m_followInProgress; }
    qint64 followerCount() const;
    qint64 followingCount() const { return m_profile ? m_profile->totalFollowing : 0; }
    QString viewerId() const { return m_viewerId.value_or(QString()); }
    QString postsHeadline() const;
    QString postsLine() const;
    bool postsFailed() const { return m_postsFailed; }

signals:
    void changed();
    // The follow list asked for: kind "followers" or "following", the count shown.
    void followListRequested(const QString& userId, const QString& kind, qint64 count);

private:
    void followSession();
    QCoro::Task<> runLoadProfile();
    QCoro::Task<> runLoadPosts();
    QCoro::Task<> runPoll();
    QCoro::Task<> runFollow();

    SocialUiServices m_services;
    QString m_userId;
    std::optional<ProfileMetadata> m_profile;
    PostListModel m_posts;
    bool m_loading = true;
    QString m_error;
    bool m_postsFailed = false;
    bool m_postsLoaded = false;
    std::optional<QString> m_viewerId;
    bool m_following = false;
    bool m_followInProgress = false;
    std::optional<qint64> m_followerOverride;
    // Counts sign-ins and sign-outs: an answer asked for an earlier account is dropped.
    quint64 m_session = 0;
    QTimer m_poll;
};

} // namespace varnhold
