/*
 * Drives the settings page's account card against fake identity, document store and backend
 * servers, and checks what the card shows, notifies and stores. A fixture joins the servers, a
 * REST client, an in-memory credential store and one set of check guards. Cards made from the same
 * fixture therefore affect one another, as several open settings pages would. Waits are cut out
 * and guard releases are queued, so a test decides when a guard falls by calling runDelayed(). A
 * new card's check made before that call is skipped, which makes the order of sign-ins, checks and
 * releases part of what is tested.
 */
#include "ui/settings/account_section_state.h"

#include "cloud/firebase_rest_service.h"
#include "core/error.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "fakes/fake_cloud_servers.h"
#include "fakes/fake_http_server.h"
#include "social/public_profile_api_service.h"
#include "support/manual_clock.h"
#include "support/test_env.h"
#include "ui/settings/sync_status_state.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Holds the servers, stores and guards that a test's cards share. Members are initialised in
// declaration order, so credentials must stay above store, which is built from it. The client is
// made last, in the constructor body, because it needs the servers' addresses from the settings.
struct AccountFixture {
    AccountFixture()
    {
        identity.addAccount(QStringLiteral("player@example.org"), QStringLiteral("secret"), QStringLiteral("u1"));
        documents.setDocument(QStringLiteral("users/u1"), FakeJson{{"username", {{"stringValue", "Castellan"}}}});
        CloudSettings& s = settings;
        s.endpoints.identity = identity.baseUrl();
        s.endpoints.secureToken = identity.baseUrl();
        s.endpoints.documentStore = documents.baseUrl();
        s.apiKey = QStringLiteral("test-key");
        // Ends a request to a hanging server after 800 ms. The slow server of a later test answers
        // after 400 ms, so its reply still fits within this limit; a value below 400 would turn
        // that case into a failed request.
        s.requestLimit = std::chrono::milliseconds(800);
        // The replacement wait finishes at once, so retries in the store cost no real time.
        store->setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        client = FirebaseRestService::create(s, store);
    }

    CloudSettings settings;
    FakeIdentityServer identity;
    FakeDocumentStore documents;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<SecureStorageService> store = std::make_shared<SecureStorageService>(credentials);
    std::shared_ptr<FirebaseRestService> client;
    // Each card gets this same object through services(), which is how a check or sign-out on one
    // card holds back the checks of another.
    std::shared_ptr<AccountCheckGuards> guards = std::make_shared<AccountCheckGuards>();
    // Delayed guard releases, run when the test says.
    std::vector<std::function<void()>> later;

    // Reads the members at the time of the call. A test that replaces client or settings has to do
    // so before it makes a card, since cards already made were given the earlier pointer.
    AccountUiServices services() const
    {
        AccountUiServices s;
        s.client = client;
        s.store = store;
        s.guards = guards;
        s.website = QUrl(QStringLiteral("https://varnhold.test"));
        return s;
    }

    // Makes a card whose pauses end at once and whose delayed work lands in later. The schedule
    // callback captures the fixture, so the fixture must outlive the card; the tests get this by
    // declaring the fixture first.
    std::unique_ptr<AccountSectionState> card()
    {
        auto state = std::make_unique<AccountSectionState>(services());
        state->setPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        state->setSchedule([this](std::chrono::milliseconds, std::function<void()> run) { later.push_back(run); });
        return state;
    }

    void runDelayed()
    {
        // The list is moved out before it runs, because a release may start a new check that
        // schedules again, and appending to the vector being looped over would invalidate the
        // loop. Work added meanwhile waits for the next call.
        auto due = std::move(later);
        later.clear();
        for (auto& run : due) {
            run();
        }
    }
};

} // namespace

