/*
 * Checks how the submissions service reads entries, spaces its fetches and changes its list, using
 * a fake server and a clock moved by hand. A fetch sends a request only with the flag on, a token
 * present and the five-second window over. A good answer replaces the list, while a failed one is
 * logged and leaves it alone. A test that fetches again therefore has to advance the clock first,
 * unless forgetAccount has ended the window. Deleting a roster changes the list at once and
 * reports to the server separately.
 */
#include "social/tournament_api_service.h"

#include "fakes/fake_http_server.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/test_env.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Both callbacks read token and enabled through this when they are called, so a test changes them
// in place. service is declared last and goes first on destruction, before the members its
// callbacks use.
struct TournamentFixture {
    TournamentFixture()
    {
        settings.endpoints.backend = backend.baseUrl();
        settings.clock = clock;
        service = std::make_unique<TournamentApiService>(
            settings,
            [this]() -> QCoro::Task<std::optional<QString>> {
                std::optional<QString> copy = token;
                co_return copy;
            },
            [this] { return enabled; });
    }

    void answer(int status, const QByteArray& body, std::chrono::milliseconds delay = {})
    {
        backend.on("GET", QStringLiteral("/api/tournaments/my-submissions"), FakeReply{status, {}, body, delay});
    }

    // Counts list requests only, so deletion notices do not disturb it. Clearing the server's
    // record sets it back to zero.
    int fetches() const { return backend.requestsTo(QStringLiteral("/api/tournaments/my-submissions")).size(); }

    FakeHttpServer backend;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    CloudSettings settings;
    std::optional<QString> token = QStringLiteral("id-token");
    bool enabled = true;
    std::unique_ptr<TournamentApiService> service;
};

// The two entries give points once as text and once as a number. The slash in r/1 has to be
// encoded when that id is later sent in a query.
const QByteArray kTwo =
    R"({"submissions":[{"id":1,"tournamentName":"Open","points":"1500","sourceListId":"r/1"},)"
    R"({"id":2,"tournamentName":"League","points":1995,"sourceListId":"r2","isLocked":true}]})";

} // namespace

TEST(TournamentApi, SubmissionsAreReadLeniently)
{
    struct Case {
        const char* json;
        qint64 id;
        qint64 points;
        bool fails;
    };
    // Digits in a string are accepted for id and points, but 1500.0, a number with a decimal
    // point, gives 0 points. A missing id is 0 as well. The leniency ends at isLocked and
    // listName, where a wrong type throws.
    const Case cases[] = {
        {R"({"id":4,"points":"1500"})", 4, 1500, false},
        {R"({"id":"4","points":1500.0})", 4, 0, false},
        {R"({"points":12})", 0, 12, false},
        {R"({"id":1,"isLocked":"yes"})", 1, 0, true},
        {R"({"id":1,"listName":5})", 1, 0, true},
    };
    for (const Case& c : cases) {
        const Json json = Json::parse(c.json);
        if (c.fails) {
            EXPECT_THROW(TournamentSubmission::fromJson(json), std::runtime_error) << c.json;
            continue;
        }
        const TournamentSubmission s = TournamentSubmission::fromJson(json);
        EXPECT_EQ(s.id, c.id) << c.json;
        EXPECT_EQ(s.points, c.points) << c.json;
    }
    const TournamentSubmission s = TournamentSubmission::fromJson(Json::parse(R"({"id":1,"resultRank":"x"})"));
    EXPECT_EQ(s.resultRank, std::nullopt);
    // Each key is written even when it has no value: optional fields as null, the others as an
    // empty string, 0 or false.
    EXPECT_EQ(s.toJson().dump(),
              R"({"id":1,"shareId":"","tournamentId":"","tournamentName":"","tournamentStart":null,)"
              R"("tournamentEnd":null,"isLocked":false,"lockedAt":null,"resultRank":null,"resultWins":null,)"
              R"("resultLosses":null,"resultDraws":null,"resultReceivedAt":null,"createdAt":"","listName":"",)"
              R"("catalogue":null,"points":0,"detachment":null,"sourceListId":null})");
}

TEST(TournamentApi, OneFetchAtATimeAndFiveSecondsApart)
{
    TournamentFixture f;
    // The 50 ms delay keeps the first fetch under way while the second is called.
    f.answer(200, kTwo, std::chrono::milliseconds(50));
    auto first = f.service->fetchMySubmissions();
    auto second = f.service->fetchMySubmissions();
    run(std::move(first));
    run(std::move(second));
    EXPECT_EQ(f.fetches(), 1);
    ASSERT_EQ(f.service->submissions().size(), 2);
    EXPECT_EQ(f.service->submissions().at(0).points, 1500);
    EXPECT_EQ(f.backend.requests().first().header("Authorization"), QByteArray("Bearer id-token"));

    // Three seconds are inside the window, so the call sends nothing. It does not restart the
    // window either: after three more seconds, six have passed since the real fetch and the next
    // call goes out.
    f.clock->advance(std::chrono::seconds(3));
    run(f.service->fetchMySubmissions());
    EXPECT_EQ(f.fetches(), 1);
    f.clock->advance(std::chrono::seconds(3));
    f.answer(200, R"({"other":1})");
    run(f.service->fetchMySubmissions());
    EXPECT_EQ(f.fetches(), 2);
    EXPECT_TRUE(f.service->submissions().isEmpty()) << "an answer without submissions empties the list";
}

