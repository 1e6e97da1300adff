/*
 * Drives the states behind the community pages (feed, post card, post, profile, bell, sheets and
 * links) against a fake backend, without a window. A test fills a Community with players and
 * posts, builds a state from its services(), acts on it and waits with waitUntil until the state
 * has settled. It then checks what the state shows together with what the backend, the notifier
 * and the recorded routes received. Checks placed right after an action, before any wait, cover
 * what must show before the answer arrives. Delays and failing paths are set on the backend to
 * hold answers back or have them refused.
 */
#include "community_support.h"

#include "core/logging_service.h"
#include "ui/social/community_sheets_state.h"
#include "ui/social/notifications_state.h"
#include "ui/social/post_card_state.h"
#include "ui/social/post_detail_state.h"
#include "ui/social/profile_feed_state.h"
#include "ui/social/profile_links_state.h"
#include "ui/social/public_profile_state.h"

#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Posts by ann (Orks, War Horde) and bob (Space Marines, Gladius), alternating.
void seedPosts(Community& c, int count)
{
    // User ids equal the usernames here, so the same text serves in request paths and as an id.
    // Ann has a display name, which the profile and search tests expect; bob has none.
    c.addPlayer(QStringLiteral("ann"), QStringLiteral("ann"), QStringLiteral("Ann Arbor"));
    c.addPlayer(QStringLiteral("bob"), QStringLiteral("bob"));
    for (int i = 0; i < count; ++i) {
        // Posts are numbered from 1 in the order added, and the tests rely on it: i = 0 is ann's
        // post 1 "List 0", i = 1 is bob's post 2 "List 1", i = 2 is ann's post 3.
        FakeSocialBackend::Post post;
        post.userId = i % 2 ? QStringLiteral("bob") : QStringLiteral("ann");
        post.listName = QStringLiteral("List %1").arg(i);
        post.catalogue = i % 2 ? QStringLiteral("Imperium - Space Marines") : QStringLiteral("Xenos - Orks");
        post.detachment = i % 2 ? QStringLiteral("Gladius") : QStringLiteral("War Horde");
        post.points = 1000 + i;
        c.backend.addPost(post);
    }
}

// Offsets in the order the requests came, so that a page asked twice, skipped or out of turn shows
// up in one comparison.
QList<int> offsetsOf(const Community& c)
{
    QList<int> offsets;
    for (const auto& r : c.backend.feedRequests()) {
        offsets << r.offset;
    }
    return offsets;
}

// Scrolls to the end until no further page may exist, as a player would:
// several scroll events per position, also while a page is on its way.
void scrollToTheEnd(ProfileFeedState& feed)
{
    // The guard ends the loop if hasMore never turns false. Twenty pages of 30 are far more than
    // the largest case of 75 posts needs.
    for (int guard = 0; guard < 20 && feed.hasMore(); ++guard) {
        feed.scrolled(1000, 1100);
        // Comes while the page asked by the line above is on its way, and must not ask for it
        // again.
        feed.scrolled(1050, 1100);
        ASSERT_TRUE(waitUntil([&] { return !feed.loadingMore(); }));
    }
}

// True when neither a first page nor a further one is on its way. Waiting on one flag alone could
// pass while the other load still runs.
bool idle(const ProfileFeedState& feed) { return !feed.loading() && !feed.loadingMore(); }

} // namespace

TEST(CommunityFeed, PagesAreAskedOnceFromTheNumberOfPostsHeld)
{
    // Pages hold 30 posts. With 29 the first page is short, so nothing more is asked; with 30 it
    // is full, so offset 30 is asked and comes back empty. With 75 the offsets are 0, 30 and 60,
    // and the last page brings 15.
    const struct {
        int posts;
        QList<int> offsets;
    } cases[] = {
        {0, {0}}, {29, {0}}, {30, {0, 30}}, {31, {0, 30}}, {60, {0, 30, 60}}, {75, {0, 30, 60}},
    };
    for (const auto& c : cases) {
        Community community;
        seedPosts(community, c.posts);
        ProfileFeedState feed(community.services());
        // Choosing a sort loads the first page by itself, without start(). "new" lists posts to a
        // signed-out viewer, who has no followed accounts to list.
        feed.chooseSort(QStringLiteral("new"));
        ASSERT_TRUE(waitUntil([&] { return idle(feed); }));
        // Not near the end yet: nothing more is asked.
        feed.scrolled(100, 1100);
        scrollToTheEnd(feed);
        EXPECT_EQ(offsetsOf(community), c.offsets) << c.posts;
        EXPECT_EQ(feed.postsModel()->rowCount(), c.posts);
        // The row count alone would not notice one post shown twice in place of another, so the
        // distinct ids are counted as well.
        QSet<qint64> ids;
        for (const PostFeedItem& p : feed.postsModel()->posts()) {
            ids.insert(p.postId);
        }
        EXPECT_EQ(ids.size(), c.posts) << c.posts;
        EXPECT_FALSE(feed.hasMore());
    }
}

// A page asked for a listing that was replaced on the way is not appended.
TEST(CommunityFeed, APageOfAnOldListingIsDropped)
{
    Community community;
    // 70 posts give 35 by ann, so both listings fill a first page of 30. If the old page were
    // appended, the count would not stay at 30 and Space Marines would appear among the Orks.
    seedPosts(community, 70);
    ProfileFeedState feed(community.services());
    feed.chooseSort(QStringLiteral("new"));
    ASSERT_TRUE(waitUntil([&] { return idle(feed); }));
    // Holds the second page back long enough for the filter to change before it arrives.
    community.backend.setDelay(std::chrono::milliseconds(150));
    feed.scrolled(1100, 1100);
    ASSERT_TRUE(feed.loadingMore());
    feed.applyFactions({QStringLiteral("Orks")});
    // Three requests: the first page, the second page of the old listing and the first page of the
    // filtered one. Being idle is not enough, since the old page may still be on its way.
    ASSERT_TRUE(waitUntil([&] { return idle(feed) && community.backend.feedRequests().size() == 3; }));
    run(community.api->getFeedFactions()); // answered after the dropped page
    EXPECT_EQ(feed.postsModel()->rowCount(), 30);
    for (const PostFeedItem& p : feed.postsModel()->posts()) {
        EXPECT_EQ(p.catalogue, QStringLiteral("Xenos - Orks"));
    }
}