TEST(AccountSection, SignInAndOutMoveTheCardThroughItsStates)
{
    AccountFixture f;
    auto card = f.card();
    AccountSectionState& state = *card;
    QStringList notes;
    QObject::connect(&state, &AccountSectionState::notify,
                     [&](const QString& title, const QString& message) { notes << title + u'/' + message; });
    // With nothing stored the check ends signed out. It also leaves a guard release queued, which
    // the sign-in below must not be held back by.
    run(state.checkLoginStatusAsync());
    EXPECT_FALSE(state.isLoggedIn());

    // Signing in right after a check ended still checks the new session.
    auto signIn = state.logInAsync(QStringLiteral("player@example.org"), QStringLiteral("secret"));
    // A QCoro task runs up to its first suspension as soon as it is called, so the signing-in flag
    // is already visible here, before run() waits for the rest.
    EXPECT_TRUE(state.isSigningIn()); // the button shows its spinner
    run(std::move(signIn));
    EXPECT_FALSE(state.isSigningIn());
    EXPECT_TRUE(state.isLoggedIn());
    EXPECT_EQ(state.displayName(), QStringLiteral("Castellan"));
    EXPECT_EQ(state.email(), QStringLiteral("player@example.org"));

    // A new card (the page opened again) reads the stored session.
    f.runDelayed();
    auto again = f.card();
    run(again->checkLoginStatusAsync());
    EXPECT_TRUE(again->isLoggedIn());
    EXPECT_EQ(again->displayName(), QStringLiteral("Castellan"));

    run(state.logOutAsync());
    EXPECT_FALSE(state.isLoggedIn());
    EXPECT_EQ(state.displayName(), QString());
    // Only the first card is connected to notes, so the stored session read by the second card
    // adds nothing that this list would show.
    EXPECT_EQ(notes, (QStringList{QStringLiteral("Success/Successfully logged in"),
                                  QStringLiteral("Success/Successfully logged out")}));
}

// Two settings pages (one per tab): a sign-in or sign-out on one shows on the
// other, and a page opened while the guards are up reads the session once they fall.
TEST(AccountSection, EveryCardFollowsTheSessionMadeOnAnother)
{
    AccountFixture f;
    auto home = f.card();
    auto profile = f.card();
    run(home->checkLoginStatusAsync());
    f.runDelayed();
    run(profile->checkLoginStatusAsync());
    f.runDelayed();

    run(profile->logInAsync(QStringLiteral("player@example.org"), QStringLiteral("secret")));
    ASSERT_TRUE(profile->isLoggedIn());
    // The other card makes its own check, which run() above doesn't wait for. Waiting for
    // isChecking() to end as well makes sure the display name has arrived before it is compared.
    EXPECT_TRUE(waitUntil([&] { return home->isLoggedIn() && !home->isChecking(); }));
    EXPECT_EQ(home->displayName(), QStringLiteral("Castellan"));

    // Opened right after the sign-in's check: skipped at first, right after the guard.
    auto late = f.card();
    run(late->checkLoginStatusAsync());
    EXPECT_FALSE(late->isLoggedIn());
    f.runDelayed();
    EXPECT_TRUE(waitUntil([&] { return late->isLoggedIn(); }));

    run(home->logOutAsync());
    EXPECT_TRUE(waitUntil([&] { return !profile->isLoggedIn() && !late->isLoggedIn(); }));
    EXPECT_EQ(profile->displayName(), QString());
}

