/*
 * Loads one player's profile, then their posts, and keeps both fresh by polling. start runs the
 * first load and the timer; a successful profile load starts the posts load, while a follow or
 * unfollow is shown at once and undone if the request fails. The coroutines share m_session: each
 * notes it before waiting and drops its answer if the account changed or the page was destroyed.
 * The follow button's state and count are also shared between runFollow and runPoll, with
 * m_followInProgress deciding which of them may write.
 */
#include "public_profile_state.h"

#include "social_ui_common.h"

#include "core/logging_service.h"
#include "social/community_texts.h"
#include "social/public_profile_api_service.h"
#include "ui/widgets/notifier.h"

#include <QUrl>

#include <algorithm>

namespace varnhold {

// The timer is only set up here and first ticks after start. A session change, however, reloads
// the profile through followSession even before that.
PublicProfileState::PublicProfileState(SocialUiServices services, QString userId, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_userId(std::move(userId))
{
    m_poll.setInterval(m_services.pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &PublicProfileState::pollStats);
    followSessionChanges(m_services, this, [this] { followSession(); });
}

void PublicProfileState::followSession()
{
    // Whether the viewer follows, their likes and their own posts belonged to
    // the previous account; answers asked for it are dropped.
    ++m_session;
    // m_profile is kept, so the header still shows the player while the reload runs; only what
    // depends on the viewer is reset.
    m_viewerId.reset();
    m_following = false;
    m_followInProgress = false;
    m_followerOverride.reset();
    m_posts.setPosts({});
    emit changed();
    loadProfile();
}

void PublicProfileState::start()
{
    loadProfile();
    m_poll.start();
}

void PublicProfileState::loadProfile() { runLoadProfile(); }

// m_loading is true from construction, so ticks do nothing until the first load has ended, well or
// badly.
void PublicProfileState::pollStats()
{
    if (!m_loading) {
        runPoll();
    }
}

QString PublicProfileState::displayName() const
{
    if (!m_profile) {
        return {};
    }
    const QString name = m_profile->displayName.value_or(QString());
    return name.isEmpty() ? m_profile->username : name;
}

QString PublicProfileState::initials() const { return community::profileInitials(displayName()).value_or(QString()); }

QVariantList PublicProfileState::links() const
{
    QVariantList rows;
    if (m_profile) {
        for (const ProfileLink& link : m_profile->links) {
            rows << QVariantMap{{QStringLiteral("url"), link.url}, {QStringLiteral("label"), link.label}};
        }
    }
    return rows;
}

// The override is the count after a tap on the button and wins over the loaded profile until a
// poll clears it. Without either, the count is 0.
qint64 PublicProfileState::followerCount() const
{
    return m_followerOverride.value_or(m_profile ? m_profile->totalFollowers : 0);
}

QString PublicProfileState::postsHeadline() const
{
    if (m_posts.rowCount() > 0) {
        return {};
    }
    if (m_postsFailed) {
        return QStringLiteral("Failed to load lists");
    }
    // A profile that reports no lists gives the final text without waiting for the posts. With
    // totalLists 5 the headline stays "Loading lists..." until the posts answer arrives.
    if (m_postsLoaded || (m_profile && m_profile->totalLists <= 0)) {
        return QStringLiteral("No posts yet");
    }
    return QStringLiteral("Loading lists...");
}

// The second line under postsHeadline, tested in the same order so that the two agree; it is empty
// while the posts are loading.
QString PublicProfileState::postsLine() const
{
    if (m_posts.rowCount() > 0) {
        return {};
    }
    if (m_postsFailed) {
        return QStringLiteral("Unable to load lists at this time.");
    }
    if (m_postsLoaded || (m_profile && m_profile->totalLists == 0)) {
        return QStringLiteral("This user hasn't shared any lists.");
    }
    return {};
}

QString PublicProfileState::profilePageUrl() const
{
    if (username().isEmpty() || m_services.shareSiteHost.isEmpty()) {
        return {};
    }
    return QStringLiteral("https://") + m_services.shareSiteHost + QStringLiteral("/p/") + username();
}

void PublicProfileState::openProfilePage()
{
    // Without a username or a share host the address is "", which makes an empty QUrl and ends the
    // call below without a message.
    const QUrl url(profilePageUrl(), QUrl::TolerantMode);
    if (!url.isValid() || url.isEmpty() || !m_services.openUrl) {
        return;
    }
    if (!m_services.openUrl(url)) {
        LoggingService::error(QStringLiteral("Failed to open profile URL: ") + url.toString());
        if (m_services.notifier) {
            m_services.notifier->show(QString(), QStringLiteral("Could not open link"), 4000);
        }
    }
}

void PublicProfileState::openFollowList(const QString& kind)
{
    // Any kind other than "followers" is sent with the following count.
    emit followListRequested(m_userId, kind,
                             kind == QLatin1String("followers") ? followerCount() : followingCount());
}

QCoro::Task<> PublicProfileState::runLoadProfile()
{
    QPointer<PublicProfileState> self(this);
    const quint64 session = m_session;
    m_loading = true;
    m_error.clear();
    m_posts.setPosts({});
    emit changed();
    // A copy in the coroutine's own frame, so it outlives this object if the page closes during
    // the sign-in lookup.
    const SocialUiServices services = m_services;
    try {
        auto api = services.api ? services.api() : nullptr;
        if (!api) {
            // Thrown rather than returned so that the catch below fills m_error and ends the
            // loading state.
            throw std::runtime_error("Exception: Firebase service not available");
        }
        auto who = signedInUserId(services);
        const std::optional<QString> viewer = co_await std::move(who);
        if (!self || session != m_session) {
            co_return;
        }
        // With no signed-in user m_viewerId stays as it is. followSession clears it on an account
        // change, so an id kept here belongs to the current session.
        if (viewer) {
            m_viewerId = viewer;
        }
        auto fetch = api->getMetadataByUserId(m_userId, m_viewerId.has_value());
        ProfileMetadata profile = co_await std::move(fetch);
        if (!self || session != m_session) {
            co_return;
        }
        // A missing answer counts as not following here, whereas runPoll keeps the value it
        // already has.
        m_following = profile.followedByMe.value_or(false);
        m_profile = std::move(profile);
        m_loading = false;
        emit changed();
        // Not awaited: the posts load runs on its own and catches its own errors, so a failure
        // there sets m_postsFailed and leaves the loaded header alone.
        runLoadPosts();
    } catch (const std::exception& e) {
        // Logged before the check because it touches no member; a dropped answer still leaves its
        // error in the log.
        LoggingService::error(QStringLiteral("Public profile load error: ") + socialErrorText(e));
        if (!self || session != m_session) {
            co_return;
        }
        m_error = socialErrorText(e);
        m_loading = false;
        emit changed();
    }
}

QCoro::Task<> PublicProfileState::runLoadPosts()
{
    QPointer<PublicProfileState> self(this);
    const quint64 session = m_session;
    m_postsFailed = false;
    m_postsLoaded = false;
    emit changed();
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (!api) {
            throw std::runtime_error("the social service is not available");
        }
        auto fetch = api->getUserPosts(m_userId);
        PostFeedResponse page = co_await std::move(fetch);
        if (!self || session != m_session) {
            co_return;
        }
        m_posts.setPosts(std::move(page.items));
        m_postsLoaded = true;
        emit changed();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Failed to load profile posts: ") + socialErrorText(e));
        if (!self || session != m_session) {
            co_return;
        }
        m_postsFailed = true;
        emit changed();
    }
}

QCoro::Task<> PublicProfileState::runPoll()
{
    QPointer<PublicProfileState> self(this);
    const quint64 session = m_session;
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (!api) {
            co_return;
        }
        auto fetch = api->getMetadataByUserId(m_userId, m_viewerId.has_value());
        ProfileMetadata profile = co_await std::move(fetch);
        if (!self || session != m_session) {
            co_return;
        }
        // While a follow request is under way the polled values may predate it, so the button and
        // count set by runFollow stay. Otherwise the server's numbers replace them.
        if (!m_followInProgress) {
            m_following = profile.followedByMe.value_or(m_following);
            m_followerOverride.reset();
        }
        m_profile = std::move(profile);
        emit changed();
        auto posts = api->getUserPosts(m_userId);
        const PostFeedResponse page = co_await std::move(posts);
        // An empty page leaves the shown posts untouched rather than clearing them.
        if (!self || session != m_session || page.items.isEmpty()) {
            co_return;
        }
        m_posts.refreshCounts(page.items);
        emit changed();
    } catch (const std::exception&) {
        // The next tick tries again.
    }
}

