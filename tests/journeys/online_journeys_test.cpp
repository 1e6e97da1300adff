// Journeys through the assembled app against the loopback stand-ins of the
// cloud services (identity, document store, and the backend with sync,
// shares, publishing and the feed, over TLS the app trusts through its
// `.env`): what a player sees and keeps when they sign in and out, sync
// between two installations, publish to their profile, and import a shared
// list by its code.

#include "journey.h"
#include "steps.h"

#include "fakes/fake_cloud_stack.h"
#include "support/full_disk.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

const QString kAdaEmail = QStringLiteral("ada@example.org");
const QString kAdaId = QStringLiteral("ada-0001");
const QString kPassword = QStringLiteral("loopback-pass");

void addAda(FakeCloudStack& stack)
{
    stack.addAccount(kAdaEmail, kPassword, kAdaId, QStringLiteral("Ada"));
}

// On the settings page: the e-mail and password, "Log In", and the account shown.
void logIn(Journey& j)
{
    j.typeInto(j.item(QStringLiteral("account-email")), kAdaEmail);
    j.typeInto(j.item(QStringLiteral("account-password")), kPassword);
    j.click(j.item(QStringLiteral("account-log-in")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Logged in as: Ada"))) << j.visibleTexts().join(" | ").toStdString();
}

// From any tab: the home screen's settings, and "Log In" there.
void openSettingsFromHome(Journey& j)
{
    openTab(j, QStringLiteral("Ostrel"));
    j.item(QStringLiteral("home-page"));
    clickUntil(j, [&j] { return j.findItem(QStringLiteral("settings-button")); },
               [&j] { return j.findItem(QStringLiteral("settings-page")) != nullptr; });
}

void signInFromHome(Journey& j)
{
    openSettingsFromHome(j);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    logIn(j);
}

// The icon of the first post's like button on screen: "heart" when the viewer likes it.
QString likeIcon(Journey& j)
{
    QQuickItem* like = j.findItem(QStringLiteral("post-like"));
    QQuickItem* content = like ? like->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? content->property("iconName").toString() : QString();
}

// The small fixture roster shared under that id, posted from an installation
// with the game system the player has.
void shareSmallRoster(FakeCloudStack& stack, const QString& shareId)
{
    QFile shared(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/gamedata/fixtures/small_roster.xml"));
    ASSERT_TRUE(shared.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(shared.readAll())
                            .replace(QStringLiteral("gameSystemName=\"Warhammer 40,000 10th Edition\""),
                                     QStringLiteral("gameSystemName=\"wh40k-10e_main\""));
    stack.backend.setShare(shareId, FakeJson{{"gameSystemName", "wh40k-10e_main"}, {"rosterData", xml.toStdString()}});
}

// Started against the stand-ins and signed in from home.
void startSignedIn(Journey& j, const FakeCloudStack& stack)
{
    useStandIns(j, stack);
    j.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    signInFromHome(j);
}

// Started against the stand-ins, with a new roster of that name, then signed in from home.
void startWithRosterThenSignIn(Journey& j, const FakeCloudStack& stack, const QString& roster)
{
    useStandIns(j, stack);
    j.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    createRoster(j, roster, QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    j.click(j.item(QStringLiteral("back-button")));
    signInFromHome(j);
}

TEST(OnlineJourney, SignInAndOutAndEveryTabFollows)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    // With game data, so that no "Add Game System" dialog opens over the pages.
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    useStandIns(j, stack);
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    // Signed out, the profile tab asks to sign in and offers no editing.
    openTab(j, QStringLiteral("Profile"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Sign into your Varnhold account")));
    EXPECT_EQ(j.findItem(QStringLiteral("profile-edit-button")), nullptr);
    j.shot(QStringLiteral("profile-signed-out"));

    // Its "Sign In" opens the settings; after the log-in the way back shows the account's profile.
    clickUntil(j, [&j] { return j.findText(QStringLiteral("Sign In")); },
               [&j] { return j.findItem(QStringLiteral("settings-page")) != nullptr; });
    ASSERT_FALSE(HasFatalFailure());
    logIn(j);
    ASSERT_FALSE(HasFatalFailure());
    j.shot(QStringLiteral("settings-signed-in"));
    j.click(j.item(QStringLiteral("back-button")));
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("profile-edit-button")) != nullptr; }))
        << j.visibleTexts().join(" | ").toStdString();
    EXPECT_TRUE(j.waitForText(QStringLiteral("@Ada")));
    EXPECT_FALSE(j.showsText(QStringLiteral("Sign into your Varnhold account")));
    j.shot(QStringLiteral("profile-signed-in"));

    // Signed out from the home tab's settings, the profile tab follows at once:
    // no previous account, no Edit, no "+".
    openSettingsFromHome(j);
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("account-log-out")));
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("account-email")) != nullptr; }));
    j.shot(QStringLiteral("settings-signed-out"));
    openTab(j, QStringLiteral("Profile"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Sign into your Varnhold account")));
    EXPECT_EQ(j.findItem(QStringLiteral("profile-edit-button")), nullptr);
    EXPECT_EQ(j.findItem(QStringLiteral("add-public-list")), nullptr);
    EXPECT_FALSE(j.showsText(QStringLiteral("@Ada")));
    j.shot(QStringLiteral("profile-after-sign-out"));
}

TEST(OnlineJourney, ARosterMadeOnOneInstallationArrivesOnAnother)
{
    FakeCloudStack stack;
    addAda(stack);
    {
        Journey first;
        VARNHOLD_REQUIRE_REAL_DATA(first.installGameData());
        startWithRosterThenSignIn(first, stack, QStringLiteral("Synced Patrol"));
        ASSERT_FALSE(HasFatalFailure());
        // The sign-in's sync sends the roster to the account.
        ASSERT_TRUE(first.waitFor([&] { return stack.backend.listIds(kAdaId).size() == 1; },
                                  std::chrono::seconds(30)));
        first.shot(QStringLiteral("first-installation-synced"));
    }

    Journey second;
    VARNHOLD_REQUIRE_REAL_DATA(second.installGameData());
    useStandIns(second, stack);
    second.start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(storedRosters(second).isEmpty());
    signInFromHome(second);
    ASSERT_FALSE(HasFatalFailure());
    second.click(second.item(QStringLiteral("back-button")));
    openSection(second, QStringLiteral("All Lists"));
    ASSERT_TRUE(second.waitForText(QStringLiteral("Synced Patrol"), std::chrono::seconds(30)));
    second.shot(QStringLiteral("second-installation-has-the-roster"));
    // Kept on disk, fetched through the https payload address.
    ASSERT_TRUE(second.waitFor([&] { return storedRosters(second).size() == 1; }));
    EXPECT_TRUE(storedRosters(second).first().contains(QStringLiteral("name=\"Synced Patrol\"")));
}

TEST(OnlineJourney, PublishedRosterShowsOnTheProfileAndInTheFeed)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startWithRosterThenSignIn(j, stack, QStringLiteral("Feed Strike"));
    ASSERT_FALSE(HasFatalFailure());

    // The picker names the game system, not its id.
    openTab(j, QStringLiteral("Profile"));
    j.click(j.item(QStringLiteral("add-public-list")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Choose lists to show on your public profile.")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Feed Strike")));
    // The name stands in the row's points line.
    EXPECT_TRUE(j.waitForText(QStringLiteral("0 pts \u00b7 Warhammer 40,000 10th Edition")));
    EXPECT_FALSE(j.showsText(QStringLiteral("0 pts \u00b7 wh40k-10e_main")));
    j.shot(QStringLiteral("add-to-public-profile"));

    j.click(j.text(QStringLiteral("Feed Strike")));
    j.typeInto(j.item(QStringLiteral("compose-caption")), QStringLiteral("Fast and loud"));
    j.shot(QStringLiteral("compose-post"));
    j.click(j.item(QStringLiteral("compose-main-button")));
    ASSERT_TRUE(j.waitFor([&] { return stack.social.postsOf(kAdaId).size() == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Fast and loud")));
    j.shot(QStringLiteral("profile-with-post"));

    // The feed, newest first, carries it; its back arrow returns to the profile.
    j.click(j.item(QStringLiteral("profile-leading-button")));
    j.item(QStringLiteral("profile-feed-page"));
    j.click(j.item(QStringLiteral("feed-sort-new")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Fast and loud")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Feed Strike")));
    EXPECT_TRUE(j.showsText(QStringLiteral("@Ada")));
    j.shot(QStringLiteral("feed-with-post"));
    j.click(j.item(QStringLiteral("community-back")));
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("own-profile-page")) != nullptr
                                       && j.findItem(QStringLiteral("profile-feed-page")) == nullptr; }));
    j.shot(QStringLiteral("back-on-the-profile"));
    EXPECT_EQ(symbolTexts(j), QStringList());

    // Liked in the feed, the post shows the like on its author's page too; the
    // bell lists the like. Every icon there is one of the app's set.
    j.click(j.item(QStringLiteral("profile-leading-button")));
    j.item(QStringLiteral("profile-feed-page"));
    j.click(j.item(QStringLiteral("feed-sort-new")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Fast and loud")));
    j.click(j.item(QStringLiteral("post-like")));
    ASSERT_TRUE(j.waitFor([&] { return likeIcon(j) == QStringLiteral("heart"); }));
    ASSERT_TRUE(j.waitFor([&] { return stack.social.likes(kAdaId, stack.social.postsOf(kAdaId).first().postId); }));
    j.click(j.item(QStringLiteral("community-bell")));
    j.item(QStringLiteral("notifications-sheet"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("liked your post")));
    EXPECT_EQ(symbolTexts(j), QStringList());
    j.shot(QStringLiteral("notifications"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("notifications-sheet")) == nullptr && j.popupsAtRest(); }));
    j.click(j.item(QStringLiteral("post-author")));
    j.item(QStringLiteral("public-profile-page"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Fast and loud")));
    EXPECT_TRUE(j.waitFor([&] { return likeIcon(j) == QStringLiteral("heart"); }));
    EXPECT_EQ(symbolTexts(j), QStringList());
    j.shot(QStringLiteral("public-profile-liked"));

    // Signed out on the home tab's settings (still open there from the
    // sign-in), both pages, still open, drop Ada's like.
    openTab(j, QStringLiteral("Ostrel"));
    j.item(QStringLiteral("settings-page"));
    j.click(j.item(QStringLiteral("account-log-out")));
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("account-email")) != nullptr; }));
    openTab(j, QStringLiteral("Profile"));
    j.item(QStringLiteral("public-profile-page"));
    EXPECT_TRUE(j.waitFor([&] { return likeIcon(j) == QStringLiteral("heart-outline"); }))
        << "the public profile still shows the signed-out account's like";
    j.shot(QStringLiteral("public-profile-after-sign-out"));
    j.click(j.item(QStringLiteral("community-back")));
    j.item(QStringLiteral("profile-feed-page"));
    EXPECT_TRUE(j.waitFor([&] { return likeIcon(j) == QStringLiteral("heart-outline"); }))
        << "the feed still shows the signed-out account's like";
    j.shot(QStringLiteral("feed-after-sign-out"));
}

