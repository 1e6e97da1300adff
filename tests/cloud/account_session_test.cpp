/*
 * Drives the cloud client against fake identity, document and backend servers, with a credential
 * store the tests can inspect and a clock they move by hand. Starting another client on the same
 * store plays a restart of the app. Faults set on a fake server last until they are replaced, so
 * their order within a test matters. Request counts show what was not sent, which results alone
 * could not tell.
 */
#include "cloud_fixture.h"

#include "core/error.h"
#include "support/log_capture.h"

using namespace varnhold;
using namespace varnhold::test;
using namespace std::chrono_literals;

namespace {

// The texts that must never reach the log.
void expectNoSecretsIn(const LogCapture& log, const QStringList& secrets)
{
    for (const QString& line : log.lines()) {
        for (const QString& secret : secrets) {
            // Every string contains the empty one, so an empty secret would fail each line; the
            // refresh token below becomes empty when none is stored.
            EXPECT_FALSE(!secret.isEmpty() && line.contains(secret)) << line.toStdString();
        }
    }
}

} // namespace

// Sign in, restart, token expiry, network loss, sign out: a new user's first day.
TEST_F(CloudTest, SessionSurvivesRestartExpiryAndNetworkLossUntilSignOut)
{
    // Set up before the client, so that the lines of its start are captured too.
    LogCapture log;
    identity.setTokenLifetime(3600);
    auto client = makeClient();
    run(client->init());
    EXPECT_FALSE(run(client->getCurrentUser()));

    const QString token = run(client->signInWithUsernameOrEmail(kEmail, kPassword));
    // A stored token is taken up again only when it is longer than 100 characters, so the restart
    // below depends on this.
    EXPECT_GT(token.size(), 100);
    EXPECT_EQ(credentials->value(QStringLiteral("auth_token")), token);
    EXPECT_EQ(credentials->value(QStringLiteral("user_email")), kEmail);
    EXPECT_EQ(credentials->value(QStringLiteral("user_username")), QStringLiteral("Castellan"));
    const QString refresh = credentials->value(QStringLiteral("refresh_token")).value_or(QString());

    // Restart: a new client on the same store is signed in without a sign-in request.
    client.reset();
    auto restarted = makeClient();
    run(restarted->init());
    const auto user = run(restarted->getCurrentUser());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->value(QStringLiteral("localId")).toString(), kUserId);
    EXPECT_EQ(user->value(QStringLiteral("username")).toString(), QStringLiteral("Castellan"));
    EXPECT_FALSE(user->value(QStringLiteral("isOffline")).toBool());
    // The count covers both clients and still stands at the first one's single request.
    EXPECT_EQ(identity.countOf(QStringLiteral("signInWithPassword")), 1);

    // The stored token runs out: the next token asked for is a refreshed one.
    credentials->setValue(QStringLiteral("auth_token"),
                          FakeIdentityServer::makeToken(kUserId, kEmail, QDateTime::currentSecsSinceEpoch() + 120));
    auto expiring = makeClient();
    run(expiring->init());
    const auto fresh = run(expiring->getIdToken());
    ASSERT_TRUE(fresh);
    // The planted token has about 120 seconds left, so this request shows that the client
    // refreshes ahead of the expiry and does not wait for it.
    EXPECT_EQ(identity.countOf(QStringLiteral("token")), 1);
    EXPECT_FALSE(expiring->isTokenExpiringSoon(*fresh));
    EXPECT_EQ(credentials->value(QStringLiteral("auth_token")), *fresh);

    // The network goes away: the user stays known from the stored token, marked offline.
    clock->advance(31s); // past the current-user cache
    identity.http().close();
    documents.http().close();
    const auto offline = run(expiring->getCurrentUser());
    ASSERT_TRUE(offline) << log.lines().join(QString()).toStdString();
    EXPECT_EQ(offline->value(QStringLiteral("localId")).toString(), kUserId);
    EXPECT_TRUE(offline->value(QStringLiteral("isOffline")).toBool());
    // Being offline does not take the token away: the refreshed one is still handed out unchanged.
    EXPECT_EQ(run(expiring->getIdToken()), fresh);

    run(expiring->signOut());
    // Signing out removes the waiting sync data as well, unlike a session ended by the server,
    // which keeps it.
    for (const char* key : {"auth_token", "refresh_token", "user_email", "user_username", "sync_data"}) {
        EXPECT_FALSE(credentials->value(QString::fromLatin1(key))) << key;
    }
    // Moves past the current-user cache again, so the empty answer cannot depend on how recently
    // the user was last asked for.
    clock->advance(31s);
    EXPECT_FALSE(run(expiring->getCurrentUser()));

    // Checked last, so the log covers the refresh, the lost network and the sign-out as well as
    // the sign-in.
    expectNoSecretsIn(log, {token, refresh, *fresh, kPassword, kEmail, QStringLiteral("test-key")});
}