// The server stops accepting the sign-in while the settings page shows it:
// the account card turns to the form at once and asks to sign in again, the
// sync card says sync waits for that, and a new sign-in ends both.
TEST(AccountSection, ASignInTheServerNoLongerAcceptsIsSaidOnEveryCard)
{
    AccountFixture f;
    auto clock = std::make_shared<ManualClock>();
    // The constructor has already made a client without this clock, so the client is built again
    // from the changed settings, and before card() hands it out.
    f.settings.clock = clock;
    f.client = FirebaseRestService::create(f.settings, f.store);
    auto card = f.card();
    run(card->logInAsync(QStringLiteral("player@example.org"), QStringLiteral("secret")));
    ASSERT_TRUE(card->isLoggedIn());
    // As the app does after each sign-in: the next refresh would wait out its cooldown.
    ASSERT_TRUE(run(f.client->refreshIdToken()));
    f.runDelayed();
    SyncStatusState sync({}, nullptr);
    sync.setIdentity(f.client);
    EXPECT_EQ(sync.signInNeededText(), QString());
    EXPECT_EQ(card->signInAgainText(), QString());

    // The stand-ins start again knowing no sign-in; whatever asks who is signed in next finds out.
    f.identity.revokeRefreshTokens();
    // Both steps are needed: an expired ID token forces a refresh, and the revoked refresh token
    // makes that refresh be refused. With only one of them the session could carry on.
    f.identity.expireIdTokens();
    // Moves the manual clock past the cooldown left by the refresh above, so the next question
    // reaches the server without a real wait.
    clock->advance(std::chrono::seconds(31));
    EXPECT_FALSE(run(f.client->getCurrentUser()));
    // A refusal by the server must not count as being offline; the user has to sign in again
    // rather than wait for the connection.
    EXPECT_FALSE(f.client->isOffline());
    EXPECT_TRUE(waitUntil([&] { return !card->isLoggedIn() && !card->isChecking(); }));
    const QString asked = QStringLiteral("Your sign-in is no longer accepted. Please sign in again to continue syncing.");
    EXPECT_EQ(card->signInAgainText(), asked);
    EXPECT_EQ(card->displayName(), QString());
    EXPECT_EQ(sync.signInNeededText(), asked);

    run(card->logInAsync(QStringLiteral("player@example.org"), QStringLiteral("secret")));
    EXPECT_TRUE(card->isLoggedIn());
    EXPECT_EQ(card->signInAgainText(), QString());
    EXPECT_EQ(sync.signInNeededText(), QString());
}

TEST(AccountSection, EachFailedSignInHasItsMessageAndLeavesNoSession)
{
    struct Case {
        const char* email;
        const char* password;
        Fault fault;
        const char* message;
    };
    // The wrong password and unknown address are answers of the identity server itself. Hang runs
    // into the 800 ms request limit and is reported as a network error, while ServerError gets the
    // general message. An empty address leaves the card's error text empty.
    const Case cases[] = {
        {"player@example.org", "wrong", Fault::None, "Incorrect password."},
        {"nobody@example.org", "secret", Fault::None, "No user found with that email."},
        {"player@example.org", "secret", Fault::Hang, "Network error. Please check your connection and try again."},
        {"player@example.org", "secret", Fault::ServerError, "Failed to log in. Please check your email and password and try again."},
        {"", "secret", Fault::None, ""},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps faults, guards and stored credentials from reaching
        // the next one.
        AccountFixture f;
        f.identity.setFault(c.fault);
        auto card = f.card();
        AccountSectionState& state = *card;
        QStringList notes;
        QObject::connect(&state, &AccountSectionState::notify,
                         [&](const QString&, const QString& message) { notes << message; });
        run(state.logInAsync(QString::fromUtf8(c.email), QString::fromUtf8(c.password)));
        EXPECT_FALSE(state.isLoggedIn()) << c.email;
        EXPECT_FALSE(state.isSigningIn());
        EXPECT_EQ(state.errorMessage(), QString::fromUtf8(c.message)) << c.password;
        // One notification is expected in each case, including the empty address, where
        // errorMessage() stays empty and the notification is the only thing said.
        EXPECT_EQ(notes.size(), 1);
        EXPECT_FALSE(f.credentials->value(QStringLiteral("auth_token")));
    }
}