TEST(OnlineJourney, AListSharedByCodeIsImportedFromTheBackend)
{
    FakeCloudStack stack;
    QFile roster(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/gamedata/fixtures/small_roster.xml"));
    ASSERT_TRUE(roster.open(QIODevice::ReadOnly));
    stack.backend.setShare(QStringLiteral("code42"), FakeJson{{"gameSystemName", "wh40k-10e"},
                                                              {"rosterData", roster.readAll().toStdString()}});
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    useStandIns(j, stack);
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Import List")));
    j.typeInto(j.item(QStringLiteral("import-code-field")), QStringLiteral("code42"));
    j.shot(QStringLiteral("import-by-code"));
    j.click(j.item(QStringLiteral("import-accept")));
    ASSERT_TRUE(j.waitFor([&] { return storedRosters(j).size() == 1; }, std::chrono::seconds(20)))
        << j.visibleTexts().join(" | ").toStdString();
    EXPECT_TRUE(storedRosters(j).first().contains(QStringLiteral("Strike Force &amp; Co")));
    // The dialog closes on its own once the list is kept.
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("import-code-field")) && j.popupsAtRest(); }));
    openSection(j, QStringLiteral("All Lists"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Strike Force & Co")));
    j.shot(QStringLiteral("imported-roster-listed"));
    // Fetched through the share's https payload address.
    EXPECT_EQ(stack.backend.http().requestsTo(QStringLiteral("/payloads/code42")).size(), 1);
}

// Offline from the first start: each place that needs a service says that it
// could not be reached and what to do, and none says all is well.
TEST(OnlineJourney, OfflineMessagesSayWhatIsWrongAndWhatToDo)
{
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    // Adding a game system without a connection says to connect first.
    j.click(j.item(QStringLiteral("add-game-system-button")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Please connect to the internet to add a game system.")));
    j.shot(QStringLiteral("add-game-system-without-connection"));

    // With a connection that reaches nothing (the services down, a captive
    // network): the predefined list is empty and says why, and the add says the same.
    j.setOnline(true);
    j.click(j.item(QStringLiteral("add-game-system-button")));
    j.item(QStringLiteral("add-game-system-address"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("The predefined game systems could not be loaded")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Check your internet connection and try again.")));
    EXPECT_NE(j.findItem(QStringLiteral("predefined-systems-retry")), nullptr);
    j.shot(QStringLiteral("add-game-system-offline"));
    j.typeInto(j.item(QStringLiteral("add-game-system-address")), QStringLiteral("http://127.0.0.1:9/BSData/horus-heresy"));
    j.click(j.text(QStringLiteral("Add")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("GitHub could not be reached. Check your internet connection and try again.")))
        << j.visibleTexts().join(" | ").toStdString();
    EXPECT_FALSE(j.showsText(QStringLiteral("All authentication methods failed")));
    j.shot(QStringLiteral("add-game-system-failed"));
    j.click(j.text(QStringLiteral("OK")));
    // The message goes, then the dialog under it.
    ASSERT_TRUE(j.waitFor([&] {
        return !j.findItem(QStringLiteral("add-game-system-address")) && j.popupsAtRest();
    }));

    // The about page's update check never says there are no updates when it could not run.
    j.click(j.item(QStringLiteral("settings-button")));
    j.click(j.item(QStringLiteral("settings-about-button")));
    j.click(j.item(QStringLiteral("check-for-updates-button")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Failed to check for updates")));
    EXPECT_FALSE(j.showsText(QStringLiteral("You are running the latest version")));
    j.shot(QStringLiteral("update-check-offline"));

    // The Reference tab says why it is empty, and its retry says it again while offline.
    openTab(j, QStringLiteral("Reference"));
    const QString why = QStringLiteral("the rules site could not be reached. Check your internet connection");
    ASSERT_TRUE(j.waitForText(why)) << j.visibleTexts().join(" | ").toStdString();
    EXPECT_FALSE(j.showsText(QStringLiteral("No factions found")));
    j.shot(QStringLiteral("reference-offline"));
    j.click(j.text(QStringLiteral("Retry")));
    ASSERT_TRUE(j.waitForText(why));
    j.shot(QStringLiteral("reference-offline-after-retry"));
}

// The text of the own profile's unread badge; empty while it is hidden.
QString unreadBadge(Journey& j)
{
    QQuickItem* badge = j.findItem(QStringLiteral("unread-badge"));
    if (!badge) {
        return {};
    }
    for (QQuickItem* child : badge->childItems()) {
        if (child->property("text").isValid()) {
            return child->property("text").toString();
        }
    }
    return {};
}

// The own profile follows the backend while it is open: a new follower and a
// new follow show in the counts, the bell shows the unread count and opens the
// notifications, and a profile without a display name says so as a prompt.
TEST(OnlineJourney, TheOwnProfileBellAndCountsFollowTheBackend)
{
    FakeCloudStack stack;
    addAda(stack);
    const QString bromId = QStringLiteral("brom-0002");
    stack.social.addPlayer({kAdaId, QStringLiteral("Ada"), QString(), QString(), {}});
    stack.social.addPlayer({bromId, QStringLiteral("Brom"), QStringLiteral("Brom Ironfist"), QString(), {}});
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startSignedIn(j, stack);
    ASSERT_FALSE(HasFatalFailure());

    openTab(j, QStringLiteral("Profile"));
    j.item(QStringLiteral("own-profile-page"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("@Ada")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("0 Followers")));
    EXPECT_TRUE(j.showsText(QStringLiteral("0 Following")));
    QQuickItem* name = j.item(QStringLiteral("profile-display-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Display name"));
    EXPECT_TRUE(name->property("prompt").toBool()) << "drawn as if it were the player's name";
    EXPECT_EQ(unreadBadge(j), QString());
    j.shot(QStringLiteral("own-profile-before"));

    // Brom follows Ada and Ada follows Brom elsewhere: the open page catches up by itself.
    stack.social.follow(bromId, kAdaId);
    stack.social.follow(kAdaId, bromId);
    stack.social.notify(kAdaId, bromId, QStringLiteral("follow"), std::nullopt);
    EXPECT_TRUE(j.waitForText(QStringLiteral("1 Followers"), std::chrono::seconds(30)))
        << j.visibleTexts().join(" | ").toStdString();
    EXPECT_TRUE(j.waitForText(QStringLiteral("1 Following")));
    EXPECT_TRUE(j.waitFor([&] { return unreadBadge(j) == QStringLiteral("1"); }, std::chrono::seconds(30)));
    j.shot(QStringLiteral("own-profile-followed"));

    // The bell opens the notifications; once they are loaded the badge goes.
    j.click(j.item(QStringLiteral("notifications-button")));
    j.item(QStringLiteral("notifications-sheet"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Brom started following you")));
    EXPECT_TRUE(j.waitFor([&] { return unreadBadge(j).isEmpty(); }));
    j.shot(QStringLiteral("own-profile-notifications"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("notifications-sheet")) == nullptr && j.popupsAtRest(); }));
    EXPECT_EQ(unreadBadge(j), QString());
    EXPECT_EQ(stack.social.unreadCount(kAdaId), 0);
}

// The own profile draws each post as the feed does: the author, the caption,
// the roster with its short faction line, likes and comments, and a reply
// written there reaches the backend. A post whose roster is not kept on this
// installation opens the posted copy; the follower count opens the list.
TEST(OnlineJourney, TheOwnProfileShowsItsPostsAsCardsAndItsFollowers)
{
    FakeCloudStack stack;
    addAda(stack);
    shareSmallRoster(stack, QStringLiteral("ada-old-list"));
    ASSERT_FALSE(HasFatalFailure());
    const QString bromId = QStringLiteral("brom-0002");
    stack.social.addPlayer({kAdaId, QStringLiteral("Ada"), QString(), QString(), {}});
    stack.social.addPlayer({bromId, QStringLiteral("Brom"), QStringLiteral("Brom Ironfist"), QString(), {}});
    // Posted from another computer: no roster of this id is kept here.
    FakeSocialBackend::Post post;
    post.userId = kAdaId;
    post.shareId = QStringLiteral("ada-old-list");
    post.localId = QStringLiteral("kept-elsewhere");
    post.listName = QStringLiteral("Old Crusade");
    post.catalogue = QStringLiteral("Imperium - Space Marines");
    post.gameSystem = QStringLiteral("wh40k-10e_main");
    post.detachment = QStringLiteral("Gladius Task Force");
    post.points = 1000;
    post.caption = QStringLiteral("From my old laptop");
    post.likes = {bromId};
    const qint64 postId = stack.social.addPost(post);
    stack.social.addComment(bromId, postId, QStringLiteral("Nice list"));
    stack.social.follow(bromId, kAdaId);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startSignedIn(j, stack);
    ASSERT_FALSE(HasFatalFailure());

    openTab(j, QStringLiteral("Profile"));
    j.item(QStringLiteral("own-profile-page"));
    ASSERT_TRUE(j.waitForText(QStringLiteral("From my old laptop"))) << j.visibleTexts().join(" | ").toStdString();
    EXPECT_EQ(j.item(QStringLiteral("post-author"))->property("text").toString(), QStringLiteral("@Ada"));
    EXPECT_TRUE(j.showsText(QStringLiteral("1 likes")));
    EXPECT_TRUE(j.showsText(QStringLiteral("1 comments")));
    EXPECT_TRUE(j.findText(QStringLiteral("Space Marines - Gladius Task Force")) != nullptr);
    EXPECT_FALSE(j.showsText(QStringLiteral("Imperium - Space Marines")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("1 Followers")));
    EXPECT_EQ(symbolTexts(j), QStringList());
    j.shot(QStringLiteral("own-profile-post-card"));

    // The post's menu.
    j.click(j.item(QStringLiteral("post-menu-button")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Edit post")));
    EXPECT_TRUE(j.showsText(QStringLiteral("Remove post")));
    // Shown once the menu has faded in.
    EXPECT_TRUE(j.waitFor([&] {
        for (QQuickItem* item = j.findText(QStringLiteral("Edit post")); item; item = item->parentItem()) {
            if (item->opacity() < 1.0) {
                return false;
            }
        }
        return j.popupsAtRest();
    }));
    j.shot(QStringLiteral("own-profile-post-menu"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return j.findText(QStringLiteral("Edit post")) == nullptr && j.popupsAtRest(); }));

    // Brom's comment, answered; and a like of the player's own.
    QQuickItem* content = j.item(QStringLiteral("profile-content"));
    j.click(j.item(QStringLiteral("post-comments")));
    ASSERT_NE(j.scrollTo(QStringLiteral("Nice list"), content), nullptr);
    j.click(j.text(QStringLiteral("Reply")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Replying to @Brom")));
    j.type(QStringLiteral("thanks!"));
    j.key(Qt::Key_Return);
    ASSERT_TRUE(j.waitFor([&] { return stack.social.commentTexts(postId).contains(QStringLiteral("thanks!")); }));
    EXPECT_TRUE(j.waitForText(QStringLiteral("2 comments")));
    EXPECT_TRUE(j.waitFor([&] { return j.findText(QStringLiteral("thanks!")) != nullptr; }));
    j.click(j.item(QStringLiteral("post-like")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("2 likes")));
    EXPECT_TRUE(j.waitFor([&] { return stack.social.likes(kAdaId, postId); }));
    j.shot(QStringLiteral("own-profile-comments-and-reply"));

    // The follower count opens the followers.
    j.click(j.scrollToItem(QStringLiteral("own-followers-count"), content));
    QQuickItem* sheet = j.item(QStringLiteral("follow-list-sheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(j.waitFor([&] { return j.findText(QStringLiteral("@Brom"), sheet) != nullptr
                                       || j.findText(QStringLiteral("Brom Ironfist"), sheet) != nullptr; }))
        << j.visibleTexts().join(" | ").toStdString();
    j.shot(QStringLiteral("own-profile-followers"));
    j.key(Qt::Key_Escape);
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("follow-list-sheet")) == nullptr && j.popupsAtRest(); }));

    // The posted copy opens, read-only, and the page is there again after it.
    j.click(j.scrollToItem(QStringLiteral("post-roster"), content));
    j.item(QStringLiteral("view-roster-page"));
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("view-roster-import")) != nullptr; }))
        << j.visibleTexts().join(" | ").toStdString();
    j.shot(QStringLiteral("own-profile-post-opened"));
    j.click(j.item(QStringLiteral("view-roster-back")));
    j.item(QStringLiteral("own-profile-page"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("From my old laptop")));
}

// A post made on one installation shows on the own profile of another signed
// in to the same account, though that one chose nothing for the profile and
// the backend did not give the posts at first: meanwhile the page says the
// lists could not be loaded, never that there are none.
TEST(OnlineJourney, AnotherInstallationShowsTheAccountsPostOnItsOwnProfile)
{
    FakeCloudStack stack;
    addAda(stack);
    {
        Journey first;
        VARNHOLD_REQUIRE_REAL_DATA(first.installGameData());
        startWithRosterThenSignIn(first, stack, QStringLiteral("Travelling Strike"));
        ASSERT_FALSE(HasFatalFailure());
        openTab(first, QStringLiteral("Profile"));
        first.click(first.item(QStringLiteral("add-public-list")));
        first.click(first.text(QStringLiteral("Travelling Strike")));
        first.typeInto(first.item(QStringLiteral("compose-caption")), QStringLiteral("Posted at home"));
        first.click(first.item(QStringLiteral("compose-main-button")));
        ASSERT_TRUE(first.waitFor([&] { return stack.social.postsOf(kAdaId).size() == 1; }, std::chrono::seconds(20)));
        ASSERT_TRUE(first.waitForText(QStringLiteral("Posted at home")));
    }

    Journey second;
    VARNHOLD_REQUIRE_REAL_DATA(second.installGameData());
    const QString posts = QStringLiteral("/api/profiles/") + kAdaId + QStringLiteral("/posts");
    stack.social.failPaths(posts);
    startSignedIn(second, stack);
    ASSERT_FALSE(HasFatalFailure());
    openTab(second, QStringLiteral("Profile"));
    second.item(QStringLiteral("own-profile-page"));
    ASSERT_TRUE(second.waitForText(QStringLiteral("@Ada")));
    EXPECT_TRUE(second.waitForText(QStringLiteral("Failed to load lists"))) << second.visibleTexts().join(" | ").toStdString();
    EXPECT_FALSE(second.showsText(QStringLiteral("No posts yet")));
    second.shot(QStringLiteral("own-posts-not-loaded"));

    // "Retry" asks again; once the backend answers, the post shows.
    const int asked = stack.social.countOf(posts);
    second.click(second.text(QStringLiteral("Retry")));
    EXPECT_TRUE(second.waitFor([&] { return stack.social.countOf(posts) > asked; }));
    stack.social.failPaths(QString());
    ASSERT_TRUE(second.waitForText(QStringLiteral("Posted at home"), std::chrono::seconds(30)))
        << second.visibleTexts().join(" | ").toStdString();
    EXPECT_TRUE(second.showsText(QStringLiteral("Travelling Strike")));
    EXPECT_FALSE(second.showsText(QStringLiteral("No posts yet")));
    EXPECT_FALSE(second.showsText(QStringLiteral("Failed to load lists")));
    second.shot(QStringLiteral("own-posts-from-the-other-installation"));
}

// The account's first post is made on another installation while this one
// shows the own profile, which had found no profile yet: showing the page
// again (another tab and back) asks again, and so does its poll alone.
TEST(OnlineJourney, TheOwnProfileAsksAgainWhenShownAndOnItsPoll)
{
    FakeCloudStack stack;
    addAda(stack);
    // What the other installation's publish leaves on the backend.
    const auto postElsewhere = [&stack](const QString& localId, const QString& listName, const QString& caption) {
        stack.social.addPlayer({kAdaId, QStringLiteral("Ada"), QStringLiteral("Ada Lovelace"), QString(), {}});
        FakeSocialBackend::Post post;
        post.userId = kAdaId;
        post.shareId = localId + QStringLiteral("-share");
        post.localId = localId;
        post.listName = listName;
        post.catalogue = QStringLiteral("Imperium - Space Marines");
        post.gameSystem = QStringLiteral("wh40k-10e_main");
        post.detachment = QStringLiteral("Gladius Task Force");
        post.points = 500;
        post.caption = caption;
        stack.social.addPost(post);
    };
    Journey b;
    VARNHOLD_REQUIRE_REAL_DATA(b.installGameData());
    // No tick while the page is shown again: only the showing can bring the post.
    b.setSocialPoll(std::chrono::hours(1));
    startSignedIn(b, stack);
    ASSERT_FALSE(HasFatalFailure());
    openTab(b, QStringLiteral("Profile"));
    b.item(QStringLiteral("own-profile-page"));
    ASSERT_TRUE(b.waitForText(QStringLiteral("No posts yet"))) << b.visibleTexts().join(" | ").toStdString();

    postElsewhere(QStringLiteral("list-at-home"), QStringLiteral("Travelling Strike"), QStringLiteral("Posted at home"));
    openTab(b, QStringLiteral("Ostrel"));
    ASSERT_TRUE(b.waitFor([&] { return b.findItem(QStringLiteral("own-profile-page")) == nullptr; }));
    openTab(b, QStringLiteral("Profile"));
    b.item(QStringLiteral("own-profile-page"));
    ASSERT_TRUE(b.waitForText(QStringLiteral("Posted at home"))) << b.visibleTexts().join(" | ").toStdString();
    EXPECT_TRUE(b.waitForText(QStringLiteral("Ada Lovelace"))) << b.visibleTexts().join(" | ").toStdString();
    EXPECT_FALSE(b.showsText(QStringLiteral("No posts yet")));
    b.shot(QStringLiteral("own-profile-shown-again"));

    // A later post, with the page left on screen: the poll brings it.
    b.stop();
    b.setSocialPoll(std::chrono::milliseconds(500));
    b.start();
    ASSERT_FALSE(HasFatalFailure());
    openTab(b, QStringLiteral("Profile"));
    b.item(QStringLiteral("own-profile-page"));
    ASSERT_TRUE(b.waitForText(QStringLiteral("Posted at home"))) << b.visibleTexts().join(" | ").toStdString();
    postElsewhere(QStringLiteral("list-at-club"), QStringLiteral("Second Wave"), QStringLiteral("Posted from the club"));
    EXPECT_TRUE(b.waitForText(QStringLiteral("Posted from the club"))) << b.visibleTexts().join(" | ").toStdString();
    b.shot(QStringLiteral("own-profile-polled"));
}

// The player's account document does not answer when the app starts, so the
// app cannot tell who is signed in and every start of sync gives up: the
// sync card keeps offering "Initialize Sync". Once the app has fallen back
// to the account in its stored sign-in, a press starts sync; the engine
// reports its first sync and the card shows the running engine.
TEST(OnlineJourney, SyncThatCouldNotStartIsStartedFromTheSettingsCard)
{
    FakeCloudStack stack;
    addAda(stack);
    LogCapture log;
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    startSignedIn(j, stack);
    ASSERT_FALSE(HasFatalFailure());

    bool accountDocumentAnswers = false;
    stack.documents.setFaultPicker([&accountDocumentAnswers](const RecordedRequest& request) {
        const bool accountDocument = request.method == "GET" && request.path.contains(QStringLiteral("/users/"));
        return accountDocument && !accountDocumentAnswers ? Fault::Hang : Fault::None;
    });
    log.clear();
    j.restart();
    ASSERT_FALSE(HasFatalFailure());
    openSettingsFromHome(j);
    ASSERT_FALSE(HasFatalFailure());

    // Signed in (once the login check is done), the card waits for a sync service and offers to start one.
    j.item(QStringLiteral("sync-initialize"));
    QQuickItem* initialize = j.scrollToItem(QStringLiteral("sync-initialize"), j.item(QStringLiteral("settings-scroll")));
    ASSERT_NE(initialize, nullptr) << j.visibleTexts().join(" | ").toStdString() << "\n"
                                   << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(initialize->property("text").toString(), QStringLiteral("Initialize Sync"));
    EXPECT_NE(j.findText(QStringLiteral("Initialize Sync"), initialize), nullptr) << "the button draws another label";
    EXPECT_TRUE(j.showsText(QStringLiteral("Initializing sync service...")));
    EXPECT_EQ(j.findText(QStringLiteral("Sync Now")), nullptr);
    j.shot(QStringLiteral("sync-card-initialize"));

    // Every start of sync so far gave up waiting for the account, and the app
    // has fallen back to its stored sign-in: what a press comes to now.
    const auto count = [&log](const QString& line) { return log.messages().filter(line).size(); };
    const auto startsAtRest = [&] {
        const int asked = count(QStringLiteral("Checking sync service initialization status"));
        const int declined = count(QStringLiteral("Sync service initialization already in progress"))
                             + count(QStringLiteral("Sync service already initialized and registered"));
        const int ended = count(QStringLiteral("skipping sync service init"))
                          + count(QStringLiteral("ListSyncService initialized successfully"))
                          + count(QStringLiteral("Error initializing sync service"));
        return ended > 0 && asked - declined == ended;
    };
    ASSERT_TRUE(j.waitFor(
        [&] { return startsAtRest() && log.contains(QStringLiteral("getCurrentUser timed out, marking as offline")); },
        std::chrono::seconds(40)))
        << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("getCurrentUser timed out during sync service init")));
    j.settle();
    initialize = j.scrollToItem(QStringLiteral("sync-initialize"), j.item(QStringLiteral("settings-scroll")));
    ASSERT_NE(initialize, nullptr) << "the card no longer offers to start sync";
    accountDocumentAnswers = true;

    j.click(initialize);
    // The dialog shows only while the start and the first sync's checks run: a moment here.
    EXPECT_TRUE(j.waitFor([&] {
        return j.findText(QStringLiteral("Initializing Sync")) != nullptr || j.findText(QStringLiteral("Sync in Progress")) != nullptr;
    })) << j.visibleTexts().join(" | ").toStdString();
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("sync-now")) != nullptr; }))
        << j.visibleTexts().join(" | ").toStdString() << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(j.findItem(QStringLiteral("sync-initialize")), nullptr);
    // The first sync needs the account checked by the identity service, which
    // the app does not ask again for a while after it went on without it: the
    // engine says so, and the automatic sync that follows completes.
    EXPECT_TRUE(j.waitForText(QStringLiteral("An unexpected error occurred during sync. Please try again.")));
    EXPECT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("sync-progress-dialog")) == nullptr && j.popupsAtRest(); }));
    EXPECT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("sync-last-synced")) != nullptr; }));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Automatic Sync Active")));
    EXPECT_FALSE(j.showsText(QStringLiteral("Initialization Timeout")));
    EXPECT_FALSE(j.showsText(QStringLiteral("Initialization Error")));
    j.shot(QStringLiteral("sync-card-running"));
}

