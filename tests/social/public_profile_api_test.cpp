/*
 * Drives the profile service against a fake HTTP server and compares the requests it sends, the
 * failures it raises and the own posts it keeps with literal expectations. A test registers canned
 * replies, carries a coroutine to its end with run, then looks at the recorded requests, the
 * exception or the service's state. A reply has to be registered before the call that needs it,
 * and a new one for the same method and path replaces the old. The token callback reads the
 * fixture's token when it is called, so a test can sign out midway.
 */
#include "social/public_profile_api_service.h"

#include "core/error.h"
#include "fakes/fake_http_server.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

const QByteArray kJson = "application/json";

// api is declared last and so destroyed first, while the token its callback reads through this
// still exists. The captured this also ties the service to the fixture's address, so a fixture has
// to stay where it was built.
struct SocialFixture {
    SocialFixture()
    {
        settings.endpoints.backend = backend.baseUrl();
        settings.requestLimit = std::chrono::milliseconds(2000);
        api = std::make_unique<PublicProfileApiService>(settings, [this]() -> QCoro::Task<std::optional<QString>> {
            // A copy: g++ 12 moves a member named in co_return.
            std::optional<QString> copy = token;
            co_return copy;
        });
    }

    void answer(const QByteArray& method, const QString& path, int status, const QByteArray& body)
    {
        backend.on(method, path, FakeReply{status, {{"Content-Type", kJson}}, body});
    }

    FakeHttpServer backend;
    CloudSettings settings;
    std::optional<QString> token = QStringLiteral("id-token");
    std::unique_ptr<PublicProfileApiService> api;
};

// Four fields are enough for a post to be accepted. Put twice into one page it counts as two
// posts, because the own posts are not merged by postId.
const QByteArray kPost = R"({"postId":3,"shareId":"s","userId":"u 1","username":"c"})";

} // namespace