TEST(CommunityFeed, FiltersAreSentInTheOrderChosenAndOnlyWhenChanged)
{
    Community community;
    seedPosts(community, 6);
    // Nothing is loaded by building the state, so the option lists still say "Loading..." until
    // start().
    ProfileFeedState feed(community.services());
    EXPECT_EQ(feed.optionsMessage(QStringLiteral("faction"), QString()), QStringLiteral("Loading..."));
    feed.start();
    ASSERT_TRUE(waitUntil([&] { return idle(feed) && feed.factionsLoaded() && feed.detachmentsLoaded(); }));
    // The options are the names without the "Xenos - " and "Imperium - " in front, while the posts
    // keep the full catalogue name.
    EXPECT_EQ(feed.factions(), (QStringList{QStringLiteral("Orks"), QStringLiteral("Space Marines")}));
    EXPECT_EQ(feed.detachments(), (QStringList{QStringLiteral("War Horde"), QStringLiteral("Gladius")}));
    EXPECT_FALSE(feed.clearVisible());
    EXPECT_EQ(feed.factionChipLabel(), QStringLiteral("Faction"));

    // The request counts add up from start(), which sends the first. A step whose count equals the
    // one before it must send nothing.
    const struct {
        std::function<void()> act;
        int requests; // feed requests so far
        const char* faction;
        const char* detachment;
        const char* sort;
    } steps[] = {
        {[&] { feed.chooseSort(QStringLiteral("following")); }, 1, "", "", "following"},
        {[&] { feed.applyFactions({QStringLiteral("Space Marines"), QStringLiteral("Orks")}); }, 2,
         "Space Marines,Orks", "", "following"},
        {[&] { feed.applyFactions({QStringLiteral("Orks"), QStringLiteral("Space Marines")}); }, 2,
         "Space Marines,Orks", "", "following"},
        {[&] { feed.applyDetachments({QStringLiteral("Gladius")}); }, 3, "Space Marines,Orks", "Gladius", "following"},
        {[&] { feed.chooseSort(QStringLiteral("hot")); }, 4, "Space Marines,Orks", "Gladius", "hot"},
        {[&] { feed.clearFilters(); }, 5, "", "", "following"},
    };
    // The first step chooses the sort that start() already used, so the count stays at 1. The
    // third gives the same two factions the other way round: no request, and the earlier order
    // stays. Clearing the filters also puts the sort back to "following".
    for (const auto& step : steps) {
        step.act();
        ASSERT_TRUE(waitUntil([&] { return idle(feed); }));
        const auto requests = community.backend.feedRequests();
        // Stops here on a wrong count, so that last() below reads the request this step is about.
        ASSERT_EQ(requests.size(), step.requests);
        EXPECT_EQ(requests.last().faction, QLatin1String(step.faction));
        EXPECT_EQ(requests.last().detachment, QLatin1String(step.detachment));
        EXPECT_EQ(requests.last().sort, QLatin1String(step.sort));
    }
    // On the wire: one URI component each; an empty filter sends no key.
    const auto sent = community.backend.http().requestsTo(QStringLiteral("/api/feed/posts"));
    // Index 2 is the third request, the first to carry both filters. The comma between the names
    // is encoded along with the space, so the whole list is one value.
    EXPECT_TRUE(sent.at(2).encodedQuery.contains(QLatin1String("faction=Space%20Marines%2COrks")))
        << qPrintable(sent.at(2).encodedQuery);
    // The last request is the one sent by clearFilters.
    EXPECT_FALSE(sent.last().encodedQuery.contains(QLatin1String("faction")));
    EXPECT_FALSE(sent.last().encodedQuery.contains(QLatin1String("detachment")));
}

TEST(CommunityFeed, ChipsSheetsAndEmptyTexts)
{
    Community community;
    seedPosts(community, 2);
    ProfileFeedState feed(community.services());
    feed.start();
    ASSERT_TRUE(waitUntil([&] { return idle(feed) && feed.factionsLoaded(); }));
    EXPECT_EQ(feed.emptyText(), QStringLiteral("Sign in to see posts from\naccounts you follow"));
    feed.chooseSort(QStringLiteral("new"));
    // No filter is set yet: a sort other than the starting one is enough to offer clearing.
    EXPECT_TRUE(feed.clearVisible());
    feed.applyFactions({QStringLiteral("Orks")});
    EXPECT_EQ(feed.factionChipLabel(), QStringLiteral("1 faction"));
    feed.applyDetachments({QStringLiteral("Gladius"), QStringLiteral("War Horde")});
    EXPECT_EQ(feed.detachmentChipLabel(), QStringLiteral("2 detachments"));
    // Letter case does not matter in the search, so "MAR" finds "Space Marines".
    EXPECT_EQ(feed.matchingOptions(QStringLiteral("faction"), QStringLiteral("MAR")),
              QStringList{QStringLiteral("Space Marines")});
    // The message quotes the search text in lower case, not as typed.
    EXPECT_EQ(feed.optionsMessage(QStringLiteral("faction"), QStringLiteral("ZZ")), QStringLiteral("No results for \"zz\""));
    // No message when an option matches, as the list itself is shown then.
    EXPECT_EQ(feed.optionsMessage(QStringLiteral("faction"), QStringLiteral("ork")), QString());
    ASSERT_TRUE(waitUntil([&] { return idle(feed); }));
    EXPECT_EQ(feed.emptyText(), QStringLiteral("No posts yet"));
    feed.chooseSort(QStringLiteral("hot"));
    // Read without waiting for the new listing: the text follows the chosen sort at once.
    EXPECT_EQ(feed.emptyText(), QStringLiteral("No hot posts this week"));

    // Signed in and following nobody, the same sort gives an invitation to follow instead of one
    // to sign in.
    Community signedIn(QStringLiteral("ann"));
    seedPosts(signedIn, 0);
    ProfileFeedState own(signedIn.services());
    own.start();
    ASSERT_TRUE(waitUntil([&] { return idle(own); }));
    EXPECT_EQ(own.emptyText(), QStringLiteral("Follow some users to see\ntheir posts here"));

    // Failed option lists count as loaded, without options.
    Community failing;
    // The common start of the paths makes the posts and both option lists fail together.
    failing.backend.failPaths(QStringLiteral("/api/feed/"));
    ProfileFeedState broken(failing.services());
    broken.start();
    // Without counting a failure as loaded, this wait would not end and the sheets would say
    // "Loading..." for good.
    ASSERT_TRUE(waitUntil([&] { return !broken.loading() && broken.factionsLoaded() && broken.detachmentsLoaded(); }));
    EXPECT_EQ(broken.optionsMessage(QStringLiteral("faction"), QString()), QStringLiteral("No options available"));
    EXPECT_EQ(broken.error(), QStringLiteral("PublicProfileApiException(500): Server error: try later"));
}

