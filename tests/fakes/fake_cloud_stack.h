#pragma once

// The loopback stand-ins of every cloud service the app talks to, wired as
// the app sees them: the identity service, the document store, and one
// backend address answering sync, shares, the social API and publishing.
// The backend speaks TLS under the test certificate, so the payload
// addresses it hands out are https ones the app fetches once it trusts that
// certificate (VARNHOLD_TRUSTED_CA_FILE, given by envLines()).
//
// It can keep what it holds in a folder (keepStateIn), so that stand-ins
// stopped and started again on the same ports (listenOn) serve what they had.

#include "fakes/fake_cloud_servers.h"
#include "fakes/fake_social_backend.h"

#include <QStringList>

#include <functional>

namespace varnhold::test {

class FakeCloudStack {
public:
    explicit FakeCloudStack(FakeHttpServer::Tls backendTls = FakeHttpServer::Tls::SelfSigned);

    // A player who can sign in with the e-mail and password; `username` is
    // the account's user name in the document store.
    void addAccount(const QString& email, const QString& password, const QString& userId, const QString& username);

    // What varnhold-fakes serves: ada@example.org and brom@example.org, who
    // sign in with demoPassword() and are social players with display
    // names; Cato, who has posted a list to the feed; and the share code
    // "demo42" of a small Space Marines list.
    void seedDemo();
    static QString demoPassword() { return QStringLiteral("loopback-pass"); }

    // Listens on these loopback ports (0: any free one). False when one is taken.
    bool listenOn(quint16 identityPort, quint16 documentsPort, quint16 backendPort);

    // Takes what `folder` holds from an earlier run (it replaces the sign-ins
    // issued, the documents, the backend's lists, folders and shares, and the
    // social data), then writes the state there after every request that may
    // change it, before answering. Accounts are not kept: add them before.
    // False, with `error` set, when the folder cannot be used or its state
    // cannot be read; nothing is written then.
    bool keepStateIn(const QString& folder, QString* error = nullptr);
    QString stateFile() const;

    // One line per request: "<service> <method> <path> <status>", where the
    // service is identity, documents or backend. Queries, headers and
    // bodies are left out (they carry keys, tokens and passwords).
    void logRequestsTo(std::function<void(const QString& line)> sink);

    // The backend forgets everything it holds (see FakeBackend::resetToEmpty);
    // accounts, sign-ins, documents and the social data stay.
    void resetToEmpty();

    // "NAME=value" lines of the app's `.env` that point it at these servers.
    QStringList envLines() const;
    // The PEM file of the certificate the TLS servers present.
    static QString certificateFile();
    static QString apiKey() { return QStringLiteral("test-key"); }

    FakeIdentityServer identity{apiKey()};
    FakeDocumentStore documents;
    FakeBackend backend;
    FakeSocialBackend social{backend.http()};

private:
    void watch(FakeHttpServer& server, const QString& service);
    bool saveState(QString* error = nullptr) const;

    QString m_stateFolder;
    std::function<void(const QString&)> m_log;
};

} // namespace varnhold::test
