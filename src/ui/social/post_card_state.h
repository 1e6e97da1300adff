#pragma once

// One shown post: its texts, liking and unliking (shown at once, put back
// when the backend refuses), its comments and replies, the author's and
// commenters' profiles and the posted roster. The card never changes the
// record it was given; counts it changed live only in the card.

#include "social_ui_services.h"

#include "social/social_records.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace varnhold {

class PostCardState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString username READ username NOTIFY postChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY postChanged)
    Q_PROPERTY(QString timeAgo READ timeAgo NOTIFY postChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY postChanged)
    Q_PROPERTY(QString listName READ listName NOTIFY postChanged)
    Q_PROPERTY(QString pointsText READ pointsText NOTIFY postChanged)
    Q_PROPERTY(QString factionLine READ factionLine NOTIFY postChanged)
    Q_PROPERTY(bool liked READ liked NOTIFY changed)
    Q_PROPERTY(bool liking READ liking NOTIFY changed)
    Q_PROPERTY(QString likesText READ likesText NOTIFY changed)
    Q_PROPERTY(QString commentsText READ commentsText NOTIFY changed)
    Q_PROPERTY(bool showComments READ showComments NOTIFY changed)
    Q_PROPERTY(bool loadingComments READ loadingComments NOTIFY changed)
    Q_PROPERTY(bool commentsLoaded READ commentsLoaded NOTIFY changed)
    Q_PROPERTY(QVariantList comments READ comments NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString replyingTo READ replyingTo NOTIFY changed)
    Q_PROPERTY(QString inputHint READ inputHint NOTIFY changed)

public:
    PostCardState(SocialUiServices services, PostFeedItem post, std::optional<QString> currentUserId,
                  bool showCommentsInitially, QObject* parent = nullptr);

    // A refreshed record of the same post (new counts); the card's own changes stay.
    Q_INVOKABLE void setPost(const QVariant& post);
    Q_INVOKABLE void toggleComments();
    Q_INVOKABLE void like();
    // Answers a comment (by row): the input becomes "@name ".
    Q_INVOKABLE void replyTo(int row);
    Q_INVOKABLE void clearReply();
    Q_INVOKABLE void submitComment(const QString& text);
    Q_INVOKABLE void openAuthor();
    Q_INVOKABLE void openCommenter(int row);
    // The posted roster into the play view.
    Q_INVOKABLE void openRoster();

    const PostFeedItem& post() const { return m_post; }
    // Whether this card shows that post to that viewer.
    bool shows(const PostFeedItem& post, const std::optional<QString>& viewer) const
    {
        return post.postId == m_post.postId && post.userId == m_post.userId && post.shareId == m_post.shareId
               && viewer == m_currentUserId;
    }
    QString username() const { return QLatin1Char('@') + m_post.username; }
    QString initials() const;
    QString timeAgo() const;
    QString caption() const { return m_post.caption.value_or(QString()).trimmed(); }
    QString listName() const { return m_post.listName; }
    QString pointsText() const;
    QString factionLine() const;
    bool liked() const { return m_liked; }
    bool liking() const { return m_liking; }
    qint64 likesShown() const { return m_likeCount.value_or(m_post.totalLikes); }
    qint64 commentsShown() const;
    QString likesText() const { return QStringLiteral("%1 likes").arg(likesShown()); }
    QString commentsText() const { return QStringLiteral("%1 comments").arg(commentsShown()); }
    bool showComments() const { return m_showComments; }
    bool loadingComments() const { return m_loadingComments; }
    bool commentsLoaded() const { return m_comments.has_value(); }
    QVariantList comments() const;
    bool submitting() const { return m_submitting; }
    QString replyingTo() const { return m_replyingTo ? m_replyingTo->commenterUsername : QString(); }
    QString inputHint() const
    {
        return m_replyingTo ? QStringLiteral("Write a reply...") : QStringLiteral("Add a comment...");
    }

signals:
    void postChanged();
    void changed();
    // The comment input's new text (a reply's prefix) or its end ("" after a send).
    void inputReplaced(const QString& text);

private:
    QCoro::Task<> runLoadComments();
    QCoro::Task<> runLike();
    QCoro::Task<> runSubmit(QString text);
    QCoro::Task<> runOpenRoster();
    void snack(const QString& title, const QString& message, int durationMs = 3000);

    SocialUiServices m_services;
    PostFeedItem m_post;
    std::optional<QString> m_currentUserId;
    bool m_liked = false;
    bool m_liking = false;
    std::optional<qint64> m_likeCount;
    std::optional<qint64> m_commentCount;
    bool m_showComments = false;
    std::optional<QList<ProfileComment>> m_comments;
    bool m_loadingComments = false;
    bool m_submitting = false;
    std::optional<ProfileComment> m_replyingTo;
};

} // namespace varnhold