// A list opened from the feed is only for reading (no VS, reset or lock, an
// import instead), and leaving it gives the editor on the Build tab its own
// roster back: an edit there lands in the player's file.
TEST(OnlineJourney, AFeedListOpensReadOnlyAndTheEditorKeepsItsRoster)
{
    FakeCloudStack stack;
    shareSmallRoster(stack, QStringLiteral("brom-list"));
    ASSERT_FALSE(HasFatalFailure());
    const QString bromId = QStringLiteral("brom-0002");
    stack.social.addPlayer({bromId, QStringLiteral("Brom"), QStringLiteral("Brom Ironfist"), QString(), {}});
    FakeSocialBackend::Post post;
    post.userId = bromId;
    post.shareId = QStringLiteral("brom-list");
    post.listName = QStringLiteral("Strike Force & Co");
    post.gameSystem = QStringLiteral("wh40k-10e");
    post.caption = QStringLiteral("Brom's tournament list");
    stack.social.addPost(post);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    useStandIns(j, stack);
    startWithCaptain(j, QStringLiteral("Game Night"));
    ASSERT_FALSE(HasFatalFailure());

    // The feed's post opens Brom's list in the play view, read-only.
    openTab(j, QStringLiteral("Profile"));
    j.click(j.item(QStringLiteral("profile-leading-button")));
    j.item(QStringLiteral("profile-feed-page"));
    j.click(j.item(QStringLiteral("feed-sort-new")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Brom's tournament list")));
    j.click(j.item(QStringLiteral("post-roster")));
    j.item(QStringLiteral("view-roster-page"));
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("view-roster-import")) != nullptr; }))
        << j.visibleTexts().join(" | ").toStdString();
    EXPECT_EQ(j.findItem(QStringLiteral("view-roster-vs")), nullptr);
    EXPECT_EQ(j.findItem(QStringLiteral("view-roster-reset")), nullptr);
    EXPECT_EQ(j.findItem(QStringLiteral("view-roster-lock")), nullptr);
    j.shot(QStringLiteral("feed-list-read-only"));
    j.click(j.item(QStringLiteral("view-roster-back")));
    j.item(QStringLiteral("profile-feed-page"));

    // The Build tab's editor shows and edits the player's roster.
    openTab(j, QStringLiteral("Ostrel"));
    ASSERT_TRUE(editorShows(j, QStringLiteral("Game Night")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Captain")));
    j.shot(QStringLiteral("editor-after-feed-list"));
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(j.waitFor([&] {
        for (const QString& text : storedRosters(j)) {
            if (text.contains(QStringLiteral("name=\"Game Night\"")) && text.contains(QStringLiteral("Intercessor Squad"))) {
                return true;
            }
        }
        return false;
    })) << "the edit never reached the player's roster file";
    EXPECT_EQ(storedRosters(j).size(), 1) << "Brom's list was kept as one of the player's";
    EXPECT_FALSE(j.showsText(QStringLiteral("Failed to save army list")));
}

} // namespace
} // namespace varnhold::test

