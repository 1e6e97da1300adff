/*
 * Runs the list sync API client against a fake backend and checks how raw HTTP answers become
 * typed results: a value, a conflict, or an error with a kind. The fixture holds one token, and
 * makeApi builds a client that asks for it through a callback, so a test can take the token away
 * while the client lives. Each test first shapes the backend with stored lists, a raw manifest, a
 * fixed reply or a fault, then makes the call and compares the result. Where sending nothing is
 * the point, the recorded requests are cleared first and counted afterwards.
 */
#include "cloud_fixture.h"

#include "cloud/internal/cloud_http.h"
#include "core/error.h"
#include "support/log_capture.h"

using namespace varnhold;
using namespace varnhold::test;

namespace {

// The raw JSON bodies below spell this same id out as text. Its shape passes the id check that
// "../../x" and "a/b" fail.
const QString kList = QStringLiteral("lq3k2x1a-4f-z9");

} // namespace

class ListSyncApiTest : public CloudTest {
protected:
    ListSyncApiTest()
    {
        token = FakeIdentityServer::makeToken(kUserId, kEmail, std::nullopt);
    }
    // Without an argument the client gets the fixture's own settings. A test that needs other
    // endpoints or payload rules passes a changed copy, because the settings are taken when the
    // client is created.
    std::shared_ptr<ListSyncApiService> makeApi(std::optional<CloudSettings> s = std::nullopt)
    {
        // The callback captures the fixture and reads the member at each call, so token.reset() in
        // a test reaches a client made earlier. The client must not be used after the fixture is
        // gone.
        return ListSyncApiService::create(s ? *s : settings(), [this]() -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(token); // a copy: g++ 12 moves a returned member
        });
    }
    std::optional<QString> token;
};

TEST_F(ListSyncApiTest, ManifestAnswersOfEachShape)
{
    struct Case {
        const char* name;
        const char* body;
        bool ok;
        int lists;
        // No value and 0 are different expectations: "listVersions": {} gives a present but empty
        // map, while a body without that key gives no map at all.
        std::optional<int> versions; // none: legacy
    };
    // Two kinds of bad content are told apart. A text version or a path-like id costs just that
    // entry, so 3.0 counts and "4" does not, leaving one version. A list without updatedAt, or
    // with points of 1.5, makes the whole manifest fail.
    const Case cases[] = {
        {"legacy", R"J({"lists": {"lq3k2x1a-4f-z9": {"updatedAt": "2024-03-01T10:00:00Z"}}})J", true, 1, std::nullopt},
        {"versioned, empty", R"J({"listVersions": {}})J", true, 0, 0},
        {"text versions dropped", R"J({"listVersions": {"lq3k2x1a-4f-z9": 3.0, "abcd-12-34": "4"}})J", true, 0, 1},
        {"bad ids skipped", R"J({"lists": {"../../x": {"updatedAt": "2024-03-01T10:00:00Z"}}, "deletedListIds": ["a/b"],
            "listVersions": {"../x": 1}})J", true, 0, 0},
        {"missing updatedAt", R"J({"lists": {"lq3k2x1a-4f-z9": {"name": "x"}}})J", false, 0, std::nullopt},
        {"fractional points", R"J({"lists": {"lq3k2x1a-4f-z9": {"updatedAt": "2024-03-01T10:00:00Z", "points": 1.5}}})J",
         false, 0, std::nullopt},
        {"not an object", "[]", false, 0, std::nullopt},
        {"invalid UTF-8", "{\"lists\": {\"\xff\": 1}}", false, 0, std::nullopt},
    };
    auto api = makeApi();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.setRawManifest(QByteArray(c.body));
        const auto manifest = run(api->getManifest());
        ASSERT_EQ(manifest.ok(), c.ok);
        if (!manifest) {
            EXPECT_EQ(manifest.error().kind, ErrorKind::Unknown) << "an answer came";
            continue;
        }
        EXPECT_EQ(int(manifest.value().lists.size()), c.lists);
        EXPECT_TRUE(manifest.value().deletedListIds.isEmpty());
        EXPECT_EQ(manifest.value().listVersions.has_value(), c.versions.has_value());
        if (c.versions) {
            EXPECT_EQ(int(manifest.value().listVersions->size()), *c.versions);
        }
    }
    // Drops the raw body of the last case, so the manifest is built from the stored lists again.
    // Otherwise the invalid UTF-8 answer would still be served.
    backend.setRawManifest({});
    backend.setList(kList, Json{{"name", "Strike"}, {"rosterData", "<roster/>"}}, 3);
    const auto manifest = run(api->getManifest());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest.value().listVersions->value(kList), 3);
    EXPECT_EQ(manifest.value().lists.at(0).second.name, QStringLiteral("Strike"));
}

