/*
 * Ties the identity, document, backend and social fakes into one stack whose state can outlive the
 * process. Each request passes through the observer that watch() installs on the three HTTP
 * servers; it saves the state after a request that may change it, then logs the request.
 * keepStateIn() loads an earlier state into the fakes and names the folder that saveState() writes
 * to, and until then saving does nothing. Accounts and demo data belong before keepStateIn(),
 * because a loaded state replaces the documents, shares and social data.
 */
#include "fakes/fake_cloud_stack.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtGlobal>

namespace varnhold::test {

FakeCloudStack::FakeCloudStack(FakeHttpServer::Tls backendTls)
    : backend(backendTls)
{
    // Three watches cover four fakes: social answers on the backend's server, so its requests are
    // saved and logged as backend.
    watch(identity.http(), QStringLiteral("identity"));
    watch(documents.http(), QStringLiteral("documents"));
    watch(backend.http(), QStringLiteral("backend"));
}

void FakeCloudStack::addAccount(const QString& email, const QString& password, const QString& userId,
                                const QString& username)
{
    identity.addAccount(email, password, userId);
    // The store holds typed values: for user ada-0001 named Ada, users/ada-0001 gets {"username":
    // {"stringValue": "Ada"}}.
    documents.setDocument(QStringLiteral("users/") + userId, FakeJson{{"username", {{"stringValue", username.toStdString()}}}});
}

void FakeCloudStack::seedDemo()
{
    // One name per player: the account's user name is the social one.
    const struct {
        const char* email;
        const char* userId;
        const char* name;
    } players[] = {{"ada@example.org", "ada-0001", "Ada"}, {"brom@example.org", "brom-0002", "Brom"}};
    for (const auto& p : players) {
        const QString name = QString::fromLatin1(p.name);
        addAccount(QString::fromLatin1(p.email), demoPassword(), QString::fromLatin1(p.userId), name);
        social.addPlayer({QString::fromLatin1(p.userId), name, name, {}, {}});
    }
    // Cato has a social profile but no account, so nobody can sign in as him; he is there as the
    // author of the post below.
    social.addPlayer({QStringLiteral("cato-0003"), QStringLiteral("cato"), QStringLiteral("Cato"),
                      QStringLiteral("Paints slowly, plays fast."), {}});
    FakeSocialBackend::Post post;
    post.userId = QStringLiteral("cato-0003");
    post.localId = QStringLiteral("cato-list-1");
    post.listName = QStringLiteral("Gladius Strike Force");
    post.catalogue = QStringLiteral("Imperium - Space Marines");
    post.gameSystem = QStringLiteral("Warhammer 40,000 10th Edition");
    post.points = 1995;
    post.detachment = QStringLiteral("Gladius Task Force");
    post.caption = QStringLiteral("First tournament list");
    social.addPost(post);

    QFile shared(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/gamedata/fixtures/small_roster.xml"));
    // If the fixture cannot be opened, the rest of the demo still stands and only the share demo42
    // is absent.
    if (shared.open(QIODevice::ReadOnly)) {
        backend.setShare(QStringLiteral("demo42"), FakeJson{{"gameSystemName", "wh40k-10e"},
                                                            {"rosterData", shared.readAll().toStdString()}});
    }
}

bool FakeCloudStack::listenOn(quint16 identityPort, quint16 documentsPort, quint16 backendPort)
{
    // The ports are tried in this order and the first failure ends the attempt, so the servers
    // after it are not asked to listen.
    return identity.http().listenOn(identityPort) && documents.http().listenOn(documentsPort) &&
           backend.http().listenOn(backendPort);
}

QString FakeCloudStack::stateFile() const
{
    // Empty until keepStateIn() has accepted a folder.
    return m_stateFolder.isEmpty() ? QString() : QDir(m_stateFolder).filePath(QStringLiteral("state.json"));
}

bool FakeCloudStack::keepStateIn(const QString& folder, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    if (!QDir().mkpath(folder)) {
        return fail(QStringLiteral("cannot make the folder %1").arg(folder));
    }
    const QString path = QDir(folder).filePath(QStringLiteral("state.json"));
    QFile file(path);
    // A missing file means a first run: the fakes keep what they hold now, and that becomes the
    // first saved state.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            return fail(QStringLiteral("cannot read %1").arg(path));
        }
        const QByteArray bytes = file.readAll();
        // Read it whole before taking any of it, so that a bad file changes nothing.
        try {
            const FakeJson state = FakeJson::parse(bytes.constData(), bytes.constData() + bytes.size());
            // Scratch fakes take the state first, since a restore may throw halfway. If "social"
            // is missing, at() throws at the fourth scratch fake, before the live ones are
            // touched; restoring straight into them would leave three replaced and one not.
            FakeIdentityServer checkIdentity;
            FakeDocumentStore checkDocuments;
            FakeBackend checkBackend;
            FakeSocialBackend checkSocial;
            checkIdentity.restore(state.at("identity"));
            checkDocuments.restore(state.at("documents"));
            checkBackend.restore(state.at("backend"));
            checkSocial.restore(state.at("social"));
            identity.restore(state.at("identity"));
            documents.restore(state.at("documents"));
            backend.restore(state.at("backend"));
            social.restore(state.at("social"));
        } catch (const std::exception& e) {
            return fail(QStringLiteral("%1 is not a state of the stand-ins (%2)").arg(path, QString::fromUtf8(e.what())));
        }
    }
    // Set only after a successful load, so a file that was refused is not overwritten by the next
    // save.
    m_stateFolder = folder;
    // Saving at once shows a folder that cannot be written to now, not at the first changing
    // request.
    return saveState(error);
}

