// varnhold-fakes as a developer runs it: ports and a state folder on its
// command line, a request log on stderr, and after being killed and started
// again it serves what it had where the app expects it.

#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_api_service.h"
#include "cloud/stand_in_clients.h"
#include "core/http.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "fakes/fake_cloud_stack.h"
#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Listening on port 0 lets the system pick a free port. probe closes when it leaves scope, so the
// tool can bind the same number afterwards.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The tool in its own process, with the `.env` lines it printed.
class Tool {
public:
    // A failed ASSERT returns from the test early; stopping here keeps the tool's process from
    // outliving it.
    ~Tool() { stop(); }

    // Returns true only once "# players" has appeared on stdout, which is taken as the end of the
    // printed settings. It gives false when the process does not start within 5 s, ends early, or
    // prints no such line within 15 s.
    bool start(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(VARNHOLD_FAKES_TOOL), arguments);
        if (!m_process.waitForStarted(5000)) {
            return false;
        }
        QByteArray out;
        const QDeadlineTimer deadline(15000);
        // Output can arrive in pieces, so it is gathered and searched as a whole. Checking the
        // process state ends the wait soon after a refused start instead of using up the 15 s.
        while (!out.contains("# players") && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n')) {
            // Splits at the first '=' only: "A=b=c" gives the key "A" and the value "b=c". Lines
            // starting with '#' are skipped even when they hold a '='.
            if (line.contains('=') && !line.startsWith('#')) {
                env.insert(QString::fromUtf8(line.left(line.indexOf('='))), QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
            }
        }
        return out.contains("# players");
    }

    // Killed, as a stopped terminal or a crash ends it; returns what it logged.
    QString stop()
    {
        // A kill leaves the tool no chance to save on its way out, so whatever a second start()
        // serves was stored while it still ran. stderr is read after the process has ended, so the
        // last requests are in it.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        return QString::fromUtf8(m_process.readAllStandardError());
    }

    // Built from env, so it is of use only after start() gave true; a line the tool did not print
    // leaves its field empty.
    CloudSettings settings() const
    {
        CloudSettings s;
        s.endpoints.identity = env.value(QStringLiteral("VARNHOLD_IDENTITY_URL"));
        s.endpoints.secureToken = env.value(QStringLiteral("VARNHOLD_SECURE_TOKEN_URL"));
        s.endpoints.documentStore = env.value(QStringLiteral("VARNHOLD_DOCUMENT_STORE_URL"));
        s.endpoints.backend = env.value(QStringLiteral("VARNHOLD_BACKEND_URL"));
        s.apiKey = env.value(QStringLiteral("FIREBASE_API_KEY"));
        s.requestLimit = std::chrono::milliseconds(5000);
        return s;
    }

    // A second start() overwrites the values key by key and does not clear the map first.
    QMap<QString, QString> env;

private:
    QProcess m_process;
};

} // namespace