namespace varnhold::test {
namespace {

// A second installation of Ada's (or of the account named) without its window:
// the roster library and sync engine of the app on a data folder of their own,
// in a process of their own, told what to do a line at a time.
class SecondInstallation {
public:
    SecondInstallation(Journey& j, const FakeCloudStack& stack, const QString& rosterId,
                       const QString& email = kAdaEmail)
        : m_journey(j)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& line : stack.envLines()) {
            env.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        }
        env.insert(QStringLiteral("VARNHOLD_DATA_DIR"), m_data.path());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VARNHOLD_ROSTER_SYNC_DEVICE),
                        {email, kPassword, rosterId, QStringLiteral("commands")});
        EXPECT_FALSE(answer("ready").isEmpty()) << "the second installation did not start";
    }
    ~SecondInstallation()
    {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Sends the command; the answer line that starts with `expected` (empty when none came).
    QByteArray run(const QString& command, const QByteArray& expected)
    {
        m_process.write(command.toUtf8() + '\n');
        const QByteArray line = answer(expected);
        EXPECT_FALSE(line.isEmpty()) << "no \"" << expected.toStdString() << "\" for " << command.toStdString();
        return line;
    }

private:
    QByteArray answer(const QByteArray& expected)
    {
        QByteArray found;
        // The window and the stand-ins keep running while the other installation works.
        m_journey.waitFor([&] {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith(expected)) {
                    found = line;
                    return true;
                }
            }
            return false;
        }, std::chrono::seconds(60));
        return found;
    }

    Journey& m_journey;
    QTemporaryDir m_data;
    QProcess m_process;
};

// The stored roster files whose text holds `fragment`, by file name.
QStringList rosterFilesWith(const Journey& j, const QString& fragment)
{
    QStringList names;
    const QDir folder(j.dataFile(QStringLiteral("army_lists")));
    for (const QString& name : folder.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(fragment)) {
            names.append(name);
        }
    }
    return names;
}

// The window's new roster, synced up: its id.
QString startWithSyncedRoster(Journey& j, const FakeCloudStack& stack, const QString& roster)
{
    startWithRosterThenSignIn(j, stack, roster);
    if (::testing::Test::HasFatalFailure()) {
        return {};
    }
    EXPECT_TRUE(j.waitFor([&] { return stack.backend.listIds(kAdaId).size() == 1; }, std::chrono::seconds(30)));
    return stack.backend.listIds(kAdaId).value(0);
}

// The engine's own first sync follows the sign-in a few seconds later: a race
// staged after it is not decided by it.
void waitForInitialSync(Journey& j, const LogCapture& log)
{
    j.waitFor([&] {
        const QStringList said = log.messages();
        const int started = said.lastIndexOf(QStringLiteral("Triggering initial sync after startup (delayed to ensure AppController is ready)"));
        return started >= 0 && said.indexOf(QStringLiteral("Sync completed"), started) > started;
    }, std::chrono::seconds(30));
}