bool FakeCloudStack::saveState(QString* error) const
{
    // Having no folder counts as success, so the observer can call this without checking whether
    // state is kept.
    if (m_stateFolder.isEmpty()) {
        return true;
    }
    const FakeJson state{{"identity", identity.state()},
                         {"documents", documents.state()},
                         {"backend", backend.state()},
                         {"social", social.state()}};
    // QSaveFile writes to a temporary file and replaces the real one on commit, so a failed save
    // leaves the previous state whole. The steps below run in order and stop at the first failure;
    // permissions are narrowed before the content is written.
    QSaveFile out(stateFile());
    // The sign-ins in it are for this user alone.
    const bool ok = out.open(QIODevice::WriteOnly) &&
                    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                    out.write(QByteArray::fromStdString(state.dump(1))) >= 0 && out.commit();
    if (!ok && error) {
        *error = QStringLiteral("cannot write %1: %2").arg(stateFile(), out.errorString());
    }
    return ok;
}

void FakeCloudStack::logRequestsTo(std::function<void(const QString&)> sink)
{
    // The observers look at m_log on each answer, so a sink may be set or replaced while the
    // servers run, and an empty one stops the logging.
    m_log = std::move(sink);
}

void FakeCloudStack::watch(FakeHttpServer& server, const QString& service)
{
    // The lambda keeps a pointer to this stack, so the stack must stay at its address while its
    // servers can answer.
    server.setAnswerObserver([this, service](const RecordedRequest& request, const FakeReply& reply) {
        // GET and HEAD are taken as reads and skip the save. Other methods save whatever the
        // reply's status, because a fault may replace the answer after the peer has already acted.
        if (request.method != "GET" && request.method != "HEAD") {
            QString error;
            if (!saveState(&error)) {
                qWarning("stand-ins: state not saved: %s", qPrintable(error));
            }
        }
        if (m_log) {
            m_log(QStringLiteral("%1 %2 %3 %4")
                      .arg(service, QString::fromLatin1(request.method), request.encodedPath)
                      .arg(reply.status));
        }
    });
}

void FakeCloudStack::resetToEmpty()
{
    backend.resetToEmpty();
    // No request is involved here, so the observer does not save; without this call a restart
    // would bring the old backend data back.
    saveState();
}

QString FakeCloudStack::certificateFile()
{
    return QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/fakes/tls/test_only_cert.pem");
}

QStringList FakeCloudStack::envLines() const
{
    // The key and project id match those the fakes were built with. Sign-in and token refresh
    // share one address because the identity fake serves both. Addresses are read at the time of
    // the call, so call this after listenOn() has chosen the ports.
    return {
        QStringLiteral("FIREBASE_API_KEY=") + apiKey(),
        QStringLiteral("FIREBASE_PROJECT_ID=varnhold"),
        QStringLiteral("VARNHOLD_IDENTITY_URL=") + identity.baseUrl(),
        QStringLiteral("VARNHOLD_SECURE_TOKEN_URL=") + identity.baseUrl(),
        QStringLiteral("VARNHOLD_DOCUMENT_STORE_URL=") + documents.baseUrl(),
        QStringLiteral("VARNHOLD_BACKEND_URL=") + backend.baseUrl(),
        QStringLiteral("VARNHOLD_SHARE_SITE_URL=") + backend.baseUrl(),
        QStringLiteral("VARNHOLD_ONLINE_CHECK_HOST=localhost"),
        QStringLiteral("VARNHOLD_TRUSTED_CA_FILE=") + certificateFile(),
    };
}

} // namespace varnhold::test