TEST_F(CloudTest, SignInFailuresEachGiveTheirOwnMessage)
{
    LogCapture log;
    auto client = makeClient();
    try {
        run(client->signInWithUsernameOrEmail(kEmail, QStringLiteral("not-the-password-42")));
        // Reached only when nothing was thrown. An exception of another type is not caught here
        // and fails the test by itself.
        ADD_FAILURE() << "a wrong password signed in";
    } catch (const FirebaseAuthException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("INVALID_PASSWORD"));
        EXPECT_EQ(e.message(), QStringLiteral("Incorrect password."));
    }
    try {
        run(client->signInWithUsernameOrEmail(QStringLiteral("nobody@example.org"), kPassword));
        ADD_FAILURE() << "an unknown account signed in";
    } catch (const FirebaseAuthException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("EMAIL_NOT_FOUND"));
    }
    identity.setFault(Fault::Hang);
    try {
        run(client->signInWithUsernameOrEmail(kEmail, kPassword));
        ADD_FAILURE() << "a hung server signed in";
    } catch (const KindedError& e) {
        // A timeout is a network error with its own words, so the player is not told that the
        // password was wrong.
        EXPECT_EQ(e.kind(), ErrorKind::Network);
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("The sign-in server did not answer in time"));
    }
    for (Fault fault : {Fault::ServerError, Fault::Redirect, Fault::InvalidUtf8}) {
        identity.setFault(fault);
        // Any exception will do for these three answers; what matters is that none of them passes
        // for a sign-in.
        EXPECT_ANY_THROW(run(client->signInWithUsernameOrEmail(kEmail, kPassword))) << int(fault);
    }
    // None of the six failed attempts may leave a token behind, since the next start would take it
    // for a session.
    EXPECT_FALSE(credentials->value(QStringLiteral("auth_token")));
    expectNoSecretsIn(log, {kPassword, QStringLiteral("not-the-password-42"), QStringLiteral("test-key"), kEmail});
}

// A refresh can fail in three ways. A revoked token ends the session and clears both stored
// tokens. A 5xx or a redirect gives no token but keeps the stored ones, and does not count as
// offline. A timeout or an unreadable answer counts as offline, and the old token is returned.
TEST_F(CloudTest, RevokedRefreshTokenEndsTheSessionOtherRefusalsKeepIt)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool tokenBack;     // the old token is returned
        bool sessionKept;   // the stored keys stay
        bool offline;
    };
    const Case cases[] = {
        {"revoked", [&] { identity.revokeRefreshTokens(); }, false, false, false},
        {"5xx", [&] { identity.setFault(Fault::ServerError); }, false, true, false},
        {"302", [&] { identity.setFault(Fault::Redirect); }, false, true, false},
        {"invalid UTF-8", [&] { identity.setFault(Fault::InvalidUtf8); }, true, true, true},
        {"slow", [&] { identity.setFault(Fault::Hang); }, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault of the case before is still set and would spoil this sign-in.
        identity.setFault(Fault::None);
        // A new store for each case, so the stored tokens checked below can only come from this
        // case's sign-in. It has to be in place before makeClient.
        credentials = std::make_shared<MemoryCredentialStore>();
        auto client = makeClient();
        const QString token = run(client->signInWithEmailAndPassword(kEmail, kPassword));
        // Comes after the sign-in, which has to succeed before its refresh can be refused.
        c.arrange();
        const auto result = run(client->refreshIdToken());
        EXPECT_EQ(result.has_value(), c.tokenBack);
        // An empty result must not be dereferenced. When there is one, it is the token from the
        // sign-in and not a new one.
        if (result) {
            EXPECT_EQ(*result, token);
        }
        EXPECT_EQ(credentials->value(QStringLiteral("auth_token")).has_value(), c.sessionKept);
        EXPECT_EQ(credentials->value(QStringLiteral("refresh_token")).has_value(), c.sessionKept);
        EXPECT_EQ(client->isOffline(), c.offline);
    }
}