// The other installation takes the roster and opens it; the window, back from
// the new roster's editor, opens it again.
void openInBothEditors(Journey& j, SecondInstallation& other, const QString& id, const QString& roster)
{
    other.run(QStringLiteral("sync"), "synced");
    other.run(QStringLiteral("open ") + id, "opened");
    j.click(j.item(QStringLiteral("back-button")));
    openSection(j, QStringLiteral("All Lists"));
    j.click(j.text(roster));
    j.item(QStringLiteral("edit-roster-page"));
}

TEST(OnlineJourney, NoEditIsLostWhenTwoInstallationsEditOneRoster)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    LogCapture log;
    const QString id = startWithSyncedRoster(j, stack, QStringLiteral("Shared Patrol"));
    ASSERT_FALSE(HasFatalFailure());
    const QString file = id + QStringLiteral(".xml");
    // Or on a slow machine the first sync takes the other version before the
    // player's edit, and there is nothing to keep.
    waitForInitialSync(j, log);

    // Both editors open on the roster; the other installation's edit reaches the server first.
    SecondInstallation other(j, stack, id);
    openInBothEditors(j, other, id, QStringLiteral("Shared Patrol"));
    other.run(QStringLiteral("note Orders from the other installation"), "ack");
    other.run(QStringLiteral("sync"), "synced");
    addUnit(j, QStringLiteral("Character"), QStringLiteral("Captain"));
    ASSERT_FALSE(HasFatalFailure());

    // The player's sync finds the other version newer: it takes the roster, and the
    // player's Captain is kept in a copy of its own, told at once, by name.
    const QString replaced = QStringLiteral("\u2018Shared Patrol\u2019 was updated from another device \u2014 your changes were kept as \u2018Shared Patrol (your version, ");
    ASSERT_TRUE(j.waitForText(replaced, std::chrono::seconds(30)));
    j.shot(QStringLiteral("edit-kept-as-copy"));
    EXPECT_FALSE(j.showsText(QStringLiteral("unsaved")));
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("Orders from the other installation")), QStringList{file});
    const QStringList mine = rosterFilesWith(j, QStringLiteral("(your version, "));
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("name=\"Captain\"")), mine);
    // The editor shows the roster as it now is.
    EXPECT_TRUE(j.waitForNoText(QStringLiteral("Captain")));
    EXPECT_TRUE(j.waitForNoText(replaced, std::chrono::seconds(15)));

    // Left without an edit: nothing is saved, so no new version goes up.
    const qint64 version = stack.backend.listVersion(kAdaId, id);
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("home-page"));
    EXPECT_FALSE(j.waitFor([&] { return stack.backend.listVersion(kAdaId, id) != version; }, std::chrono::seconds(7)));

    // The other installation deletes the roster while the player edits it.
    j.click(j.text(QStringLiteral("Shared Patrol")));
    j.item(QStringLiteral("edit-roster-page"));
    other.run(QStringLiteral("delete ") + id, "deleted");
    other.run(QStringLiteral("sync"), "synced");
    ASSERT_FALSE(stack.backend.listIds(kAdaId).contains(id));
    addUnit(j, QStringLiteral("Battleline"), QStringLiteral("Intercessor Squad"));
    ASSERT_FALSE(HasFatalFailure());
    const QString deleted = QStringLiteral("\u2018Shared Patrol\u2019 was deleted on another device \u2014 your changes were kept as \u2018Shared Patrol (your version, ");
    ASSERT_TRUE(j.waitForText(deleted, std::chrono::seconds(30)));
    j.shot(QStringLiteral("edit-kept-after-deletion"));
    EXPECT_TRUE(j.waitFor([&] { return !QFile::exists(j.dataFile(QStringLiteral("army_lists/") + file)); }));
    const QStringList kept = rosterFilesWith(j, QStringLiteral("name=\"Intercessor Squad\""));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_NE(kept, mine);
    // The editor goes on with the kept copy: the next unit lands there.
    EXPECT_TRUE(j.waitForText(QStringLiteral("Intercessor Squad")));
    addUnit(j, QStringLiteral("Vehicle"), QStringLiteral("Vindicator"));
    ASSERT_FALSE(HasFatalFailure());
    const QString keptId = QFileInfo(kept.first()).completeBaseName();
    ASSERT_TRUE(j.waitFor([&] { return stack.backend.listIds(kAdaId).contains(keptId); }, std::chrono::seconds(30)));
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("name=\"Vindicator\"")), kept);
    EXPECT_FALSE(stack.backend.listIds(kAdaId).contains(id)); // never brought back
    EXPECT_TRUE(j.waitForNoText(deleted, std::chrono::seconds(15)));

    // The backend restored empty: no deletion was recorded, so nothing is deleted
    // here; the roster goes up again with its next edit.
    stack.backend.clearAccount();
    addUnit(j, QStringLiteral("Character"), QStringLiteral("Chaplain"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(j.waitFor([&] { return stack.backend.listIds(kAdaId).contains(keptId); }, std::chrono::seconds(30)));
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("name=\"Chaplain\"")), kept);
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("(your version, ")).size(), 2);
    // Each replaced or deleted edit was told once: neither message comes back.
    EXPECT_FALSE(j.showsText(replaced));
    EXPECT_FALSE(j.showsText(deleted));
    EXPECT_FALSE(j.showsText(QStringLiteral("was deleted on another device")));
    j.shot(QStringLiteral("kept-copy-back-on-the-server"));
}

