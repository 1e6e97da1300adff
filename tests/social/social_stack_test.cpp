// Publishing a profile, checking user names, and the feed, through the real
// social client against the backend stand-in as the app sees it: one backend
// address, the player known by the identity token it was given at sign-in.

#include "cloud/firebase_rest_service.h"
#include "cloud/stand_in_clients.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "fakes/fake_cloud_stack.h"
#include "social/community_texts.h"
#include "social/public_profile_api_service.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

TEST(SocialStack, PublishedListsBecomePostsInTheFeedAndNamesAreKept)
{
    TempDataDir dir;
    FakeCloudStack stack(FakeHttpServer::Tls::Off);
    stack.addAccount(QStringLiteral("ada@example.org"), QStringLiteral("pw-ada-1"), QStringLiteral("ada-1"),
                     QStringLiteral("Ada"));
    stack.social.addPlayer({QStringLiteral("cato-3"), QStringLiteral("cato"), {}, {}, {}});

    const CloudSettings settings = settingsFor(stack);
    auto identity = FirebaseRestService::create(
        settings, std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>()));
    run(identity->signInWithEmailAndPassword(QStringLiteral("ada@example.org"), QStringLiteral("pw-ada-1")));
    PublicProfileApiService social(settings, [identity]() -> QCoro::Task<std::optional<QString>> {
        auto token = identity->getIdToken();
        std::optional<QString> value = co_await std::move(token);
        co_return value;
    });

    // Before the first publish the name is free and there is no profile.
    EXPECT_TRUE(run(social.checkUsername(QStringLiteral("ada_paints"))).available);
    EXPECT_FALSE(run(social.checkUsername(QStringLiteral("cato"))).available);
    EXPECT_THROW(run(social.getMetadataByUserId(QStringLiteral("ada-1"))), PublicProfileApiException);

    // A name someone has is refused with a conflict, and nothing is published.
    PublishProfileRequest taken;
    taken.username = QStringLiteral("cato");
    taken.lists = std::vector<Json>{};
    try {
        run(social.publishProfile(taken));
        ADD_FAILURE() << "a taken name was published";
    } catch (const PublicProfileApiException& e) {
        EXPECT_EQ(e.statusCode(), 409);
    }

    PublishProfileRequest request;
    request.username = QStringLiteral("ada_paints");
    request.displayName = QStringLiteral("Ada");
    request.lists = std::vector<Json>{Json{{"id", "list-1"}, {"name", "Gladius Strike"}, {"points", 1995},
                                           {"gameSystem", "wh40k-10e_main"}, {"catalogue", "Imperium - Space Marines"},
                                           {"shareId", "share1"}, {"caption", "First list"}}};
    run(social.publishProfile(request));
    const ProfileMetadata metadata = run(social.getMetadataByUserId(QStringLiteral("ada-1")));
    EXPECT_EQ(metadata.username, QStringLiteral("ada_paints"));
    EXPECT_EQ(metadata.totalLists, 1);
    EXPECT_FALSE(run(social.checkUsername(QStringLiteral("ada_paints"))).available);

    const auto feed = run(social.getFeedPosts(QStringLiteral("new"), 0, std::nullopt, std::nullopt));
    ASSERT_EQ(feed.items.size(), 1u);
    const PostFeedItem& post = feed.items.front();
    EXPECT_EQ(post.username, QStringLiteral("ada_paints"));
    EXPECT_EQ(post.listName, QStringLiteral("Gladius Strike"));
    EXPECT_EQ(post.localId, std::optional<QString>(QStringLiteral("list-1")));
    EXPECT_EQ(post.caption, std::optional<QString>(QStringLiteral("First list")));

    // Publishing again keeps the post (its likes) by the list's local id,
    // and a list no longer published leaves the feed.
    run(social.likePost(QStringLiteral("ada-1"), post.postId));
    run(social.publishProfile(request));
    const auto again = run(social.getFeedPosts(QStringLiteral("new"), 0, std::nullopt, std::nullopt));
    ASSERT_EQ(again.items.size(), 1u);
    EXPECT_EQ(again.items.front().postId, post.postId);
    EXPECT_EQ(again.items.front().totalLikes, 1);
    request.lists = std::vector<Json>{};
    run(social.publishProfile(request));
    EXPECT_TRUE(run(social.getFeedPosts(QStringLiteral("new"), 0, std::nullopt, std::nullopt)).items.empty());
}

// The players varnhold-fakes seeds are social players, so what one does
// reaches the other by name, with no profile published first.
TEST(SocialStack, TheSeededPlayersNameEachOtherInNotifications)
{
    TempDataDir dir;
    FakeCloudStack stack(FakeHttpServer::Tls::Off);
    stack.seedDemo();
    const CloudSettings settings = settingsFor(stack);
    const auto socialOf = [&](const QString& email) {
        auto identity = FirebaseRestService::create(
            settings, std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>()));
        run(identity->signInWithEmailAndPassword(email, FakeCloudStack::demoPassword()));
        return std::make_shared<PublicProfileApiService>(settings, [identity]() -> QCoro::Task<std::optional<QString>> {
            auto token = identity->getIdToken();
            std::optional<QString> value = co_await std::move(token);
            co_return value;
        });
    };
    auto ada = socialOf(QStringLiteral("ada@example.org"));
    auto brom = socialOf(QStringLiteral("brom@example.org"));

    EXPECT_EQ(run(ada->getMetadataByUserId(QStringLiteral("brom-0002"))).displayName,
              std::optional<QString>(QStringLiteral("Brom")));
    run(brom->followProfile(QStringLiteral("ada-0001")));

    const NotificationsResponse notes = run(ada->getNotifications(20));
    ASSERT_EQ(notes.items.size(), 1);
    EXPECT_EQ(community::notificationText(notes.items.front()), QStringLiteral("Brom started following you"));
}
