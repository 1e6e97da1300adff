#include "ui/settings/account_section_state.h"

#include "cloud/firebase_rest_service.h"
#include "core/error.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "fakes/fake_cloud_servers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

struct AccountFixture {
    AccountFixture()
    {
        identity.addAccount(QStringLiteral("player@example.org"), QStringLiteral("secret"), QStringLiteral("u1"));
        documents.setDocument(QStringLiteral("users/u1"), FakeJson{{"username", {{"stringValue", "Castellan"}}}});
        CloudSettings s;
        s.endpoints.identity = identity.baseUrl();
        s.endpoints.secureToken = identity.baseUrl();
        s.endpoints.documentStore = documents.baseUrl();
        s.apiKey = QStringLiteral("test-key");
        s.requestLimit = std::chrono::milliseconds(800);
        store->setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        client = FirebaseRestService::create(s, store);
    }

    FakeIdentityServer identity;
    FakeDocumentStore documents;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<SecureStorageService> store = std::make_shared<SecureStorageService>(credentials);
    std::shared_ptr<FirebaseRestService> client;
};

} // namespace

TEST(AccountSection, SignInAndOutMoveTheCardThroughItsStates)
{
    AccountFixture f;
    AccountSectionState state(f.client, f.store);
    QStringList notes;
    QObject::connect(&state, &AccountSectionState::notify,
                     [&](const QString& title, const QString& message) { notes << title + u'/' + message; });
    run(state.checkLoginStatusAsync());
    EXPECT_FALSE(state.isLoggedIn());

    auto signIn = state.logInAsync(QStringLiteral("player@example.org"), QStringLiteral("secret"));
    EXPECT_TRUE(state.isSigningIn()); // the button shows its spinner
    run(std::move(signIn));
    EXPECT_FALSE(state.isSigningIn());
    EXPECT_TRUE(state.isLoggedIn());
    EXPECT_EQ(state.displayName(), QStringLiteral("Castellan"));
    EXPECT_EQ(state.email(), QStringLiteral("player@example.org"));

    // A new card (the page opened again) reads the stored session.
    AccountSectionState again(f.client, f.store);
    run(again.checkLoginStatusAsync());
    EXPECT_TRUE(again.isLoggedIn());

    run(state.logOutAsync());
    EXPECT_FALSE(state.isLoggedIn());
    EXPECT_EQ(state.displayName(), QString());
    EXPECT_EQ(notes, (QStringList{QStringLiteral("Success/Successfully logged in"),
                                  QStringLiteral("Success/Successfully logged out")}));
}

TEST(AccountSection, EachFailedSignInHasItsMessageAndLeavesNoSession)
{
    struct Case {
        const char* email;
        const char* password;
        Fault fault;
        const char* message;
    };
    const Case cases[] = {
        {"player@example.org", "wrong", Fault::None, "Incorrect password."},
        {"nobody@example.org", "secret", Fault::None, "No user found with that email."},
        {"player@example.org", "secret", Fault::Hang, "Network error. Please check your connection and try again."},
        {"player@example.org", "secret", Fault::ServerError, "Failed to log in. Please check your email and password and try again."},
        {"", "secret", Fault::None, ""},
    };
    for (const Case& c : cases) {
        AccountFixture f;
        f.identity.setFault(c.fault);
        AccountSectionState state(f.client, f.store);
        QStringList notes;
        QObject::connect(&state, &AccountSectionState::notify,
                         [&](const QString&, const QString& message) { notes << message; });
        run(state.logInAsync(QString::fromUtf8(c.email), QString::fromUtf8(c.password)));
        EXPECT_FALSE(state.isLoggedIn()) << c.email;
        EXPECT_FALSE(state.isSigningIn());
        EXPECT_EQ(state.errorMessage(), QString::fromUtf8(c.message)) << c.password;
        EXPECT_EQ(notes.size(), 1);
        EXPECT_FALSE(f.credentials->value(QStringLiteral("auth_token")));
    }
}
