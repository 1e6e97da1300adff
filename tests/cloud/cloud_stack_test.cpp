// The loopback stand-ins wired as the app sees them (one backend address,
// TLS under the test certificate), used by the real clients with the
// payload policy the app runs with: payload addresses must be https.

#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_api_service.h"
#include "core/http.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "cloud/stand_in_clients.h"
#include "fakes/fake_cloud_stack.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

struct Player {
    QString email;
    QString userId;
};
// The user ids come back in the tests as plain text: "ada-1" in the document name and the follow
// path, "brom-2" in a bearer token. A change here has to be made there too.
const Player kAda{QStringLiteral("ada@example.org"), QStringLiteral("ada-1")};
const Player kBrom{QStringLiteral("brom@example.org"), QStringLiteral("brom-2")};
const QString kPassword = QStringLiteral("loopback-pass");

// A file that cannot be opened gives an empty string and no failure, so a test that depends on
// real content has to check for that itself.
QString smallRosterXml()
{
    QFile f(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/gamedata/fixtures/small_roster.xml"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Each call makes its own credential store in memory, so two clients for the same player share no
// sign-in. The sign-in has finished by the time the client is returned.
std::shared_ptr<FirebaseRestService> signedInAs(const CloudSettings& settings, const Player& player)
{
    auto store = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
    auto client = FirebaseRestService::create(settings, store);
    run(client->signInWithEmailAndPassword(player.email, kPassword));
    return client;
}


// The test certificate is added to Qt's default TLS configuration, which holds for the whole
// process. The destructor therefore puts the earlier configuration back, or later tests in the
// same run would accept that certificate too.
class CloudStackTest : public ::testing::Test {
protected:
    CloudStackTest()
    {
        stack.addAccount(kAda.email, kPassword, kAda.userId, QStringLiteral("Ada"));
        stack.addAccount(kBrom.email, kPassword, kBrom.userId, QStringLiteral("Brom"));
        // As VARNHOLD_TRUSTED_CA_FILE makes the app do.
        QSslConfiguration config = m_before;
        config.addCaCertificates(QSslCertificate::fromPath(FakeCloudStack::certificateFile()));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    ~CloudStackTest() override { QSslConfiguration::setDefaultConfiguration(m_before); }

    CloudSettings settings() const
    {
        CloudSettings s = settingsFor(stack);
        // Clients of this fixture get their settings here, so a change in settingsFor() that let
        // plain http payloads through would show in these tests.
        EXPECT_FALSE(s.payloads.allowLoopbackHttp);
        return s;
    }

    std::shared_ptr<FirebaseRestService> signedIn(const Player& player) { return signedInAs(settings(), player); }
    std::shared_ptr<ListSyncApiService> syncApiOf(std::shared_ptr<FirebaseRestService> client)
    {
        return syncApiFor(settings(), std::move(client));
    }

    // Read during member initialisation, before the constructor body changes the default; read any
    // later, it would hold the test certificate as well.
    const QSslConfiguration m_before = QSslConfiguration::defaultConfiguration();
    TempDataDir dir;
    FakeCloudStack stack;
};

} // namespace

TEST_F(CloudStackTest, EachPlayerSyncsOnlyTheirOwnListsAndFetchesThemOverHttps)
{
    const QString xml = smallRosterXml();
    ASSERT_FALSE(xml.isEmpty());
    const struct {
        Player player;
        QString listId;
        QString name;
    } uploads[] = {{kAda, QStringLiteral("adalist1-4f-a1"), QStringLiteral("Ada's strike")},
                   {kBrom, QStringLiteral("bromlist1-4f-b2"), QStringLiteral("Brom's patrol")}};
    for (const auto& u : uploads) {
        auto api = syncApiOf(signedIn(u.player));
        // The list's name is appended to the same roster, so the two payloads differ and the
        // download check can tell Ada's text from Brom's. The record names no owner; that comes
        // from the signed-in client.
        const auto stored = run(api->upsertList(
            u.listId, Json{{"id", u.listId.toStdString()}, {"name", u.name.toStdString()}, {"points", 500},
                           {"rosterData", (xml + u.name).toStdString()}}));
        ASSERT_TRUE(stored) << u.name.toStdString();
    }
    // Both uploads are finished before either player reads, so a manifest that mixed the players
    // would hold two lists instead of one.
    for (const auto& u : uploads) {
        SCOPED_TRACE(u.name.toStdString());
        auto api = syncApiOf(signedIn(u.player));
        const auto manifest = run(api->getManifest());
        ASSERT_TRUE(manifest);
        ASSERT_EQ(manifest.value().lists.size(), 1u);
        EXPECT_EQ(manifest.value().lists.begin()->first, u.listId);
        const auto detail = run(api->getListDetail(u.listId));
        ASSERT_TRUE(detail.ok()) << detail.error().message.toStdString();
        // A missing address becomes an empty string, which fails the https check below instead of
        // throwing.
        const QString payload = detail.value().payloadUrl.value_or(QString());
        EXPECT_TRUE(payload.startsWith(QStringLiteral("https://"))) << payload.toStdString();
        EXPECT_EQ(run(api->downloadRosterXml(payload)), std::optional<QString>(xml + u.name));
    }
    EXPECT_EQ(stack.backend.listIds(kAda.userId), QStringList{QStringLiteral("adalist1-4f-a1")});
    EXPECT_EQ(stack.backend.listIds(kBrom.userId), QStringList{QStringLiteral("bromlist1-4f-b2")});
}

TEST_F(CloudStackTest, ASharedListArrivesThroughItsHttpsPayloadAddress)
{
    stack.backend.setShare(QStringLiteral("code42"), Json{{"name", "Shared"},
                                                          {"gameSystemName", "wh40k-10e"},
                                                          {"rosterData", smallRosterXml().toStdString()}});
    auto reader = signedIn(kBrom);
    const auto shared = run(reader->getSharedList(QStringLiteral("code42")));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->gameSystemName, std::optional<QString>(QStringLiteral("wh40k-10e")));
    // One request to the payload path shows that the content was fetched from its own address and
    // not taken from the share's answer.
    EXPECT_EQ(stack.backend.http().requestsTo(QStringLiteral("/payloads/code42")).size(), 1);
}

namespace {

// Stand-ins that can be stopped and started again, as the app sees them:
// the clients keep their addresses, and the stand-ins come back on them.
class RestartedStackTest : public ::testing::Test {
protected:
    // Only TLS is set up here. A test calls start() itself, so it can choose whether state is
    // kept, or do without a running stack.
    RestartedStackTest()
    {
        QSslConfiguration config = m_before;
        config.addCaCertificates(QSslCertificate::fromPath(FakeCloudStack::certificateFile()));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    ~RestartedStackTest() override { QSslConfiguration::setDefaultConfiguration(m_before); }

    // Starts the stand-ins with the players as varnhold-fakes does (accounts
    // first, then the kept state), on the ports of the first start.
    void start(bool keepState = true)
    {
        stack = std::make_unique<FakeCloudStack>();
        stack->addAccount(kAda.email, kPassword, kAda.userId, QStringLiteral("Ada"));
        stack->addAccount(kBrom.email, kPassword, kBrom.userId, QStringLiteral("Brom"));
        stack->social.addPlayer({kAda.userId, QStringLiteral("ada"), QStringLiteral("Ada"), {}, {}});
        stack->social.addPlayer({kBrom.userId, QStringLiteral("brom"), QStringLiteral("Brom"), {}, {}});
        // On the first start the ports are 0, which lets the system choose free ones; the chosen
        // numbers are stored below, so a second start asks for exactly those. The ASSERT macros
        // return from the function they stand in, which is why start() has to stay void.
        ASSERT_TRUE(stack->listenOn(ports[0], ports[1], ports[2]));
        ports[0] = stack->identity.http().port();
        ports[1] = stack->documents.http().port();
        ports[2] = stack->backend.http().port();
        if (keepState) {
            QString error;
            ASSERT_TRUE(stack->keepStateIn(stateDir(), &error)) << error.toStdString();
        }
    }
    // Destroys the stack and leaves the pointer null. settings(), signedIn() and syncApiOf()
    // dereference it, so they may be called only while the stack is started; clients made earlier
    // keep the addresses they were given.
    void stop() { stack.reset(); }
    QString stateDir() const { return dir.filePath(QStringLiteral("fakes-state")); }

    CloudSettings settings() const { return settingsFor(*stack); }

    std::shared_ptr<FirebaseRestService> signedIn(const Player& player) { return signedInAs(settings(), player); }
    std::shared_ptr<ListSyncApiService> syncApiOf(std::shared_ptr<FirebaseRestService> client)
    {
        return syncApiFor(settings(), std::move(client));
    }

    // Without baseVersion the field is left out of the record altogether, as for a list that is
    // new to the server; with 2 the record says it was edited from version 2.
    static Json record(const QString& id, const QString& xml, std::optional<qint64> baseVersion = {})
    {
        Json r{{"id", id.toStdString()}, {"name", "Strike " + id.toStdString()}, {"points", 500},
               {"rosterData", xml.toStdString()}};
        if (baseVersion) {
            r["baseVersion"] = *baseVersion;
        }
        return r;
    }

    // Gives nothing both for a conflict and for a stored result without a version, so comparing it
    // with a number fails in either case.
    static std::optional<qint64> versionOf(const ListUpsertResult& result)
    {
        const auto* stored = std::get_if<SyncUpsertResult>(&result);
        return stored ? stored->listVersion : std::nullopt;
    }

    const QSslConfiguration m_before = QSslConfiguration::defaultConfiguration();
    TempDataDir dir;
    quint16 ports[3] = {0, 0, 0};
    std::unique_ptr<FakeCloudStack> stack;
};

} // namespace

TEST_F(RestartedStackTest, AStateFolderBringsBackListsVersionsDeletionsFoldersAndSignInsOnTheSamePorts)
{
    start();
    const QString xml = smallRosterXml();
    auto ada = signedIn(kAda);
    auto api = syncApiOf(ada);
    const QString kept = QStringLiteral("keptlist-4f-a1");
    const QString gone = QStringLiteral("gonelist-4f-a2");
    ASSERT_TRUE(run(api->upsertListWithOcc(kept, record(kept, xml))));
    // The first upload became version 1, so this one is based on 1 and becomes 2. The added space
    // makes its text differ from the first, so the download after the restart can tell which
    // version was kept.
    const auto second = run(api->upsertListWithOcc(kept, record(kept, xml + u' ', 1)));
    ASSERT_TRUE(second);
    ASSERT_EQ(versionOf(*second), std::optional<qint64>(2));
    ASSERT_TRUE(run(api->upsertListWithOcc(gone, record(gone, xml))));
    ASSERT_TRUE(run(api->deleteList(gone)));
    const Json folder{{"id", "folder-1"}, {"name", "Tournaments"}, {"armyListIds", Json::array({kept.toStdString()})}};
    // Sent with folder version 0, the state before the first folder update; the manifest later
    // reports 1.
    ASSERT_TRUE(run(api->updateFolders({folder}, 0)));
    // Brom follows Ada: the social data; Ada renames herself: the document store.
    HttpClient http;
    // The path names the player who is followed, the token the one who follows.
    HttpRequest follow("POST", QUrl(stack->backend.baseUrl() + QStringLiteral("/api/profiles/ada-1/follow")));
    follow.setHeader("Authorization", "Bearer token-brom-2");
    ASSERT_EQ(run(http.send(follow)).status, 200);
    run(ada->updateFirestoreUsername(QStringLiteral("ada_paints")));
    // start() writes into ports again, so the numbers are copied first; checking against ports
    // itself would compare the new start with itself.
    const quint16 before[3] = {ports[0], ports[1], ports[2]};

    stop();
    EXPECT_FALSE(run(api->getManifest()).ok()); // stopped: nothing answers there
    start();

    EXPECT_EQ(stack->identity.http().port(), before[0]);
    EXPECT_EQ(stack->documents.http().port(), before[1]);
    EXPECT_EQ(stack->backend.http().port(), before[2]);
    // The same clients go on where they were: the sign-in still refreshes.
    EXPECT_TRUE(run(ada->refreshIdToken()));
    const auto manifest = run(api->getManifest());
    ASSERT_TRUE(manifest.ok());
    ASSERT_EQ(manifest.value().lists.size(), 1u);
    EXPECT_EQ(manifest.value().lists.front().first, kept);
    ASSERT_TRUE(manifest.value().listVersions);
    EXPECT_EQ(manifest.value().listVersions->value(kept), 2);
    EXPECT_EQ(manifest.value().deletedListIds, QStringList{gone});
    ASSERT_EQ(manifest.value().folders.size(), 1u);
    EXPECT_EQ(manifest.value().folders.front()["name"], "Tournaments");
    EXPECT_EQ(manifest.value().foldersVersion, std::optional<qint64>(1));
    const auto detail = run(api->getListDetail(kept));
    ASSERT_TRUE(detail.ok());
    EXPECT_EQ(run(api->downloadRosterXml(detail.value().payloadUrl.value_or(QString()))),
              std::optional<QString>(xml + u' '));
    EXPECT_TRUE(stack->social.follows(kBrom.userId, kAda.userId));
    EXPECT_EQ(stack->social.unreadCount(kAda.userId), 1);
    EXPECT_EQ(stack->documents.document(QStringLiteral("users/ada-1")).value_or(FakeJson())["username"]["stringValue"],
              "ada_paints");

    // Sync goes on from the kept version; an edit based on an older one is refused.
    const auto third = run(api->upsertListWithOcc(kept, record(kept, xml, 2)));
    ASSERT_TRUE(third);
    EXPECT_EQ(versionOf(*third), std::optional<qint64>(3));
    const auto stale = run(api->upsertListWithOcc(kept, record(kept, xml, 1)));
    ASSERT_TRUE(stale);
    EXPECT_TRUE(std::holds_alternative<ListUpsertConflict>(*stale));
}

TEST_F(RestartedStackTest, WithoutAStateFolderEveryStartIsEmpty)
{
    start(false);
    auto api = syncApiOf(signedIn(kAda));
    ASSERT_TRUE(run(api->upsertListWithOcc(QStringLiteral("list1-4f-a3"), record(QStringLiteral("list1-4f-a3"), smallRosterXml()))));
    stop();
    start(false);
    auto again = syncApiOf(signedIn(kAda));
    const auto manifest = run(again->getManifest());
    ASSERT_TRUE(manifest.ok());
    EXPECT_TRUE(manifest.value().lists.empty());
    EXPECT_FALSE(QFile::exists(QDir(stateDir()).filePath(QStringLiteral("state.json"))));
}

TEST_F(RestartedStackTest, AStateFileThatCannotBeReadIsRefusedAndLeftAsItWas)
{
    // The three texts fail at different depths: JSON that breaks off, JSON with only one of the
    // sections, and one with all four sections but a list record that has nothing in it.
    for (const QByteArray& bad : {QByteArray("{\"backend\": [1, "), QByteArray("{\"identity\": {}}"),
                                  QByteArray("{\"identity\":{},\"documents\":{},\"social\":{},"
                                             "\"backend\":{\"accounts\":{\"a\":{\"lists\":{\"x\":{}}}}}}")}) {
        SCOPED_TRACE(bad.toStdString());
        QDir().mkpath(stateDir());
        QFile file(QDir(stateDir()).filePath(QStringLiteral("state.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bad);
        file.close();

        // This stack never listens; taking over the folder is tested by itself, and the fixture's
        // own stack stays null in this test.
        FakeCloudStack fresh;
        QString error;
        EXPECT_FALSE(fresh.keepStateIn(stateDir(), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("state.json"))) << error.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared byte for byte, so a refusal must not write a fresh state over the file.
        EXPECT_EQ(file.readAll(), bad);
        file.close();
    }
}

// The log says what was asked and how it was answered, and the state file
// keeps sign-ins only as digests: neither holds a password, key, token or
// list content.
TEST_F(RestartedStackTest, EachRequestIsLoggedAndNeitherLogNorStateHoldsSecrets)
{
    start();
    QStringList lines;
    // Set before the sign-in so that its request is logged too. The lines go into a local of this
    // test, so no request may reach the stack once the body has ended.
    stack->logRequestsTo([&lines](const QString& line) { lines << line; });
    auto ada = signedIn(kAda);
    auto api = syncApiOf(ada);
    const QString secretContent = QStringLiteral("<roster secret-marker/>");
    ASSERT_TRUE(run(api->upsertListWithOcc(QStringLiteral("list9-4f-a9"), record(QStringLiteral("list9-4f-a9"), secretContent))));
    ASSERT_TRUE(run(api->getManifest()).ok());
    try {
        // A wrong password for a real account brings the 400 line expected below, and that
        // password is then searched for as well.
        auto stranger = FirebaseRestService::create(
            settings(), std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>()));
        run(stranger->signInWithEmailAndPassword(kAda.email, QStringLiteral("not-her-password")));
    } catch (const std::exception&) {
        // refused, as it should be
    }
    const QString idToken = run(ada->getIdToken()).value_or(QString());
    // An empty token would be found in any text, and the searches for it below would mean nothing.
    ASSERT_FALSE(idToken.isEmpty());

    EXPECT_TRUE(lines.contains(QStringLiteral("identity POST /v1/accounts:signInWithPassword 200"))) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("identity POST /v1/accounts:signInWithPassword 400")));
    EXPECT_TRUE(lines.contains(QStringLiteral("backend PUT /api/sync/lists/list9-4f-a9 200")));
    EXPECT_TRUE(lines.contains(QStringLiteral("backend GET /api/sync/lists 200")));

    QFile state(stack->stateFile());
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QString kept = QString::fromUtf8(state.readAll());
    EXPECT_FALSE((state.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)).toInt());
    const QString written = lines.join(u'\n');
    // section(u'.', 2) takes the token from its third dot-separated part on: for a.b.c that is c.
    // It is searched for separately, since the end of a token could be written without the rest.
    for (const QString& secret : {kPassword, QStringLiteral("not-her-password"), FakeCloudStack::apiKey(), idToken,
                                  idToken.section(u'.', 2), QStringLiteral("secret-marker")}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(written.contains(secret));
        if (secret != u"secret-marker") { // list content is what the state is for
            EXPECT_FALSE(kept.contains(secret));
        }
    }
}

// For a test of a server restored empty: the backend forgets, the players stay signed in.
TEST_F(RestartedStackTest, ResetToEmptyForgetsListsDeletionsAndFoldersAlsoAcrossARestart)
{
    start();
    auto api = syncApiOf(signedIn(kAda));
    const QString xml = smallRosterXml();
    ASSERT_TRUE(run(api->upsertListWithOcc(QStringLiteral("alist-4f-b1"), record(QStringLiteral("alist-4f-b1"), xml))));
    ASSERT_TRUE(run(api->upsertListWithOcc(QStringLiteral("blist-4f-b2"), record(QStringLiteral("blist-4f-b2"), xml))));
    ASSERT_TRUE(run(api->deleteList(QStringLiteral("blist-4f-b2"))));
    ASSERT_TRUE(run(api->updateFolders({Json{{"id", "f"}, {"name", "F"}}}, 0)));

    stack->resetToEmpty();
    // The first pass looks at the running stack, the second at one started again from the state
    // folder, so a reset held only in memory would fail there. Both passes end with a restart, and
    // the upload after the loop therefore meets a stack started twice since the reset. The same
    // client is used throughout, so its sign-in has to last as well.
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart ? "after a restart" : "in place");
        const auto manifest = run(api->getManifest());
        ASSERT_TRUE(manifest.ok());
        EXPECT_TRUE(manifest.value().lists.empty());
        EXPECT_TRUE(manifest.value().deletedListIds.isEmpty());
        EXPECT_TRUE(manifest.value().folders.empty());
        EXPECT_EQ(manifest.value().foldersVersion, std::optional<qint64>(0));
        EXPECT_FALSE(run(api->getListDetail(QStringLiteral("alist-4f-b1"))).ok());
        stop();
        start();
    }
    // A list the server no longer has is taken again as new.
    const auto again = run(api->upsertListWithOcc(QStringLiteral("alist-4f-b1"), record(QStringLiteral("alist-4f-b1"), xml)));
    ASSERT_TRUE(again);
    // Version 1 and not 2: the server kept no count for this id from before the reset.
    EXPECT_EQ(versionOf(*again), std::optional<qint64>(1));
}
