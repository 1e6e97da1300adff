/*
 * Gives cloud tests a GoogleTest fixture whose clients talk to fake servers on loopback. The
 * constructor puts one account under kUserId into the identity server, the backend and the
 * document store, so a sign-in with kEmail meets the same user in all three. settings() then
 * points a client at the running fakes with short limits, and makeClient() joins those settings to
 * a store over the fixture's credentials.
 */
#pragma once

#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_api_service.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "fakes/fake_cloud_servers.h"
#include "support/manual_clock.h"
#include "support/test_env.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace varnhold::test {

inline const QString kEmail = QStringLiteral("player@example.org");
inline const QString kPassword = QStringLiteral("correct horse battery");
inline const QString kUserId = QStringLiteral("user-4711");

// A loopback address where nothing listens: connections to it are refused.
inline QString refusingAddress()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The port is read while the probe still holds it; returning destroys the probe, which closes
    // the port again.
    return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

// The three loopback peers, a secure store in memory, and settings pointing at them.
class CloudTest : public ::testing::Test {
protected:
    CloudTest()
    {
        identity.addAccount(kEmail, kPassword, kUserId);
        backend.setDefaultAccount(kUserId);
        documents.setDocument(QStringLiteral("users/") + kUserId,
                              FakeJson{{"username", {{"stringValue", "Castellan"}}}});
    }

    CloudSettings settings() const
    {
        CloudSettings s;
        s.endpoints.identity = identity.baseUrl();
        s.endpoints.secureToken = identity.baseUrl();
        s.endpoints.documentStore = documents.baseUrl();
        s.endpoints.backend = backend.baseUrl();
        s.apiKey = QStringLiteral("test-key");
        s.requestLimit = std::chrono::milliseconds(1500);
        s.lookupLimit = std::chrono::milliseconds(1000);
        s.refreshLimit = std::chrono::milliseconds(1000);
        s.currentUserLimit = std::chrono::milliseconds(2500);
        s.flagLimit = std::chrono::milliseconds(500);
        s.tokenLookupLimit = std::chrono::milliseconds(1000);
        s.payloads.allowLoopbackHttp = true;
        s.payloads.limit = std::chrono::milliseconds(1500);
        // The client gets the fixture's own clock object, so moving it in a test moves the
        // client's time.
        s.clock = clock;
        return s;
    }

    std::shared_ptr<SecureStorageService> makeStore(std::shared_ptr<MemoryCredentialStore> credentials)
    {
        auto store = std::make_shared<SecureStorageService>(credentials);
        // This wait returns at once, so retries in the store cost a test no real time.
        store->setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        return store;
    }

    std::shared_ptr<FirebaseRestService> makeClient()
    {
        // Clients made here share one set of credentials, so a second one finds whatever the first
        // left there.
        return FirebaseRestService::create(settings(), makeStore(credentials));
    }

    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeIdentityServer identity;
    FakeDocumentStore documents;
    FakeBackend backend;
};

} // namespace varnhold::test