// One installation's disk fills up while the player edits a roster both
// installations hold: the editor says the save failed and why, keeps the edit,
// and the file on disk stays whole; the other installation's edit goes on.
// Once space is freed, the player's edit is saved and goes up, and neither
// installation's edit is lost.
TEST(OnlineJourney, ASaveOnAFullDiskIsRefusedSaidAndGoesUpOnceThereIsSpace)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    // The roster folder on a small disk of its own that the journey fills up.
    SmallFileSystem disk(j.dataFile(QStringLiteral("army_lists")), 1024 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small file system can be mounted here; the engine tests cover a write that fails";
    }
    const QString id = startWithSyncedRoster(j, stack, QStringLiteral("Full Disk Patrol"));
    ASSERT_FALSE(HasFatalFailure());
    const QString file = j.dataFile(QStringLiteral("army_lists/") + id + QStringLiteral(".xml"));
    SecondInstallation other(j, stack, id);
    openInBothEditors(j, other, id, QStringLiteral("Full Disk Patrol"));
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray before = stored.readAll();
    stored.close();

    disk.fillLeaving(0);
    addUnit(j, QStringLiteral("Character"), QStringLiteral("Captain"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(j.waitForText(QStringLiteral("The disk is full")));
    j.shot(QStringLiteral("save-refused-disk-full"));
    j.click(j.item(QStringLiteral("back-button")));
    EXPECT_TRUE(j.waitForText(QStringLiteral("could not be saved and are still here")));
    EXPECT_NE(j.findItem(QStringLiteral("edit-roster-page")), nullptr) << "the editor was left with an unsaved edit";
    EXPECT_TRUE(j.showsText(QStringLiteral("Captain")));
    // The file is the roster as it was, whole: never cut short by the full disk.
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), before);
    stored.close();

    // Meanwhile the other installation edits the roster and sends it up.
    other.run(QStringLiteral("note Orders while the disk was full"), "ack");
    other.run(QStringLiteral("sync"), "synced");

    // Space again: back saves and leaves, and the Captain goes up (in the roster,
    // or in the copy kept beside the other installation's version).
    disk.free();
    for (int i = 0; i < 4 && !j.findItem(QStringLiteral("home-page")); ++i) {
        j.click(j.item(QStringLiteral("back-button")));
        j.waitFor([&] { return j.findItem(QStringLiteral("home-page")) != nullptr; }, std::chrono::seconds(3));
    }
    j.item(QStringLiteral("home-page"));
    const auto onServer = [&](const QString& fragment) {
        for (const QString& listId : stack.backend.listIds(kAdaId)) {
            if (const auto list = stack.backend.list(kAdaId, listId);
                list && QString::fromStdString(list->value("rosterData", std::string())).contains(fragment)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(j.waitFor([&] { return onServer(QStringLiteral("name=\"Captain\"")); }, std::chrono::seconds(60)))
        << "the edit saved after space was freed never went up";
    // The other installation's edit is on the server, or kept there as a copy
    // of its own that its next syncs send up.
    for (int i = 0; i < 2 && !onServer(QStringLiteral("Orders while the disk was full")); ++i) {
        other.run(QStringLiteral("sync"), "synced");
    }
    EXPECT_TRUE(onServer(QStringLiteral("Orders while the disk was full"))) << "the other installation's edit was lost";
    EXPECT_FALSE(rosterFilesWith(j, QStringLiteral("name=\"Captain\"")).isEmpty());
    j.shot(QStringLiteral("saved-after-space-freed"));
}

// The window minimised and brought back, as a player returning to the app does:
// the app syncs on its return.
void comeBackToTheApp(Journey& j)
{
    j.window()->showMinimized();
    j.settle();
    j.window()->showNormal();
    j.window()->requestActivate();
    j.settle();
}

TEST(OnlineJourney, AnIdleEditorOverARosterDeletedElsewhereClosesAndTheDeletionHolds)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    const QString id = startWithSyncedRoster(j, stack, QStringLiteral("Shared Patrol"));
    ASSERT_FALSE(HasFatalFailure());
    SecondInstallation other(j, stack, id);
    other.run(QStringLiteral("sync"), "synced");

    // The player opens the roster and leaves it be; the other installation deletes it.
    j.click(j.item(QStringLiteral("back-button")));
    openSection(j, QStringLiteral("All Lists"));
    j.click(j.text(QStringLiteral("Shared Patrol")));
    j.item(QStringLiteral("edit-roster-page"));
    other.run(QStringLiteral("delete ") + id, "deleted");
    other.run(QStringLiteral("sync"), "synced");
    ASSERT_FALSE(stack.backend.listIds(kAdaId).contains(id));

    // The player's app syncs on coming back: the editor says so at once and closes.
    comeBackToTheApp(j);
    const QString told = QStringLiteral("\u2018Shared Patrol\u2019 was deleted on another device.");
    ASSERT_TRUE(j.waitForText(told, std::chrono::seconds(30))) << j.visibleTexts().join(" | ").toStdString();
    j.shot(QStringLiteral("idle-editor-roster-deleted"));
    EXPECT_TRUE(j.waitFor([&] {
        return j.findItem(QStringLiteral("edit-roster-page")) == nullptr && j.findItem(QStringLiteral("home-page"));
    }));
    EXPECT_FALSE(j.showsText(QStringLiteral("your changes were kept")));
    EXPECT_FALSE(QFile::exists(j.dataFile(QStringLiteral("army_lists/") + id + QStringLiteral(".xml"))));
    EXPECT_TRUE(rosterFilesWith(j, QStringLiteral("Shared Patrol")).isEmpty());

    // Deleted for good: nothing brings it back, here or on the server.
    EXPECT_FALSE(j.waitFor([&] { return !stack.backend.listIds(kAdaId).isEmpty(); }, std::chrono::seconds(7)));
    EXPECT_TRUE(j.waitForNoText(QStringLiteral("Shared Patrol"), std::chrono::seconds(15)));
    EXPECT_TRUE(storedRosters(j).isEmpty());
}

// Sync Now pressed on the settings the Profile tab opened while the roster
// tab's editor shows a roster the other installation deleted: the editor
// leaves the roster tab, the player stays where they were and goes back as
// before, and nothing of the roster is kept as a copy.
TEST(OnlineJourney, SyncNowFromAnotherTabTakesAnEditorOverARosterDeletedElsewhereAway)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    useStandIns(j, stack);
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    createRoster(j, QStringLiteral("Shared Patrol"), QStringLiteral("Imperium - Space Marines"));
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("home-page"));

    // Signed in from the Profile tab, whose settings stay open there.
    openTab(j, QStringLiteral("Profile"));
    clickUntil(j, [&j] { return j.findText(QStringLiteral("Sign In")); },
               [&j] { return j.findItem(QStringLiteral("settings-page")) != nullptr; });
    ASSERT_FALSE(HasFatalFailure());
    logIn(j);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(j.waitFor([&] { return stack.backend.listIds(kAdaId).size() == 1; }, std::chrono::seconds(30)));
    const QString id = stack.backend.listIds(kAdaId).first();
    SecondInstallation other(j, stack, id);
    other.run(QStringLiteral("sync"), "synced");

    // The roster open in the roster tab's editor; the other installation deletes it.
    openTab(j, QStringLiteral("Ostrel"));
    openSection(j, QStringLiteral("All Lists"));
    j.click(j.text(QStringLiteral("Shared Patrol")));
    j.item(QStringLiteral("edit-roster-page"));
    other.run(QStringLiteral("delete ") + id, "deleted");
    other.run(QStringLiteral("sync"), "synced");
    ASSERT_FALSE(stack.backend.listIds(kAdaId).contains(id));

    openTab(j, QStringLiteral("Profile"));
    j.item(QStringLiteral("settings-page"));
    QQuickItem* syncNow = j.scrollToItem(QStringLiteral("sync-now"), j.item(QStringLiteral("settings-scroll")));
    ASSERT_NE(syncNow, nullptr) << j.visibleTexts().join(" | ").toStdString();
    j.click(syncNow);
    const QString told = QStringLiteral("\u2018Shared Patrol\u2019 was deleted on another device.");
    ASSERT_TRUE(j.waitForText(told, std::chrono::seconds(30))) << j.visibleTexts().join(" | ").toStdString();
    j.shot(QStringLiteral("deleted-while-on-the-profile-tab"));
    EXPECT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("sync-progress-dialog")) == nullptr && j.popupsAtRest(); }));
    EXPECT_NE(j.findItem(QStringLiteral("settings-page")), nullptr) << "the player was taken away from the settings";
    EXPECT_EQ(j.findItem(QStringLiteral("edit-roster-page")), nullptr) << "the deleted roster's editor is shown";

    // Back from the settings as before; the roster tab shows its first screen.
    j.click(j.item(QStringLiteral("back-button")));
    EXPECT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("settings-page")) == nullptr; }));
    openTab(j, QStringLiteral("Ostrel"));
    EXPECT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("home-page")) != nullptr; }))
        << j.visibleTexts().join(" | ").toStdString();
    EXPECT_EQ(j.findItem(QStringLiteral("edit-roster-page")), nullptr);
    j.shot(QStringLiteral("roster-tab-after-deletion"));

    // Nothing was kept, here or on the server.
    EXPECT_FALSE(j.showsText(QStringLiteral("your changes were kept")));
    EXPECT_TRUE(rosterFilesWith(j, QStringLiteral("Shared Patrol")).isEmpty());
    EXPECT_FALSE(j.waitFor([&] { return !stack.backend.listIds(kAdaId).isEmpty(); }, std::chrono::seconds(7)));
    EXPECT_TRUE(storedRosters(j).isEmpty());
}

// A synced roster's file damaged while the app was closed: started again, the
// app takes the roster back from the server and says where the damaged file went.
TEST(OnlineJourney, ARosterDamagedWhileTheAppWasClosedComesBackFromTheServer)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    const QString id = startWithSyncedRoster(j, stack, QStringLiteral("Shared Patrol"));
    ASSERT_FALSE(HasFatalFailure());
    const QString file = j.dataFile(QStringLiteral("army_lists/") + id + QStringLiteral(".xml"));
    ASSERT_TRUE(j.waitFor([&] { return stack.backend.listVersion(kAdaId, id) > 0; }));
    // The sync that sent it has ended and stored what it knows of it.
    ASSERT_TRUE(j.waitForText(QStringLiteral("Last synced: "), std::chrono::seconds(30)));
    j.waitFor([] { return false; }, std::chrono::seconds(2));

    j.stop();
    LogCapture log;
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("garbage where a roster was\n");
    }
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    const QString told = QStringLiteral("\u2018Shared Patrol\u2019 could not be read here and was restored from the "
                                        "server; the unreadable file was moved to army_lists/unreadable/%1.xml.").arg(id);
    ASSERT_TRUE(j.waitForText(told, std::chrono::seconds(30)))
        << log.messages().filter(QRegularExpression(QStringLiteral("aside|ZovIdod"))).join(QLatin1Char('\n')).toStdString();
    j.shot(QStringLiteral("damaged-roster-restored"));
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("name=\"Shared Patrol\"")), QStringList{id + QStringLiteral(".xml")});
    QFile aside(j.dataFile(QStringLiteral("army_lists/unreadable/") + id + QStringLiteral(".xml")));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("garbage where a roster was\n"));
    openSection(j, QStringLiteral("All Lists"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Shared Patrol")));

    // Told once: the next start restores nothing and says nothing of it.
    j.restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(j.waitFor([&] { return j.showsText(QStringLiteral("could not be read here")); }, std::chrono::seconds(8)));
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("name=\"Shared Patrol\"")), QStringList{id + QStringLiteral(".xml")});
}

// The stand-ins start again knowing no sign-in and holding no list, as
// `varnhold-fakes` started again without its state: every screen says the
// player is signed out and asks them to sign in again; an edit made meanwhile
// waits on this device and goes up once they have.
TEST(OnlineJourney, ASignInTheServerNoLongerAcceptsIsAskedForEverywhereThenSyncResumes)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    const QString id = startWithSyncedRoster(j, stack, QStringLiteral("Shared Patrol"));
    ASSERT_FALSE(HasFatalFailure());

    j.stop();
    stack.identity.revokeRefreshTokens();
    stack.identity.expireIdTokens();
    stack.resetToEmpty();
    j.start();
    ASSERT_FALSE(HasFatalFailure());

    // Told at once, wherever the player is.
    const QString asked = QStringLiteral("Your sign-in is no longer accepted. Please sign in again to continue syncing.");
    ASSERT_TRUE(j.waitForText(asked, std::chrono::seconds(30))) << j.visibleTexts().join(" | ").toStdString();
    j.shot(QStringLiteral("sign-in-refused-told"));
    openTab(j, QStringLiteral("Profile"));
    EXPECT_TRUE(j.waitForText(QStringLiteral("Sign into your Varnhold account")));

    // The settings say the same: the form asks again, the sync card says sync waits for it.
    openSettingsFromHome(j);
    ASSERT_FALSE(HasFatalFailure());
    j.item(QStringLiteral("account-email"));
    QQuickItem* again = j.item(QStringLiteral("account-sign-in-again"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->property("text").toString(), asked);
    // The sync card may stand below the fold.
    QQuickItem* needed = j.scrollToItem(QStringLiteral("sync-sign-in-needed"), j.item(QStringLiteral("settings-scroll")));
    ASSERT_NE(needed, nullptr);
    EXPECT_EQ(needed->property("text").toString(), asked);
    EXPECT_FALSE(j.showsText(QStringLiteral("Logged in as")));
    EXPECT_FALSE(j.showsText(QStringLiteral("Initializing sync service...")));
    EXPECT_EQ(j.findText(QStringLiteral("Initialize Sync")), nullptr);
    EXPECT_EQ(j.findText(QStringLiteral("Sync Now")), nullptr);
    j.shot(QStringLiteral("settings-sign-in-again"));

    // An edit meanwhile stays on this device.
    j.click(j.item(QStringLiteral("back-button")));
    openSection(j, QStringLiteral("All Lists"));
    j.click(j.text(QStringLiteral("Shared Patrol")));
    j.item(QStringLiteral("edit-roster-page"));
    addUnit(j, QStringLiteral("Character"), QStringLiteral("Captain"));
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("home-page"));
    EXPECT_TRUE(stack.backend.listIds(kAdaId).isEmpty());

    // Signed in again: the roster goes up with its edit, and nothing asks any more.
    openSettingsFromHome(j);
    ASSERT_FALSE(HasFatalFailure());
    logIn(j);
    ASSERT_FALSE(HasFatalFailure());
    const auto uploaded = [&] {
        const auto record = stack.backend.list(kAdaId, id);
        return record && QString::fromStdString(record->value("rosterData", std::string())).contains(QStringLiteral("name=\"Captain\""));
    };
    EXPECT_TRUE(j.waitFor(uploaded, std::chrono::seconds(30)));
    EXPECT_EQ(j.findItem(QStringLiteral("account-sign-in-again")), nullptr);
    EXPECT_EQ(j.findItem(QStringLiteral("sync-sign-in-needed")), nullptr);
    EXPECT_TRUE(j.waitForText(QStringLiteral("Last synced: "), std::chrono::seconds(30)));
    j.shot(QStringLiteral("signed-in-again-synced"));
}