// The stand-ins start again knowing no sign-in, soon after the player signed
// in: the next question of who is signed in ends the session at once (not at the
// end of the refresh cooldown), says so once, keeps what waits to be synced, and
// the next start still knows that a sign-in is needed, until one or a sign-out.
TEST_F(CloudTest, ASignInTheServerNoLongerAcceptsIsEndedToldOnceAndKnownAfterARestart)
{
    auto client = makeClient();
    int changed = 0;
    int refused = 0;
    QObject::connect(&client->sessionEvents(), &SessionEvents::sessionChanged, [&] { ++changed; });
    QObject::connect(&client->sessionEvents(), &SessionEvents::signInRefused, [&] { ++refused; });
    run(client->signInWithEmailAndPassword(kEmail, kPassword));
    ASSERT_TRUE(run(client->refreshIdToken())); // its cooldown starts
    // Shares the client's credentials, so the sync data lies beside the session keys and would be
    // lost if ending the session cleared everything.
    auto store = makeStore(credentials);
    run(store->saveSyncData(Json{{"listsDirty", Json::array({"lq3k2x1a-4f-z9"})}}));
    // Both kinds of token are turned down, so neither the id token nor a refresh can keep the
    // session alive.
    identity.revokeRefreshTokens();
    identity.expireIdTokens();
    // Past the current-user cache but far inside the refresh cooldown of about 1800 seconds, so
    // the session has to end in spite of the cooldown.
    clock->advance(31s);

    EXPECT_FALSE(run(client->getCurrentUser()));
    // Asked a second time to show that the refusal is signalled once and not with every question.
    EXPECT_FALSE(run(client->getCurrentUser()));
    EXPECT_TRUE(client->sessionRefused());
    // The server did answer, so a refusal must not look like a lost connection.
    EXPECT_FALSE(client->isOffline());
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(changed, 2); // the sign-in and its end
    EXPECT_FALSE(credentials->value(QStringLiteral("auth_token")).has_value());
    EXPECT_TRUE(run(store->getSyncData()).has_value());

    auto restarted = makeClient();
    run(restarted->init());
    // This client saw no refusal itself, so the knowledge has to come from the store.
    EXPECT_TRUE(restarted->sessionRefused());
    run(restarted->signInWithEmailAndPassword(kEmail, kPassword));
    EXPECT_FALSE(restarted->sessionRefused());
    run(restarted->signOut());
    auto afterSignOut = makeClient();
    run(afterSignOut->init());
    EXPECT_FALSE(afterSignOut->sessionRefused());
}

// Counted from the first refresh, second 1799 sends nothing and second 1801 does. That request
// times out and opens the offline window: 120 seconds later nothing is sent, and at 121 seconds a
// request goes out again. So a failed refresh does not start the long cooldown anew.
TEST_F(CloudTest, RefreshCooldownAndOfflineWindowSendNothing)
{
    auto client = makeClient();
    run(client->signInWithEmailAndPassword(kEmail, kPassword));
    ASSERT_TRUE(run(client->refreshIdToken()));
    EXPECT_EQ(identity.countOf(QStringLiteral("token")), 1);
    clock->advance(1799s);
    run(client->refreshIdToken());
    // Still the one request from before: the call inside the cooldown never reached the server.
    EXPECT_EQ(identity.countOf(QStringLiteral("token")), 1);
    clock->advance(2s);
    identity.setFault(Fault::Hang);
    run(client->refreshIdToken()); // times out: offline
    EXPECT_TRUE(client->isOffline());
    identity.setFault(Fault::None);
    clock->advance(120s);
    run(client->refreshIdToken());
    // The fault is already lifted here, so a request would have succeeded; the unchanged count
    // shows that the client held back by itself.
    EXPECT_EQ(identity.countOf(QStringLiteral("token")), 2); // still within the offline window
    clock->advance(1s);
    EXPECT_TRUE(run(client->refreshIdToken()));
    EXPECT_FALSE(client->isOffline());
    EXPECT_EQ(identity.countOf(QStringLiteral("token")), 3);
}

// A refresh the service answered whose tokens the store cannot keep (a full
// disk) is said in the log, not taken for being offline.
TEST_F(CloudTest, RefreshedTokensTheStoreCannotKeepAreNotTakenForBeingOffline)
{
    auto client = makeClient();
    run(client->signInWithEmailAndPassword(kEmail, kPassword));
    // Writes start to fail only after the sign-in, so the session itself is stored and just the
    // refreshed tokens cannot be.
    credentials->setFailingWrites(true, QStringLiteral("The disk is full: secure_store.bin could not be saved."));
    // The caller still gets a token, although nothing new could be saved.
    EXPECT_TRUE(run(client->refreshIdToken()));
    EXPECT_FALSE(client->isOffline());
    EXPECT_EQ(identity.countOf(QStringLiteral("token")), 1);
    credentials->setFailingWrites(false);
}

