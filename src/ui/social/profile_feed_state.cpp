/*
 * Drives a feed of posts with a sort order, two filters and paging. A change of sort, filter or
 * account goes through loadFeed, which fetches the first page anew; scrolling near the end adds
 * further pages through loadMore. Each first-page load takes a new m_listing number, and a page
 * that comes back under an older number is dropped, so answers to different queries never mix in
 * the model. The faction and detachment options are loaded separately by start and only feed the
 * filter pickers.
 */
#include "profile_feed_state.h"

#include "social_ui_common.h"

#include "core/error.h"
#include "core/logging_service.h"
#include "social/community_texts.h"
#include "social/public_profile_api_service.h"

#include <algorithm>

namespace varnhold {

namespace {

// What the list area says for a failed first page: a server that gave no
// answer in the words every other place uses, never the socket's own.
QString shownFailure(const std::exception& e)
{
    if (auto kinded = dynamic_cast<const KindedError*>(&e); kinded && kinded->kind() == ErrorKind::Network) {
        return unreachableText(QStringLiteral("The community server"));
    }
    return socialErrorText(e);
}

} // namespace

ProfileFeedState::ProfileFeedState(SocialUiServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // The posts were fetched for the previous account (its likes, its own
    // posts): they go at once, and the first page comes again for the new one.
    followSessionChanges(m_services, this, [this] {
        m_currentUserId.reset();
        m_posts.setPosts({});
        // Also raises the listing number, so pages still on their way for the previous account are
        // dropped when they arrive.
        loadFeed();
    });
}

void ProfileFeedState::start()
{
    // The three loads run side by side and fail independently: a feed error does not keep the
    // filter options from appearing, nor the other way round.
    loadFeed();
    runLoadFactions();
    runLoadDetachments();
}

// Posts already in the model stay there until the new first page replaces them.
void ProfileFeedState::loadFeed() { runLoadFeed(); }

void ProfileFeedState::loadMore()
{
    // A running first page blocks this too, because the offset would be counted from rows that are
    // about to be replaced.
    if (m_loadingMore || !m_hasMore || m_loading) {
        return;
    }
    runLoadMore();
}

void ProfileFeedState::scrolled(double position, double maxExtent)
{
    // Asks for the next page kScrollSlack before the end is reached. In a list shorter than that
    // the threshold falls to zero or below, so any scroll from position 0 on passes it.
    if (!m_loadingMore && m_hasMore && !m_loading && position >= maxExtent - kScrollSlack) {
        loadMore();
    }
}

void ProfileFeedState::chooseSort(const QString& key)
{
    if (key == m_sort) {
        return;
    }
    m_sort = key;
    loadFeed();
}

void ProfileFeedState::applyFactions(const QStringList& names)
{
    // Compared as sets, so order and repeats do not matter: choosing B, A, A when A, B is active
    // causes no reload.
    if (QSet<QString>(names.begin(), names.end()) ==
        QSet<QString>(m_selectedFactions.begin(), m_selectedFactions.end())) {
        return;
    }
    m_selectedFactions = names;
    // Repeats would inflate the number on the filter chip and be sent twice in the query.
    m_selectedFactions.removeDuplicates();
    loadFeed();
}

void ProfileFeedState::applyDetachments(const QStringList& names)
{
    // Same rule as for factions: only a different set of names fetches the feed again.
    if (QSet<QString>(names.begin(), names.end()) ==
        QSet<QString>(m_selectedDetachments.begin(), m_selectedDetachments.end())) {
        return;
    }
    m_selectedDetachments = names;
    m_selectedDetachments.removeDuplicates();
    loadFeed();
}

void ProfileFeedState::clearFilters()
{
    // Must stay the same key that clearVisible compares with, or the clear button would remain
    // visible after clearing.
    m_sort = QStringLiteral("following");
    m_selectedFactions.clear();
    m_selectedDetachments.clear();
    loadFeed();
}

QStringList ProfileFeedState::matchingOptions(const QString& kind, const QString& query) const
{
    // Any kind other than "faction" selects the detachments.
    const QStringList& options = kind == QLatin1String("faction") ? m_factions : m_detachments;
    const QString q = query.toLower();
    QStringList passing;
    for (const QString& option : options) {
        // Case is ignored on both sides, and an empty query matches every option.
        if (option.toLower().contains(q)) {
            passing << option;
        }
    }
    return passing;
}

QString ProfileFeedState::optionsMessage(const QString& kind, const QString& query) const
{
    const bool faction = kind == QLatin1String("faction");
    const QStringList& options = faction ? m_factions : m_detachments;
    if (options.isEmpty()) {
        // An empty list means either still loading or nothing to offer; the loaded flag tells them
        // apart.
        return (faction ? m_factionsLoaded : m_detachmentsLoaded) ? QStringLiteral("No options available")
                                                                  : QStringLiteral("Loading...");
    }
    if (matchingOptions(kind, query).isEmpty()) {
        return QStringLiteral("No results for \"%1\"").arg(query.toLower());
    }
    return {};
}

QString ProfileFeedState::emptyText() const
{
    if (m_sort == QLatin1String("new")) {
        return QStringLiteral("No posts yet");
    }
    if (m_sort == QLatin1String("hot")) {
        return QStringLiteral("No hot posts this week");
    }
    // Reached for every sort other than "new" and "hot". The viewer is known only once a first
    // page has arrived, since runLoadFeed sets the id together with the posts.
    return m_currentUserId ? QStringLiteral("Follow some users to see\ntheir posts here")
                           : QStringLiteral("Sign in to see posts from\naccounts you follow");
}

QString ProfileFeedState::factionChipLabel() const
{
    return community::filterChipLabel(QStringLiteral("Faction"), QStringLiteral("faction"),
                                       static_cast<int>(m_selectedFactions.size()));
}

QString ProfileFeedState::detachmentChipLabel() const
{
    return community::filterChipLabel(QStringLiteral("Detachment"), QStringLiteral("detachment"),
                                       static_cast<int>(m_selectedDetachments.size()));
}

bool ProfileFeedState::clearVisible() const
{
    return m_sort != QLatin1String("following") || !m_selectedFactions.isEmpty() || !m_selectedDetachments.isEmpty();
}

std::optional<QString> ProfileFeedState::filterText(const QStringList& names) const
{
    // No selection is passed on as an absent filter rather than an empty text; A and B become
    // "A,B".
    if (names.isEmpty()) {
        return std::nullopt;
    }
    return names.join(QLatin1Char(','));
}

QCoro::Task<> ProfileFeedState::runLoadFeed()
{
    QPointer<ProfileFeedState> self(this);
    // Numbers this load. If the sort changes twice quickly, load 4 comes back to find 5 and stops,
    // whichever answer arrives first.
    const quint64 listing = ++m_listing;
    m_loading = true;
    // A further page dropped as stale returns without clearing this flag, so it has to be cleared
    // here; otherwise loadMore would stay blocked.
    m_loadingMore = false;
    m_error.clear();
    m_hasMore = true;
    emit changed();
    const SocialUiServices services = m_services;
    try {
        auto api = services.api ? services.api() : nullptr;
        if (!api) {
            // Started offline: no social service was set up.
            throw KindedError(QStringLiteral("the social service is not available"), ErrorKind::Network);
        }
        auto who = signedInUserId(services);
        const std::optional<QString> userId = co_await std::move(who);
        if (!self || listing != m_listing) {
            co_return;
        }
        // Sort and filters are read after the first wait, yet still belong to this listing: the
        // methods that change them start a new one, which the check above would have noticed.
        auto fetch = api->getFeedPosts(m_sort, 0, filterText(m_selectedFactions), filterText(m_selectedDetachments));
        PostFeedResponse page = co_await std::move(fetch);
        if (!self || listing != m_listing) {
            co_return;
        }
        // A full page suggests there is more. If the feed ends exactly on a page boundary, one
        // further request brings an empty page and turns this off. The size is read before the
        // items are moved out below.
        m_hasMore = page.items.size() >= kPageSize;
        m_currentUserId = userId;
        m_posts.setPosts(std::move(page.items));
        m_loading = false;
        emit changed();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Profile feed load error: ") + socialErrorText(e));
        if (!self || listing != m_listing) {
            co_return;
        }
        // The log gets the full error text, while the list area gets the wording chosen by
        // shownFailure.
        m_error = shownFailure(e);
        m_loading = false;
        emit changed();
    }
}

QCoro::Task<> ProfileFeedState::runLoadMore()
{
    QPointer<ProfileFeedState> self(this);
    // Only noted, not raised: this page belongs to the current listing and becomes stale as soon
    // as loadFeed starts another.
    const quint64 listing = m_listing;
    m_loadingMore = true;
    emit changed();
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (!api) {
            throw std::runtime_error("the social service is not available");
        }
        // The offset is the number of rows already held, so with 40 posts shown the request starts
        // at 40.
        auto fetch = api->getFeedPosts(m_sort, static_cast<int>(m_posts.posts().size()),
                                       filterText(m_selectedFactions), filterText(m_selectedDetachments));
        PostFeedResponse page = co_await std::move(fetch);
        if (!self || listing != m_listing) {
            co_return;
        }
        m_hasMore = page.items.size() >= kPageSize;
        m_posts.append(page.items);
        m_loadingMore = false;
        emit changed();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Profile feed load more error: ") + socialErrorText(e));
        if (!self || listing != m_listing) {
            co_return;
        }
        // m_hasMore stays true and m_error untouched, so the loaded posts remain and the next
        // scroll near the end tries again.
        m_loadingMore = false;
        emit changed();
    }
}