// Each operation's method, path, query, token use and body, as sent.
TEST(PublicProfileApi, RequestsOnTheWire)
{
    SocialFixture f;
    // One reply serves the whole table: it holds the fields of all the response types together, so
    // each call can read its answer and only the request is under test.
    f.answer("*", QStringLiteral("/api/*"), 200,
             R"({"items":[],"available":true,"liked":true,"following":true,"factions":["A",2],"userId":"u",)"
             R"("username":"n","profileVersion":"1","profileUrl":"x","postId":3,"shareId":"s","id":1,)"
             R"("profileId":"p","commenterUsername":"c","commentText":"t"})");
    struct Case {
        std::function<QCoro::Task<>()> call;
        const char* method;
        const char* path;
        const char* query;
        // False demands that the header is absent, even though the fixture holds a token: public
        // reads such as getFollowers must not send it.
        bool token;
        const char* body;
    };
    auto& api = *f.api;
    // Turns a task with a result into one without, so calls with different return types fit the
    // same std::function. The task is taken by value, which keeps it alive in this coroutine's
    // frame while it is awaited.
    const auto drop = [](auto task) -> QCoro::Task<> { co_await std::move(task); };
    // Free text is encoded as one unit: "a/b c" becomes the single path segment a%2Fb%20c, and "a
    // b,c" becomes a%20b%2Cc in the query. The null third argument of getFeedPosts adds no query
    // parameter at all.
    const Case cases[] = {
        {[&] { return drop(api.getMetadataByUserId(QStringLiteral("a/b c"))); }, "GET",
         "/api/profiles/a%2Fb%20c/metadata", "", false, ""},
        {[&] { return drop(api.getMetadataByUserId(QStringLiteral("u"), true)); }, "GET", "/api/profiles/u/metadata",
         "", true, ""},
        {[&] { return drop(api.checkUsername(QStringLiteral("it's(me)"))); }, "GET",
         "/api/profiles/check-username/it's(me)", "", false, ""},
        {[&] { return api.updateUsername(QStringLiteral("new_name")); }, "PATCH", "/api/profiles/username", "", true,
         R"({"username":"new_name"})"},
        {[&] { return drop(api.getUserPosts(QStringLiteral("u"))); }, "GET", "/api/profiles/u/posts",
         "limit=50&offset=0", true, ""},
        {[&] { return drop(api.likePost(QStringLiteral("u"), 7)); }, "POST", "/api/profiles/u/posts/7/like", "", true,
         ""},
        {[&] { return api.resharePost(QStringLiteral("u"), QStringLiteral("l 1"), QStringLiteral("s")); }, "PATCH",
         "/api/profiles/u/posts/by-local-id/l%201/reshare", "", true, R"({"shareId":"s"})"},
        {[&] { return drop(api.getComments(QStringLiteral("u"), 7)); }, "GET", "/api/profiles/u/comments",
         "limit=50&offset=0&post_id=7", false, ""},
        {[&] { return drop(api.followProfile(QStringLiteral("u"))); }, "POST", "/api/profiles/u/follow", "", true, ""},
        {[&] { return drop(api.getFollowers(QStringLiteral("u"))); }, "GET", "/api/profiles/u/followers",
         "limit=50&offset=0", false, ""},
        {[&] { return drop(api.getNotifications(1)); }, "GET", "/api/profiles/me/notifications", "limit=1&offset=0",
         true, ""},
        {[&] { return api.markAllNotificationsRead(); }, "POST", "/api/profiles/me/notifications/mark-read", "", true,
         "{}"},
        {[&] { return drop(api.searchUsers(QStringLiteral("a b,c"))); }, "GET", "/api/profiles/search",
         "q=a%20b%2Cc&limit=10&offset=0", false, ""},
        {[&] { return drop(api.getFeedPosts(QStringLiteral("hot"), 30, QString(), QStringLiteral("Gladius, Task"))); },
         "GET", "/api/feed/posts", "sort=hot&limit=30&offset=30&detachment=Gladius%2C%20Task", true, ""},
        {[&] { return drop(api.getFeedFactions()); }, "GET", "/api/feed/factions", "", false, ""},
    };
    for (const Case& c : cases) {
        // Without this the count below would include the requests of earlier cases.
        f.backend.clearRequests();
        run(c.call());
        ASSERT_EQ(f.backend.requestCount(), 1) << c.path;
        const RecordedRequest r = f.backend.requests().first();
        EXPECT_EQ(r.method, QByteArray(c.method)) << c.path;
        // The encoded forms are compared because a decoded path could not tell one segment a%2Fb
        // from the two segments a/b.
        EXPECT_EQ(r.encodedPath, QString::fromUtf8(c.path));
        EXPECT_EQ(r.encodedQuery, QString::fromUtf8(c.query)) << c.path;
        EXPECT_EQ(r.header("Content-Type"), kJson) << c.path;
        EXPECT_EQ(r.header("Authorization"), c.token ? QByteArray("Bearer id-token") : QByteArray()) << c.path;
        EXPECT_EQ(r.body, QByteArray(c.body)) << c.path;
    }
    // The reply's factions are ["A",2]; the number is turned into text rather than dropped or
    // refused.
    EXPECT_EQ(run(api.getFeedFactions()), (QStringList{QStringLiteral("A"), QStringLiteral("2")}));

    // A name or id that is a path step never leaves.
    f.backend.clearRequests();
    // Dots are not changed by percent-encoding, so ".." would reach the URL as a step up and
    // address another resource. The service throws before sending. "..." is an ordinary name, and
    // it accounts for the one request counted at the end.
    EXPECT_THROW(run(api.getMetadataByUserId(QStringLiteral(".."))), std::invalid_argument);
    EXPECT_THROW(run(api.checkUsername(QStringLiteral("."))), std::invalid_argument);
    EXPECT_NO_THROW(run(api.checkUsername(QStringLiteral("..."))));
    EXPECT_EQ(f.backend.requestCount(), 1);
}

