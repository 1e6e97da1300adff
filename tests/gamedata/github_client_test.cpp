// The code-hosting client against a loopback fake of the REST API: token pool,
// rate limits, failure texts and certificate retries.

#include "download_test_support.h"

#include <QDateTime>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Both are long enough for the pool to keep; PoolKeepsLongTokensInOrderAndTheLocalTokenLast shows
// a 10-character one being dropped.
const QString kTokenA = QStringLiteral("ghp_AAAAAAAAAAAAAAAAAAAA");
const QString kTokenB = QStringLiteral("ghp_BBBBBBBBBBBBBBBBBBBB");

// Registers a single branch, bar/foo main at commit c0ffee with no files. A request for another
// repository, such as bar/nothere, therefore gets the server's 404 unless a test scripts a reply.
class GitHubClientTest : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        github.setBranch(QStringLiteral("bar"), QStringLiteral("foo"), QStringLiteral("main"), QStringLiteral("c0ffee"), {});
    }
    // Asks for "foo.git" while the server knows only "foo", so each successful call also depends
    // on the suffix being removed from the repository name.
    QString latest(GitHubService& s) { return run(s.getLatestCommit(QStringLiteral("bar"), QStringLiteral("foo.git"), QStringLiteral("main"))); }
};

TEST_F(GitHubClientTest, EmptyPoolSendsOnlyTheAcceptHeader)
{
    auto service = makeService();
    EXPECT_EQ(latest(*service), QStringLiteral("c0ffee"));
    ASSERT_EQ(github.requestCount(), 1);
    const auto request = github.http().requests().first();
    EXPECT_EQ(request.path, QStringLiteral("/repos/bar/foo/commits/main"));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/vnd.github.v3+json"));
    EXPECT_TRUE(request.header("Authorization").isEmpty());
}

TEST_F(GitHubClientTest, FailedTokenIsSkippedAndTheNextRequestStartsWithTheOneThatWorked)
{
    tokens->tokens = {kTokenA, kTokenB};
    github.rejectToken(kTokenA, 401);
    auto service = makeService();
    EXPECT_EQ(latest(*service), QStringLiteral("c0ffee"));
    EXPECT_EQ(latest(*service), QStringLiteral("c0ffee"));
    // Two calls make three requests: the first call tries A, gets 401 and moves on to B; the
    // second starts at B. Index 1 is B's place in the pool.
    EXPECT_EQ(github.authorizations(),
              QStringList({"token " + kTokenA, "token " + kTokenB, "token " + kTokenB}));
    EXPECT_EQ(service->currentTokenIndex(), 1);
}

TEST_F(GitHubClientTest, EveryTokenRejectedIsTriedTwiceThenTheRequestGoesWithoutToken)
{
    tokens->tokens = {kTokenA, kTokenB};
    github.rejectToken(kTokenA, 401);
    github.rejectToken(kTokenB, 403); // a 403 without the rate-limit headers is a failed token
    LogCapture log;
    auto service = makeService();
    EXPECT_EQ(latest(*service), QStringLiteral("c0ffee"));
    // Two passes over a pool of two give four requests, and the fifth goes out without a token.
    // The empty string at the end stands for that missing Authorization header.
    EXPECT_EQ(github.authorizations(), QStringList({"token " + kTokenA, "token " + kTokenB, "token " + kTokenA,
                                                    "token " + kTokenB, QString()}));
    // The log writes "Token present" where the token would be; the loop at the end checks that
    // neither token's text shows up in a log line.
    EXPECT_TRUE(log.contains(QStringLiteral("All token attempts failed. Errors: Token present failed with 401, "
                                            "Token present failed with 403")));
    EXPECT_TRUE(log.contains(QStringLiteral("Successfully accessed repository using unauthenticated request")));
    // The pool was loaded less than 5 minutes ago: no reload.
    EXPECT_EQ(tokens->calls, 1);
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(kTokenA) || line.contains(kTokenB)) << line.toStdString();
    }
}

// The first call makes three requests: A, A again, then none. The second is rejected on A, reloads
// the pool because it is old enough, and succeeds with B. That is why the comparison skips the
// first three entries.
TEST_F(GitHubClientTest, PoolIsReloadedAfterFailuresOnlyWhenFiveMinutesOld)
{
    tokens->tokens = {kTokenA};
    github.rejectToken(kTokenA, 401);
    auto service = makeService();
    latest(*service);
    EXPECT_EQ(tokens->calls, 1);
    // Moves the last load back instead of waiting; an age of exactly five minutes already counts
    // as old.
    service->setLastTokenRefresh(nowMicros() - std::chrono::minutes(5));
    tokens->tokens = {kTokenB};
    latest(*service);
    EXPECT_EQ(tokens->calls, 2);
    EXPECT_EQ(github.authorizations().mid(3), QStringList({"token " + kTokenA, "token " + kTokenB}));
}

