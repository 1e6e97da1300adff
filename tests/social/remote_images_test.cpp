// Pictures from other users' addresses: HTTPS only, no redirects, a size cap.

#include "social/remote_images.h"

#include "fakes/fake_http_server.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

TEST(RemoteImages, OnlyHttpsAddressesAreFetched)
{
    RemoteImageLoader strict;
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://cdn.example/avatar.png", true},
        {"http://cdn.example/avatar.png", false},
        {"http://127.0.0.1:8080/a.png", false},
        {"ftp://cdn.example/a.png", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:image/png;base64,AAAA", false},
        {"//cdn.example/a.png", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // refusal gives a reason, and an empty one means the address may be fetched.
        // "//cdn.example/a.png" names no scheme and is refused like the wrong ones.
        EXPECT_EQ(strict.refusal(QString::fromUtf8(c.address)).isEmpty(), c.allowed) << c.address;
    }
    FakeHttpServer server;
    server.on("GET", QStringLiteral("/a.png"), FakeReply{200, {{"Content-Type", "image/png"}}, "png"});
    // A refused address gives an empty optional, not an exception.
    EXPECT_FALSE(run(strict.fetch(server.baseUrl() + QStringLiteral("/a.png"))));
    EXPECT_EQ(server.requestCount(), 0); // refused before any request
}

TEST(RemoteImages, LargeRedirectedOrFailedPicturesGiveNone)
{
    RemoteImagePolicy policy;
    policy.allowLoopbackHttp = true;
    policy.maxBytes = 1000;
    policy.limit = std::chrono::milliseconds(2000);
    RemoteImageLoader loader(policy);
    FakeHttpServer server;
    // The cap is inclusive: with maxBytes at 1000, a body of 1000 bytes is delivered whole and one
    // of 1001 gives nothing, not a shortened picture.
    server.on("GET", QStringLiteral("/small.png"), FakeReply{200, {}, QByteArray(1000, 'x')});
    server.on("GET", QStringLiteral("/large.png"), FakeReply{200, {}, QByteArray(1001, 'x')});
    server.on("GET", QStringLiteral("/moved.png"), FakeReply{302, {{"Location", "http://cdn.example/x.png"}}, {}});
    server.on("GET", QStringLiteral("/gone.png"), FakeReply{404, {}, "no"});
    // value_or makes a failed fetch show up as size 0 instead of reading an empty optional.
    EXPECT_EQ(run(loader.fetch(server.baseUrl() + QStringLiteral("/small.png"))).value_or(QByteArray()).size(), 1000);
    EXPECT_FALSE(run(loader.fetch(server.baseUrl() + QStringLiteral("/large.png"))));
    EXPECT_FALSE(run(loader.fetch(server.baseUrl() + QStringLiteral("/moved.png"))));
    EXPECT_FALSE(run(loader.fetch(server.baseUrl() + QStringLiteral("/gone.png"))));
}