// Checks started by several cards are held back while another has just ended
// and during a sign-out, until the delayed releases run.
TEST(AccountSection, ChecksWaitForTheSharedGuards)
{
    AccountFixture f;
    auto first = f.card();
    run(first->logInAsync(QStringLiteral("player@example.org"), QStringLiteral("secret")));
    ASSERT_TRUE(first->isLoggedIn());

    auto second = f.card();
    run(second->checkLoginStatusAsync());
    EXPECT_FALSE(second->isLoggedIn()) << "a check within the release delay of another is skipped";
    // Once the guard falls the skipped card checks again by itself.
    f.runDelayed();
    EXPECT_TRUE(waitUntil([&] { return second->isLoggedIn(); }));

    // The second card's own check has just queued another release; running it lets the sign-out
    // start with no check guard up.
    f.runDelayed();
    run(first->logOutAsync());
    EXPECT_FALSE(first->isLoggedIn());
    // The flag outlives the finished sign-out, because its release is only queued in later until
    // runDelayed() is called.
    EXPECT_TRUE(f.guards->logoutInProgress);
    // Signs in through the client, past the cards. The first card still follows this new session
    // while the sign-out guard is up, whereas the check the third card starts itself is skipped.
    run(f.client->signInWithUsernameOrEmail(QStringLiteral("player@example.org"), QStringLiteral("secret")));
    EXPECT_TRUE(waitUntil([&] { return first->isLoggedIn() && !first->isChecking(); }));
    auto third = f.card();
    run(third->checkLoginStatusAsync());
    EXPECT_FALSE(third->isLoggedIn()) << "no check until the sign-out's release";
    f.runDelayed();
    EXPECT_FALSE(f.guards->logoutInProgress);
    EXPECT_TRUE(waitUntil([&] { return third->isLoggedIn(); }));
}

// A slow server ends the spinner with "Timeout"; what the check finds later
// still reaches the card.
TEST(AccountSection, ASlowCheckTimesOutYetStillLands)
{
    AccountFixture f;
    auto card = f.card();
    run(card->logInAsync(QStringLiteral("player@example.org"), QStringLiteral("secret")));
    f.runDelayed();
    // Without the stored name the check has to fetch it from the document store, which is the
    // server made slow below.
    run(f.credentials->remove(QStringLiteral("user_username")));
    f.documents.setFault(Fault::Slow, std::chrono::milliseconds(400));
    // A restarted app: its client has no user cached yet.
    f.client = FirebaseRestService::create(f.settings, f.store);
    auto again = f.card();
    // The three times must keep their order: the check gives up its spinner at 20 ms, the document
    // store answers after 400 ms, and the request itself would fail only at 800 ms.
    again->setCheckTimeLimit(std::chrono::milliseconds(20));
    QStringList notes;
    QObject::connect(again.get(), &AccountSectionState::notify,
                     [&](const QString& title, const QString& message) { notes << title + u'/' + message; });
    bool sawTimeout = false;
    // Catches the moment when the timeout has been notified and the spinner is off while the check
    // is still running. Looking only after run() couldn't tell this from a spinner that stopped
    // with the late answer.
    QObject::connect(again.get(), &AccountSectionState::changed, [&] {
        if (!notes.isEmpty() && !again->isChecking()) {
            sawTimeout = true;
        }
    });
    run(again->checkLoginStatusAsync());
    EXPECT_TRUE(sawTimeout);
    EXPECT_EQ(notes, QStringList{QStringLiteral("Timeout/Login status check took too long. Please try again.")});
    EXPECT_FALSE(again->isChecking());
    EXPECT_TRUE(again->isLoggedIn());
    EXPECT_EQ(again->username(), QStringLiteral("Castellan")) << "the late answer still lands";
}