TEST(CommunityFeed, FailedPagesKeepThePostsShown)
{
    Community community;
    // 40 posts make one full page of 30 and a second page of 10.
    seedPosts(community, 40);
    ProfileFeedState feed(community.services());
    feed.chooseSort(QStringLiteral("new"));
    ASSERT_TRUE(waitUntil([&] { return idle(feed); }));
    community.backend.failPaths(QStringLiteral("/api/feed/posts"));
    feed.scrolled(1100, 1100);
    ASSERT_TRUE(waitUntil([&] { return idle(feed); }));
    EXPECT_EQ(feed.postsModel()->rowCount(), 30);
    // A failed page leaves hasMore true, so scrolling again can retry it.
    EXPECT_TRUE(feed.hasMore());
    // A reload that fails sets the error but keeps the 30 posts instead of emptying the list.
    feed.loadFeed();
    ASSERT_TRUE(waitUntil([&] { return idle(feed); }));
    EXPECT_EQ(feed.postsModel()->rowCount(), 30);
    EXPECT_FALSE(feed.error().isEmpty());
    community.backend.failPaths(QString());
    // The retry goes on from the 30 posts held and brings the missing 10.
    feed.scrolled(1100, 1100);
    ASSERT_TRUE(waitUntil([&] { return idle(feed); }));
    EXPECT_EQ(feed.postsModel()->rowCount(), 40);
    // A reload that succeeds clears the error and starts over with the first page, so the list
    // goes from 40 back to 30 until it is scrolled again.
    feed.loadFeed();
    ASSERT_TRUE(waitUntil([&] { return idle(feed); }));
    EXPECT_TRUE(feed.error().isEmpty());
    EXPECT_EQ(feed.postsModel()->rowCount(), 30);
    scrollToTheEnd(feed);
    EXPECT_EQ(feed.postsModel()->rowCount(), 40);
}

