/*
 * Holds the state behind two social lists: a user search and a follower or following list. Typing
 * restarts a single-shot timer, and the search runs once the typing pauses, while the follow list
 * loads when start is called. Both fetch through the API that the services supply, keep the items
 * as members and emit changed, after which the view reads them again as rows of maps. Tapping a
 * row goes by its index back to the stored item and navigates to that user's profile.
 */
#include "community_sheets_state.h"

#include "social/community_texts.h"
#include "social/public_profile_api_service.h"

namespace varnhold {

namespace {
// Does nothing when no navigate hook is set. The route gets both the id and the username as
// arguments.
void openProfile(const SocialUiServices& services, const QString& userId, const QString& username)
{
    if (services.navigate) {
        services.navigate(QStringLiteral("/public-profile-view"),
                          QVariantMap{{QStringLiteral("userId"), userId}, {QStringLiteral("username"), username}});
    }
}
} // namespace

UserSearchState::UserSearchState(SocialUiServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(m_services.searchDelayMs);
    connect(&m_pause, &QTimer::timeout, this, [this] { runSearch(m_pending); });
}

void UserSearchState::setQuery(const QString& text)
{
    // Stopping first drops the search still waiting for the previous text, so quick typing leads
    // to one request for the last query.
    m_pause.stop();
    const QString query = text.trimmed();
    // The length is taken after trimming, so "  ab " counts as two characters. Shorter text
    // empties the list at once, without a request.
    if (query.size() >= kMinimumQuery) {
        m_searching = true;
        m_pending = query;
        m_pause.start();
    } else {
        m_results.clear();
        m_searched = false;
        m_searching = false;
    }
    emit changed();
}

QVariantList UserSearchState::results() const
{
    QVariantList rows;
    for (const UserSearchItem& u : m_results) {
        rows << QVariantMap{{QStringLiteral("title"), u.displayName.value_or(u.username)},
                            {QStringLiteral("subtitle"), QLatin1Char('@') + u.username},
                            {QStringLiteral("avatarUrl"), u.avatarUrl.value_or(QString())}};
    }
    return rows;
}

void UserSearchState::open(int row)
{
    // Rows follow the order of m_results, so the index fits directly; -1 or a row past the end is
    // ignored.
    if (row >= 0 && row < m_results.size()) {
        openProfile(m_services, m_results.at(row).userId, m_results.at(row).username);
    }
}

// The query is a copy, because m_pending may change while the request is under way.
QCoro::Task<> UserSearchState::runSearch(QString query)
{
    QPointer<UserSearchState> self(this);
    QList<UserSearchItem> found;
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (api) {
            auto fetch = api->searchUsers(query);
            UserSearchResponse page = co_await std::move(fetch);
            found = std::move(page.items);
        }
    } catch (const std::exception&) {
        // A failed search ends like one without matches: an empty list with m_searched set. The
        // same happens when there is no API.
        found.clear();
    }
    // The object may be destroyed during the await, so members are touched only after this check.
    if (!self) {
        co_return;
    }
    m_results = std::move(found);
    m_searched = true;
    // If the user typed again meanwhile, the timer is running for the next search and the state
    // stays searching.
    m_searching = m_pause.isActive();
    emit changed();
}

FollowListState::FollowListState(SocialUiServices services, QString userId, QString kind, qint64 count,
                                 QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_userId(std::move(userId)), m_kind(std::move(kind)),
      m_count(count)
{
}

void FollowListState::start() { runLoad(); }

QString FollowListState::title() const
{
    // The number is the count given at construction, not the size of the loaded list, so the title
    // is complete before loading ends.
    return QString::number(m_count) + (followers() ? QStringLiteral(" Followers") : QStringLiteral(" Following"));
}

QString FollowListState::message() const
{
    // The order matters: the list is also empty while loading and after a failure, and neither may
    // read as "No followers yet".
    if (m_loading) {
        return {};
    }
    if (m_failed) {
        return QStringLiteral("Failed to load");
    }
    if (m_users.isEmpty()) {
        return followers() ? QStringLiteral("No followers yet") : QStringLiteral("Not following anyone yet");
    }
    return {};
}

QVariantList FollowListState::users() const
{
    QVariantList rows;
    for (const FollowUser& u : m_users) {
        const QString display = u.displayName.value_or(QString());
        // An absent and an empty display name both fall back to the username, which then also
        // supplies the initials.
        const QString name = display.isEmpty() ? u.username : display;
        rows << QVariantMap{{QStringLiteral("name"), name},
                            {QStringLiteral("initials"), community::followInitials(name)},
                            {QStringLiteral("subtitle"), QLatin1Char('@') + u.username}};
    }
    return rows;
}

void FollowListState::open(int row)
{
    if (row >= 0 && row < m_users.size()) {
        openProfile(m_services, m_users.at(row).userId, m_users.at(row).username);
    }
}

QCoro::Task<> FollowListState::runLoad()
{
    QPointer<FollowListState> self(this);
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (!api) {
            // Thrown to reach the handler below, so that a missing service shows the same failure
            // message as a failed request.
            throw std::runtime_error("the social service is not available");
        }
        FollowListResponse page;
        if (followers()) {
            auto fetch = api->getFollowers(m_userId);
            page = co_await std::move(fetch);
        } else {
            auto fetch = api->getFollowing(m_userId);
            page = co_await std::move(fetch);
        }
        if (!self) {
            co_return;
        }
        m_users = std::move(page.items);
    } catch (const std::exception&) {
        // The request can also fail after the object is gone, so the handler needs its own check
        // before it sets m_failed.
        if (!self) {
            co_return;
        }
        m_failed = true;
    }
    m_loading = false;
    emit changed();
}

} // namespace varnhold
