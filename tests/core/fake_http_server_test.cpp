/*
 * Scripts a local HTTP server, sends it real requests through HttpClient, and checks both the
 * answers and what the server recorded. Routes are added with on(), a client call is driven to its
 * end by test::run, and the recorded requests are read back in order of arrival. The later tests
 * cover the listening socket: closing it, taking over a known port, and being refused a port that
 * is in use.
 */
#include "core/http.h"

#include <gtest/gtest.h>

#include "fakes/fake_http_server.h"
#include "support/test_env.h"

using namespace varnhold;
using test::FakeHttpServer;
using test::FakeReply;

// The harness other suites stand on: route choice and what it records.
TEST(FakeHttpServer, NewestMatchingRouteAnswersAndUnknownPathsGet404)
{
    FakeHttpServer server;
    server.on("GET", "/api/*", FakeReply{200, {}, "prefix"});
    // GET /api/exact matches this route and the wildcard above it. It is added second on purpose,
    // so the newest match is the one expected to answer.
    server.on("GET", "/api/exact", FakeReply{200, {}, "exact"});
    server.on("POST", "/api/exact", FakeReply{201, {}, "posted"});
    HttpClient client;

    EXPECT_EQ(test::run(client.get(server.url("/api/exact"))).body, "exact");
    EXPECT_EQ(test::run(client.get(server.url("/api/other"))).body, "prefix");
    EXPECT_EQ(test::run(client.postJson(server.url("/api/exact"), Json::object())).status, 201);
    EXPECT_EQ(test::run(client.get(server.url("/elsewhere"))).status, 404);

    // A later script for the same route replaces the earlier answer.
    server.on("GET", "/api/exact", FakeReply{503, {}, "down"});
    EXPECT_EQ(test::run(client.get(server.url("/api/exact"))).status, 503);
}

TEST(FakeHttpServer, RecordsQueryHeadersAndBodyAndAnswersHeadWithoutBody)
{
    FakeHttpServer server;
    server.on("*", "/f", FakeReply{200, {{"X-A", "1"}}, "content"});
    HttpClient client;

    HttpRequest post("POST", server.url("/f?domain=example.org&sz=32"));
    // The body is set directly here, so the Content-Type has to be given by hand.
    post.body = "raw body";
    post.setHeader("Content-Type", "text/plain");
    test::run(client.send(post));

    const auto head = test::run(client.send(HttpRequest("HEAD", server.url("/f"))));
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    // Scripted as "X-A" and asked for as "x-a": header lookup ignores case.
    EXPECT_EQ(head.header("x-a"), "1");

    ASSERT_EQ(server.requestCount(), 2);
    const auto first = server.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.query.queryItemValue("domain"), QStringLiteral("example.org"));
    EXPECT_EQ(first.query.queryItemValue("sz"), QStringLiteral("32"));
    EXPECT_EQ(first.body, "raw body");
    EXPECT_EQ(first.header("content-type"), "text/plain");
    EXPECT_EQ(server.requests()[1].method, "HEAD");

    server.clearRequests();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(FakeHttpServer, ClosingStopsListening)
{
    FakeHttpServer server;
    server.on("GET", "/", FakeReply{200, {}, "up"});
    // Taken while the server still listens, so the same address can be asked again after close().
    const QUrl url = server.url("/");
    HttpClient client;
    EXPECT_EQ(test::run(client.get(url)).body, "up");
    server.close();
    EXPECT_FALSE(server.isListening());
    EXPECT_EQ(test::run(client.get(url)).failure, HttpFailure::Network);
}

// A stand-in restarted on the port its clients know answers them there again;
// a port someone else holds is refused, not swapped for another.
TEST(FakeHttpServer, ListensAgainOnAGivenPortAfterARestart)
{
    HttpClient client;
    quint16 port = 0;
    {
        FakeHttpServer first;
        first.on("GET", "/", FakeReply{200, {}, "first"});
        // Kept outside the block, because the server's end at the closing brace is what frees the
        // port.
        port = first.port();
        EXPECT_EQ(test::run(client.get(first.url("/"))).body, "first");
    }
    FakeHttpServer second;
    second.on("GET", "/", FakeReply{200, {}, "second"});
    ASSERT_TRUE(second.listenOn(port));
    EXPECT_EQ(second.port(), port);
    EXPECT_EQ(test::run(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))).body, "second");

    FakeHttpServer third;
    EXPECT_FALSE(third.listenOn(port));
    // A refused listenOn leaves the server not listening at all, not even where it was before.
    EXPECT_FALSE(third.isListening());
}