TEST(PublicProfileApi, FailuresAndTheirMessages)
{
    struct Case {
        int status;
        const char* body;
        const char* message; // empty: no failure
    };
    // A filled error and message are joined with a colon, and an empty message leaves the error
    // alone. Without a readable error field the text is the status, so {"message":"Username
    // taken"} with 409 gives "HTTP 409". Failure begins at 400: a 399 with a valid body is read as
    // a success.
    const Case cases[] = {
        {409, R"({"error":"Conflict","message":"Username taken"})", "Conflict: Username taken"},
        {409, R"({"error":"Conflict","message":""})", "Conflict"},
        {409, R"({"message":"Username taken"})", "HTTP 409"},
        {409, "<html>busy</html>", "HTTP 409"},
        {500, R"(["error"])", "HTTP 500"},
        {400, "", "HTTP 400"},
        {399, R"({"available":false})", ""},
    };
    for (const Case& c : cases) {
        SocialFixture f;
        f.answer("GET", QStringLiteral("/api/profiles/check-username/n"), c.status, c.body);
        try {
            run(f.api->checkUsername(QStringLiteral("n")));
            // Reached only if the call returned, so the case must be one with an empty message.
            // The opposite slip, a throw where none is expected, fails on the message comparison
            // in the handler.
            EXPECT_STREQ(c.message, "") << c.status;
        } catch (const PublicProfileApiException& e) {
            EXPECT_EQ(e.statusCode(), c.status);
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            EXPECT_EQ(e.toString(), QStringLiteral("PublicProfileApiException(%1): %2").arg(c.status).arg(c.message));
        }
    }

    // Signed out: the operations that need a token fail without sending.
    SocialFixture f;
    f.token.reset();
    // Any request that did go out would get a 200 here, so the zero count further down is what
    // proves that nothing was sent.
    f.answer("*", QStringLiteral("/api/*"), 200, "{}");
    try {
        run(f.api->updateUsername(QStringLiteral("x")));
        ADD_FAILURE() << "updateUsername went out without a token";
    } catch (const PublicProfileApiException& e) {
        // The service makes this 401 itself, so a caller meets the same exception type whether the
        // token is missing locally or refused by the server.
        EXPECT_EQ(e.statusCode(), 401);
        EXPECT_EQ(e.message(), QStringLiteral("Not authenticated"));
    }
    EXPECT_THROW(run(f.api->followProfile(QStringLiteral("u"))), PublicProfileApiException);
    EXPECT_THROW(run(f.api->getNotifications(50)), PublicProfileApiException);
    EXPECT_EQ(f.backend.requestCount(), 0);
    // "If present" requests go without it.
    f.answer("GET", QStringLiteral("/api/profiles/u/posts"), 200, R"({"items":[]})");
    run(f.api->getUserPosts(QStringLiteral("u")));
    EXPECT_EQ(f.backend.requests().last().header("Authorization"), QByteArray());

    // A success whose body is not a record fails with the reading failure.
    f.answer("GET", QStringLiteral("/api/profiles/u/metadata"), 200, "[]");
    EXPECT_THROW(run(f.api->getMetadataByUserId(QStringLiteral("u"))), SocialRecordError);
    // A hung peer ends at the request limit.
    f.settings.requestLimit = std::chrono::milliseconds(100);
    PublicProfileApiService bounded(f.settings, {});
    f.backend.on("GET", QStringLiteral("/api/feed/detachments"), FakeReply{200, {}, {}, {}, {}, true});
    try {
        run(bounded.getFeedDetachments());
        ADD_FAILURE() << "a silent peer answered";
    } catch (const std::exception& e) {
        // The type of the exception is left open and only its classification is checked.
        // std::current_exception has to be called inside the handler, where the exception is still
        // current.
        EXPECT_EQ(errorKind(std::current_exception()), ErrorKind::Network);
    }
}