// A first page that no server answered says so in the words the other places
// use, not the socket's ("Connection refused", "Host ... not found").
TEST(CommunityFeed, AnUnansweredFirstPageSaysTheServerCouldNotBeReached)
{
    const QString unreachable =
        QStringLiteral("The community server could not be reached. Check your internet connection and try again.");
    for (const bool startedOffline : {false, true}) {
        SCOPED_TRACE(startedOffline ? "no social service" : "closed port");
        Community community;
        // Listening lets the system pick a free port. Its number is read before the probe closes,
        // which leaves an address where nothing listens, so the connection is refused without
        // going past this machine.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        CloudSettings closed = community.settings;
        closed.endpoints.backend = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        // The service is replaced before services() is called, so that the feed is built with the
        // replacement. The null one stands for a start without any social service.
        community.api = startedOffline ? nullptr
                                       : std::make_shared<PublicProfileApiService>(
                                             closed, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        ProfileFeedState feed(community.services());
        feed.start();
        // The error is part of the condition because a feed that has not failed yet can be idle
        // too.
        ASSERT_TRUE(waitUntil([&] { return idle(feed) && !feed.error().isEmpty(); }));
        EXPECT_EQ(feed.error(), unreachable);
    }
}

TEST(CommunityPostCard, TextsOfACard)
{
    Community community;
    PostFeedItem post;
    post.username = QStringLiteral("ann");
    post.displayName = QStringLiteral("Ann Marie Arbor");
    // A caption of spaces alone counts as none.
    post.caption = QStringLiteral("   ");
    post.listName = QStringLiteral("Waaagh");
    post.catalogue = QStringLiteral("Xenos - Orks");
    post.detachment = QStringLiteral(" War Horde ");
    // The count is put before a fixed word, so a single like reads "1 likes".
    post.totalLikes = 1;
    post.commentCount = 120;
    PostCardState card(community.services(), post, std::nullopt, false);
    EXPECT_EQ(card.username(), QStringLiteral("@ann"));
    // Taken from the first two words of the display name, "Ann" and "Marie"; the last name is not
    // used.
    EXPECT_EQ(card.initials(), QStringLiteral("AM"));
    EXPECT_EQ(card.caption(), QString());
    // No points were set on the post, so the card shows no text for them, not "0 pts".
    EXPECT_EQ(card.pointsText(), QString());
    // The catalogue loses the part before the faction, and the detachment its outer spaces.
    EXPECT_EQ(card.factionLine(), QStringLiteral("Orks - War Horde"));
    EXPECT_EQ(card.likesText(), QStringLiteral("1 likes"));
    EXPECT_EQ(card.commentsText(), QStringLiteral("120 comments"));
    EXPECT_EQ(card.inputHint(), QStringLiteral("Add a comment..."));
    post.points = 1995;
    // The same card takes the changed post, and its texts follow without a new card.
    card.setPost(QVariant::fromValue(post));
    EXPECT_EQ(card.pointsText(), QStringLiteral("1995 pts"));
}

TEST(CommunityPostCard, LikesShowAtOnceAndComeBackWhenRefused)
{
    Community community(QStringLiteral("bob"));
    seedPosts(community, 1);
    // Read through the service, so the card starts from the record the backend gives to bob.
    const PostFeedItem post = run(community.api->getPost(QStringLiteral("ann"), 1));
    PostCardState card(community.services(), post, QStringLiteral("bob"), false);
    card.like();
    EXPECT_TRUE(card.liked());
    // The backend has not answered yet: the card counts the like itself, from 0 to 1.
    EXPECT_EQ(card.likesShown(), 1);
    card.like(); // ignored while the first runs
    ASSERT_TRUE(waitUntil([&] { return !card.liking(); }));
    EXPECT_TRUE(community.backend.likes(QStringLiteral("bob"), 1));
    EXPECT_EQ(community.backend.countOf(QStringLiteral("/api/profiles/ann/posts/1/like")), 1);

    community.backend.failPaths(QStringLiteral("/api/profiles/ann/posts/1/like"));
    // The post is liked by now, so this takes the like back. The card drops to 0 at once and
    // returns to 1 when the request is refused.
    card.like();
    EXPECT_FALSE(card.liked());
    EXPECT_EQ(card.likesShown(), 0);
    ASSERT_TRUE(waitUntil([&] { return !card.liking(); }));
    EXPECT_TRUE(card.liked());
    EXPECT_EQ(card.likesShown(), 1);
    // The wording is the same whether a like or its removal was refused.
    EXPECT_EQ(community.notifier.currentMessage(), QStringLiteral("Failed to like: Server error: try later"));

    // Unliking a post shown with 0 likes stays at 0.
    PostFeedItem odd = post;
    // A record that contradicts itself: taking one like from 0 must not show -1.
    odd.likedByMe = true;
    odd.totalLikes = 0;
    community.backend.failPaths(QString());
    PostCardState zero(community.services(), odd, QStringLiteral("bob"), false);
    zero.like();
    EXPECT_EQ(zero.likesShown(), 0);
    ASSERT_TRUE(waitUntil([&] { return !zero.liking(); }));

    community.notifier.dismissAll();
    PostCardState signedOut(community.services(), post, std::nullopt, false);
    // Without a viewer, neither the like nor the comment may reach the backend, so the count has
    // to stay the same.
    const int before = community.backend.http().requestCount();
    signedOut.like();
    signedOut.submitComment(QStringLiteral("hello"));
    EXPECT_EQ(community.notifier.currentMessage(), QStringLiteral("Sign in to like"));
    EXPECT_EQ(community.backend.http().requestCount(), before);
}

TEST(CommunityPostCard, CommentsAndReplies)
{
    Community community(QStringLiteral("ann"));
    seedPosts(community, 1);
    // The id "b" and the username "Bob" differ on purpose: the reply text must use the username
    // and the route the id.
    community.addPlayer(QStringLiteral("b"), QStringLiteral("Bob"));
    community.backend.addComment(QStringLiteral("b"), 1, QStringLiteral("Nice list"));
    const PostFeedItem post = run(community.api->getPost(QStringLiteral("ann"), 1));
    PostCardState card(community.services(), post, QStringLiteral("ann"), false);

    // Hidden comments: the count goes up and nothing is loaded.
    card.submitComment(QStringLiteral("  first  "));
    ASSERT_TRUE(waitUntil([&] { return !card.submitting(); }));
    // One comment from the record and the one just posted.
    EXPECT_EQ(card.commentsShown(), 2);
    EXPECT_FALSE(card.commentsLoaded());
    EXPECT_EQ(community.notifier.currentMessage(), QStringLiteral("Comment posted"));
    community.notifier.dismissAll();

    card.toggleComments();
    ASSERT_TRUE(waitUntil([&] { return card.commentsLoaded() && !card.loadingComments(); }));
    ASSERT_EQ(card.comments().size(), 2);
    QSignalSpy input(&card, &PostCardState::inputReplaced);
    card.replyTo(0);
    // The card asks the input field to hold this text; what the field really holds comes back
    // through submitComment.
    EXPECT_EQ(input.takeFirst().at(0).toString(), QStringLiteral("@Bob "));
    EXPECT_EQ(card.inputHint(), QStringLiteral("Write a reply..."));
    // The mention is typed with another letter case than the username and is still taken off,
    // since the reply is tied to its comment by id. The backend gets "thanks, mate".
    card.submitComment(QStringLiteral("@bob thanks, mate"));
    ASSERT_TRUE(waitUntil([&] { return !card.submitting() && !card.loadingComments(); }));
    EXPECT_EQ(community.backend.commentTexts(1).last(), QStringLiteral("thanks, mate"));
    auto sent = community.backend.http().requestsTo(QStringLiteral("/api/profiles/ann/comments"));
    // Loading the comments uses the same path, so the requests that read are removed before
    // looking at what was posted.
    sent.removeIf([](const RecordedRequest& r) { return r.method != "POST"; });
    EXPECT_TRUE(sent.last().body.contains("\"parent_comment_id\""));
    EXPECT_TRUE(sent.last().body.contains("\"commenter_username\":\"ann\""));
    EXPECT_EQ(community.notifier.currentMessage(), QStringLiteral("Reply posted"));
    // Posting ends the reply, so the next comment would not be tied to Bob's.
    EXPECT_EQ(card.replyingTo(), QString());
    // With the comments shown, posting fetches them again: Bob's, the first one and the reply.
    ASSERT_EQ(card.comments().size(), 3);
    EXPECT_TRUE(card.comments().last().toMap().value(QStringLiteral("isReply")).toBool());

    card.openCommenter(0);
    ASSERT_FALSE(community.routes.isEmpty());
    EXPECT_EQ(community.routes.last().first, QStringLiteral("/public-profile-view"));
    EXPECT_EQ(community.routes.last().second.toMap().value(QStringLiteral("userId")), QStringLiteral("b"));
}

// A card given a newer record of its post (a feed refreshed after others
// liked and commented) shows the record's counts, also after it counted a
// like and a comment of its own.
TEST(CommunityPostCard, ANewerRecordRefreshesTheCounts)
{
    Community community(QStringLiteral("bob"));
    seedPosts(community, 1);
    community.addPlayer(QStringLiteral("cy"), QStringLiteral("cy"));
    const PostFeedItem post = run(community.api->getPost(QStringLiteral("ann"), 1));
    PostCardState card(community.services(), post, QStringLiteral("bob"), false);
    card.like();
    ASSERT_TRUE(waitUntil([&] { return !card.liking(); }));
    card.submitComment(QStringLiteral("mine"));
    ASSERT_TRUE(waitUntil([&] { return !card.submitting(); }));
    // Both counts come from the card's own actions so far, since the post it was given had 0 and
    // 0.
    EXPECT_EQ(card.likesShown(), 1);
    EXPECT_EQ(card.commentsShown(), 1);

    // Others act meanwhile; the feed hands the card the post as it is now.
    community.backend.addComment(QStringLiteral("cy"), 1, QStringLiteral("theirs"));
    // Sent past the card, which still shows the like until it gets the new record.
    run(community.api->unlikePost(QStringLiteral("ann"), 1)); // bob's like, taken back elsewhere
    card.setPost(QVariant::fromValue(run(community.api->getPost(QStringLiteral("ann"), 1))));
    EXPECT_FALSE(card.liked());
    EXPECT_EQ(card.likesShown(), 0);
    // The record already holds bob's comment and cy's. Adding the card's own count on top of it
    // would give 3.
    EXPECT_EQ(card.commentsShown(), 2);

    // Shown comments are fetched again when the record counts others.
    card.toggleComments();
    ASSERT_TRUE(waitUntil([&] { return card.commentsLoaded() && !card.loadingComments(); }));
    community.backend.addComment(QStringLiteral("cy"), 1, QStringLiteral("more"));
    // The record now counts 3 comments while the card holds 2, which makes it load the list again.
    card.setPost(QVariant::fromValue(run(community.api->getPost(QStringLiteral("ann"), 1))));
    ASSERT_TRUE(waitUntil([&] { return card.commentsLoaded() && !card.loadingComments(); }));
    EXPECT_EQ(card.comments().size(), 3);
    EXPECT_EQ(card.commentsShown(), 3);
}

TEST(CommunityPostCard, APostedRosterOpensOnlyWithItsGameSystem)
{
    Community community;
    PostFeedItem post;
    post.shareId = QStringLiteral("sh-1");
    PostCardState card(community.services(), post, std::nullopt, false);
    // The roster is handed on by its share id, which is the second half of the recorded pair.
    card.openRoster();
    ASSERT_TRUE(waitUntil([&] { return !community.shown.isEmpty(); }));
    EXPECT_EQ(community.shown.first().second, QStringLiteral("sh-1"));

    // An id that is only the beginning of the needed one does not count as downloaded: "wh40k10e"
    // is not "wh40k10e_main".
    community.downloaded = {QStringLiteral("wh40k10e")};
    card.openRoster();
    ASSERT_TRUE(waitUntil([&] { return community.notifier.isShowing(); }));
    EXPECT_EQ(community.notifier.currentMessage(),
              QStringLiteral("Download the wh40k10e_main game system first (Build tab)."));
    // Still the one from the first opening, so the refused one showed nothing.
    EXPECT_EQ(community.shown.size(), 1);
}

TEST(CommunityProfile, FollowShowsAtOnceAndRefreshTakesTheBackendsCount)
{
    Community community(QStringLiteral("bob"));
    // Three posts alternate between the players, so ann has two of them, numbers 1 and 3.
    seedPosts(community, 3);
    community.backend.follow(QStringLiteral("x1"), QStringLiteral("ann"));
    // Set before services() is called, so that the profile polls quickly enough for the refresh
    // checked below.
    community.pollMs = 40;
    PublicProfileState profile(community.services(), QStringLiteral("ann"));
    profile.start();
    ASSERT_TRUE(waitUntil([&] { return !profile.loading() && profile.postsModel()->rowCount() == 2; }));
    EXPECT_EQ(profile.displayName(), QStringLiteral("Ann Arbor"));
    EXPECT_EQ(profile.initials(), QStringLiteral("AA"));
    EXPECT_TRUE(profile.followVisible());
    EXPECT_EQ(profile.followerCount(), 1);
    EXPECT_EQ(profile.profilePageUrl(), QStringLiteral("https://share.example/p/ann"));

    profile.toggleFollow();
    // Shown before the backend answers: x1 and now bob make 2 followers.
    EXPECT_TRUE(profile.following());
    EXPECT_EQ(profile.followerCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return !profile.followInProgress(); }));
    EXPECT_TRUE(community.backend.follows(QStringLiteral("bob"), QStringLiteral("ann")));
    // Unfollowing asks first.
    profile.toggleFollow();
    // Without the argument nothing changes while following; the call with true below is the
    // confirmed one.
    EXPECT_TRUE(profile.following());
    community.backend.failPaths(QStringLiteral("/api/profiles/ann/follow"));
    profile.toggleFollow(true);
    // Gone at once, then back when the backend refuses, together with the count, which goes from 2
    // to 1 and to 2 again.
    EXPECT_FALSE(profile.following());
    EXPECT_EQ(profile.followerCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return community.notifier.isShowing(); }));
    EXPECT_TRUE(profile.following());
    EXPECT_EQ(profile.followerCount(), 2);
    EXPECT_EQ(community.notifier.currentMessage(), QStringLiteral("Failed: Server error: try later"));

    // The refresh takes new counts into the shown posts.
    community.backend.failPaths(QString());
    community.backend.follow(QStringLiteral("x2"), QStringLiteral("ann"));
    // Post 3 is ann's latest and stands first in her list, where the wait below looks for the
    // like.
    run(community.api->likePost(QStringLiteral("ann"), 3));
    // No call asks for the refresh; the polling brings it. The count of 3 is x1, bob, whose
    // unfollow was refused, and x2.
    ASSERT_TRUE(waitUntil([&] {
        return profile.followerCount() == 3 && profile.postsModel()->posts().first().totalLikes == 1;
    }));

    // Own profile and a signed-out viewer: no follow button.
    PublicProfileState own(community.services(), QStringLiteral("bob"));
    own.start();
    ASSERT_TRUE(waitUntil([&] { return !own.loading(); }));
    EXPECT_FALSE(own.followVisible());
    community.addPlayer(QStringLiteral("cy"), QStringLiteral("cy"));
    PublicProfileState empty(community.services(), QStringLiteral("cy"));
    empty.start();
    ASSERT_TRUE(waitUntil([&] { return empty.postsHeadline() == QStringLiteral("No posts yet"); }));
    EXPECT_EQ(empty.postsLine(), QStringLiteral("This user hasn't shared any lists."));
    Community nobody;
    seedPosts(nobody, 1);
    PublicProfileState anonymous(nobody.services(), QStringLiteral("ann"));
    anonymous.start();
    ASSERT_TRUE(waitUntil([&] { return !anonymous.loading(); }));
    EXPECT_FALSE(anonymous.followVisible());
    // A signed-out viewer's request carries no Authorization header at all.
    EXPECT_TRUE(nobody.backend.http().requestsTo(QStringLiteral("/api/profiles/ann/metadata")).first()
                    .header("Authorization").isEmpty());

    // An unknown player ends the loading with the backend's own message as the error.
    PublicProfileState missing(community.services(), QStringLiteral("ghost"));
    missing.start();
    ASSERT_TRUE(waitUntil([&] { return !missing.loading(); }));
    EXPECT_EQ(missing.error(), QStringLiteral("PublicProfileApiException(404): Not found: Profile not found"));
}