QCoro::Task<> ProfileFeedState::runLoadFactions()
{
    QPointer<ProfileFeedState> self(this);
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (!api) {
            throw std::runtime_error("the social service is not available");
        }
        auto fetch = api->getFeedFactions();
        const QStringList names = co_await std::move(fetch);
        if (!self) {
            co_return;
        }
        QStringList simplified;
        for (const QString& name : names) {
            const QString simple = community::simplifiedFaction(name);
            // Different full names can simplify to the same one; it is then offered once, and
            // names that simplify to nothing are left out.
            if (!simple.isEmpty() && !simplified.contains(simple)) {
                simplified << simple;
            }
        }
        std::sort(simplified.begin(), simplified.end());
        m_factions = simplified;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Load feed factions error: ") + socialErrorText(e));
        // The failure may have arrived after a wait, so the object must be tested before the flag
        // below is written.
        if (!self) {
            co_return;
        }
    }
    // Set after a failure as well, so the picker goes from "Loading..." to "No options available"
    // instead of waiting forever.
    m_factionsLoaded = true;
    emit changed();
}

QCoro::Task<> ProfileFeedState::runLoadDetachments()
{
    QPointer<ProfileFeedState> self(this);
    try {
        auto api = m_services.api ? m_services.api() : nullptr;
        if (!api) {
            throw std::runtime_error("the social service is not available");
        }
        auto fetch = api->getFeedDetachments();
        const QStringList names = co_await std::move(fetch);
        if (!self) {
            co_return;
        }
        // Unlike the factions, these names are kept as received, in the backend's order.
        m_detachments = names;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Load feed detachments error: ") + socialErrorText(e));
        if (!self) {
            co_return;
        }
    }
    m_detachmentsLoaded = true;
    emit changed();
}

} // namespace varnhold