TEST(PublicProfileApi, OwnPostsSurviveAFailedRefresh)
{
    SocialFixture f;
    f.answer("GET", QStringLiteral("/api/profiles/u/posts"), 200, "{\"items\":[" + kPost + "]}");
    run(f.api->refreshOwnPosts(QStringLiteral("u")));
    ASSERT_EQ(f.api->ownPosts().size(), 1);
    EXPECT_TRUE(f.api->ownPostsLoaded());

    f.answer("GET", QStringLiteral("/api/profiles/u/posts"), 503, "{}");
    f.api->clearOwnPosts();
    EXPECT_FALSE(f.api->ownPostsLoaded());
    // The page holds the same post twice, so a size of two shows the answer taken as it stands.
    f.answer("GET", QStringLiteral("/api/profiles/u/posts"), 200, "{\"items\":[" + kPost + "," + kPost + "]}");
    run(f.api->refreshOwnPosts(QStringLiteral("u")));
    EXPECT_EQ(f.api->ownPosts().size(), 2);
    f.answer("GET", QStringLiteral("/api/profiles/u/posts"), 503, "{}");
    // The 503 does not come out of refreshOwnPosts as an exception; the caller sees only that
    // posts and loaded flag are unchanged.
    run(f.api->refreshOwnPosts(QStringLiteral("u")));
    EXPECT_EQ(f.api->ownPosts().size(), 2) << "a failed refresh keeps the posts";
    EXPECT_TRUE(f.api->ownPostsLoaded());
}

// The own posts are what the newest answer since the last clear says: a
// failure before any answer leaves them unknown, not empty, and an answer to
// a request made before a clear, or overtaken by a later answer, is dropped.
TEST(PublicProfileApi, OwnPostsAreTheNewestAnswerSinceTheLastClear)
{
    SocialFixture f;
    const QString path = QStringLiteral("/api/profiles/u/posts");
    const QByteArray onePost = "{\"items\":[" + kPost + "]}";
    const QByteArray twoPosts = "{\"items\":[" + kPost + "," + kPost + "]}";
    f.answer("GET", path, 503, "{}");
    run(f.api->refreshOwnPosts(QStringLiteral("u")));
    EXPECT_FALSE(f.api->ownPostsLoaded()) << "a failed fetch reads as a player without posts";
    f.answer("GET", path, 200, onePost);
    run(f.api->refreshOwnPosts(QStringLiteral("u")));
    EXPECT_TRUE(f.api->ownPostsLoaded());
    EXPECT_EQ(f.api->ownPosts().size(), 1);

    // Asked before a clear (a sign-out), answered after it.
    const auto slowly = [&](const QByteArray& body) {
        // The 400 ms delay leaves time to act while the request is still under way.
        f.backend.on("GET", path, FakeReply{200, {{"Content-Type", kJson}}, body, std::chrono::milliseconds(400)});
    };
    slowly(twoPosts);
    // A QCoro task starts running when it is called, not when it is awaited, so this refresh has
    // begun before the clear on the next line.
    auto beforeClear = f.api->refreshOwnPosts(QStringLiteral("u"));
    f.api->clearOwnPosts();
    run(std::move(beforeClear));
    EXPECT_FALSE(f.api->ownPostsLoaded()) << "an answer asked for before the clear came back";
    EXPECT_TRUE(f.api->ownPosts().isEmpty());

    // Two refreshes at once: the later one's answer stands, whichever ends last.
    f.backend.clearRequests();
    slowly(twoPosts);
    auto older = f.api->refreshOwnPosts(QStringLiteral("u"));
    // The older request must have reached the server before the reply is switched, or both
    // refreshes could receive onePost and the test would prove nothing. The count of one
    // identifies it only because the requests were cleared first.
    ASSERT_TRUE(waitUntil([&] { return f.backend.requestCount() == 1; }));
    f.answer("GET", path, 200, onePost);
    run(f.api->refreshOwnPosts(QStringLiteral("u")));
    // The newer refresh has already stored one post; the older answer with two arrives about 400
    // ms after its request and has to be discarded.
    run(std::move(older));
    EXPECT_EQ(f.api->ownPosts().size(), 1) << "an older answer replaced a newer one";
}
