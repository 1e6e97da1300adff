#pragma once

// The one client of the backend's social API: profiles and their metadata,
// publishing, user names, posts and captions, likes, comments, follows,
// notifications, user search and the community feed. It also keeps the
// signed-in user's own posts as last fetched.

#include "cloud/cloud_settings.h"
#include "social/social_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class HttpClient;

// A social request that failed: its HTTP status (401 when it was not sent for
// want of a token) and the text to show.
class PublicProfileApiException : public std::runtime_error {
public:
    PublicProfileApiException(int statusCode, QString message);
    int statusCode() const { return m_status; }
    QString message() const { return m_message; }
    // "PublicProfileApiException(<status>): <message>"
    QString toString() const;

private:
    int m_status;
    QString m_message;
};

class PublicProfileApiService : public QObject {
    Q_OBJECT

public:
    // The identity token, or nothing when nobody is signed in; asked at every request.
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    PublicProfileApiService(CloudSettings settings, TokenSource tokens, QObject* parent = nullptr);
    ~PublicProfileApiService() override;

    QCoro::Task<ProfileMetadata> getMetadataByUserId(QString userId, bool withAuth = false);
    QCoro::Task<PublishProfileResponse> publishProfile(PublishProfileRequest request);
    QCoro::Task<CheckUsernameResponse> checkUsername(QString username);
    QCoro::Task<> updateUsername(QString username);
    QCoro::Task<PostFeedResponse> getUserPosts(QString userId);
    QCoro::Task<PostFeedItem> getPost(QString userId, qint64 postId);
    QCoro::Task<PostFeedItem> updatePostCaption(QString userId, qint64 postId, QString caption);
    QCoro::Task<> resharePost(QString userId, QString listId, QString shareId);
    QCoro::Task<LikeResponse> likePost(QString userId, qint64 postId);
    QCoro::Task<LikeResponse> unlikePost(QString userId, qint64 postId);
    QCoro::Task<CommentsListResponse> getComments(QString userId, qint64 postId);
    QCoro::Task<ProfileComment> postComment(QString userId, PostCommentRequest request);
    QCoro::Task<FollowResponse> followProfile(QString userId);
    QCoro::Task<FollowResponse> unfollowProfile(QString userId);
    QCoro::Task<FollowListResponse> getFollowers(QString userId);
    QCoro::Task<FollowListResponse> getFollowing(QString userId);
    QCoro::Task<NotificationsResponse> getNotifications(int limit);
    QCoro::Task<> markAllNotificationsRead();
    QCoro::Task<UserSearchResponse> searchUsers(QString query);
    QCoro::Task<PostFeedResponse> getFeedPosts(QString sort, int offset, std::optional<QString> faction = {},
                                               std::optional<QString> detachment = {});
    QCoro::Task<QStringList> getFeedFactions();
    QCoro::Task<QStringList> getFeedDetachments();

    // The own posts of ownPostsUserId(), as the newest answer since the last
    // clear gave them: an answer to a refresh asked for before a clear, or
    // before a refresh that has already answered, is dropped. A failure keeps
    // the posts fetched for that user; without any they stay unknown
    // (ownPostsFailed), never empty. A refresh never fails.
    const QList<PostFeedItem>& ownPosts() const { return m_ownPosts; }
    bool ownPostsLoaded() const { return m_ownPostsLoaded; }
    bool ownPostsFailed() const { return m_ownPostsFailed; }
    QString ownPostsUserId() const { return m_ownPostsUser; }
    // A refresh whose answer would still count has not answered yet.
    bool refreshingOwnPosts() const;
    QCoro::Task<> refreshOwnPosts(QString userId);
    void clearOwnPosts();

    // A text as one URI component: only letters, digits and - _ . ! ~ * ' ( )
    // stay. "." and ".." are refused (std::invalid_argument): no value may
    // become a path step.
    static QString encodeComponent(const QString& value);

signals:
    void ownPostsChanged();

private:
    enum class Token { Required, IfPresent, None };
    struct Reply {
        int status = 0;
        QByteArray body;
    };

    QCoro::Task<Json> send(QByteArray method, QString pathAndQuery, Token token, std::optional<Json> body);
    HttpClient& client();

    CloudSettings m_settings;
    TokenSource m_tokens;
    std::unique_ptr<HttpClient> m_client;
    QList<PostFeedItem> m_ownPosts;
    bool m_ownPostsLoaded = false;
    bool m_ownPostsFailed = false;
    QString m_ownPostsUser;
    // Refreshes are numbered as asked; answers up to m_ownPostsSettled no longer count.
    quint64 m_ownPostsAsked = 0;
    quint64 m_ownPostsSettled = 0;
    QList<quint64> m_ownPostsOut;
};

} // namespace varnhold
