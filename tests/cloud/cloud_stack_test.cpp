// The loopback stand-ins wired as the app sees them (one backend address,
// TLS under the test certificate), used by the real clients with the
// payload policy the app runs with: payload addresses must be https.

#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_api_service.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "fakes/fake_cloud_stack.h"
#include "support/test_env.h"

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
const Player kAda{QStringLiteral("ada@example.org"), QStringLiteral("ada-1")};
const Player kBrom{QStringLiteral("brom@example.org"), QStringLiteral("brom-2")};
const QString kPassword = QStringLiteral("loopback-pass");

QString smallRosterXml()
{
    QFile f(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/gamedata/fixtures/small_roster.xml"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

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
        CloudSettings s;
        s.endpoints.identity = stack.identity.baseUrl();
        s.endpoints.secureToken = stack.identity.baseUrl();
        s.endpoints.documentStore = stack.documents.baseUrl();
        s.endpoints.backend = stack.backend.baseUrl();
        s.apiKey = FakeCloudStack::apiKey();
        s.requestLimit = std::chrono::milliseconds(3000);
        EXPECT_FALSE(s.payloads.allowLoopbackHttp);
        return s;
    }

    std::shared_ptr<FirebaseRestService> signedIn(const Player& player)
    {
        auto store = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
        auto client = FirebaseRestService::create(settings(), store);
        run(client->signInWithEmailAndPassword(player.email, kPassword));
        return client;
    }

    std::shared_ptr<ListSyncApiService> syncApiOf(std::shared_ptr<FirebaseRestService> client)
    {
        return ListSyncApiService::create(settings(), [client]() -> QCoro::Task<std::optional<QString>> {
            auto token = client->getIdToken();
            std::optional<QString> value = co_await std::move(token);
            co_return value;
        });
    }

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
        const auto stored = run(api->upsertList(
            u.listId, Json{{"id", u.listId.toStdString()}, {"name", u.name.toStdString()}, {"points", 500},
                           {"rosterData", (xml + u.name).toStdString()}}));
        ASSERT_TRUE(stored) << u.name.toStdString();
    }
    for (const auto& u : uploads) {
        SCOPED_TRACE(u.name.toStdString());
        auto api = syncApiOf(signedIn(u.player));
        const auto manifest = run(api->getManifest());
        ASSERT_TRUE(manifest);
        ASSERT_EQ(manifest.value().lists.size(), 1u);
        EXPECT_EQ(manifest.value().lists.begin()->first, u.listId);
        const auto detail = run(api->getListDetail(u.listId));
        ASSERT_TRUE(detail.ok()) << detail.error().message.toStdString();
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
    EXPECT_EQ(stack.backend.http().requestsTo(QStringLiteral("/payloads/code42")).size(), 1);
}
