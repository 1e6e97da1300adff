#pragma once

// The client of the identity service, its token service and the document
// store, and of the backend's share API: the signed-in user's tokens, the
// session kept across restarts, the current user (also offline), the remote
// switches and the sync metadata document, and shared rosters.
//
// Tokens and passwords never reach the log; e-mail addresses only masked.
// Every request has a time limit (CloudSettings), so nothing waits forever.

#include "cloud/cloud_settings.h"
#include "cloud/session_events.h"
#include "cloud/shared_army_list.h"
#include "core/json.h"
#include "engine/engine_hooks.h"
#include "engine/iidentityservice.h"
#include "gamedata/igithub_token_source.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <stdexcept>

namespace varnhold {

class HttpClient;
class SecureStorageService;
struct HttpRequest;
struct HttpResponse;

// A refused sign-in: the identity service's error word as code.
class FirebaseAuthException : public std::runtime_error {
public:
    FirebaseAuthException(QString code, QString message);
    QString code() const { return m_code; }
    QString message() const { return m_message; }
    // "FirebaseAuthException: <message> (code: <code>)"
    QString toString() const;

private:
    QString m_code;
    QString m_message;
};

class FirebaseRestService : public std::enable_shared_from_this<FirebaseRestService>,
                            public IIdentityService,
                            public ISharedListSource,
                            public IGithubTokenSource {
public:
    // Held through a shared pointer: its coroutines keep it alive until they end.
    static std::shared_ptr<FirebaseRestService> create(CloudSettings settings,
                                                       std::shared_ptr<SecureStorageService> store);
    ~FirebaseRestService() override;

    // Restores the stored session; never fails once a secure store is there.
    QCoro::Task<FirebaseRestService*> init();

    // ---- Tokens ----
    QCoro::Task<std::optional<QString>> getIdToken();
    QCoro::Task<std::optional<QString>> refreshIdToken() override;
    void resetOfflineFlag() override;
    bool isOffline() const { return m_offline; }
    bool sessionRefused() const override { return m_sessionRefused; }
    // A service refused the identity token: the next refresh asks whatever the cooldown.
    void tokenRefused();
    bool isTokenExpiringSoon(const QString& token) const;
    // A token that serves one request; the user's own stays as it was.
    QCoro::Task<QString> signInAnonymously();

    // ---- Current user ----
    QCoro::Task<std::optional<QVariantMap>> getCurrentUser() override;
    void cacheCurrentUser(const QVariantMap& user);

    // ---- Session ----
    QCoro::Task<QString> signInWithEmailAndPassword(QString email, QString password);
    // The entry the account section uses; maps the refusals to readable texts.
    QCoro::Task<QString> signInWithUsernameOrEmail(QString identifier, QString password);
    QCoro::Task<> signOut();
    // The signed-in account's id, read from the identity token without asking
    // anyone; empty when no one is signed in.
    QCoro::Task<QString> accountId();
    // The account an identity token was issued to; empty when it does not say.
    static QString accountOfToken(const QString& token);
    // Emits sessionChanged after each sign-in and sign-out, on the UI thread.
    SessionEvents& sessionEvents() { return m_sessionEvents; }
    QCoro::Task<> forceRefreshToRealUser();
    // Throws unless the document store took the new name: a rename that did
    // not happen is never reported as done.
    QCoro::Task<> updateFirestoreUsername(QString username);

    // ---- Remote configuration ----
    QCoro::Task<bool> isConfigVisible(const QString& documentId) override;
    QCoro::Task<bool> checkIntegrationVisibility(QString documentId, QString name);
    QCoro::Task<QStringList> getGithubTokens() override;
    // The administrator's generic stratagems (an array of maps), to the
    // backend and then to the document config/generic_strats. Throws when
    // either write fails.
    QCoro::Task<> updateGenericStratagemsConfig(Json stratagems);

    // ---- Sync metadata document ----
    // Nothing when nobody verified is signed in; throws only on network failures.
    QCoro::Task<std::optional<Json>> getListSyncMetadata();
    QCoro::Task<> updateListSyncMetadata(Json metadata);

    // ---- Shares ----
    // Nothing for a share the backend does not know (404); throws otherwise.
    QCoro::Task<std::optional<SharedArmyList>> getSharedList(QString shareId);
    QCoro::Task<std::optional<QString>> fetchSharedList(QString shareId) override;
    QCoro::Task<QString> createSharedList(SharedArmyList list);
    QCoro::Task<QString> createProfileShare(SharedArmyList list);

    const CloudSettings& settings() const { return m_settings; }

private:
    FirebaseRestService(CloudSettings settings, std::shared_ptr<SecureStorageService> store);

    QString authBase() const;
    QString documentsBase() const;
    QString keyQuery() const;
    QCoro::Task<HttpResponse> send(HttpRequest request);
    SecureStorageService& store();

    QCoro::Task<> initializeAuth();
    QCoro::Task<std::optional<QVariantMap>> currentUserWithTimeout();
    QCoro::Task<std::optional<QVariantMap>> storedUserData();
    QCoro::Task<std::optional<QVariantMap>> verifiedUser(QVariantMap account);
    QCoro::Task<std::optional<QVariantMap>> lookupAccount(QString token);
    QVariantMap offlineUser(const Json& claims) const;
    void markOffline();
    // The token service refused the stored sign-in: it is cleared and every screen told.
    QCoro::Task<> endRefusedSession();
    // A copy: `co_return member;` must never hand the member itself out.
    std::optional<QString> memoryToken() const { return m_idToken; }
    bool offlineWindowOpen() const;
    // The verified (not offline, not anonymous) user, else nothing.
    QCoro::Task<std::optional<QVariantMap>> verifiedSignedInUser();
    QCoro::Task<QString> postShare(SharedArmyList list, QString token);

    CloudSettings m_settings;
    // The integration checks whose failure to reach the service was logged.
    QSet<QString> m_unreachableChecks;
    std::shared_ptr<SecureStorageService> m_store;
    std::unique_ptr<HttpClient> m_http;

    std::optional<QString> m_idToken;
    bool m_offline = false;
    bool m_sessionRefused = false;
    std::optional<std::chrono::steady_clock::time_point> m_offlineSince;
    std::optional<std::chrono::steady_clock::time_point> m_lastTokenRefresh;
    std::optional<QVariantMap> m_cachedUser;
    std::optional<std::chrono::steady_clock::time_point> m_cachedUserAt;
    SessionEvents m_sessionEvents;
};

} // namespace varnhold
