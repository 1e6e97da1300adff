/*
 * Creates the state object behind each community view, giving it a copy of the shared services and
 * the asking view as its QObject parent. attach has to come first, since the create methods pass
 * on whatever m_services holds at that moment. Most states are started before they are returned,
 * so their first load may already be under way when QML binds to them. Post cards are the
 * exception to one new object per call: an owner's existing card is reused when it already shows
 * the post.
 */
#include "social_screens.h"

#include "community_sheets_state.h"
#include "notifications_state.h"
#include "post_card_state.h"
#include "post_detail_state.h"
#include "profile_feed_state.h"
#include "profile_links_state.h"
#include "public_profile_state.h"

#include <QQmlEngine>

namespace varnhold {

namespace {
// QML may garbage-collect a parentless object returned from an invokable method. Setting C++
// ownership explicitly leaves deletion to the parent.
template <typename T>
T* owned(T* state)
{
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}
} // namespace

void SocialScreens::attach(SocialUiServices services)
{
    // Stored before the signal, so a binding on ready that reacts to attached reads the new
    // services.
    m_services = std::move(services);
    emit attached();
}

QObject* SocialScreens::createFeed(QObject* owner)
{
    auto* state = owned(new ProfileFeedState(m_services, owner));
    state->start();
    return state;
}

QObject* SocialScreens::createPostCard(const QVariant& post, const QString& currentUserId, bool showCommentsInitially,
                                       QObject* owner)
{
    // QML passes "" for a signed-out viewer; it becomes an empty optional so that it is not taken
    // for a user id.
    std::optional<QString> viewer;
    if (!currentUserId.isEmpty()) {
        viewer = currentUserId;
    }
    const PostFeedItem record = post.value<PostFeedItem>();
    // The card asks again for each fresher record of its post: the state it
    // has takes the record and keeps what the player opened, liked or typed.
    if (owner) {
        // Only direct children are searched, so a card belonging to a view nested deeper is not
        // picked up. A null owner has nothing to search and gets a new card each time.
        for (PostCardState* made : owner->findChildren<PostCardState*>(Qt::FindDirectChildrenOnly)) {
            if (made->shows(record, viewer)) {
                made->setPost(post);
                return made;
            }
        }
    }
    return owned(new PostCardState(m_services, record, viewer, showCommentsInitially, owner));
}

QObject* SocialScreens::createProfileView(const QString& userId, QObject* owner)
{
    auto* state = owned(new PublicProfileState(m_services, userId, owner));
    state->start();
    return state;
}

QObject* SocialScreens::createPostDetail(const QVariantMap& properties, QObject* owner)
{
    std::optional<PostFeedItem> post;
    const QVariant given = properties.value(QStringLiteral("post"));
    // A missing "post" gives an invalid QVariant, which cannot convert, so post stays empty and
    // the ids below have to identify it.
    if (given.canConvert<PostFeedItem>()) {
        post = given.value<PostFeedItem>();
    }
    std::optional<qint64> postId;
    // contains keeps an absent id apart from a given one: toLongLong alone would turn a missing
    // postId into 0.
    if (properties.contains(QStringLiteral("postId"))) {
        postId = properties.value(QStringLiteral("postId")).toLongLong();
    }
    std::optional<QString> userId;
    if (properties.contains(QStringLiteral("userId"))) {
        userId = properties.value(QStringLiteral("userId")).toString();
    }
    auto* state = owned(new PostDetailState(m_services, post, postId, userId, owner));
    state->start();
    return state;
}

QObject* SocialScreens::createNotificationBadge(QObject* owner)
{
    auto* state = owned(new NotificationBadgeState(m_services, owner));
    state->start();
    return state;
}

QObject* SocialScreens::createNotificationsSheet(QObject* owner)
{
    auto* state = owned(new NotificationsSheetState(m_services, owner));
    state->start();
    return state;
}

QObject* SocialScreens::createFollowList(const QString& userId, const QString& kind, qint64 count, QObject* owner)
{
    auto* state = owned(new FollowListState(m_services, userId, kind, count, owner));
    state->start();
    return state;
}

QObject* SocialScreens::createUserSearch(QObject* owner) { return owned(new UserSearchState(m_services, owner)); }

// Needs no start: the chips stay empty until the view calls setLinks, and nothing is fetched for
// them here.
QObject* SocialScreens::createLinks(QObject* owner) { return owned(new ProfileLinksState(m_services, owner)); }

QObject* SocialScreens::createFavicon(const QString& url, QObject* owner)
{
    auto* state = owned(new FaviconIconState(m_services, url, owner));
    state->start();
    return state;
}

} // namespace varnhold