// Pages left open follow a sign-out made elsewhere: what was the signed-out
// account's (its likes, whom it follows, its bell) goes at once, and what the
// backend says to nobody comes in its place.
TEST(CommunitySession, OpenPagesDropTheSignedOutAccountsState)
{
    Community community(QStringLiteral("bob"));
    seedPosts(community, 2);
    community.backend.follow(QStringLiteral("bob"), QStringLiteral("ann"));
    run(community.api->likePost(QStringLiteral("ann"), 1));
    community.backend.notify(QStringLiteral("bob"), QStringLiteral("ann"), QStringLiteral("like"), 2);
    // Tells three cases apart: liked, not liked, and post not in the list. The check right after
    // the sign-out accepts the last two, while the later wait needs the post back and not liked.
    const auto annsPostLiked = [](const PostListModel& posts) {
        for (const PostFeedItem& post : posts.posts()) {
            if (post.postId == 1 && post.userId == QStringLiteral("ann")) {
                return std::optional<bool>(post.likedByMe);
            }
        }
        return std::optional<bool>();
    };

    ProfileFeedState feed(community.services());
    feed.chooseSort(QStringLiteral("new"));
    PublicProfileState profile(community.services(), QStringLiteral("ann"));
    profile.start();
    PostFeedItem given = run(community.api->getPost(QStringLiteral("ann"), 1));
    PostDetailState detail(community.services(), given, std::nullopt, std::nullopt);
    detail.start();
    NotificationBadgeState badge(community.services());
    badge.start();
    // All four states must show bob's data first, or the checks after the sign-out would pass
    // without anything having been dropped.
    ASSERT_TRUE(waitUntil([&] {
        return idle(feed) && annsPostLiked(*feed.postsModel()) == true && !profile.loading()
               && profile.postsModel()->rowCount() == 1 && !detail.loading() && badge.unreadCount() == 1;
    }));
    EXPECT_EQ(feed.currentUserId(), QStringLiteral("bob"));
    EXPECT_TRUE(profile.following());
    EXPECT_TRUE(profile.followVisible());
    EXPECT_EQ(detail.viewerId(), QStringLiteral("bob"));
    EXPECT_TRUE(detail.post()->likedByMe);

    community.switchViewer(QString());
    // At once, before any answer: nothing of bob's is shown.
    EXPECT_EQ(feed.currentUserId(), QString());
    EXPECT_NE(annsPostLiked(*feed.postsModel()), true);
    EXPECT_EQ(profile.viewerId(), QString());
    EXPECT_FALSE(profile.following());
    EXPECT_FALSE(profile.followVisible());
    // The profile empties its list, while the post page keeps its post and drops just the like.
    EXPECT_EQ(profile.postsModel()->rowCount(), 0);
    EXPECT_EQ(detail.viewerId(), QString());
    EXPECT_FALSE(detail.post()->likedByMe);
    EXPECT_FALSE(badge.signedIn());
    EXPECT_EQ(badge.unreadCount(), 0);
    // Then what the backend tells nobody.
    ASSERT_TRUE(waitUntil([&] {
        // The post has to be present again and not liked, so this cannot pass on a list that is
        // still empty.
        return idle(feed) && annsPostLiked(*feed.postsModel()) == false && !profile.loading()
               && profile.postsModel()->rowCount() == 1;
    }));
    EXPECT_FALSE(profile.following());
    EXPECT_FALSE(profile.postsModel()->posts().first().likedByMe);
    EXPECT_EQ(feed.postsModel()->posts().size(), 2);
    EXPECT_FALSE(badge.signedIn());

    // Signed in again as ann, the pages take ann's view.
    community.switchViewer(QStringLiteral("ann"));
    ASSERT_TRUE(waitUntil([&] { return idle(feed) && feed.currentUserId() == QStringLiteral("ann") && !profile.loading()
                                       && detail.viewerId() == QStringLiteral("ann") && badge.signedIn(); }));
    EXPECT_FALSE(profile.followVisible()) << "ann's own page offers no follow";
}