const QString kBromEmail = QStringLiteral("brom@example.org");
const QString kBromId = QStringLiteral("brom-0002");

// On the settings page: another player's e-mail and password, "Log In", and the account shown.
void logInAs(Journey& j, const QString& email, const QString& shownName)
{
    j.typeInto(j.item(QStringLiteral("account-email")), email);
    j.typeInto(j.item(QStringLiteral("account-password")), kPassword);
    j.click(j.item(QStringLiteral("account-log-in")));
    ASSERT_TRUE(j.waitForText(QStringLiteral("Logged in as: ") + shownName)) << j.visibleTexts().join(" | ").toStdString();
}

// Whether the account's copy of the roster on the server holds `fragment`.
bool serverRosterHolds(const FakeCloudStack& stack, const QString& account, const QString& id, const QString& fragment)
{
    const auto record = stack.backend.list(account, id);
    return record && QString::fromStdString(record->value("rosterData", std::string())).contains(fragment);
}

// From the settings page: back home, the roster's editor, a Captain, back home.
void addCaptainFromSettings(Journey& j, const QString& roster)
{
    j.click(j.item(QStringLiteral("back-button")));
    openSection(j, QStringLiteral("All Lists"));
    j.click(j.text(roster));
    j.item(QStringLiteral("edit-roster-page"));
    addUnit(j, QStringLiteral("Character"), QStringLiteral("Captain"));
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("home-page"));
}

// The window's new roster of that name, synced up; a Captain added, then LOG OUT
// before it went up: the roster's id.
QString captainWaitingAtLogOut(Journey& j, const FakeCloudStack& stack, const QString& roster)
{
    const QString id = startWithSyncedRoster(j, stack, roster);
    if (::testing::Test::HasFatalFailure()) {
        return {};
    }
    addCaptainFromSettings(j, roster);
    if (::testing::Test::HasFatalFailure()) {
        return {};
    }
    openSettingsFromHome(j);
    if (::testing::Test::HasFatalFailure()) {
        return {};
    }
    j.click(j.item(QStringLiteral("account-log-out")));
    EXPECT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("account-email")) != nullptr; }));
    EXPECT_FALSE(serverRosterHolds(stack, kAdaId, id, QStringLiteral("name=\"Captain\"")));
    return id;
}

// A Captain added, then LOG OUT before it went up, then LOG IN again: it goes up
// as it was, with no copy.
TEST(OnlineJourney, AnEditWaitingAtSignOutGoesUpAfterSigningInAgain)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    const QString id = captainWaitingAtLogOut(j, stack, QStringLiteral("Waiting Patrol"));
    ASSERT_FALSE(HasFatalFailure());
    logIn(j);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(j.waitFor([&] { return serverRosterHolds(stack, kAdaId, id, QStringLiteral("name=\"Captain\"")); },
                          std::chrono::seconds(30)));
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("name=\"Captain\"")), QStringList{id + QStringLiteral(".xml")});
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("(your version, ")), QStringList());
    j.shot(QStringLiteral("edit-waiting-at-sign-out-went-up"));
}

// Ada's sign-in is refused; she adds a Captain; Brom signs in on this
// installation (the rosters here go up to his account, as they always have),
// then Ada again: her Captain reaches her server (in the roster, or a copy
// told by name), and Brom's sync left her nothing to lose.
TEST(OnlineJourney, ARefusedSignInThenAnotherAccountThenBackLosesNothing)
{
    FakeCloudStack stack;
    addAda(stack);
    stack.addAccount(kBromEmail, kPassword, kBromId, QStringLiteral("Brom"));
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    const QString id = startWithSyncedRoster(j, stack, QStringLiteral("Charlie"));
    ASSERT_FALSE(HasFatalFailure());

    j.stop();
    stack.identity.revokeRefreshTokens();
    stack.identity.expireIdTokens();
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(j.waitForText(QStringLiteral("Your sign-in is no longer accepted. Please sign in again to continue syncing."),
                              std::chrono::seconds(30)));
    openSettingsFromHome(j);
    ASSERT_FALSE(HasFatalFailure());
    addCaptainFromSettings(j, QStringLiteral("Charlie"));
    ASSERT_FALSE(HasFatalFailure());

    openSettingsFromHome(j);
    ASSERT_FALSE(HasFatalFailure());
    logInAs(j, kBromEmail, QStringLiteral("Brom"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(j.waitFor([&] { return serverRosterHolds(stack, kBromId, id, QStringLiteral("name=\"Captain\"")); },
                          std::chrono::seconds(30)));
    EXPECT_FALSE(serverRosterHolds(stack, kAdaId, id, QStringLiteral("name=\"Captain\"")));
    j.shot(QStringLiteral("another-account-signed-in"));

    j.click(j.item(QStringLiteral("account-log-out")));
    ASSERT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("account-email")) != nullptr; }));
    logIn(j);
    ASSERT_FALSE(HasFatalFailure());
    // Her Captain reaches her server, in the roster or in a copy of it.
    const auto onAdasServer = [&] {
        for (const QString& list : stack.backend.listIds(kAdaId)) {
            if (serverRosterHolds(stack, kAdaId, list, QStringLiteral("name=\"Captain\""))) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(j.waitFor(onAdasServer, std::chrono::seconds(30)));
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("name=\"Captain\"")).size(), 1);
    j.shot(QStringLiteral("first-account-back-with-its-edit"));
}

// Ada adds a Captain and logs out before it goes up; Brom logs in here (the
// rosters here go up to his account) and goes on editing the roster on his
// other installation. Each start of the app here takes his new version, and
// none keeps Ada's waiting Captain as one more copy.
TEST(OnlineJourney, AnotherAccountsWaitingEditMakesNoCopyAtEachStart)
{
    FakeCloudStack stack;
    addAda(stack);
    stack.addAccount(kBromEmail, kPassword, kBromId, QStringLiteral("Brom"));
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    LogCapture log;
    const QString id = captainWaitingAtLogOut(j, stack, QStringLiteral("Delta"));
    ASSERT_FALSE(HasFatalFailure());
    logInAs(j, kBromEmail, QStringLiteral("Brom"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(j.waitFor([&] { return serverRosterHolds(stack, kBromId, id, QStringLiteral("name=\"Captain\"")); },
                          std::chrono::seconds(30)));

    SecondInstallation other(j, stack, id, kBromEmail);
    other.run(QStringLiteral("sync"), "synced");
    other.run(QStringLiteral("open ") + id, "opened");
    for (int start = 1; start <= 2; ++start) {
        const QString orders = QStringLiteral("Orders %1 from Brom's other installation").arg(start);
        other.run(QStringLiteral("note ") + orders, "ack");
        other.run(QStringLiteral("sync"), "synced");
        j.restart();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(j.waitFor([&] { return !rosterFilesWith(j, orders).isEmpty(); }, std::chrono::seconds(30)))
            << "start " << start << " did not take Brom's version";
        j.waitFor([&] {
            const QStringList said = log.messages();
            return said.indexOf(QStringLiteral("Sync completed"), said.lastIndexOf(QStringLiteral(
                       "Triggering initial sync after startup (delayed to ensure AppController is ready)"))) >= 0;
        }, std::chrono::seconds(30));
        EXPECT_EQ(rosterFilesWith(j, orders), QStringList{id + QStringLiteral(".xml")}) << "start " << start;
        EXPECT_EQ(rosterFilesWith(j, QStringLiteral("(your version")), QStringList()) << "start " << start;
        EXPECT_FALSE(j.showsText(QStringLiteral("your changes were kept"))) << "start " << start;
    }
    EXPECT_EQ(stack.backend.listIds(kBromId), QStringList{id});
    j.shot(QStringLiteral("another-accounts-edit-no-copy-at-start"));
}

// The stand-ins restart empty; the other installation adds a note and sends
// the roster up again, as version 1.
void otherSendsItAgainAfterAReset(FakeCloudStack& stack, SecondInstallation& other, const QString& id)
{
    stack.resetToEmpty();
    other.run(QStringLiteral("note Orders from the other installation"), "ack");
    other.run(QStringLiteral("sync"), "synced");
    ASSERT_EQ(stack.backend.listVersion(kAdaId, id), 1);
}

// The stand-ins restart empty. The other installation adds a note and uploads
// the roster again as version 1; the window, which knew version 1 of the old
// content, adds a Captain. Neither edit overwrites the other: the roster holds
// the note, the Captain is kept in a copy told by name, and both reach the server.
TEST(OnlineJourney, ABackendThatLostItsDataKeepsBothInstallationsEdits)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    LogCapture log;
    const QString id = startWithSyncedRoster(j, stack, QStringLiteral("Shared Patrol"));
    ASSERT_FALSE(HasFatalFailure());
    waitForInitialSync(j, log);
    SecondInstallation other(j, stack, id);
    openInBothEditors(j, other, id, QStringLiteral("Shared Patrol"));

    otherSendsItAgainAfterAReset(stack, other, id);
    ASSERT_FALSE(HasFatalFailure());
    addUnit(j, QStringLiteral("Character"), QStringLiteral("Captain"));
    ASSERT_FALSE(HasFatalFailure());

    const QString kept = QStringLiteral("\u2018Shared Patrol\u2019 on the server differs from the version last synced here \u2014 this device's version was kept as \u2018Shared Patrol (your version, ");
    ASSERT_TRUE(j.waitForText(kept, std::chrono::seconds(30))) << j.visibleTexts().join(" | ").toStdString();
    j.shot(QStringLiteral("backend-lost-data-both-kept"));
    EXPECT_TRUE(serverRosterHolds(stack, kAdaId, id, QStringLiteral("Orders from the other installation")));
    const QStringList mine = rosterFilesWith(j, QStringLiteral("name=\"Captain\""));
    ASSERT_EQ(mine.size(), 1);
    EXPECT_NE(mine.first(), id + QStringLiteral(".xml"));
    const QString copyId = QFileInfo(mine.first()).completeBaseName();
    EXPECT_TRUE(j.waitFor([&] { return serverRosterHolds(stack, kAdaId, copyId, QStringLiteral("name=\"Captain\"")); },
                          std::chrono::seconds(30)));
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("Orders from the other installation")), QStringList{id + QStringLiteral(".xml")});
    other.run(QStringLiteral("sync"), "synced");
    EXPECT_TRUE(serverRosterHolds(stack, kAdaId, id, QStringLiteral("Orders from the other installation")));
}

