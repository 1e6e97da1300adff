/*
 * Runs HttpClient against local servers and checks how an exchange is reported: status, headers
 * and body when an answer arrives, and an HttpFailure value when none does. The tests script a
 * server, start a request as a task, drive it with test::run and compare the response, often with
 * the server's own record of what reached it. Timeouts, closing and destroying the client, and
 * refused connections each have their own failure value to tell apart. The TLS tests change
 * process-wide settings and put them back.
 */
#include "core/http.h"
#include "core/env.h"
#include "core/internal/http_client_factory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "fakes/fake_http_server.h"
#include "support/log_capture.h"
#include "support/test_env.h"

using namespace varnhold;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeReply;

TEST(HttpClient, GetGivesStatusHeadersAndBody)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    // The header name is scripted in lower case and read below in mixed case, so the lookup has to
    // ignore case.
    server.on("GET", "/repos/a/b", FakeReply{200, {{"Content-Type", "application/json"},
                                                  {"x-ratelimit-remaining", "59"}},
                                            R"({"sha":"abc"})"});
    HttpClient client;
    const auto res = test::run(client.get(server.url("/repos/a/b?ref=main"),
                                          {{"Authorization", "token t"}}));
    EXPECT_TRUE(res.ok()) << res.error.toStdString();
    EXPECT_TRUE(res.isSuccess());
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("X-RateLimit-Remaining"), "59");
    EXPECT_EQ(res.json()["sha"], "abc");

    ASSERT_EQ(server.requestCount(), 1);
    const auto req = server.requests().first();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.path, QStringLiteral("/repos/a/b"));
    EXPECT_EQ(req.query.queryItemValue("ref"), QStringLiteral("main"));
    EXPECT_EQ(req.header("authorization"), "token t");
}

TEST(HttpClient, ErrorStatusesAreAnswersNotFailures)
{
    FakeHttpServer server;
    server.on("*", "/missing", FakeReply{404, {}, "nope"});
    server.on("*", "/broken", FakeReply{500, {}, "bad"});
    server.on("*", "/refused", FakeReply{400, {}, "{\"error\":{\"message\":\"INVALID_PASSWORD\"}}"});
    HttpClient client;
    for (const auto& [path, status] :
         {std::pair{"/missing", 404}, std::pair{"/broken", 500}, std::pair{"/refused", 400}}) {
        const auto res = test::run(client.get(server.url(path)));
        // ok() says that an answer came back, isSuccess() that its status was a good one. A 404 is
        // therefore ok but not a success, and its body stays readable.
        EXPECT_TRUE(res.ok()) << path;
        EXPECT_FALSE(res.isSuccess()) << path;
        EXPECT_EQ(res.status, status);
    }
    EXPECT_EQ(test::run(client.get(server.url("/missing"))).body, "nope");
}

TEST(HttpClient, PatchAndJsonBodiesArriveAsSent)
{
    FakeHttpServer server;
    server.on("PATCH", "/v1/doc", FakeReply{200, {}, "{}"});
    server.on("POST", "/api/shares", FakeReply{201, {}, R"({"id":"s1"})"});
    HttpClient client;

    HttpRequest patch("PATCH", server.url("/v1/doc"));
    // "b" is put before "a" so that a serializer that sorts its keys would fail the exact
    // comparison below.
    patch.setJsonBody(Json{{"b", 1}, {"a", "x"}});
    patch.setHeader("Authorization", "Bearer t");
    EXPECT_EQ(test::run(client.send(patch)).status, 200);

    const auto posted = test::run(client.postJson(server.url("/api/shares"), Json{{"k", "v"}}));
    EXPECT_EQ(posted.status, 201);

    ASSERT_EQ(server.requestCount(), 2);
    const auto p = server.requests()[0];
    EXPECT_EQ(p.method, "PATCH");
    EXPECT_EQ(p.body, R"({"b":1,"a":"x"})") << "key order kept, compact";
    EXPECT_EQ(p.header("Content-Type"), "application/json");
    EXPECT_EQ(server.requests()[1].method, "POST");
}

TEST(HttpClient, RedirectsFollowedUnlessTurnedOff)
{
    FakeHttpServer server;
    server.on("GET", "/old", FakeReply{302, {{"Location", "/new"}}, ""});
    server.on("GET", "/new", FakeReply{200, {}, "here"});
    HttpClient client;
    EXPECT_EQ(test::run(client.get(server.url("/old"))).body, "here");

    HttpRequest r("GET", server.url("/old"));
    // With following turned off the caller gets the 302 itself, with its Location header exactly
    // as the server sent it.
    r.followRedirects = false;
    const auto res = test::run(client.send(r));
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(res.header("location"), "/new");
}

TEST(HttpClient, ResponseLimitAbortsASlowAnswer)
{
    FakeHttpServer server;
    server.on("GET", "/slow", FakeReply{200, {}, "late", 2000ms});
    HttpClient client;
    HttpRequest r("GET", server.url("/slow"));
    // The answer is held back for 2000 ms, so a limit of 100 ms must end the request long before
    // it comes.
    r.responseTimeout = 100ms;
    const auto res = test::run(client.send(r));
    EXPECT_EQ(res.failure, HttpFailure::ResponseTimeout);
    EXPECT_TRUE(res.timedOut());
    EXPECT_FALSE(res.error.isEmpty());
    EXPECT_EQ(client.inFlightCount(), 0);
}