// A rate limit is not treated as a failed token: although B is still unused, no second request
// follows.
TEST_F(GitHubClientTest, RateLimitEndsTheRequestAtOnce)
{
    tokens->tokens = {kTokenA, kTokenB};
    github.rateLimit(true, 1741338300);
    auto service = makeService();
    const QString failure = failureOf(service->getLatestCommit("bar", "foo", "main"));
    // The service prints the reset time in local time, so the expected text is built the same way
    // and holds in any time zone.
    const QString reset =
        QDateTime::fromSecsSinceEpoch(1741338300).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_EQ(failure, QStringLiteral("Exception: GitHub rate limit exceeded. Resets at: ") + reset);
    EXPECT_EQ(github.requestCount(), 1);
}

TEST_F(GitHubClientTest, RateLimitWithoutTokensIsReportedAsSuch)
{
    github.rateLimit(true);
    auto service = makeService();
    EXPECT_TRUE(failureOf(service->getLatestCommit("bar", "foo", "main")).contains(QStringLiteral("rate limit exceeded")));
}

// The kind does not come from digits in the message: a 500 whose body names 404 stays Unknown.
// Rate limits also differ in their text, which lacks the "All authentication methods failed"
// prefix because the request ends there.
TEST_F(GitHubClientTest, FailureTextsAndKindsOfTheLastAttempt)
{
    struct Case {
        const char* name;
        std::function<void(FakeGitHubServer&)> script;
        QString expected;
        ErrorKind kind;
    };
    const QString reset =
        QDateTime::fromSecsSinceEpoch(1741338300).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QList<Case> cases = {
        {"missing repository", [](FakeGitHubServer&) {},
         QStringLiteral("Exception: All authentication methods failed. Last error: Exception: Failed to fetch data: "
                        "404 - {\"message\":\"Not Found\"}"),
         ErrorKind::NotFound},
        {"forbidden without rate-limit headers", [](FakeGitHubServer& g) { g.forbidWithoutRateLimitHeaders(true); },
         QStringLiteral("Exception: All authentication methods failed. Last error: Exception: Failed to fetch data: "
                        "403 - {\"message\":\"Forbidden\"}"),
         ErrorKind::Unknown},
        {"server error whose text names 404",
         [](FakeGitHubServer& g) { g.http().on("GET", "/repos/bar/nothere/commits/main", FakeReply{500, {}, "upstream 404"}); },
         QStringLiteral("Exception: All authentication methods failed. Last error: Exception: Failed to fetch data: "
                        "500 - upstream 404"),
         ErrorKind::Unknown},
        {"rate limit headers", [](FakeGitHubServer& g) { g.rateLimit(true, 1741338300); },
         QStringLiteral("Exception: GitHub rate limit exceeded. Resets at: ") + reset, ErrorKind::RateLimited},
        {"too many requests in the server's words",
         [](FakeGitHubServer& g) {
             // No rate-limit headers are sent, so only the status and the body can mark this reply
             // as a rate limit.
             g.http().on("GET", "/repos/bar/nothere/commits/main", FakeReply{429, {}, "API rate limit exceeded for you"});
         },
         QStringLiteral("Exception: Failed to fetch data: 429 - API rate limit exceeded for you"), ErrorKind::RateLimited},
    };
    for (const auto& c : cases) {
        // A new server for each case keeps one script from affecting the next. The address is set
        // before the service is made, and the server outlives the service because it is declared
        // first.
        FakeGitHubServer server;
        c.script(server);
        qputenv("VARNHOLD_GITHUB_API_URL", server.baseUrl().toUtf8());
        auto service = makeService();
        const Failure failure = failureWithKindOf(service->getLatestCommit("bar", "nothere", "main"));
        EXPECT_EQ(failure.text, c.expected) << c.name;
        EXPECT_EQ(failure.kind, c.kind) << c.name;
    }

    // No answer at all.
    FakeGitHubServer closed;
    // The address is read while the server is still open; closing it afterwards leaves an address
    // where nothing answers.
    qputenv("VARNHOLD_GITHUB_API_URL", closed.baseUrl().toUtf8());
    closed.http().close();
    auto service = makeService();
    const Failure failure = failureWithKindOf(service->getLatestCommit("bar", "foo", "main"));
    // Only the start is compared, since the rest is whatever the network layer reports.
    EXPECT_TRUE(failure.text.startsWith(QStringLiteral("Exception: All authentication methods failed. Last error: ")))
        << failure.text.toStdString();
    EXPECT_EQ(failure.kind, ErrorKind::Network);
}

// In the first half token B comes from both the source and the environment and is kept once, while
// the short one is dropped. In the second half only the environment has B, and it lands behind A.
TEST_F(GitHubClientTest, PoolKeepsLongTokensInOrderAndTheLocalTokenLast)
{
    qputenv("GITHUB_TOKEN", kTokenB.toUtf8());
    tokens->tokens = {QStringLiteral("short12345"), kTokenA, kTokenB};
    auto service = makeService();
    // Loads the pool directly, so no request is sent and only the resulting list matters.
    run(service->_loadGithubTokens());
    EXPECT_EQ(service->tokens(), QStringList({kTokenA, kTokenB}));

    auto second = makeService();
    tokens->tokens = {kTokenA};
    run(second->_loadGithubTokens());
    EXPECT_EQ(second->tokens(), QStringList({kTokenA, kTokenB}));
}

