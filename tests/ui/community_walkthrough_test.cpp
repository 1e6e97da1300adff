/*
 * Drives the community screens' state objects against one shared fake backend, as a single long
 * session. The feed, search, profile, post card and notification states are made from the same
 * services, so what one step writes there is what a later one reads: the follow fills the feed,
 * and the reply reaches the bell. Calls are asynchronous, so a step starts an action, waits for
 * its flag to settle and only then checks the result. The order of the steps matters, because
 * later counts build on the posts, follow and notification made earlier.
 */
#include "community_support.h"

#include "ui/social/community_sheets_state.h"
#include "ui/social/notifications_state.h"
#include "ui/social/post_card_state.h"
#include "ui/social/profile_feed_state.h"
#include "ui/social/public_profile_state.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

// A new player, zed, tries the community: scrolls the feed across pages,
// filters it, finds bob, follows him, likes and comments on his post, opens
// the posted roster in the play view, and sees and clears notifications.
TEST(CommunityWalkthrough, ANewPlayerTriesTheCommunity)
{
    Community c(QStringLiteral("zed"));
    c.addPlayer(QStringLiteral("zed"), QStringLiteral("zed"));
    c.addPlayer(QStringLiteral("ann"), QStringLiteral("ann"), QStringLiteral("Ann Arbor"));
    c.addPlayer(QStringLiteral("bob"), QStringLiteral("bobby_b"), QStringLiteral("Bob Stone"));
    c.addPlayer(QStringLiteral("cy"), QStringLiteral("cy_7"));
    const QStringList authors{QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cy")};
    // The remainders fix the counts checked below. Bob gets i = 1, 4, ... 97, which is 33 posts.
    // An Ork list of the War Horde needs an even i with i % 4 below 2, so i % 4 == 0, which is 25
    // posts.
    for (int i = 0; i < 100; ++i) {
        FakeSocialBackend::Post post;
        post.userId = authors.at(i % 3);
        post.listName = QStringLiteral("List %1").arg(i);
        post.catalogue = i % 2 ? QStringLiteral("Imperium - Space Marines") : QStringLiteral("Xenos - Orks");
        post.detachment = i % 4 < 2 ? QStringLiteral("War Horde") : QStringLiteral("Gladius");
        post.gameSystem = QStringLiteral("wh40k10e");
        c.backend.addPost(post);
    }
    // This unread follow, together with bob's reply near the end, makes the bell's count of 2.
    c.backend.notify(QStringLiteral("zed"), QStringLiteral("cy"), QStringLiteral("follow"), std::nullopt);

    // The feed, newest first, scrolled to its end: every page once.
    ProfileFeedState feed(c.services());
    feed.start();
    ASSERT_TRUE(waitUntil([&] { return !feed.loading() && feed.factionsLoaded(); }));
    // The feed opens on followed accounts, and zed follows nobody yet, so it is empty although 100
    // posts exist.
    EXPECT_EQ(feed.emptyText(), QStringLiteral("Follow some users to see\ntheir posts here"));
    feed.chooseSort(QStringLiteral("new"));
    ASSERT_TRUE(waitUntil([&] { return !feed.loading(); }));
    while (feed.hasMore()) {
        // Two scroll reports near the end for each page: the second must not ask for the same page
        // again, or the offsets below would hold a duplicate.
        feed.scrolled(5000, 5100);
        feed.scrolled(5100, 5100);
        ASSERT_TRUE(waitUntil([&] { return !feed.loadingMore(); }));
    }
    // Read before the filters are applied, since further requests would add offsets. The sort
    // check leaves out the request made by start().
    QList<int> offsets;
    for (const auto& r : c.backend.feedRequests()) {
        if (r.sort == QLatin1String("new")) {
            offsets << r.offset;
        }
    }
    EXPECT_EQ(offsets, (QList<int>{0, 30, 60, 90}));
    // The set drops repeats, so 100 ids mean that no page was skipped or came twice in place of
    // another.
    QSet<qint64> ids;
    for (const PostFeedItem& p : feed.postsModel()->posts()) {
        ids.insert(p.postId);
    }
    EXPECT_EQ(ids.size(), 100);

    // Narrowed to Ork lists of the War Horde.
    feed.applyFactions({QStringLiteral("Orks")});
    feed.applyDetachments({QStringLiteral("War Horde")});
    ASSERT_TRUE(waitUntil([&] { return !feed.loading(); }));
    ASSERT_EQ(feed.postsModel()->rowCount(), 25);
    for (const PostFeedItem& p : feed.postsModel()->posts()) {
        EXPECT_EQ(p.catalogue, QStringLiteral("Xenos - Orks"));
        EXPECT_EQ(p.detachment, QStringLiteral("War Horde"));
    }
    EXPECT_EQ(feed.factionChipLabel(), QStringLiteral("1 faction"));

    // Searching for bob and opening his profile.
    UserSearchState search(c.services());
    search.setQuery(QStringLiteral("bob"));
    // searched() is part of the wait because searching() alone may still be false before the query
    // has begun.
    ASSERT_TRUE(waitUntil([&] { return search.searched() && !search.searching(); }));
    ASSERT_EQ(search.results().size(), 1);
    EXPECT_EQ(search.results().first().toMap().value(QStringLiteral("subtitle")), QStringLiteral("@bobby_b"));
    search.open(0);
    ASSERT_EQ(c.routes.last().first, QStringLiteral("/public-profile-view"));
    // The profile is opened with the id that the search put into the route, so a wrong route
    // argument would fail here.
    const QString bob = c.routes.last().second.toMap().value(QStringLiteral("userId")).toString();
    EXPECT_EQ(bob, QStringLiteral("bob"));

    PublicProfileState profile(c.services(), bob);
    profile.start();
    ASSERT_TRUE(waitUntil([&] { return !profile.loading() && profile.postsModel()->rowCount() == 33; }));
    EXPECT_EQ(profile.displayName(), QStringLiteral("Bob Stone"));
    EXPECT_FALSE(profile.following());
    profile.toggleFollow();
    // The count is checked before the wait, so the profile must raise it at once and not after the
    // backend's answer.
    EXPECT_EQ(profile.followerCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return !profile.followInProgress(); }));
    EXPECT_TRUE(c.backend.follows(QStringLiteral("zed"), bob));

    // The followed accounts' feed now holds bob's posts only.
    feed.clearFilters();
    ASSERT_TRUE(waitUntil([&] { return !feed.loading(); }));
    // One full page of bob's 33 posts. Clearing the filters also has to leave the "new" sort, or
    // posts of ann and cy would be among them.
    ASSERT_EQ(feed.postsModel()->rowCount(), 30);
    for (const PostFeedItem& p : feed.postsModel()->posts()) {
        EXPECT_EQ(p.userId, bob);
    }

    // Liking and commenting on his newest post.
    const PostFeedItem newest = feed.postsModel()->posts().first();
    PostCardState card(c.services(), newest, feed.currentUserId(), false);
    card.like();
    ASSERT_TRUE(waitUntil([&] { return !card.liking(); }));
    EXPECT_TRUE(c.backend.likes(QStringLiteral("zed"), newest.postId));
    EXPECT_EQ(card.likesText(), QStringLiteral("1 likes"));
    card.toggleComments();
    ASSERT_TRUE(waitUntil([&] { return card.commentsLoaded(); }));
    card.submitComment(QStringLiteral("Great list, bob!"));
    // Both flags are awaited because the comment list is loaded again after the comment is sent.
    ASSERT_TRUE(waitUntil([&] { return !card.submitting() && !card.loadingComments(); }));
    EXPECT_EQ(c.backend.commentTexts(newest.postId), QStringList{QStringLiteral("Great list, bob!")});
    ASSERT_EQ(card.comments().size(), 1);
    EXPECT_EQ(card.comments().first().toMap().value(QStringLiteral("username")), QStringLiteral("@zed"));

    // The posted roster, into the play view.
    card.openRoster();
    ASSERT_TRUE(waitUntil([&] { return !c.shown.isEmpty(); }));
    EXPECT_EQ(c.shown.first().second, newest.shareId);
    EXPECT_EQ(c.routes.last().first, QStringLiteral("/view-roster"));
    EXPECT_TRUE(c.routes.last().second.toMap().value(QStringLiteral("isProfileView")).toBool());

    // Bob answers; zed's bell counts it, the sheet shows and clears it.
    c.backend.notify(QStringLiteral("zed"), bob, QStringLiteral("reply"), newest.postId, QStringLiteral("Thanks!"));
    NotificationBadgeState bell(c.services());
    bell.start();
    ASSERT_TRUE(waitUntil([&] { return bell.unreadCount() == 2; }));
    EXPECT_EQ(bell.badgeText(), QStringLiteral("2"));
    NotificationsSheetState sheet(c.services());
    // Connected before start(), so that the bell hears the sheet's first load.
    QObject::connect(&sheet, &NotificationsSheetState::loaded, &bell, &NotificationBadgeState::notificationsLoaded);
    sheet.start();
    ASSERT_TRUE(waitUntil([&] { return !sheet.loading(); }));
    // The reply is listed ahead of the older follow, and it names bob by his username, not his
    // display name.
    EXPECT_EQ(sheet.notifications().first().toMap().value(QStringLiteral("text")),
              QStringLiteral("bobby_b replied to your comment"));
    // The badge empties on the sheet's signal; the backend's own count is awaited separately
    // below.
    EXPECT_EQ(bell.badgeText(), QString());
    ASSERT_TRUE(waitUntil([&] { return c.backend.unreadCount(QStringLiteral("zed")) == 0; }));
    bell.loadUnreadCount();
    // A whole request is run between the reload and the check, because the badge was already empty
    // and the wait below could otherwise pass before the reload is answered.
    run(c.api->getFeedFactions());
    ASSERT_TRUE(waitUntil([&] { return bell.unreadCount() == 0; }));
    sheet.open(0);
    EXPECT_EQ(c.routes.last().first, QStringLiteral("/post-detail"));
    EXPECT_EQ(c.routes.last().second.toMap().value(QStringLiteral("postId")).toLongLong(), newest.postId);
}