// One request at a time: taps during a running one are ignored. Unfollowing needs
// confirmedUnfollow; following ignores it.
void PublicProfileState::toggleFollow(bool confirmedUnfollow)
{
    if (m_followInProgress || (m_following && !confirmedUnfollow)) {
        return;
    }
    runFollow();
}

QCoro::Task<> PublicProfileState::runFollow()
{
    QPointer<PublicProfileState> self(this);
    const quint64 session = m_session;
    m_followInProgress = true;
    const bool wasFollowing = m_following;
    // Starts from the shown count, so taps between two polls add up: with 10 loaded, a follow
    // shows 11, and an unfollow then starts from 11 and returns to 10.
    const qint64 base = m_followerOverride.value_or(m_profile ? m_profile->totalFollowers : 0);
    m_following = !wasFollowing;
    // The lower bound keeps an unfollow at 0 from showing -1.
    m_followerOverride = wasFollowing ? std::clamp<qint64>(base - 1, 0, 999999) : base + 1;
    emit changed();
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (!api) {
            throw std::runtime_error("the social service is not available");
        }
        if (wasFollowing) {
            auto request = api->unfollowProfile(m_userId);
            co_await std::move(request);
        } else {
            auto request = api->followProfile(m_userId);
            co_await std::move(request);
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Follow/unfollow error: ") + socialErrorText(e));
        // Rolls back only within the same session; after an account change the old values would
        // belong to another viewer.
        if (self && session == m_session) {
            m_following = wasFollowing;
            m_followerOverride = base;
            emit changed();
            if (m_services.notifier) {
                m_services.notifier->show(QString(), QStringLiteral("Failed: ") + socialErrorMessage(e));
            }
        }
    }
    // An older request must not clear the flag: followSession has already reset it, and the new
    // account may have a request of its own running.
    if (self && session == m_session) {
        m_followInProgress = false;
    }
}

} // namespace varnhold