TEST_F(CloudTest, StoredTokensAreRestoredOnlyWhenLongEnough)
{
    struct Case {
        int length;
        bool restored;
    };
    // The two lengths sit on either side of the limit: 100 is dropped and 101 restored. The text
    // is one repeated letter, so it is the length that decides between them and not the content.
    for (const Case c : {Case{100, false}, Case{101, true}}) {
        credentials->setValue(QStringLiteral("auth_token"), QString(c.length, u'a'));
        // Each length gets a new client, since a stored token is restored at the start.
        auto client = makeClient();
        run(client->init());
        EXPECT_EQ(run(client->getIdToken()).has_value(), c.restored) << c.length;
    }
}

TEST_F(CloudTest, OfflineIdentityIsForDisplayOnly)
{
    auto client = makeClient();
    run(client->signInWithEmailAndPassword(kEmail, kPassword));
    // With a document in place, the empty metadata result below cannot come from there being
    // nothing to read.
    documents.setDocument(QStringLiteral("sync_metadata/") + kUserId, FakeJson{{"lastSyncTime", {{"stringValue", "x"}}}});
    clock->advance(31s);
    // Only the identity server hangs. The document server still answers, so it is the client that
    // has to hold the requests back.
    identity.setFault(Fault::Hang);
    const auto user = run(client->getCurrentUser());
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->value(QStringLiteral("isOffline")).toBool());
    // Drops what the sign-in and the user lookup sent, so the final count covers just the two
    // calls below.
    documents.http().clearRequests();
    // Neither the metadata nor the user name is addressed by an unverified id.
    EXPECT_FALSE(run(client->getListSyncMetadata()));
    EXPECT_THROW(run(client->updateFirestoreUsername(QStringLiteral("Other"))), KindedError);
    EXPECT_EQ(documents.http().requestCount(), 0);
}

TEST_F(CloudTest, UsernameChangeRefusedByTheStoreIsNotReportedAsDone)
{
    auto client = makeClient();
    run(client->signInWithEmailAndPassword(kEmail, kPassword));
    // The same call works while the document exists, so the failure below comes from its removal.
    run(client->updateFirestoreUsername(QStringLiteral("Chapter Master")));
    EXPECT_EQ(documents.document(QStringLiteral("users/") + kUserId).value()["username"]["stringValue"], "Chapter Master");

    documents.removeDocument(QStringLiteral("users/") + kUserId); // the PATCH now answers 404
    try {
        run(client->updateFirestoreUsername(QStringLiteral("Lost")));
        ADD_FAILURE() << "a refused rename was reported as done";
    } catch (const KindedError& e) {
        // The 404 arrives as its own kind of error, so a caller can tell it from a network
        // failure.
        EXPECT_EQ(e.kind(), ErrorKind::NotFound);
    }
}

// An integration is shown only for a boolean true that was read without trouble. False, the string
// "true", a missing field, a missing document and each of the four faults all hide it.
TEST_F(CloudTest, IntegrationSwitchesReadTheirDocumentAndDefaultToHidden)
{
    struct Case {
        const char* id;
        std::optional<FakeJson> fields;
        Fault fault;
        bool visible;
    };
    const Case cases[] = {
        {"war40k", FakeJson{{"visible", {{"booleanValue", true}}}}, Fault::None, true},
        {"armyassist", FakeJson{{"visible", {{"booleanValue", false}}}}, Fault::None, false},
        {"auspexarray", FakeJson{{"visible", {{"stringValue", "true"}}}}, Fault::None, false},
        {"qrimport", FakeJson::object(), Fault::None, false},
        {"pellward", std::nullopt, Fault::None, false},
        {"gamedatacards", FakeJson{{"visible", {{"booleanValue", true}}}}, Fault::Hang, false},
        {"skerrow", FakeJson{{"visible", {{"booleanValue", true}}}}, Fault::ServerError, false},
        {"adeptusminimus", FakeJson{{"visible", {{"booleanValue", true}}}}, Fault::Redirect, false},
        {"daimonunitcrunch", FakeJson{{"visible", {{"booleanValue", true}}}}, Fault::InvalidUtf8, false},
    };
    auto client = makeClient();
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        // No fields means that no document is stored, which is a case of its own beside the empty
        // document of "qrimport".
        if (c.fields) {
            documents.setDocument(QStringLiteral("config/") + id, *c.fields);
        }
        // Set for every case, Fault::None included, so that no case inherits the fault of the one
        // before. The faulty cases store a true, so their false comes from the fault alone.
        documents.setFault(c.fault);
        EXPECT_EQ(run(client->isConfigVisible(id)), c.visible) << c.id;
    }
    for (const auto& r : documents.http().requests()) {
        // No one signed in here: the switches are read without a token.
        EXPECT_TRUE(r.header("Authorization").isEmpty());
    }
}