TEST(AccountSection, EmailFromTokenAndNetworkErrors)
{
    // Builds a token of three dot-separated parts with the JSON as the middle one, in URL-safe
    // base64 without padding, as JWTs use. The outer parts are dummies, so reading the address
    // can't depend on them.
    const auto claims = [](const QByteArray& json) {
        return QStringLiteral("h.") + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding |
                                                                        QByteArray::OmitTrailingEquals)) +
               QStringLiteral(".s");
    };
    // The two payloads cover both lengths of missing padding: 23 bytes encode to 31 characters,
    // one short of a multiple of four, and the 19 bytes of the next line to 26, two short.
    EXPECT_EQ(AccountSectionState::emailFromToken(claims(R"({"email":"a@b.c","x":1})")), QStringLiteral("a@b.c"));
    EXPECT_EQ(AccountSectionState::emailFromToken(claims(R"({"email":"ab@b.co"})")), QStringLiteral("ab@b.co"));
    // An address of the wrong type, or text without dots, gives an empty string, but a middle part
    // that is not base64 or not a JSON object throws. Callers have to be ready for both outcomes.
    EXPECT_EQ(AccountSectionState::emailFromToken(claims(R"({"email":5})")), QString());
    EXPECT_EQ(AccountSectionState::emailFromToken(QStringLiteral("single")), QString());
    EXPECT_THROW(AccountSectionState::emailFromToken(QStringLiteral("h.*not base64*.s")), std::exception);
    EXPECT_THROW(AccountSectionState::emailFromToken(claims("[1]")), std::exception);

    const auto failure = [](const char* text) { return std::make_exception_ptr(std::runtime_error(text)); };
    EXPECT_FALSE(AccountSectionState::isNetworkError(nullptr));
    EXPECT_TRUE(AccountSectionState::isNetworkError(failure("Connection refused")));
    EXPECT_TRUE(AccountSectionState::isNetworkError(failure("Failed host lookup: x")));
    EXPECT_FALSE(AccountSectionState::isNetworkError(failure("INVALID_PASSWORD")));
    // The network test comes first, whatever the code.
    EXPECT_EQ(AccountSectionState::signInFailureMessage(
                  std::make_exception_ptr(FirebaseAuthException(QStringLiteral("wrong-password"),
                                                                QStringLiteral("network unreachable")))),
              QStringLiteral("Network error. Please check your connection and try again."));
}

TEST(AccountSection, WebsiteAndSyncModal)
{
    AccountFixture f;
    auto card = f.card();
    QStringList errors;
    QObject::connect(card.get(), &AccountSectionState::notifyError,
                     [&](const QString& title, const QString& message) { errors << title + u'/' + message; });
    QList<QUrl> opened;
    card->setLaunchUrl([&](const QUrl& url) {
        opened << url;
        return true;
    });
    card->visitWebsite();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://varnhold.test"))});
    EXPECT_TRUE(errors.isEmpty());
    // A launcher that returns false is what turns the visit into an error notification; the
    // successful visit before it must have left the list empty.
    card->setLaunchUrl([](const QUrl&) { return false; });
    card->visitWebsite();
    EXPECT_EQ(errors, QStringList{QStringLiteral("Error/Could not launch website")});

    // Without a sync engine the modal prepares, and closes when the sign-in ends.
    QStringList titles;
    QObject::connect(card.get(), &AccountSectionState::syncModalChanged,
                     [&] { titles << card->syncModalTitle(); });
    run(card->logInAsync(QStringLiteral("player@example.org"), QStringLiteral("secret")));
    // Two changes are expected: the modal opens with its title, then closes, which shows as an
    // empty title.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Preparing Sync"), QString()}));
}