TEST_F(ListSyncApiTest, UploadsSettleByVersionAndConflictsCarryTheServerCopy)
{
    auto api = makeApi();
    // Base version 0 fits a list the server does not have yet, so the first upload is accepted and
    // becomes version 1. Sending the same record again still says 0 against the server's 1, which
    // is the conflict.
    const Json record{{"id", kList.toStdString()}, {"name", "Strike"}, {"rosterData", "<roster/>"}, {"baseVersion", 0}};
    const auto created = run(api->upsertListWithOcc(kList, record));
    ASSERT_TRUE(created && std::holds_alternative<SyncUpsertResult>(*created));
    EXPECT_EQ(std::get<SyncUpsertResult>(*created).listVersion, 1);

    const auto stale = run(api->upsertListWithOcc(kList, record)); // still base 0: 409
    ASSERT_TRUE(stale && std::holds_alternative<ListUpsertConflict>(*stale));
    const auto& conflict = std::get<ListUpsertConflict>(*stale);
    EXPECT_EQ(conflict.listVersion, 1);
    ASSERT_TRUE(conflict.payloadUrl);
    EXPECT_EQ(run(api->downloadRosterXml(*conflict.payloadUrl)), QStringLiteral("<roster/>"));

    // Results are matched to records by position: the stale record comes first and conflicts, the
    // unknown id second and is created. One conflict does not stop the rest of the batch.
    const auto batch = run(api->batchUpsertWithOcc({record, Json{{"id", "new-11-22"}, {"baseVersion", 0}}}));
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ListUpsertConflict>(batch[0]));
    EXPECT_TRUE(std::holds_alternative<SyncUpsertResult>(batch[1]));

    // Without a token nothing is sent.
    token.reset();
    // Forgets the earlier uploads, so that a count of 0 below speaks for the two calls without a
    // token alone.
    backend.http().clearRequests();
    EXPECT_FALSE(run(api->getManifest()));
    EXPECT_TRUE(run(api->batchUpsert({record})).empty());
    EXPECT_EQ(backend.http().requestCount(), 0);
}

TEST_F(ListSyncApiTest, BatchResultsKeepOnlyWellFormedEntriesInOrder)
{
    auto api = makeApi();
    // Of the five entries the number 1 is no object, the second has no updatedAt and the fourth
    // has a path as its id. The first complete "abc-12-34" and "def-56-78" remain, in the order of
    // the answer.
    backend.http().on("PUT", QStringLiteral("/api/sync/lists"),
                      FakeReply{200, {}, R"J({"results": [1, {"id": "abc-12-34"}, {"id": "abc-12-34", "updatedAt": "2024-03-01T10:00:00Z"},
                                {"id": "../../etc", "updatedAt": "2024-03-01T10:00:00Z"},
                                {"id": "def-56-78", "updatedAt": "2024-03-02T10:00:00Z", "listVersion": 2.0}]})J"});
    // One empty record is sent and two results come back: the results are read from the answer and
    // are not checked against what was sent.
    const auto results = run(api->batchUpsert({Json::object()}));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].id, QStringLiteral("abc-12-34"));
    EXPECT_EQ(results[1].listVersion, 2);
}

// NotFound is kept for a server that says the list does not exist. A failed request must give
// another kind, or a caller would take an outage for a deleted list.
TEST_F(ListSyncApiTest, ListDetailTellsAMissingListFromAFailedRequest)
{
    auto api = makeApi();
    backend.setList(kList, Json{{"name", "Strike"}, {"rosterData", "<roster/>"}}, 2);
    const auto found = run(api->getListDetail(kList));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value().listVersion, 2);

    const auto missing = run(api->getListDetail(QStringLiteral("gone-11-22")));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

    // The list is stored throughout, so a NotFound here could come only from misreading the fault.
    // With Hang no answer ever arrives, and the call has to end by its own time limit.
    for (Fault fault : {Fault::ServerError, Fault::Redirect, Fault::InvalidUtf8, Fault::Hang}) {
        backend.setFault(fault);
        const auto failed = run(api->getListDetail(kList));
        ASSERT_FALSE(failed.ok()) << int(fault);
        EXPECT_NE(failed.error().kind, ErrorKind::NotFound) << int(fault);
    }
}