TEST(CommunityPostDetail, GivenIdsOrAPost)
{
    Community community;
    seedPosts(community, 2);
    // Both ids are needed to ask for a post. With one missing the page gives its error without a
    // request; with both, an unknown post gives a different error.
    const struct {
        std::optional<qint64> postId;
        std::optional<QString> userId;
        const char* error;
    } cases[] = {
        {std::nullopt, std::nullopt, "No post data provided"},
        {1, std::nullopt, "No post data provided"},
        {99, QStringLiteral("ann"), "Could not load post"},
        {1, QStringLiteral("ann"), ""},
    };
    for (const auto& c : cases) {
        const int before = community.backend.http().requestCount();
        PostDetailState detail(community.services(), std::nullopt, c.postId, c.userId);
        detail.start();
        ASSERT_TRUE(waitUntil([&] { return !detail.loading(); }));
        EXPECT_EQ(detail.error(), QLatin1String(c.error));
        EXPECT_EQ(detail.hasPost(), QLatin1String(c.error).isEmpty());
        // A page that has no post to refresh does not poll.
        EXPECT_EQ(detail.polling(), detail.hasPost());
        if (!c.postId || !c.userId) {
            EXPECT_EQ(community.backend.http().requestCount(), before);
        }
    }
    // This record has ids but no list name. The page shows it without a loading state, and the
    // name "List 1" can then come only from the backend.
    PostFeedItem given;
    given.postId = 2;
    given.userId = QStringLiteral("bob");
    community.pollMs = 30;
    PostDetailState shown(community.services(), given, std::nullopt, std::nullopt);
    shown.start();
    EXPECT_FALSE(shown.loading());
    ASSERT_TRUE(waitUntil([&] { return shown.post()->listName == QStringLiteral("List 1"); }));
}

// The polls of a page end with the page: its bell, profile and post stop
// asking while another page's keep going.
TEST(CommunitySafety, PollingStopsWhenThePageCloses)
{
    Community community(QStringLiteral("bob"));
    seedPosts(community, 2);
    community.pollMs = 20;
    // Parent of the three states to be closed: deleting it deletes them, as closing a page does.
    auto closing = std::make_unique<QObject>();
    QObject staying;
    PostFeedItem post;
    post.postId = 1;
    post.userId = QStringLiteral("ann");
    auto* profile = new PublicProfileState(community.services(), QStringLiteral("ann"), closing.get());
    auto* detail = new PostDetailState(community.services(), post, std::nullopt, std::nullopt, closing.get());
    auto* badge = new NotificationBadgeState(community.services(), closing.get());
    profile->start();
    detail->start();
    badge->start();
    // Another page on the same post, owned by an object that stays. Its polling shows that time
    // goes on after the others have closed.
    PostDetailState sentinel(community.services(), post, std::nullopt, std::nullopt, &staying);
    sentinel.start();
    // Each kind must have polled more than once before closing, so that an unchanged count
    // afterwards means the polling stopped and not that it never began.
    ASSERT_TRUE(waitUntil([&] {
        return community.backend.countOf(QStringLiteral("/api/profiles/ann/metadata")) >= 2 &&
               community.backend.countOf(QStringLiteral("/api/profiles/me/notifications")) >= 2 &&
               community.backend.countOf(QStringLiteral("/api/profiles/ann/posts/1")) >= 4;
    }));
    closing.reset();
    // Let anything already sent come back.
    run(community.api->getPost(QStringLiteral("ann"), 1));
    // Counts are taken after the answered request above, so that anything sent before the closing
    // is already in them.
    const int metadata = community.backend.countOf(QStringLiteral("/api/profiles/ann/metadata"));
    const int bell = community.backend.countOf(QStringLiteral("/api/profiles/me/notifications"));
    const int posts = community.backend.countOf(QStringLiteral("/api/profiles/ann/posts/1"));
    // Five more polls of the remaining page, at the same interval of 20 ms, give a surviving poll
    // time to show in the counts.
    ASSERT_TRUE(waitUntil([&] { return community.backend.countOf(QStringLiteral("/api/profiles/ann/posts/1")) >= posts + 5; }));
    EXPECT_EQ(community.backend.countOf(QStringLiteral("/api/profiles/ann/metadata")), metadata);
    EXPECT_EQ(community.backend.countOf(QStringLiteral("/api/profiles/me/notifications")), bell);
}