TEST(HttpClient, IdleLimitCountsSilenceNotTotalTime)
{
    FakeHttpServer server;
    // Headers at once, body after a pause longer than the idle limit.
    server.on("GET", "/stall", FakeReply{200, {}, "body", 0ms, 1500ms});
    // A reply that is quick at every step passes the same idle limit.
    server.on("GET", "/steady", FakeReply{200, {}, "body", 60ms, 60ms});
    HttpClient client;

    HttpRequest stall("GET", server.url("/stall"));
    // The headers come at once, then 1500 ms pass without a byte, ten times the limit of 150 ms.
    stall.idleTimeout = 150ms;
    EXPECT_EQ(test::run(client.send(stall)).failure, HttpFailure::IdleTimeout);

    HttpRequest steady("GET", server.url("/steady"));
    // Each of the two pauses lasts 60 ms, below the 150 ms limit, so the whole body arrives.
    steady.idleTimeout = 150ms;
    const auto ok = test::run(client.send(steady));
    EXPECT_TRUE(ok.ok()) << ok.error.toStdString();
    EXPECT_EQ(ok.body, "body");
}

TEST(HttpClient, ConnectLimitStopsAPeerThatNeverCompletesTheHandshake)
{
    // A bare TCP listener never answers the TLS handshake: the connection is
    // never ready, so the request is never sent.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which serverPort() then gives for the address.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    HttpClient client;
    HttpRequest r("GET", QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(silent.serverPort())));
    r.connectTimeout = 150ms;
    // Much longer than the connect limit, so that the two cannot be confused: the request has to
    // end after 150 ms, with the connect failure.
    r.responseTimeout = 5000ms;
    const auto res = test::run(client.send(r));
    EXPECT_EQ(res.failure, HttpFailure::ConnectTimeout) << res.error.toStdString();
}

TEST(HttpClient, MaxBodyBytesStopsEarlyWithoutError)
{
    FakeHttpServer server;
    server.on("GET", "/big", FakeReply{200, {}, QByteArray(400 * 1024, 'x')});
    HttpClient client;
    HttpRequest r("GET", server.url("/big"));
    r.maxBodyBytes = 100 * 1024;
    const auto res = test::run(client.send(r));
    EXPECT_TRUE(res.ok()) << res.error.toStdString();
    // Data arrives in pieces, so the client may stop anywhere from the limit of 102400 bytes up to
    // the full 409600. Both a cut body and a complete one pass; a body shorter than the limit does
    // not.
    EXPECT_TRUE(res.truncated || res.body.size() == 400 * 1024);
    EXPECT_GE(res.body.size(), 100 * 1024);
}

TEST(HttpClient, CloseAbortsEverythingInFlight)
{
    FakeHttpServer server;
    server.on("GET", "/hang", FakeReply{.neverAnswer = true});
    HttpClient client;
    // The requests run as soon as get() is called, without anyone awaiting the tasks. They are
    // kept here so that their results can be read after close().
    std::vector<QCoro::Task<HttpResponse>> tasks;
    tasks.push_back(client.get(server.url("/hang")));
    tasks.push_back(client.get(server.url("/hang")));
    // Both requests must have reached the server before close(), otherwise the count of 2 at the
    // end would prove nothing.
    EXPECT_TRUE(test::waitUntil([&] { return server.requestCount() == 2; }));
    EXPECT_EQ(client.inFlightCount(), 2);
    client.close();
    for (auto& t : tasks) {
        const auto res = test::run(std::move(t));
        EXPECT_EQ(res.failure, HttpFailure::Aborted);
    }
    EXPECT_EQ(client.inFlightCount(), 0);
    // A request made after close() ends with the same failure as one that close() interrupted.
    EXPECT_EQ(test::run(client.get(server.url("/hang"))).failure, HttpFailure::Aborted);
    EXPECT_EQ(server.requestCount(), 2) << "a closed client sends nothing";
}