// A failing source is logged and not passed on to the caller: the load still completes with
// whatever the environment offers, which may be nothing.
TEST_F(GitHubClientTest, TokenSourceFailureLeavesTheLocalTokenAlone)
{
    qputenv("GITHUB_TOKEN", kTokenB.toUtf8());
    tokens->fail = true;
    LogCapture log;
    auto service = makeService();
    run(service->_loadGithubTokens());
    EXPECT_EQ(service->tokens(), QStringList({kTokenB}));
    EXPECT_TRUE(log.contains(QStringLiteral("Error loading GitHub tokens: document store unreachable")));

    // The source still fails here, so with the variable gone both origins are empty and the pool
    // ends up empty.
    qunsetenv("GITHUB_TOKEN");
    auto none = makeService();
    run(none->_loadGithubTokens());
    EXPECT_TRUE(none->tokens().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("No valid tokens available")));
}

// Both headers are needed along with the status. The second row shows that header names match in
// any letter case and that a reset time long past still counts. A 429 is not limited by this
// check; the 429 case in FailureTextsAndKindsOfTheLastAttempt gets its kind elsewhere.
TEST(GitHubClientRules, RateLimitNeedsStatus403RemainingZeroAndAResetTime)
{
    struct Case {
        int status;
        HttpHeaders headers;
        bool limited;
    };
    const QList<Case> cases = {
        {403, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1741338300"}}, true},
        {403, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1"}}, true},
        {403, {{"x-ratelimit-remaining", "1"}, {"x-ratelimit-reset", "1741338300"}}, false},
        {403, {{"x-ratelimit-remaining", "0"}}, false},
        {429, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1"}}, false},
    };
    for (const auto& c : cases) {
        HttpResponse r;
        r.status = c.status;
        r.headers = c.headers;
        EXPECT_EQ(GitHubService::_isRateLimited(r), c.limited) << c.status;
    }
    EXPECT_EQ(GitHubService::_cleanRepositoryName(QStringLiteral("foo.git")), QStringLiteral("foo"));
    // Only the lower-case suffix is removed; "foo.GIT" is left as it is.
    EXPECT_EQ(GitHubService::_cleanRepositoryName(QStringLiteral("foo.GIT")), QStringLiteral("foo.GIT"));
}

// ---- Certificate failures -------------------------------------------------------------------

class GitHubCertificateTest : public DownloadFixture {
protected:
    // Same fixture, but the server presents a self-signed certificate, so the client's
    // verification fails before a request can get through.
    GitHubCertificateTest() : DownloadFixture(FakeHttpServer::Tls::SelfSigned) {}
};

// The log counts strategies from 1 and currentStrategy() from 0, so index 3 is strategy 4 of 4.
// After five failed attempts the current strategy is recreated for a last try, and that new
// client's own failure is the single error counted at the end.
TEST_F(GitHubCertificateTest, UntrustedCertificateIsRetriedOnOtherStrategiesThenRefused)
{
    LogCapture log;
    auto service = makeService();
    const Failure refused = failureWithKindOf(service->getLatestCommit("bar", "foo", "main"));
    const QString& failure = refused.text;
    // Compares only the start, because the original error at the end comes from the TLS layer and
    // its wording can vary.
    EXPECT_TRUE(failure.startsWith(QStringLiteral(
        "Exception: SSL Certificate verification failed (Windows - tried all strategies). Please check your system "
        "certificates and network configuration. Original error: ")))
        << failure.toStdString();
    EXPECT_EQ(refused.kind, ErrorKind::Certificate);
    // The self-signed certificate was never accepted.
    EXPECT_EQ(github.requestCount(), 0);
    int retries = 0;
    for (const QString& m : log.messages(LogLevel::Warning)) {
        retries += m.startsWith(QStringLiteral("Certificate error on attempt ")) ? 1 : 0;
    }
    EXPECT_EQ(retries, 5);
    EXPECT_TRUE(log.contains(QStringLiteral("Certificate error on attempt 5/5 (Windows), trying next strategy...")));
    EXPECT_TRUE(log.contains(QStringLiteral("Windows: Cycling to strategy 2/4")));
    EXPECT_TRUE(log.contains(QStringLiteral("All strategies tried, recreating current strategy as final attempt")));
    EXPECT_TRUE(log.contains(QStringLiteral("Please check your system certificates and network configuration.")));
    EXPECT_EQ(service->certificateErrorCount(), 1);
    EXPECT_EQ(service->currentStrategy(), 3);

    // The next request cycles on from strategy 4 and wraps round; every
    // recreated client starts its count afresh.
    failureOf(service->getLatestCommit("bar", "foo", "main"));
    EXPECT_TRUE(log.contains(QStringLiteral("Windows: Cycling to strategy 1/4")));
    // From index 3 the cycle goes to 0, logged as strategy 1/4, and ends at index 2, just before
    // the place where this request began.
    EXPECT_EQ(service->currentStrategy(), 2);
    EXPECT_EQ(service->certificateErrorCount(), 1);
}

} // namespace