TEST(VarnholdFakesTool, ServesOnTheGivenPortsLogsWithoutSecretsAndComesBackWithItsStateAfterAKill)
{
    TempDataDir dir;
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // The backend is reached over https, so its certificate has to be in the default configuration
    // before a client connects. The guard puts the old configuration back even when an ASSERT
    // leaves the test early.
    QSslConfiguration trusting = before;
    trusting.addCaCertificates(QSslCertificate::fromPath(FakeCloudStack::certificateFile()));
    QSslConfiguration::setDefaultConfiguration(trusting);
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });

    // The ports are chosen here and not by the tool, so the second start with the same arguments
    // answers at the URLs the clients already hold.
    const quint16 identityPort = freePort();
    const quint16 documentsPort = freePort();
    const quint16 backendPort = freePort();
    const QStringList arguments{QStringLiteral("--state"),          dir.filePath(QStringLiteral("state")),
                                QStringLiteral("--identity-port"),  QString::number(identityPort),
                                QStringLiteral("--documents-port"), QString::number(documentsPort),
                                QStringLiteral("--backend-port"),   QString::number(backendPort)};
    Tool tool;
    // The streamed part runs only when the assertion fails, so stop() does not kill a tool that
    // has started.
    ASSERT_TRUE(tool.start(arguments)) << tool.stop().toStdString();
    EXPECT_EQ(tool.env.value(QStringLiteral("VARNHOLD_IDENTITY_URL")), QStringLiteral("http://127.0.0.1:%1/v1").arg(identityPort));
    EXPECT_EQ(tool.env.value(QStringLiteral("VARNHOLD_DOCUMENT_STORE_URL")),
              QStringLiteral("http://127.0.0.1:%1/v1").arg(documentsPort));
    EXPECT_EQ(tool.env.value(QStringLiteral("VARNHOLD_BACKEND_URL")), QStringLiteral("https://127.0.0.1:%1").arg(backendPort));

    const CloudSettings settings = tool.settings();
    auto brom = FirebaseRestService::create(
        settings, std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>()));
    run(brom->signInWithEmailAndPassword(QStringLiteral("brom@example.org"), FakeCloudStack::demoPassword()));
    auto api = syncApiFor(settings, brom);
    const Json list{{"id", "bromlist1-4f-c1"}, {"name", "Brom's patrol"}, {"points", 500}, {"rosterData", "<roster/>"}};
    // One list stays and one is deleted, so the restart has to bring back a live list with its
    // version as well as a deletion.
    ASSERT_TRUE(run(api->upsertListWithOcc(QStringLiteral("bromlist1-4f-c1"), list)));
    ASSERT_TRUE(run(api->upsertListWithOcc(QStringLiteral("bromlist2-4f-c2"), list)));
    ASSERT_TRUE(run(api->deleteList(QStringLiteral("bromlist2-4f-c2"))));

    // The players are social players with display names, so a notification names who acted.
    HttpClient http;
    const auto ada = run(http.get(QUrl(settings.endpoints.backend + QStringLiteral("/api/profiles/ada-0001/metadata"))));
    ASSERT_EQ(ada.status, 200) << ada.body.toStdString();
    EXPECT_TRUE(ada.body.contains("\"displayName\":\"Ada\"")) << ada.body.toStdString();

    // Fetched while the tool still runs, for the search of the log below.
    const QString token = run(brom->getIdToken()).value_or(QString());
    const QString log = tool.stop();
    EXPECT_TRUE(log.contains(QStringLiteral(" identity POST /v1/accounts:signInWithPassword 200\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" backend PUT /api/sync/lists/bromlist1-4f-c1 200\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" backend DELETE /api/sync/lists/bromlist2-4f-c2 200\n"))) << log.toStdString();
    EXPECT_FALSE(log.contains(FakeCloudStack::demoPassword()));
    EXPECT_FALSE(log.contains(settings.apiKey));
    // section(u'.', 2) is everything from the third dot-separated part on: "c" for "a.b.c", the
    // signature of a token. An empty token fails the check too, as there would be nothing to look
    // for.
    EXPECT_FALSE(token.isEmpty() || log.contains(token.section(u'.', 2)));

    ASSERT_TRUE(tool.start(arguments)) << tool.stop().toStdString();
    EXPECT_EQ(tool.settings().endpoints.backend, settings.endpoints.backend);
    // api was made before the kill and is used again as it is, so the new process has to accept
    // the sign-in made with the old one.
    const auto manifest = run(api->getManifest());
    ASSERT_TRUE(manifest.ok());
    ASSERT_EQ(manifest.value().lists.size(), 1u);
    EXPECT_EQ(manifest.value().lists.front().first, QStringLiteral("bromlist1-4f-c1"));
    ASSERT_TRUE(manifest.value().listVersions);
    // The list was uploaded once before the kill, so its version is 1; starting again must not
    // count as a change.
    EXPECT_EQ(manifest.value().listVersions->value(QStringLiteral("bromlist1-4f-c1")), 1);
    EXPECT_EQ(manifest.value().deletedListIds, QStringList{QStringLiteral("bromlist2-4f-c2")});
    // There was no second sign-in, so the refresh rests on what the first process handed out.
    EXPECT_TRUE(run(brom->refreshIdToken()));
}

// Exit code 2 stands for an argument that is no port (99999 is above 65535, "x" is no number), 1
// for a proper port that cannot be bound.
TEST(VarnholdFakesTool, RefusesABadPortAndAPortInUse)
{
    // Keeps listening until the test ends, so its port is taken for the whole loop.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const struct {
        QStringList arguments;
        int exitCode;
    } cases[] = {{{QStringLiteral("--backend-port"), QStringLiteral("99999")}, 2},
                 {{QStringLiteral("--identity-port"), QStringLiteral("x")}, 2},
                 {{QStringLiteral("--backend-port"), QString::number(holder.serverPort())}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess process;
        process.start(QStringLiteral(VARNHOLD_FAKES_TOOL), c.arguments);
        // A tool that accepted the arguments would go on serving; the limit turns that into a
        // failure.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}
