/*
 * Keeps what one post card shows and runs its requests as coroutines over an injected set of
 * services. The public methods check what can be checked at once, then start a run method that
 * waits for the backend and writes the answer into the members. Counts the card worked out itself
 * sit in optionals laid over the record: a filled one is shown, an empty one falls back to the
 * loaded comments or the record. setPost swaps the record and empties these optionals, except
 * those a running request still writes. The card can be destroyed during a wait, so the run
 * methods hold a QPointer and test it before touching members again.
 */
#include "post_card_state.h"

#include "post_list_model.h"
#include "social_ui_common.h"

#include "core/logging_service.h"
#include "social/community_texts.h"
#include "social/public_profile_api_service.h"
#include "ui/widgets/notifier.h"

#include <algorithm>

namespace varnhold {

namespace {
const QString kProfileRoute = QStringLiteral("/public-profile-view");
constexpr qint64 kMaxCount = 999999;
} // namespace

PostCardState::PostCardState(SocialUiServices services, PostFeedItem post, std::optional<QString> currentUserId,
                             bool showCommentsInitially, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_post(std::move(post)),
      m_currentUserId(std::move(currentUserId)),
      m_liked(m_post.likedByMe),
      m_showComments(showCommentsInitially)
{
    // An empty id counts as signed out, so the later checks need only ask whether the optional is
    // filled.
    if (m_currentUserId && m_currentUserId->isEmpty()) {
        m_currentUserId.reset();
    }
    // The task runs at once up to its first real wait, so the loading flag is normally already set
    // when the constructor returns.
    if (showCommentsInitially) {
        runLoadComments();
    }
}

void PostCardState::setPost(const QVariant& post)
{
    // The argument comes from QML as a QVariant; anything that is not a post record is ignored and
    // the card keeps what it has.
    if (!post.canConvert<PostFeedItem>()) {
        return;
    }
    const PostFeedItem fresh = post.value<PostFeedItem>();
    // An equal record stops here, so the card's own counts survive it. With 10 likes in the record
    // and a like given here, the card shows 11; the same record with 10 changes nothing, while one
    // that differs in any compared field goes on to replace the count.
    if (fresh == m_post) {
        return;
    }
    // Both comparisons need the old record, so they must come before m_post is overwritten.
    const bool samePost = fresh.postId == m_post.postId && fresh.userId == m_post.userId;
    const bool commentsMoved = !samePost || fresh.commentCount != m_post.commentCount;
    m_post = fresh;
    // The record is newer than what this card counted itself: its counts win,
    // unless a like or a comment of this card is still on its way.
    if (!m_liking) {
        m_liked = m_post.likedByMe;
        m_likeCount.reset();
    }
    if (!m_submitting && !m_loadingComments) {
        m_commentCount.reset();
        // Loaded comments are dropped only when the post or its comment count changed. If just the
        // likes moved, the list stays and commentsShown falls back to its size.
        if (commentsMoved && m_comments) {
            m_comments.reset();
            if (m_showComments) {
                runLoadComments();
            }
        }
    }
    emit postChanged();
    emit changed();
}

QString PostCardState::initials() const { return community::postInitials(m_post); }

QString PostCardState::timeAgo() const
{
    return community::shortTimeAgo(m_post.postedAt, QDateTime::currentDateTime());
}

QString PostCardState::pointsText() const
{
    return m_post.points ? QStringLiteral("%1 pts").arg(*m_post.points) : QString();
}

QString PostCardState::factionLine() const { return community::postFactionLine(m_post); }

qint64 PostCardState::commentsShown() const
{
    // Three sources in order: the card's own count, the size of the loaded list, then the record.
    // A record that says 7 gives way to 5 once five comments have been loaded.
    if (m_commentCount) {
        return *m_commentCount;
    }
    return m_comments ? m_comments->size() : m_post.commentCount;
}

QVariantList PostCardState::comments() const
{
    QVariantList rows;
    if (!m_comments) {
        return rows;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Rows keep the order of m_comments, because replyTo and openCommenter use the row number as
    // an index into that list. One shared "now" keeps the ages of all rows consistent with each
    // other.
    for (const ProfileComment& c : *m_comments) {
        rows << QVariantMap{{QStringLiteral("username"), QLatin1Char('@') + c.commenterUsername},
                            {QStringLiteral("initials"), community::commenterInitials(c.commenterUsername)},
                            {QStringLiteral("text"), c.commentText},
                            {QStringLiteral("time"), community::shortTimeAgo(c.createdAt, now)},
                            {QStringLiteral("isReply"), c.parentCommentId.has_value()}};
    }
    return rows;
}

void PostCardState::snack(const QString& title, const QString& message, int durationMs)
{
    if (m_services.notifier) {
        m_services.notifier->show(title, message, durationMs);
    }
}

void PostCardState::toggleComments()
{
    m_showComments = !m_showComments;
    // Loaded comments are kept while the section is closed, so reopening it asks the backend only
    // if none are held, for instance after a failed load.
    if (m_showComments && !m_comments && !m_loadingComments) {
        runLoadComments();
    }
    if (!m_showComments) {
        m_replyingTo.reset();
    }
    emit changed();
}

QCoro::Task<> PostCardState::runLoadComments()
{
    // One load at a time: the constructor, setPost, toggleComments and runSubmit can all ask for
    // one, and a second request while one is running is simply dropped.
    if (m_loadingComments) {
        co_return;
    }
    // The coroutine can outlive the card. After a wait "this" may dangle, so members are touched
    // only once this pointer has been found non-null.
    QPointer<PostCardState> self(this);
    m_loadingComments = true;
    emit changed();
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (!api) {
            throw std::runtime_error("the social service is not available");
        }
        auto fetch = api->getComments(m_post.userId, m_post.postId);
        CommentsListResponse page = co_await std::move(fetch);
        if (!self) {
            co_return;
        }
        // The size must be read before the list is moved out on the next line.
        m_commentCount = page.items.size();
        m_comments = std::move(page.items);
    } catch (const std::exception& e) {
        // Logging uses no member, so it may come before the test for a destroyed card; the snack
        // may not.
        LoggingService::error(QStringLiteral("Load comments error: ") + socialErrorText(e));
        if (!self) {
            co_return;
        }
        snack(QStringLiteral("Comments"), QStringLiteral("Could not load comments: ") + socialErrorMessage(e));
    }
    // Reached after success and after failure alike. Without it the section would stay in its
    // loading state and refuse every later load.
    m_loadingComments = false;
    emit changed();
}

void PostCardState::like()
{
    // A second tap during a running request is ignored, so a like and an unlike of this card
    // cannot overtake each other.
    if (m_liking) {
        return;
    }
    if (!m_currentUserId) {
        snack(QStringLiteral("Like"), QStringLiteral("Sign in to like"));
        return;
    }
    runLike();
}

QCoro::Task<> PostCardState::runLike()
{
    QPointer<PostCardState> self(this);
    m_liking = true;
    // The service is looked up before anything shown is changed, so without one there is nothing
    // to put back.
    auto api = m_services.api ? m_services.api() : nullptr;
    if (!api) {
        m_liking = false;
        co_return;
    }
    // Both old values are kept in the coroutine for the rollback. The direction is fixed here too,
    // since m_liked is flipped before the request is chosen.
    const bool wasLiked = m_liked;
    const qint64 count = likesShown();
    m_liked = !wasLiked;
    // The new state is shown before the backend answers. Liking at 4 shows 5, unliking at 5 shows
    // 4, and unliking at 0 stays at 0 instead of turning negative.
    m_likeCount = wasLiked ? std::clamp<qint64>(count - 1, 0, kMaxCount) : count + 1;
    emit changed();
    try {
        if (wasLiked) {
            auto request = api->unlikePost(m_post.userId, m_post.postId);
            co_await std::move(request);
        } else {
            auto request = api->likePost(m_post.userId, m_post.postId);
            co_await std::move(request);
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Like/unlike error: ") + socialErrorText(e));
        if (self) {
            // setPost leaves the like and its count alone while m_liking is set, so the values
            // from before the tap can be restored here without overwriting a newer record's.
            m_liked = wasLiked;
            m_likeCount = count;
            snack(QStringLiteral("Like"), QStringLiteral("Failed to like: ") + socialErrorMessage(e));
        }
    }
    if (self) {
        m_liking = false;
        emit changed();
    }
}

void PostCardState::replyTo(int row)
{
    if (!m_comments || row < 0 || row >= m_comments->size()) {
        return;
    }
    // The comment is copied, so the reply target stays valid when m_comments is reloaded or
    // dropped later.
    m_replyingTo = m_comments->at(row);
    emit changed();
    emit inputReplaced(QLatin1Char('@') + m_replyingTo->commenterUsername + QLatin1Char(' '));
}

void PostCardState::clearReply()
{
    m_replyingTo.reset();
    emit changed();
}

void PostCardState::submitComment(const QString& text)
{
    if (m_submitting) {
        return;
    }
    // The "@name " that replyTo put into the input is taken off before sending; the reply link
    // travels as the parent comment's id instead. If nothing is left, the call ends silently, even
    // before the sign-in check.
    const QString body = community::commentWithoutReplyPrefix(
        text, m_replyingTo ? std::optional<QString>(m_replyingTo->commenterUsername) : std::nullopt);
    if (body.isEmpty()) {
        return;
    }
    if (!m_currentUserId) {
        snack(QStringLiteral("Comment"), QStringLiteral("Sign in to comment"));
        return;
    }
    runSubmit(body);
}

// Needs m_currentUserId to be filled, which submitComment checks just before. The text is taken by
// value because the coroutine still uses it after the caller's string may be gone.
QCoro::Task<> PostCardState::runSubmit(QString text)
{
    QPointer<PostCardState> self(this);
    m_submitting = true;
    emit changed();
    // The services, post, viewer and reply target are copied before the first wait. The comment
    // therefore goes to the post and parent it was written for, even if setPost or replyTo changes
    // the members meanwhile, and sending goes on if the card is destroyed.
    const SocialUiServices services = m_services;
    const PostFeedItem post = m_post;
    const QString viewer = *m_currentUserId;
    const std::optional<ProfileComment> replyingTo = m_replyingTo;
    try {
        auto api = services.api ? services.api() : nullptr;
        if (!api) {
            throw std::runtime_error("the social service is not available");
        }
        QString name;
        // C++ allows no co_await inside a catch handler, so this flag carries the failure out to
        // where the fallback lookup can wait.
        bool metadataRead = false;
        try {
            auto metadata = api->getMetadataByUserId(viewer);
            const ProfileMetadata own = co_await std::move(metadata);
            name = own.username.isEmpty() ? QStringLiteral("User") : own.username;
            metadataRead = true;
        } catch (const std::exception&) {
        }
        // Fallback order for the name: the post's own username when the viewer wrote the post,
        // otherwise the signed-in user's record, and "User" when that yields nothing. A failed
        // metadata lookup alone therefore does not stop the comment.
        if (!metadataRead) {
            if (post.userId == viewer && !post.username.isEmpty()) {
                name = post.username;
            } else if (services.currentUser) {
                auto lookup = services.currentUser();
                const std::optional<QVariantMap> user = co_await std::move(lookup);
                name = user ? user->value(QStringLiteral("username")).toString().trimmed() : QString();
            }
            if (name.isEmpty()) {
                name = QStringLiteral("User");
            }
        }
        PostCommentRequest request;
        request.text = text;
        request.commenterUsername = name;
        request.parentCommentId = replyingTo ? std::optional<qint64>(replyingTo->id) : std::nullopt;
        request.postId = post.postId;
        auto send = api->postComment(post.userId, request);
        co_await std::move(send);
        if (!self) {
            co_return;
        }
        emit inputReplaced(QString());
        m_replyingTo.reset();
        // Counts the new comment at once, 4 becoming 5, until the reload below brings the real
        // list and replaces the number with its size.
        m_commentCount = commentsShown() + 1;
        snack(QStringLiteral("Comment"), replyingTo ? QStringLiteral("Reply posted") : QStringLiteral("Comment posted"),
              1000);
        // Cleared before the reload starts, so the input is free again while the comments are
        // still being fetched.
        m_submitting = false;
        emit changed();
        if (m_showComments) {
            runLoadComments();
        }
        co_return;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Post comment error: ") + socialErrorText(e));
        if (!self) {
            co_return;
        }
        emit inputReplaced(QString());
        m_replyingTo.reset();
        snack(QStringLiteral("Comment"), QStringLiteral("Failed to post comment: ") + socialErrorMessage(e));
    }
    m_submitting = false;
    emit changed();
}

void PostCardState::openAuthor()
{
    if (m_services.navigate) {
        m_services.navigate(kProfileRoute, QVariantMap{{QStringLiteral("userId"), m_post.userId},
                                                       {QStringLiteral("username"), m_post.username}});
    }
}

void PostCardState::openCommenter(int row)
{
    // Row numbers come from the view and may be older than the list, so the range is tested here
    // before indexing.
    if (!m_comments || row < 0 || row >= m_comments->size() || !m_services.navigate) {
        return;
    }
    const ProfileComment& c = m_comments->at(row);
    m_services.navigate(kProfileRoute, QVariantMap{{QStringLiteral("userId"), c.userId},
                                                   {QStringLiteral("username"), c.commenterUsername}});
}

void PostCardState::openRoster()
{
    if (m_post.shareId.isEmpty()) {
        return;
    }
    runOpenRoster();
}

QCoro::Task<> PostCardState::runOpenRoster()
{
    QPointer<PostCardState> self(this);
    // Copies again, because the callbacks are used after waits during which the card may have been
    // destroyed.
    const SocialUiServices services = m_services;
    const QString shareId = m_post.shareId;
    try {
        if (!services.loadSharedList || !services.downloadedGameSystems || !services.showRoster) {
            co_return;
        }
        auto load = services.loadSharedList(shareId);
        ArmyListPtr roster = co_await std::move(load);
        // A missing roster ends the attempt without a message, as does a card that went away
        // during the load.
        if (!roster || !self) {
            co_return;
        }
        auto ask = services.downloadedGameSystems();
        const QStringList downloaded = co_await std::move(ask);
        const QString required = community::requiredGameSystemName(roster->gameSystemName);
        // The roster opens only if its game system is among the downloaded ones. This branch uses
        // copies alone and so needs no card; the snack is a member call, hence the test in the
        // other branch.
        if (downloaded.contains(required)) {
            services.showRoster(roster, shareId);
        } else if (self) {
            snack(QStringLiteral("Game System"),
                  QStringLiteral("Download the %1 game system first (Build tab).").arg(required));
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Profile post card list tap error: ") + socialErrorText(e));
    }
}

} // namespace varnhold
