#pragma once

// The loopback stand-ins of every cloud service the app talks to, wired as
// the app sees them: the identity service, the document store, and one
// backend address answering sync, shares, the social API and publishing.
// The backend speaks TLS under the test certificate, so the payload
// addresses it hands out are https ones the app fetches once it trusts that
// certificate (VARNHOLD_TRUSTED_CA_FILE, given by envLines()).

#include "fakes/fake_cloud_servers.h"
#include "fakes/fake_social_backend.h"

#include <QStringList>

namespace varnhold::test {

class FakeCloudStack {
public:
    explicit FakeCloudStack(FakeHttpServer::Tls backendTls = FakeHttpServer::Tls::SelfSigned);

    // A player who can sign in with the e-mail and password; `username` is
    // the account's user name in the document store.
    void addAccount(const QString& email, const QString& password, const QString& userId, const QString& username);

    // "NAME=value" lines of the app's `.env` that point it at these servers.
    QStringList envLines() const;
    // The PEM file of the certificate the TLS servers present.
    static QString certificateFile();
    static QString apiKey() { return QStringLiteral("test-key"); }

    FakeIdentityServer identity{apiKey()};
    FakeDocumentStore documents;
    FakeBackend backend;
    FakeSocialBackend social{backend.http()};
};

} // namespace varnhold::test