TEST(HttpClient, RefusedConnectionIsANetworkFailure)
{
    // The port belonged to a server that has just ended, so nothing is expected to listen there
    // and the connection is refused.
    quint16 port;
    {
        FakeHttpServer gone;
        port = gone.port();
    }
    HttpClient client;
    const auto res = test::run(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    EXPECT_EQ(res.failure, HttpFailure::Network);
    // Status 0 means that no HTTP answer was received.
    EXPECT_EQ(res.status, 0);
    EXPECT_FALSE(res.error.isEmpty());
}

TEST(HttpClientFactory, RefusesSelfSignedServerAndLogsTheHost)
{
    FakeHttpServer server(FakeHttpServer::Tls::SelfSigned);
    ASSERT_TRUE(server.isListening());
    server.on("GET", "/", FakeReply{200, {}, "secret"});

    test::LogCapture log;
    HttpClient client;
    for (const QString host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        // Cleared for each host, because the comparison below expects exactly one warning, the one
        // for this host.
        log.clear();
        const auto res = test::run(
            client.get(QUrl(QStringLiteral("https://%1:%2/").arg(host).arg(server.port()))));
        EXPECT_EQ(res.failure, HttpFailure::Network) << host.toStdString();
        EXPECT_TRUE(res.body.isEmpty());
        EXPECT_EQ(log.messages(LogLevel::Warning),
                  QStringList{QStringLiteral("SSL override: rejecting bad certificate for untrusted host: ") + host});
    }
    EXPECT_EQ(server.requestCount(), 0) << "nothing was sent over the refused connection";
}

// A deployment of the services on this machine is trusted through the `.env`
// setting naming its certificate authority; verification itself stays whole:
// without the setting, or with a file that holds no certificate, the same
// server is refused.
TEST(HttpClientFactory, TrustsTheConfiguredAuthorityOnly)
{
    // The default TLS configuration and the loaded settings are shared by the whole process. Both
    // are saved here and restored at the end, so that other tests do not inherit the authority
    // trusted in this one.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    const auto loadedBefore = Env::loaded();
    FakeHttpServer server(FakeHttpServer::Tls::SelfSigned);
    ASSERT_TRUE(server.isListening());
    server.on("GET", "/", FakeReply{200, {}, "hello"});
    const QUrl address(QStringLiteral("https://localhost:%1/").arg(server.port()));
    QTemporaryDir folder;
    QFile empty(folder.filePath(QStringLiteral("none.pem")));
    // Opening for writing is enough to create the file; it stays at zero bytes and so holds no
    // certificate.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    struct Case {
        const char* name;
        QString file;
        bool reached;
    };
    const Case cases[] = {
        {"no setting", QString(), false},
        {"a file without certificates", empty.fileName(), false},
        {"the server's authority", QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/fakes/tls/test_only_cert.pem"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the saved settings in each round, so a file named by one row is not carried
        // into the next.
        auto values = loadedBefore;
        if (!c.file.isEmpty()) {
            values.insert(QStringLiteral("VARNHOLD_TRUSTED_CA_FILE"), c.file);
        }
        Env::setLoaded(values);
        // A new client per round, made after the settings are in place and with no connection left
        // over from the row before.
        HttpClient client;
        const auto res = test::run(client.get(address));
        // A refused server shows as status 0 and an empty body; only the last row gets the 200 and
        // "hello".
        EXPECT_EQ(res.status, c.reached ? 200 : 0);
        EXPECT_EQ(res.body, c.reached ? QByteArray("hello") : QByteArray());
    }
    QSslConfiguration::setDefaultConfiguration(before);
    Env::setLoaded(loadedBefore);
}

TEST(HttpClientFactory, HookNeverAccepts)
{
    test::LogCapture log;
    // Even an empty certificate object must give a plain refusal, with the host named in the log.
    EXPECT_FALSE(HttpClientFactory::validateCertificate(QSslCertificate(), QStringLiteral("example.org"), 443));
    EXPECT_TRUE(log.contains(QStringLiteral("untrusted host: example.org")));
}

TEST(HttpClient, DestroyingTheClientEndsItsRequests)
{
    FakeHttpServer server;
    server.on("GET", "/hang", FakeReply{.neverAnswer = true});
    // Held by a raw pointer so that the test can end the client while its request is still
    // waiting.
    auto* client = new HttpClient;
    auto task = client->get(server.url("/hang"));
    EXPECT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
    delete client;
    // The task outlives the client and must still finish. Without a result for the pending request
    // this call would wait for an answer that never comes.
    const auto res = test::run(std::move(task));
    EXPECT_EQ(res.failure, HttpFailure::Aborted);
}

TEST(HttpClient, HeadersAndCustomVerbsReachThePeer)
{
    FakeHttpServer server;
    // This route is a function: it builds the reply from the recorded request, so the method and
    // body that come back are those the server really received.
    server.on("*", "/items/*", [](const test::RecordedRequest& r) {
        return FakeReply{200, {{"X-Echo-Method", r.method}}, r.body};
    });
    HttpClient client;
    for (const QByteArray verb : {QByteArray("PUT"), QByteArray("DELETE"), QByteArray("PATCH"),
                                  QByteArray("OPTIONS")}) {
        HttpRequest r(verb, server.url("/items/7"));
        // DELETE and OPTIONS go out without a body here, so for them the echo must be empty too.
        r.body = verb == "DELETE" || verb == "OPTIONS" ? QByteArray() : QByteArray("payload");
        r.setHeader("X-Custom", "yes");
        const auto res = test::run(client.send(r));
        EXPECT_EQ(res.status, 200) << verb.constData();
        EXPECT_EQ(res.header("x-echo-method"), verb);
        EXPECT_EQ(res.body, r.body);
        EXPECT_EQ(server.requests().last().header("x-custom"), "yes");
    }
    EXPECT_EQ(server.requestsTo(QStringLiteral("/items/7")).size(), 4);
}