// Answers that come back after their page or card closed change nothing and
// show nothing (each failure is still logged, which tells the answer came).
TEST(CommunitySafety, AGonePageReceivesNoLateAnswer)
{
    QStringList logged;
    // The callback holds the local list by reference, so it has to be unsubscribed before the test
    // returns.
    const int subscription = LoggingService::subscribe([&](const LogRecord& r) { logged << r.message; });
    const auto seen = [&](const char* start) {
        return std::any_of(logged.begin(), logged.end(), [&](const QString& m) { return m.startsWith(QLatin1String(start)); });
    };
    Community community(QStringLiteral("bob"));
    seedPosts(community, 1);
    // Longer than the block below takes to run, so that the answers arrive after the page has
    // gone.
    community.backend.setDelay(std::chrono::milliseconds(100));
    community.backend.failPaths(QStringLiteral("/api/"));
    PostFeedItem post;
    post.postId = 1;
    post.userId = QStringLiteral("ann");
    {
        // Owns the states created below and deletes them at the end of the block, while their
        // requests are still unanswered.
        QObject page;
        auto* card = new PostCardState(community.services(), post, QStringLiteral("bob"), true, &page);
        card->like();
        card->submitComment(QStringLiteral("late"));
        auto* feed = new ProfileFeedState(community.services(), &page);
        feed->start();
        // Given ids without a post, so the page has to fetch and has a failure to receive.
        auto* detail = new PostDetailState(community.services(), std::nullopt, 1, QStringLiteral("ann"), &page);
        detail->start();
        auto* profile = new PublicProfileState(community.services(), QStringLiteral("ann"), &page);
        profile->start();
    }
    // The log lines prove that the late answers did arrive. Without them an empty notifier would
    // prove nothing. EXPECT lets the test go on to the unsubscribing at its end.
    EXPECT_TRUE(waitUntil([&] {
        return seen("Like/unlike error") && seen("Post comment error") && seen("Load comments error") &&
               seen("Profile feed load error") && seen("PostDetailScreen fetch error") &&
               seen("Public profile load error");
    }));
    EXPECT_FALSE(community.notifier.hasAny()) << qPrintable(community.notifier.currentMessage());

    // A follow refused after its profile closed.
    community.backend.setDelay(std::chrono::milliseconds(0));
    // The profile has to load properly first, as the follow must be the request that fails.
    community.backend.failPaths(QString());
    auto* profile = new PublicProfileState(community.services(), QStringLiteral("ann"));
    profile->start();
    ASSERT_TRUE(waitUntil([&] { return !profile->loading(); }));
    community.backend.setDelay(std::chrono::milliseconds(100));
    community.backend.failPaths(QStringLiteral("/api/profiles/ann/follow"));
    profile->toggleFollow();
    // Deleted while the follow is on its way; the delay of 100 ms keeps the answer from coming
    // first.
    delete profile;
    EXPECT_TRUE(waitUntil([&] { return seen("Follow/unfollow error"); }));
    EXPECT_FALSE(community.notifier.hasAny()) << qPrintable(community.notifier.currentMessage());
    LoggingService::unsubscribe(subscription);
}

TEST(CommunityNotifications, BadgeSheetAndTheirTaps)
{
    Community community(QStringLiteral("ann"));
    seedPosts(community, 1);
    for (int i = 0; i < 3; ++i) {
        community.backend.notify(QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("like"), 1);
    }
    // A follow belongs to no post, which later decides where a tap on it leads.
    community.backend.notify(QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("follow"), std::nullopt);
    NotificationBadgeState badge(community.services());
    badge.start();
    ASSERT_TRUE(waitUntil([&] { return badge.unreadCount() == 4; }));
    EXPECT_TRUE(badge.signedIn());
    EXPECT_EQ(badge.badgeText(), QStringLiteral("4"));

    NotificationsSheetState sheet(community.services());
    // The link between sheet and bell: when the sheet has loaded, the bell drops to 0 without
    // asking the backend.
    QObject::connect(&sheet, &NotificationsSheetState::loaded, &badge, &NotificationBadgeState::notificationsLoaded);
    sheet.start();
    ASSERT_TRUE(waitUntil([&] { return !sheet.loading(); }));
    EXPECT_EQ(badge.unreadCount(), 0);
    ASSERT_EQ(sheet.notifications().size(), 4);
    // The newest comes first, so this is the follow added last.
    const QVariantMap first = sheet.notifications().first().toMap();
    EXPECT_EQ(first.value(QStringLiteral("text")), QStringLiteral("bob started following you"));
    // Still marked unread in the sheet, so the player can see what is new although loading it also
    // marks it read on the backend.
    EXPECT_TRUE(first.value(QStringLiteral("unread")).toBool());
    EXPECT_EQ(first.value(QStringLiteral("time")), QStringLiteral("10m ago"));
    // The backend is told separately and may lag behind the bell, so this has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return community.backend.unreadCount(QStringLiteral("ann")) == 0; }));
    sheet.open(0);
    EXPECT_EQ(community.routes.last().first, QStringLiteral("/public-profile-view"));
    EXPECT_EQ(community.routes.last().second.toMap().value(QStringLiteral("userId")), QStringLiteral("bob"));
    // A like leads to the post it was given to. The route takes ann's id, the owner of the post,
    // and not that of bob, who liked it.
    sheet.open(1);
    EXPECT_EQ(community.routes.last().first, QStringLiteral("/post-detail"));
    EXPECT_EQ(community.routes.last().second.toMap().value(QStringLiteral("postId")), 1);
    EXPECT_EQ(community.routes.last().second.toMap().value(QStringLiteral("userId")), QStringLiteral("ann"));

    // A failed load marks nothing read and leaves the bell alone.
    community.backend.notify(QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("like"), 1);
    // Asked for directly, so the test does not have to wait for the next poll.
    badge.loadUnreadCount();
    ASSERT_TRUE(waitUntil([&] { return badge.unreadCount() == 1; }));
    community.backend.failPaths(QStringLiteral("/api/profiles/me/notifications"));
    NotificationsSheetState failing(community.services());
    QObject::connect(&failing, &NotificationsSheetState::loaded, &badge, &NotificationBadgeState::notificationsLoaded);
    // Marks sent so far, one successful load being behind us; a failed load must not add to them.
    const int marks = community.backend.countOf(QStringLiteral("/api/profiles/me/notifications/mark-read"));
    failing.start();
    ASSERT_TRUE(waitUntil([&] { return !failing.loading(); }));
    EXPECT_TRUE(failing.failed());
    EXPECT_EQ(badge.unreadCount(), 1);
    EXPECT_EQ(community.backend.countOf(QStringLiteral("/api/profiles/me/notifications/mark-read")), marks);

    // Nobody signed in: no bell and no request.
    Community nobody;
    NotificationBadgeState hidden(nobody.services());
    hidden.start();
    // A full request and answer gives the bell time to send something, so that the count of 0
    // below means something.
    run(nobody.api->getFeedFactions());
    EXPECT_FALSE(hidden.signedIn());
    EXPECT_EQ(nobody.backend.countOf(QStringLiteral("/api/profiles/me")), 0);
}