// After a sign-out or a sign-in the previous account's entries go at once,
// and the next account's are asked for without waiting out the five seconds.
TEST(TournamentApi, ForgettingTheAccountEmptiesTheListAndAsksAnew)
{
    TournamentFixture f;
    f.answer(200, kTwo);
    run(f.service->fetchMySubmissions());
    ASSERT_EQ(f.service->submissions().size(), 2);
    // Attached after the first fetch, so the count covers only the signal from forgetAccount.
    QSignalSpy changed(f.service.get(), &TournamentApiService::submissionsChanged);
    f.service->forgetAccount();
    EXPECT_TRUE(f.service->submissions().isEmpty());
    EXPECT_EQ(changed.count(), 1);

    f.token = QStringLiteral("next-account");
    // The clock has not moved since the first fetch, so this request shows that forgetAccount also
    // ended the window.
    run(f.service->fetchMySubmissions());
    EXPECT_EQ(f.fetches(), 2);
    EXPECT_EQ(f.backend.requests().last().header("Authorization"), QByteArray("Bearer next-account"));
    EXPECT_EQ(f.service->submissions().size(), 2);
}

TEST(TournamentApi, FailuresKeepTheListAndTheFlagStopsEverything)
{
    TournamentFixture f;
    f.answer(200, kTwo);
    run(f.service->fetchMySubmissions());
    ASSERT_EQ(f.service->submissions().size(), 2);

    struct Case {
        int status;
        const char* body;
        const char* logged;
    };
    // The error text is logged alone, without the message beside it. A body that is not JSON falls
    // back to the status. One bad entry fails a 200 answer as a whole, and the log names the
    // field.
    const Case cases[] = {
        {500, R"({"error":"Backend down","message":"ignored"})",
         "Failed to fetch tournament submissions: TournamentApiException(500): Backend down"},
        {503, "<html/>", "Failed to fetch tournament submissions: TournamentApiException(503): HTTP 503"},
        {200, R"({"submissions":[{"id":1,"isLocked":"yes"}]})", "Failed to fetch tournament submissions: isLocked"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps an earlier case's message from satisfying this one.
        LogCapture log;
        // Six seconds pass the window; otherwise the fetch would be skipped and nothing logged.
        f.clock->advance(std::chrono::seconds(6));
        f.answer(c.status, c.body);
        run(f.service->fetchMySubmissions());
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.messages().join("\n").toStdString();
        EXPECT_EQ(f.service->submissions().size(), 2) << c.body;
    }

    // No token: nothing is sent, and the window starts all the same.
    const int before = f.fetches();
    f.token.reset();
    f.clock->advance(std::chrono::seconds(6));
    run(f.service->fetchMySubmissions());
    f.token = QStringLiteral("id-token");
    // The token is back but the clock stands still, so only the window begun by the attempt
    // without a token can hold this call back.
    run(f.service->fetchMySubmissions());
    EXPECT_EQ(f.fetches(), before);

    // The flag off: neither operation sends anything.
    f.enabled = false;
    // With the window over, the flag alone is left to stop the fetch.
    f.clock->advance(std::chrono::seconds(6));
    f.backend.clearRequests();
    run(f.service->fetchMySubmissions());
    run(f.service->notifyListDeleted(QStringLiteral("r2")));
    EXPECT_EQ(f.backend.requestCount(), 0);
}

TEST(TournamentApi, ADeletedRosterIsReportedOnceAndLeavesTheList)
{
    TournamentFixture f;
    f.answer(200, kTwo);
    f.backend.on("DELETE", QStringLiteral("/api/tournaments/notify-deletion"), FakeReply{204, {}, {}});
    run(f.service->fetchMySubmissions());
    QStringList noticesEnded;
    QObject::connect(f.service.get(), &TournamentApiService::deletionNoticeEnded,
                     [&](const QString& id) { noticesEnded << id; });
    f.service->rosterDeleted(QStringLiteral("not-submitted"));
    EXPECT_EQ(f.service->submissions().size(), 2);
    f.service->rosterDeleted(QStringLiteral("r/1"));
    // The entry is gone as soon as rosterDeleted returns, without waiting for the server's answer.
    ASSERT_EQ(f.service->submissions().size(), 1);
    EXPECT_EQ(f.service->submissions().first().sourceListId, QStringLiteral("r2"));
    // The notice runs in the background and this signal marks its end. Comparing the whole list
    // also checks that no notice ended for "not-submitted".
    ASSERT_TRUE(waitUntil([&] { return noticesEnded == QStringList{QStringLiteral("r/1")}; }));
    const RecordedRequest notice = f.backend.requestsTo(QStringLiteral("/api/tournaments/notify-deletion")).first();
    EXPECT_EQ(notice.method, QByteArray("DELETE"));
    EXPECT_EQ(notice.encodedQuery, QStringLiteral("sourceListId=r%2F1"));
    EXPECT_EQ(notice.header("Authorization"), QByteArray("Bearer id-token"));
}
