/*
 * Holds one post for a page of its own and keeps it fresh. start looks up the signed-in viewer,
 * then shows the given record or fetches it by author and id, and starts the timer whose ticks
 * poll the post again. A session change raises m_session; the coroutines note that number before
 * waiting and drop their answer if it has moved on or the object is gone.
 */
#include "post_detail_state.h"

#include "social_ui_common.h"

#include "core/logging_service.h"
#include "social/public_profile_api_service.h"

namespace varnhold {

PostDetailState::PostDetailState(SocialUiServices services, std::optional<PostFeedItem> post,
                                 std::optional<qint64> postId, std::optional<QString> userId, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_given(std::move(post)),
      m_postId(postId),
      m_userId(std::move(userId))
{
    // Only the interval is set here; runInit starts the timer once there is a post to refresh.
    m_poll.setInterval(m_services.pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &PostDetailState::pollPost);
    // The like shown was the previous account's: it goes at once, and the
    // post is asked again for whoever is signed in now.
    followSessionChanges(m_services, this, [this] {
        // Raised first, so requests already under way become stale before runFollowSession notes
        // the new number for itself.
        ++m_session;
        m_viewerId.reset();
        if (m_post) {
            m_post->likedByMe = false;
        }
        emit changed();
        runFollowSession();
    });
}

QCoro::Task<> PostDetailState::runFollowSession()
{
    QPointer<PostDetailState> self(this);
    const quint64 session = m_session;
    auto who = signedInUserId(m_services);
    const std::optional<QString> viewer = co_await std::move(who);
    // With two quick account changes, the lookup begun under session 1 comes back to find 2 and
    // stops; only the second sets the viewer.
    if (!self || session != m_session) {
        co_return;
    }
    m_viewerId = viewer;
    emit changed();
    pollPost();
}

void PostDetailState::start() { runInit(); }

void PostDetailState::pollPost()
{
    // runPoll takes the ids from the held post, so without one there is nothing to ask for.
    if (m_post) {
        runPoll();
    }
}

QCoro::Task<> PostDetailState::runInit()
{
    QPointer<PostDetailState> self(this);
    const quint64 session = m_session;
    // Either a whole record or both ids are needed. Otherwise the page ends in the error state
    // before any wait, with the timer never started.
    if (!m_given && (!m_postId || !m_userId || m_userId->isEmpty())) {
        m_error = QStringLiteral("No post data provided");
        m_loading = false;
        emit changed();
        co_return;
    }
    auto who = signedInUserId(m_services);
    const std::optional<QString> viewer = co_await std::move(who);
    if (!self || session != m_session) {
        co_return;
    }
    m_viewerId = viewer;
    // A given record is shown without a fetch; its counts are brought up to date by the first
    // tick.
    if (m_given) {
        m_post = m_given;
        m_loading = false;
        m_poll.start();
        emit changed();
        co_return;
    }
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (!api) {
            throw std::runtime_error("Services not available");
        }
        auto fetch = api->getPost(*m_userId, *m_postId);
        PostFeedItem post = co_await std::move(fetch);
        if (!self || session != m_session) {
            co_return;
        }
        m_post = std::move(post);
        m_loading = false;
        m_poll.start();
        emit changed();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("PostDetailScreen fetch error: ") + socialErrorText(e));
        if (!self || session != m_session) {
            co_return;
        }
        // The page gets a fixed text and the cause goes to the log above.
        m_error = QStringLiteral("Could not load post");
        m_loading = false;
        emit changed();
    }
}

QCoro::Task<> PostDetailState::runPoll()
{
    QPointer<PostDetailState> self(this);
    const quint64 session = m_session;
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (!api || !m_post) {
            co_return;
        }
        auto fetch = api->getPost(m_post->userId, m_post->postId);
        PostFeedItem post = co_await std::move(fetch);
        if (!self || session != m_session) {
            co_return;
        }
        // The held post is replaced only by a complete answer, so a failed poll leaves the last
        // one showing.
        m_post = std::move(post);
        emit changed();
    } catch (const std::exception&) {
        // The next tick tries again.
    }
}

} // namespace varnhold