TEST(CommunitySheets, SearchWaitsForAPauseAndFollowListsOpenProfiles)
{
    Community community;
    seedPosts(community, 0);
    community.addPlayer(QStringLiteral("ro"), QStringLiteral("rook_7"));
    UserSearchState search(community.services());
    search.setQuery(QStringLiteral("a"));
    // A single letter starts no search; two, as in "an" below, do.
    EXPECT_FALSE(search.searching());
    // Each text restarts the pause, so one request goes out, for the last one. It is sent without
    // its outer spaces: "ann " becomes "ann".
    for (const char* typed : {"an", " ann", "anne", "ann "}) {
        search.setQuery(QLatin1String(typed));
        EXPECT_TRUE(search.searching());
    }
    ASSERT_TRUE(waitUntil([&] { return !search.searching(); }));
    EXPECT_EQ(community.backend.countOf(QStringLiteral("/api/profiles/search")), 1);
    EXPECT_EQ(community.backend.http().requests().last().query.queryItemValue(QStringLiteral("q")), QStringLiteral("ann"));
    ASSERT_EQ(search.results().size(), 1);
    EXPECT_EQ(search.results().first().toMap().value(QStringLiteral("title")), QStringLiteral("Ann Arbor"));
    // Without its spaces this is one letter again. The old results go, and as nothing was
    // searched, nothing is reported as not found.
    search.setQuery(QStringLiteral(" r "));
    EXPECT_TRUE(search.results().isEmpty());
    EXPECT_FALSE(search.noneFound());
    search.setQuery(QStringLiteral("rook"));
    ASSERT_TRUE(waitUntil([&] { return !search.searching(); }));
    EXPECT_EQ(search.results().first().toMap().value(QStringLiteral("title")), QStringLiteral("rook_7"));
    search.open(0);
    EXPECT_EQ(community.routes.last().second.toMap().value(QStringLiteral("userId")), QStringLiteral("ro"));
    search.setQuery(QStringLiteral("zzz"));
    ASSERT_TRUE(waitUntil([&] { return !search.searching(); }));
    EXPECT_TRUE(search.noneFound());

    community.backend.follow(QStringLiteral("ro"), QStringLiteral("ann"));
    community.backend.follow(QStringLiteral("bob"), QStringLiteral("ann"));
    // The title takes the count it is given, here 120, and not the length of the list, which is 2.
    FollowListState followers(community.services(), QStringLiteral("ann"), QStringLiteral("followers"), 120);
    followers.start();
    ASSERT_TRUE(waitUntil([&] { return !followers.loading(); }));
    EXPECT_EQ(followers.title(), QStringLiteral("120 Followers"));
    EXPECT_EQ(followers.users().size(), 2);
    FollowListState following(community.services(), QStringLiteral("ann"), QStringLiteral("following"), 0);
    following.start();
    ASSERT_TRUE(waitUntil([&] { return !following.loading(); }));
    EXPECT_EQ(following.message(), QStringLiteral("Not following anyone yet"));
    community.backend.failPaths(QStringLiteral("/api/profiles/"));
    FollowListState failed(community.services(), QStringLiteral("ann"), QStringLiteral("followers"), 2);
    failed.start();
    ASSERT_TRUE(waitUntil([&] { return !failed.loading(); }));
    EXPECT_EQ(failed.message(), QStringLiteral("Failed to load"));
}

TEST(CommunityLinks, OnlyWebAddressesOpenAndTheQuestionNamesTheHost)
{
    Community community;
    ProfileLinksState links(community.services());
    // One link without a label, one whose label names another site than its address, and two that
    // are no web addresses.
    links.setLinks({QVariantMap{{"url", "https://www.youtube.com/@ann"}, {"label", ""}},
                    QVariantMap{{"url", "https://evil.example/x"}, {"label", "My YouTube"}},
                    QVariantMap{{"url", "javascript:alert(1)"}, {"label", "Click"}},
                    QVariantMap{{"url", "file:///etc/passwd"}, {"label", "Notes"}}});
    // Links that cannot be opened still get their chip; the refusal comes at the question and at
    // opening.
    ASSERT_EQ(links.chips().size(), 4);
    // An empty label is replaced by a name found from the address.
    EXPECT_EQ(links.chips().at(0).toMap().value(QStringLiteral("label")), QStringLiteral("YouTube"));
    EXPECT_EQ(links.confirmText(0), QStringLiteral("Open \"YouTube\" (www.youtube.com) in your browser?"));
    // The label stays as the player wrote it, so the host beside it is what tells where the link
    // really leads.
    EXPECT_EQ(links.confirmText(1), QStringLiteral("Open \"My YouTube\" (evil.example) in your browser?"));
    // No question for an address that will not be opened.
    EXPECT_EQ(links.confirmText(2), QString());
    EXPECT_FALSE(links.open(2));
    EXPECT_FALSE(links.open(3));
    EXPECT_TRUE(links.open(1));
    // Exactly one address was passed on, so the two refused calls opened nothing.
    EXPECT_EQ(community.opened, QList<QUrl>{QUrl(QStringLiteral("https://evil.example/x"))});
}