// Any answer, even a 503, a redirect or unreadable text, gives Unknown. A connection that is
// dropped or refused gives Network.
TEST_F(ListSyncApiTest, NoManifestSaysWhetherTheServerAnsweredAtAll)
{
    struct Case {
        const char* name;
        Fault fault;
        bool refused;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"answers 503", Fault::ServerError, false, ErrorKind::Unknown},
        {"redirects", Fault::Redirect, false, ErrorKind::Unknown},
        {"answers bad UTF-8", Fault::InvalidUtf8, false, ErrorKind::Unknown},
        {"drops the connection", Fault::Drop, false, ErrorKind::Network},
        {"refuses the connection", Fault::None, true, ErrorKind::Network},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudSettings s = settings();
        // Only a copy of the settings is changed, so the refusing address does not leak into other
        // cases.
        if (c.refused) {
            s.endpoints.backend = refusingAddress();
        }
        auto api = makeApi(s);
        backend.setFault(c.fault);
        const auto manifest = run(api->getManifest());
        ASSERT_FALSE(manifest.ok());
        EXPECT_EQ(manifest.error().kind, c.kind);
    }
    backend.setFault(Fault::None);
}

TEST_F(ListSyncApiTest, FoldersAndDeletionAnswerByStatus)
{
    auto api = makeApi();
    // The first update is based on version 0 and makes version 1. The second repeats base 0, so it
    // is stale, and the conflict carries the one folder the server holds.
    const std::vector<Json> folders{Json{{"id", "f1"}, {"name", "Tournament"}, {"armyListIds", Json::array()}}};
    const auto first = run(api->updateFolders(folders, 0));
    ASSERT_TRUE(first && std::holds_alternative<FolderSyncSuccess>(*first));
    EXPECT_EQ(std::get<FolderSyncSuccess>(*first).foldersVersion, 1);
    const auto stale = run(api->updateFolders(folders, 0));
    ASSERT_TRUE(stale && std::holds_alternative<FolderSyncConflict>(*stale));
    EXPECT_EQ(std::get<FolderSyncConflict>(*stale).folders.size(), 1);

    backend.setList(kList, Json{{"name", "Strike"}}, 1);
    EXPECT_TRUE(run(api->deleteList(kList)));
    // The list is already gone, so the same call now answers false.
    EXPECT_FALSE(run(api->deleteList(kList)));
}

TEST_F(ListSyncApiTest, RosterDownloadsRefuseRedirectsBadTextAndPlainHttp)
{
    auto api = makeApi();
    backend.setList(kList, Json{{"name", "Strike"}, {"rosterData", "<roster/>"}}, 1);
    // The address is put together by hand, so the same one can be given to both clients. It is
    // plain HTTP, which the last part of the test depends on.
    const QString address = backend.baseUrl() + QStringLiteral("/api/sync/payloads/") + kList;
    for (Fault fault : {Fault::Redirect, Fault::InvalidUtf8, Fault::ServerError, Fault::Hang}) {
        backend.setFault(fault);
        EXPECT_FALSE(run(api->downloadRosterXml(address))) << int(fault);
    }
    backend.setFault(Fault::None);
    CloudSettings strict = settings();
    // With the loopback exception off, the address that the first client may use is turned down.
    // The request count of 0 shows that this happens before anything is sent, not because of an
    // answer.
    strict.payloads.allowLoopbackHttp = false;
    auto guarded = ListSyncApiService::create(strict, {});
    backend.http().clearRequests();
    EXPECT_FALSE(run(guarded->downloadRosterXml(address)));
    EXPECT_EQ(backend.http().requestCount(), 0);
}

TEST(ListSyncErrors, ErrorTextsAreCutAt200Characters)
{
    // Exactly 200 characters pass unchanged; 201 are cut to 200 and get three dots, so a cut text
    // is 203 characters long.
    EXPECT_EQ(cloud::truncErr(QString(200, u'x')), QString(200, u'x'));
    EXPECT_EQ(cloud::truncErr(QString(201, u'x')), QString(200, u'x') + QStringLiteral("..."));
}