// The backend restarted empty and the other installation sent its edit up
// again, made on the version this one holds and never changed here: Sync Now
// takes the other's version, with no copy and no message.
TEST(OnlineJourney, ABackendEmptiedUnderAnInstallationThatChangedNothingMakesNoCopy)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    LogCapture log;
    const QString id = startWithSyncedRoster(j, stack, QStringLiteral("Shared Patrol"));
    ASSERT_FALSE(HasFatalFailure());
    waitForInitialSync(j, log);
    SecondInstallation other(j, stack, id);
    other.run(QStringLiteral("sync"), "synced");
    other.run(QStringLiteral("open ") + id, "opened");

    otherSendsItAgainAfterAReset(stack, other, id);
    ASSERT_FALSE(HasFatalFailure());

    j.item(QStringLiteral("settings-page"));
    QQuickItem* syncNow = j.scrollToItem(QStringLiteral("sync-now"), j.item(QStringLiteral("settings-scroll")));
    ASSERT_NE(syncNow, nullptr) << j.visibleTexts().join(" | ").toStdString();
    j.click(syncNow);
    EXPECT_TRUE(j.waitFor([&] {
        return rosterFilesWith(j, QStringLiteral("Orders from the other installation")) == QStringList{id + QStringLiteral(".xml")};
    }, std::chrono::seconds(30)));
    EXPECT_TRUE(j.waitFor([&] { return j.findItem(QStringLiteral("sync-progress-dialog")) == nullptr && j.popupsAtRest(); }));
    j.settle();
    j.shot(QStringLiteral("backend-lost-data-nothing-changed-here"));
    EXPECT_EQ(rosterFilesWith(j, QStringLiteral("(your version")), QStringList());
    EXPECT_FALSE(j.showsText(QStringLiteral("was kept as"))) << j.visibleTexts().join(" | ").toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Kept the local version of")));
    other.run(QStringLiteral("sync"), "synced");
    EXPECT_EQ(stack.backend.listIds(kAdaId), QStringList{id});
}

}

// The live folders but All Lists as "<name>:<roster id>,...;<name>:..." in order.
QString foldersText(const QJsonArray& folders)
{
    QStringList out;
    for (const QJsonValue folder : folders) {
        if (folder[QStringLiteral("id")].toString() != QStringLiteral("all") && !folder.toObject().contains(QStringLiteral("deletedAt"))) {
            out << folder[QStringLiteral("name")].toString() + u':'
                       + folder[QStringLiteral("armyListIds")].toVariant().toStringList().join(u',');
        }
    }
    return out.join(u';');
}

// The folders in folders.json.
QString storedFolders(const Journey& j)
{
    QFile file(j.dataFile(QStringLiteral("folders.json")));
    return file.open(QIODevice::ReadOnly) ? foldersText(QJsonDocument::fromJson(file.readAll()).array()) : QString();
}

// Ada's folders as the backend holds them.
QString syncedFolders(const FakeCloudStack& stack)
{
    const FakeJson accounts = stack.backend.state().value("accounts", FakeJson::object());
    const auto account = accounts.find(kAdaId.toStdString());
    if (account == accounts.end()) {
        return {};
    }
    const QByteArray folders = QByteArray::fromStdString(account->value("folders", FakeJson::array()).dump());
    return foldersText(QJsonDocument::fromJson(folders).array());
}

// On the home screen: a new folder, waited for on the backend (its sync runs 5 s after it was made).
void makeSyncedFolder(Journey& j, const FakeCloudStack& stack, const QString& name)
{
    j.click(j.item(QStringLiteral("create-button")));
    j.click(j.text(QStringLiteral("Create Folder")));
    answer(j, name);
    ASSERT_TRUE(j.waitForText(name));
    ASSERT_TRUE(j.waitFor([&] { return syncedFolders(stack).contains(name + u':'); }, std::chrono::seconds(30)))
        << syncedFolders(stack).toStdString();
}

// On the home screen: the roster's "Add to Folder", then the folder.
void fileInFolder(Journey& j, const QString& roster, const QString& folder)
{
    openSection(j, QStringLiteral("All Lists"));
    rosterMenu(j, roster, QStringLiteral("Add to Folder"));
    j.click(j.text(folder, j.item(QStringLiteral("move-dialog"))));
    ASSERT_TRUE(j.waitFor([&] { return !j.findItem(QStringLiteral("move-dialog")) && j.popupsAtRest(); }));
}

// A fresh account: its first sync puts All Lists on the backend. A folder made
// and synced, and a roster filed in it well after: the filing stays, here, on
// the backend and on the other installation, through the syncs that follow.
TEST(OnlineJourney, ARosterFiledLongAfterItsFolderWasMadeStaysFiledEverywhere)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    const QString id = startWithSyncedRoster(j, stack, QStringLiteral("Shared Patrol"));
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("home-page"));
    makeSyncedFolder(j, stack, QStringLiteral("Club Night"));
    ASSERT_FALSE(HasFatalFailure());

    fileInFolder(j, QStringLiteral("Shared Patrol"), QStringLiteral("Club Night"));
    ASSERT_FALSE(HasFatalFailure());
    const QString filed = QStringLiteral("Club Night:") + id;
    EXPECT_TRUE(j.waitFor([&] { return syncedFolders(stack) == filed; }, std::chrono::seconds(30)))
        << syncedFolders(stack).toStdString();
    // The folder sync its own upload asks for, 5 s later, and the one after: nothing undone.
    EXPECT_FALSE(j.waitFor([&] { return syncedFolders(stack) != filed || storedFolders(j) != filed; },
                           std::chrono::seconds(15)))
        << syncedFolders(stack).toStdString() << " / " << storedFolders(j).toStdString();
    openSection(j, QStringLiteral("Club Night"));
    EXPECT_FALSE(j.showsText(QStringLiteral("No rosters in this folder.")));
    j.shot(QStringLiteral("filed-roster-stays"));

    SecondInstallation other(j, stack, id);
    other.run(QStringLiteral("sync"), "synced");
    EXPECT_EQ(other.run(QStringLiteral("folders"), "folders"), ("folders " + filed).toUtf8());
}

// The stand-ins restarted empty while each installation holds folders: the
// window's and one only the other installation has made since. Both sync: the
// backend is filled again with the folders and filings of both, and each
// installation ends with all of them.
TEST(OnlineJourney, FoldersOfBothInstallationsSurviveABackendRestartedEmpty)
{
    FakeCloudStack stack;
    addAda(stack);
    Journey j;
    VARNHOLD_REQUIRE_REAL_DATA(j.installGameData());
    const QString id = startWithSyncedRoster(j, stack, QStringLiteral("Shared Patrol"));
    ASSERT_FALSE(HasFatalFailure());
    j.click(j.item(QStringLiteral("back-button")));
    j.item(QStringLiteral("home-page"));
    makeSyncedFolder(j, stack, QStringLiteral("Club Night"));
    ASSERT_FALSE(HasFatalFailure());
    fileInFolder(j, QStringLiteral("Shared Patrol"), QStringLiteral("Club Night"));
    ASSERT_FALSE(HasFatalFailure());
    const QString mine = QStringLiteral("Club Night:") + id;
    ASSERT_TRUE(j.waitFor([&] { return syncedFolders(stack) == mine; }, std::chrono::seconds(30)))
        << syncedFolders(stack).toStdString();

    // The other installation takes them, and files the roster in a folder of its own, not yet sent.
    SecondInstallation other(j, stack, id);
    other.run(QStringLiteral("sync"), "synced");
    other.run(QStringLiteral("folder Garage"), "folder");
    other.run(QStringLiteral("file ") + id + QStringLiteral(" Garage"), "filed");

    j.stop();
    stack.resetToEmpty();
    j.start();
    ASSERT_FALSE(HasFatalFailure());
    // The window's first sync fills the backend again.
    EXPECT_TRUE(j.waitFor([&] { return syncedFolders(stack) == mine; }, std::chrono::seconds(30)))
        << syncedFolders(stack).toStdString();
    const QString both = mine + QStringLiteral(";Garage:") + id;
    other.run(QStringLiteral("sync"), "synced");
    EXPECT_EQ(syncedFolders(stack), both);
    EXPECT_EQ(other.run(QStringLiteral("folders"), "folders"), ("folders " + both).toUtf8());

    j.restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(j.waitFor([&] { return storedFolders(j) == both; }, std::chrono::seconds(30)))
        << storedFolders(j).toStdString();
    EXPECT_TRUE(j.waitForText(QStringLiteral("Garage")));
    EXPECT_EQ(syncedFolders(stack), both);
    j.shot(QStringLiteral("folders-of-both-installations"));
} // namespace
} // namespace varnhold::test