// A public name with spaces is renamed to its first free variant, at the
// backend and in the document store, and the card shows the new one.
TEST(AccountSection, UsernamesWithSpacesAreRepaired)
{
    struct Case {
        const char* stored;
        int freeAt;             // the variant index the backend accepts; -1: none
        const char* expected;   // the name the card ends with
        QStringList asked;      // names checked, in order (empty: not checked)
    };
    // Index 0 is the name with underscores for spaces, and index n adds "_n". The accented name
    // stays as it is although index 0 is marked free, and with -1 the card gives up and keeps the
    // stored name.
    const Case cases[] = {
        {"Grey Knight", 0, "Grey_Knight", {QStringLiteral("Grey_Knight")}},
        {"Grey Knight", 2, "Grey_Knight_2",
         {QStringLiteral("Grey_Knight"), QStringLiteral("Grey_Knight_1"), QStringLiteral("Grey_Knight_2")}},
        {"Abcdefghij Klmnopqrst Uvwxyz12", 10, "Abcdefghij_Klmnopqrst_Uvwxy_10", {}},
        {"É x", 0, "É x", {}},
        {"a b", -1, "a b", {}},
    };
    for (const Case& c : cases) {
        AccountFixture f;
        f.documents.setDocument(QStringLiteral("users/u1"),
                                FakeJson{{"username", {{"stringValue", c.stored}}}});
        FakeHttpServer backend;
        QStringList asked;
        const QString stored = QString::fromUtf8(c.stored);
        QStringList variants;
        QString candidate = stored;
        candidate.replace(u' ', u'_');
        for (int i = 0; i < 100; ++i) {
            const QString suffix = i ? QStringLiteral("_%1").arg(i) : QString();
            // Names are limited to 30 characters, and the suffix counts towards them. The
            // 30-character candidate with "_10" is cut to 27 characters before the suffix is
            // added, while "Grey_Knight_2" has 13 and needs no cut.
            variants << (candidate.size() + suffix.size() > 30 ? candidate.left(30 - suffix.size()) : candidate) + suffix;
        }
        backend.on("GET", QStringLiteral("/api/profiles/check-username/*"), [&](const RecordedRequest& r) {
            const QString name = r.path.section(u'/', -1);
            asked << name;
            // The index is tested first because value(-1) would return an empty string rather than
            // fail; this way no name is free when freeAt is -1.
            const bool free = c.freeAt >= 0 && name == variants.value(c.freeAt);
            return FakeReply{200, {}, free ? QByteArray(R"({"available":true})") : QByteArray(R"({"available":false})")};
        });
        backend.on("PATCH", QStringLiteral("/api/profiles/username"), FakeReply{200, {}, "{}"});
        CloudSettings settings;
        settings.endpoints.backend = backend.baseUrl();
        auto client = f.client;
        // The social service has to be in place before the card is built, so the card is made here
        // by hand instead of by the fixture's card().
        AccountUiServices services = f.services();
        services.social = std::make_shared<PublicProfileApiService>(
            settings, [client]() -> QCoro::Task<std::optional<QString>> {
                auto token = client->getIdToken();
                co_return co_await std::move(token);
            });
        AccountSectionState card(services);
        // Drops the delayed releases, so guards raised here never fall. That is enough for the
        // single sign-in of each case.
        card.setSchedule([](std::chrono::milliseconds, std::function<void()>) {});
        QStringList notes;
        QObject::connect(&card, &AccountSectionState::notify,
                         [&](const QString&, const QString& message) { notes << message; });
        run(card.logInAsync(QStringLiteral("player@example.org"), QStringLiteral("secret")));
        EXPECT_EQ(card.username(), QString::fromUtf8(c.expected)) << c.stored;
        if (!c.asked.isEmpty()) {
            EXPECT_EQ(asked, c.asked);
        }
        const bool repaired = QString::fromUtf8(c.expected) != stored;
        // The backend gets exactly one rename when the name changed and none otherwise, so a
        // failed search for a free name must not send anything.
        EXPECT_EQ(backend.requestsTo(QStringLiteral("/api/profiles/username")).size(), repaired ? 1 : 0) << c.stored;
        EXPECT_EQ(notes.contains(QStringLiteral("Your username was updated to @") + QString::fromUtf8(c.expected)),
                  repaired);
        EXPECT_EQ(f.credentials->value(QStringLiteral("user_username")), QString::fromUtf8(c.expected));
        if (QString::fromUtf8(c.stored).startsWith(u'A')) {
            // The 30-character candidate is tried whole, then cut for each suffix.
            ASSERT_GE(asked.size(), 11);
            EXPECT_EQ(asked.at(0), QStringLiteral("Abcdefghij_Klmnopqrst_Uvwxyz12"));
            EXPECT_EQ(asked.at(1), QStringLiteral("Abcdefghij_Klmnopqrst_Uvwxyz_1"));
            EXPECT_EQ(asked.at(10), QStringLiteral("Abcdefghij_Klmnopqrst_Uvwxy_10"));
        }
        if (c.freeAt < 0) {
            // The search stops after 100 variants, the plain one and the suffixes 1 to 99, which
            // matches the list built above.
            EXPECT_EQ(asked.size(), 100);
        }
    }
}