TEST_F(CloudTest, SyncMetadataIsCreatedThenUpdatedUnderItsMask)
{
    auto client = makeClient();
    run(client->signInWithEmailAndPassword(kEmail, kPassword));
    // Nothing is stored yet, so this returns the defaults, with the "All Lists" folder already in
    // them.
    const auto defaults = run(client->getListSyncMetadata());
    ASSERT_TRUE(defaults);
    EXPECT_EQ((*defaults)["folders"][0]["name"], "All Lists");
    EXPECT_FALSE(defaults->contains("lastFolderUpdate"));

    // The first write creates the document. Ids in deletedLists are trimmed and blank ones
    // dropped, so " gone-11-22 " and "" are read back as the single "gone-11-22".
    run(client->updateListSyncMetadata(Json::parse(R"J({
        "lastSyncTime": "2024-03-01T10:00:00.000Z", "lastModifiedTimes": {"abc-12-34": "2024-03-01T09:00:00.000Z"},
        "deletedLists": [" gone-11-22 ", ""], "folders": [{"id": "all", "name": "All Lists"},
        {"id": "f1", "name": "Tournament", "armyListIds": ["abc-12-34"]}]})J")));
    // Later writes name only their own fields.
    run(client->updateListSyncMetadata(Json::parse(R"J({"deletedLists": [], "folders": []})J")));
    const auto read = run(client->getListSyncMetadata());
    ASSERT_TRUE(read);
    // The second write did not name this field or lastModifiedTimes, so both must keep their first
    // values.
    EXPECT_EQ((*read)["lastSyncTime"], "2024-03-01T10:00:00.000Z");
    EXPECT_EQ((*read)["lastModifiedTimes"]["abc-12-34"], "2024-03-01T09:00:00.000Z");
    // An empty deletedLists leaves the stored ids alone, whereas the empty folders of the same
    // write does replace the stored folders.
    EXPECT_EQ((*read)["deletedLists"], Json::array({"gone-11-22"}));
    EXPECT_EQ((*read)["folders"], Json::array());
    const auto stored = documents.document(QStringLiteral("sync_metadata/") + kUserId);
    ASSERT_TRUE(stored);
    // Neither write named a userId, so the client adds the owner itself.
    EXPECT_EQ((*stored)["userId"]["stringValue"], kUserId.toStdString());
}

TEST_F(CloudTest, GenericStratagemsGoToTheBackendThenToTheirDocument)
{
    auto client = makeClient();
    const Json stratagems = Json::parse(R"J([{"name": "Insane Bravery", "cpCost": "1"}])J");
    EXPECT_THROW(run(client->updateGenericStratagemsConfig(stratagems)), KindedError); // signed out
    // The signed-out call has to fail before it sends anything, not through a refusal by the
    // backend.
    EXPECT_EQ(backend.http().requestCount(), 0);

    run(client->signInWithEmailAndPassword(kEmail, kPassword));
    run(client->updateGenericStratagemsConfig(stratagems)); // the document is created
    run(client->updateGenericStratagemsConfig(Json::array())); // and then replaced
    // The backend holds the second list and not both, so an upload replaces what was there, even
    // with an empty list.
    EXPECT_EQ(backend.genericStratagems(), Json::array());
    const auto stored = documents.document(QStringLiteral("config/generic_strats"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE((*stored)["stratagems"]["arrayValue"]["values"].empty());

    // Removed first, so that a document found after the refused upload could only have been
    // written by that call.
    documents.removeDocument(QStringLiteral("config/generic_strats"));
    backend.setFault(Fault::ServerError);
    EXPECT_THROW(run(client->updateGenericStratagemsConfig(stratagems)), KindedError);
    EXPECT_FALSE(documents.document(QStringLiteral("config/generic_strats"))); // untouched after a refused upload
    backend.setFault(Fault::None);
    // The same call succeeds once the backend accepts it, and creates the document anew.
    run(client->updateGenericStratagemsConfig(stratagems));
    EXPECT_EQ(documents.document(QStringLiteral("config/generic_strats")).value()["stratagems"]["arrayValue"]["values"][0]
                  ["mapValue"]["fields"]["name"]["stringValue"],
              "Insane Bravery");
}
