/*
 * Talks to the Firebase REST endpoints and the app's own backend: it signs the user in and out,
 * keeps the ID token fresh, answers who the user is, and reads or writes configuration, sync
 * metadata and shared lists. Most requests go through send(), which adds the default time limit.
 * The session methods share m_idToken, a short-lived user cache and an offline flag that suspends
 * refreshes and lookups for a while. Document writes keyed by account first pass
 * verifiedSignedInUser(), so an identity read from the token alone does not reach them. init()
 * should run first, as it restores the stored token.
 */
#include "cloud/firebase_rest_service.h"

#include "cloud/cloud_ids.h"
#include "cloud/document_values.h"
#include "cloud/internal/cloud_http.h"
#include "core/async.h"
#include "core/env.h"
#include "core/error.h"
#include "core/http.h"
#include "core/logging_service.h"
#include "core/secure_storage_service.h"
#include "core/time_utils.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QTimer>
#include <QUrl>

#include <array>

namespace varnhold {

using namespace std::chrono_literals;
using cloud::isUsableToken;
using cloud::maskEmail;
using cloud::tokenClaims;

namespace {

// Counted from the last successful refresh; a failed attempt does not start it. tokenRefused(),
// endRefusedSession(), signOut() and forceRefreshToRealUser() clear the mark, so the next
// refreshIdToken() is not held back by it.
constexpr auto kRefreshCooldown = std::chrono::seconds(1800);
// While this window is open, refreshIdToken() and getCurrentUser() answer from what is held
// locally. The first call after it closes clears the flag and tries the network again.
constexpr auto kOfflineWindow = std::chrono::seconds(120);
// Saves a lookup when several callers ask for the user in quick succession. It also bounds how
// long an account changed on the server can go unnoticed here.
constexpr auto kUserCacheLife = std::chrono::seconds(30);

// Both pointers refer to string literals, so entries need no ownership and the table can be
// constexpr.
struct IntegrationName {
    const char* id;
    const char* name;
};
// The id is the document's name under /config; the name goes into log and error texts and is the
// key in m_unreachableChecks. The size must match the rows: too many rows do not compile, while
// too few leave entries with null pointers that isConfigVisible() would still compare.
constexpr std::array<IntegrationName, 9> kIntegrationNames{{
    {"gamedatacards", "Game Datacards"},
    {"daimonunitcrunch", "Daimon (UnitCrunch)"},
    {"adeptusminimus", "Adeptus Minimus"},
    {"auspexarray", "Auspex Array"},
    {"war40k", "WAR 40K"},
    {"armyassist", "Army Assist"},
    {"skerrow", "Skerrow"},
    {"pellward", "Pellward"},
    {"qrimport", "QR Import"},
}};

// Exception texts here are built with toStdString(), which gives UTF-8, so decoding them the same
// way keeps characters beyond ASCII intact.
QString what(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Suspends the calling coroutine without blocking the event loop. The timer is a local of this
// coroutine, so it lives in its frame until the timeout has fired.
QCoro::Task<> pause(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(timer).waitForTimeout();
}

// One time format for the texts written to documents: UTC in ISO form, also used where a stored or
// given time is missing.
QString nowText()
{
    return toUtcIsoString(nowMicros());
}

// A share the backend did not create: the status decides the message.
class ShareRefused : public KindedError {
public:
    // The status is kept beside the text because the two callers of postShare() differ:
    // createProfileShare() puts the number in its message, createSharedList() only logs it and
    // reports a general failure.
    explicit ShareRefused(int status) : KindedError(QStringLiteral("HTTP %1").arg(status)), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// The account lookup ran out of time.
class LookupTimedOut : public KindedError {
public:
    // A type of its own lets currentUserWithTimeout() treat a slow server as a plain step into
    // offline mode, logged as a warning, while other lookup failures are logged as errors.
    LookupTimedOut() : KindedError(QStringLiteral("Token verification timed out"), ErrorKind::Network) {}
};

// Flattens one level of a JSON object for callers that work with variants. Nested objects and
// arrays are not converted but kept as their JSON text, so {"a": [1,2]} gives the string "[1,2]"
// under "a". A null keeps its key with an invalid QVariant.
QVariantMap jsonToVariantMap(const Json& object)
{
    QVariantMap out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const Json& v = it.value();
        QVariant value;
        if (v.is_string()) {
            value = QString::fromStdString(v.get<std::string>());
        } else if (v.is_boolean()) {
            value = v.get<bool>();
        } else if (v.is_number_integer()) {
            // Integers have to be tested before is_number(), which is true for them as well; the
            // other way round, large whole numbers would pass through double and could lose
            // digits.
            value = v.get<qint64>();
        } else if (v.is_number()) {
            value = v.get<double>();
        } else if (!v.is_null()) {
            value = QString::fromStdString(v.dump());
        }
        out.insert(QString::fromStdString(it.key()), value);
    }
    return out;
}

} // namespace

// ---- FirebaseAuthException ------------------------------------------------------------------

FirebaseAuthException::FirebaseAuthException(QString code, QString message)
    : std::runtime_error(QStringLiteral("FirebaseAuthException: %1 (code: %2)").arg(message, code).toStdString())
    , m_code(std::move(code))
    , m_message(std::move(message))
{
}

QString FirebaseAuthException::toString() const
{
    // Inside the class, what() is the exception's own member and not the helper of the same name
    // above. The text therefore holds both message and code.
    return QString::fromUtf8(what());
}

// ---- Settings -------------------------------------------------------------------------------

CloudSettings CloudSettings::fromEnvironment()
{
    CloudSettings s;
    s.endpoints = Endpoints::current();
    s.apiKey = Env::value(QStringLiteral("FIREBASE_API_KEY"));
    // A missing key is reported but does not stop the start. keyQuery() then sends an empty key,
    // so the failure shows up at the first account request.
    if (s.apiKey.isEmpty()) {
        LoggingService::warning(QStringLiteral("Firebase API key not found in .env file"));
    }
    // The second argument is used when the variable is not set, so the document paths have a
    // project id even without configuration.
    s.projectId = Env::value(QStringLiteral("FIREBASE_PROJECT_ID"), QStringLiteral("varnhold"));
    return s;
}

// ---- Construction ---------------------------------------------------------------------------

std::shared_ptr<FirebaseRestService> FirebaseRestService::create(CloudSettings settings,
                                                                 std::shared_ptr<SecureStorageService> store)
{
    // The service has to be owned by a shared_ptr: its coroutines call shared_from_this(), which
    // throws std::bad_weak_ptr for an object held in any other way.
    return std::shared_ptr<FirebaseRestService>(new FirebaseRestService(std::move(settings), std::move(store)));
}

// The store may be null here. That is noticed by init() through store(), while getIdToken() and
// refreshIdToken() test the pointer themselves and then simply find no token.
FirebaseRestService::FirebaseRestService(CloudSettings settings, std::shared_ptr<SecureStorageService> store)
    : m_settings(std::move(settings))
    , m_store(std::move(store))
    , m_http(std::make_unique<HttpClient>())
{
    // With a default put in here, the other methods can call the clock without testing it. A
    // caller may pass its own clock to control the cooldown, the offline window and the cache
    // life; token expiry is measured with the system time instead.
    if (!m_settings.clock) {
        m_settings.clock = std::make_shared<SystemClock>();
    }
}

FirebaseRestService::~FirebaseRestService() = default;

QString FirebaseRestService::authBase() const
{
    return m_settings.endpoints.identity + QStringLiteral("/accounts");
}

// Root of all document paths. For the project id "varnhold" it ends in
// /projects/varnhold/databases/(default)/documents. The id is percent-encoded, so a slash in it
// cannot add a path segment.
QString FirebaseRestService::documentsBase() const
{
    return m_settings.endpoints.documentStore + QStringLiteral("/projects/")
           + QString::fromUtf8(QUrl::toPercentEncoding(m_settings.projectId)) + QStringLiteral("/databases/(default)/documents");
}

// Appended to the account and token endpoints. It brings its own question mark, so it must come
// last and the address before it must have no query yet.
QString FirebaseRestService::keyQuery() const
{
    return QStringLiteral("?key=") + QString::fromUtf8(QUrl::toPercentEncoding(m_settings.apiKey));
}

QCoro::Task<HttpResponse> FirebaseRestService::send(HttpRequest request)
{
    // Held in the coroutine frame, this reference keeps the service and its m_http alive until the
    // answer is in, even if the last outside owner lets go meanwhile. The other public coroutines
    // hold one for the same reason.
    auto keep = shared_from_this();
    // Zero means the caller set no limit. Lookups, refreshes and flag checks set their own before
    // calling, and those are kept.
    if (request.responseTimeout.count() == 0) {
        request.responseTimeout = m_settings.requestLimit;
    }
    // Our peers never redirect; a 3xx is an answer of its own, not a detour.
    request.followRedirects = false;
    co_return co_await m_http->send(std::move(request));
}

// Turns a missing store into an exception with a clear text instead of a null dereference. The
// reference stays valid as long as the service does.
SecureStorageService& FirebaseRestService::store()
{
    if (!m_store) {
        LoggingService::error(QStringLiteral("Error initializing SecureStorageService: no secure store"));
        throw std::runtime_error("Failed to initialize SecureStorageService: no secure store");
    }
    return *m_store;
}

// ---- Start ----------------------------------------------------------------------------------

QCoro::Task<FirebaseRestService*> FirebaseRestService::init()
{
    auto keep = shared_from_this();
    LoggingService::info(QStringLiteral("Initializing FirebaseRestService"));
    // Called for its exception alone: initializeAuth() catches and logs what goes wrong, so
    // without this line a missing store would not make init() fail.
    store();
    co_await initializeAuth();
    co_return this;
}

// Restores the token from the store into memory and reports on its state, without any network
// request. Errors are logged and swallowed, so the app starts signed out rather than not at all.
QCoro::Task<> FirebaseRestService::initializeAuth()
{
    try {
        LoggingService::info(QStringLiteral("Initializing authentication"));
        const std::optional<QString> token = co_await store().getAuthToken();
        if (!token) {
            LoggingService::debug(QStringLiteral("No stored token found"));
            // A sign-out clears the sync marks too: marks without a sign-in are
            // left by one the server refused, and still wait for the player.
            if (co_await store().getSyncData()) {
                LoggingService::info(QStringLiteral("The last sign-in was refused by the server; signing in again is needed"));
                // Set without emitting signals, since nothing changed during this run. It makes
                // getCurrentUser() answer "no user" instead of going offline, and keeps
                // endRefusedSession() from announcing the same refusal again.
                m_sessionRefused = true;
            }
        } else if (!isUsableToken(token)) {
            LoggingService::warning(QStringLiteral("Invalid stored token found (%1 characters) - will try to refresh")
                                        .arg(token->size()));
            // The unusable text is not kept in memory, so later calls that test m_idToken go back
            // to the store.
            m_idToken.reset();
        } else {
            LoggingService::info(QStringLiteral("Found stored token, restoring session"));
            LoggingService::debug(QStringLiteral("Token length: %1 characters").arg(token->size()));
            m_idToken = token;
            // The claims are read for the log only. The token is already in m_idToken, and a
            // failure in here leaves it there.
            try {
                if (const auto claims = tokenClaims(*token); claims && claims->contains("exp")) {
                    // The exp claim counts seconds since the epoch, while the clock used below
                    // counts milliseconds.
                    const qint64 expMs = (*claims)["exp"].get<qint64>() * 1000;
                    const qint64 remaining = expMs - QDateTime::currentMSecsSinceEpoch();
                    const qint64 minutes = remaining / 60000;
                    // The address is masked: the log never names the user.
                    LoggingService::debug(QStringLiteral("Token for user: %1")
                                              .arg(claims->contains("email") ? maskEmail(jsonString(*claims, "email"))
                                                                             : QStringLiteral("unknown")));
                    LoggingService::debug(QStringLiteral("Token expires in: %1 minutes").arg(minutes));
                    // Expiry is tested on the milliseconds, not on the minutes, because integer
                    // division rounds toward zero: a token that ran out 30 seconds ago has
                    // remaining = -30000 and minutes = 0.
                    if (remaining < 0) {
                        LoggingService::warning(QStringLiteral("Token is expired!"));
                    } else if (minutes < 5) {
                        LoggingService::warning(QStringLiteral("Token expires soon, will need refresh"));
                    }
                }
            } catch (const std::exception& e) {
                LoggingService::error(QStringLiteral("Error decoding stored token: %1").arg(what(e)));
            }
        }
        const std::optional<QString> refresh = co_await store().getRefreshToken();
        // The length decides just which line is logged; the refresh token is neither kept nor
        // changed here.
        if (refresh && refresh->size() > 20) {
            LoggingService::debug(QStringLiteral("Found stored refresh token"));
        } else if (!refresh) {
            LoggingService::debug(QStringLiteral("No stored refresh token found"));
        } else {
            LoggingService::warning(
                QStringLiteral("Invalid stored refresh token found (%1 characters) - will try to refresh").arg(refresh->size()));
        }
        LoggingService::info(QStringLiteral("Authentication initialization complete"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error initializing auth: %1").arg(what(e)));
    }
}

// ---- Tokens ---------------------------------------------------------------------------------

bool FirebaseRestService::isTokenExpiringSoon(const QString& token) const
{
    try {
        const auto claims = tokenClaims(token);
        // A token that cannot be decoded or has no expiry counts as not expiring, so getIdToken()
        // hands it out as it is instead of trying a refresh on each call.
        if (!claims || !claims->contains("exp")) {
            return false;
        }
        const qint64 exp = (*claims)["exp"].get<qint64>();
        // Whole minutes, rounded toward zero: with 299 seconds left the result is 4 and the token
        // is due, with 300 it is 5 and it is not. A token already expired gives zero or less and
        // is due as well.
        const qint64 minutes = (exp - QDateTime::currentSecsSinceEpoch()) / 60;
        return minutes < 5;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error checking token expiration: %1").arg(what(e)));
        return false;
    }
}

// Gives a token to send with a request, from memory if possible and otherwise from the store,
// refreshing it first when it has under five minutes left. A failed refresh is no failure here:
// the current token is still handed out. Exceptions are logged and end as nullopt, so callers need
// to test only for an empty result.
QCoro::Task<std::optional<QString>> FirebaseRestService::getIdToken()
{
    auto keep = shared_from_this();
    try {
        if (isUsableToken(m_idToken)) {
            if (isTokenExpiringSoon(*m_idToken)) {
                LoggingService::debug(QStringLiteral("Token expiring soon, attempting refresh"));
                if (auto fresh = co_await refreshIdToken()) {
                    co_return fresh;
                }
            }
            co_return memoryToken();
        }
        // No ternary around co_await: g++ 12 miscompiles it.
        std::optional<QString> stored;
        if (m_store) {
            stored = co_await m_store->getAuthToken();
        }
        // The stored value goes into memory even when it is missing or unusable, which is why the
        // code tests m_idToken with isUsableToken() and not just for presence.
        m_idToken = stored;
        if (!isUsableToken(m_idToken)) {
            LoggingService::debug(QStringLiteral("No token found in secure storage"));
            co_return std::nullopt;
        }
        LoggingService::debug(QStringLiteral("Retrieved auth token from secure storage"));
        if (isTokenExpiringSoon(*m_idToken)) {
            LoggingService::debug(QStringLiteral("Stored token expiring soon, attempting refresh"));
            if (auto fresh = co_await refreshIdToken()) {
                co_return fresh;
            }
        }
        // Tested again because the refresh may have ended the session and cleared m_idToken while
        // this call was waiting.
        co_return isUsableToken(m_idToken) ? m_idToken : std::nullopt;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error getting auth token: %1").arg(what(e)));
    }
    co_return std::nullopt;
}

// True while offline and at most 120 seconds have passed since the first failure: at exactly 120
// the window is still open, beyond that it is closed. An offline flag without a start time counts
// as open.
bool FirebaseRestService::offlineWindowOpen() const
{
    return m_offline && (!m_offlineSince || m_settings.clock->now() - *m_offlineSince <= kOfflineWindow);
}

void FirebaseRestService::markOffline()
{
    // The start time is taken on the change to offline only. If the service went offline at second
    // 0 and another request fails at second 60, the window still closes after 120, not 180.
    if (!m_offline) {
        m_offlineSince = m_settings.clock->now();
    }
    m_offline = true;
}

void FirebaseRestService::tokenRefused()
{
    // The cooldown spares a token that works; a refused one is refreshed at once,
    // so that a sign-in the server no longer accepts is found now, not in 30 minutes.
    m_lastTokenRefresh.reset();
    // Without this, getCurrentUser() could go on answering for up to 30 seconds with a user that
    // belongs to the refused token.
    m_cachedUser.reset();
    m_cachedUserAt.reset();
}

// Ends a session whose refresh token the server rejected. The caller must have made sure that
// m_store is set; refreshIdToken() has, since it read the refresh token from there. If clearing
// the store throws, the flag stays unset and no signal goes out, and the exception lands in
// refreshIdToken(), which marks the service offline.
QCoro::Task<> FirebaseRestService::endRefusedSession()
{
    auto keep = shared_from_this();
    m_idToken.reset();
    m_cachedUser.reset();
    m_cachedUserAt.reset();
    m_lastTokenRefresh.reset();
    // Only the sign-in goes: the sync marks stay, so that edits go up once the player signs in again.
    co_await m_store->clearAuthData();
    // The flag makes the signals go out once per refused session. It is lowered again by the next
    // successful sign-in or by signOut().
    if (!m_sessionRefused) {
        m_sessionRefused = true;
        LoggingService::warning(QStringLiteral("The server no longer accepts the stored sign-in; signing in again is needed"));
        emit m_sessionEvents.sessionChanged();
        emit m_sessionEvents.signInRefused();
    }
}

void FirebaseRestService::resetOfflineFlag()
{
    // Does nothing when already online, so it can be called after any good answer without filling
    // the log. The start time goes with the flag, so the next failure opens a full window.
    if (m_offline) {
        LoggingService::info(QStringLiteral("Resetting offline flag - connection restored"));
        m_offline = false;
        m_offlineSince.reset();
    }
}

// Trades the stored refresh token for a new ID token. The result is the new token on success,
// whatever memory holds when the refresh was skipped or failed in passing, and nullopt when there
// is nothing to refresh with, the session was ended, or the server gave a status other than 200
// and 400. A returned token is thus no proof that a refresh took place.
QCoro::Task<std::optional<QString>> FirebaseRestService::refreshIdToken()
{
    auto keep = shared_from_this();
    const auto now = m_settings.clock->now();
    // A successful refresh 100 seconds ago leaves 1700 of the 1800 seconds, logged as 28m 20s. The
    // cooldown is tested before the offline state, so a recent success answers first.
    if (m_lastTokenRefresh && now - *m_lastTokenRefresh < kRefreshCooldown) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(kRefreshCooldown - (now - *m_lastTokenRefresh));
        LoggingService::debug(QStringLiteral("[TokenRefresh] Skipping refresh: cooldown active (%1m %2s left)")
                                  .arg(left.count() / 60)
                                  .arg(left.count() % 60));
        co_return memoryToken();
    }
    if (m_offline) {
        if (offlineWindowOpen()) {
            LoggingService::debug(QStringLiteral("[TokenRefresh] Offline mode, skipping token refresh"));
            co_return memoryToken();
        }
        LoggingService::info(QStringLiteral("[TokenRefresh] Offline for >2 min, retrying"));
        resetOfflineFlag();
    }
    LoggingService::debug(QStringLiteral("[TokenRefresh] Attempting to force refresh ID token"));
    try {
        // An ID token in memory or in the store is required before the refresh token is read. The
        // stored one is only tested here, not copied to m_idToken.
        if (!isUsableToken(m_idToken)) {
            std::optional<QString> stored;
            if (m_store) {
                stored = co_await m_store->getAuthToken();
            }
            if (!isUsableToken(stored)) {
                LoggingService::debug(QStringLiteral("[TokenRefresh] No valid token to refresh"));
                co_return std::nullopt;
            }
        }
        std::optional<QString> refreshToken;
        if (m_store) {
            refreshToken = co_await m_store->getRefreshToken();
        }
        if (!refreshToken) {
            LoggingService::debug(QStringLiteral("[TokenRefresh] No refresh token available"));
            co_return std::nullopt;
        }
        HttpRequest request("POST", QUrl(m_settings.endpoints.secureToken + QStringLiteral("/token") + keyQuery()));
        request.setJsonBody(Json{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken->toStdString()}});
        request.responseTimeout = m_settings.refreshLimit;
        const HttpResponse response = co_await send(std::move(request));
        // Tested before requireAnswer() because a timeout has its own outcome: the service goes
        // offline and the present token stays in use, without the error logged for other failures.
        if (response.timedOut()) {
            LoggingService::warning(QStringLiteral("[TokenRefresh] refreshIdToken timed out, marking as offline"));
            markOffline();
            co_return memoryToken();
        }
        cloud::requireAnswer(response);
        if (response.status == 200) {
            const Json reply = cloud::jsonObjectOf(response);
            const QString idToken = jsonString(reply, "id_token");
            const QString newRefresh = jsonString(reply, "refresh_token");
            // Both tokens are needed, as the new refresh token replaces the stored one. An answer
            // without either counts as an error, handled by the outer catch: offline, with the old
            // token kept.
            if (idToken.isEmpty() || newRefresh.isEmpty()) {
                throw std::runtime_error("the refresh answer lacks its tokens");
            }
            // Memory is updated before the store, so the running session has the new token even if
            // saving fails.
            m_idToken = idToken;
            try {
                // m_store cannot be null at this point, because a refresh token was found and it
                // comes from nowhere else.
                co_await m_store->saveAuthToken(idToken);
                co_await m_store->saveRefreshToken(newRefresh);
            } catch (const std::exception& e) {
                // The service answered: a store that could not keep the tokens
                // (a full disk) is no reason to work offline.
                LoggingService::error(QStringLiteral("[TokenRefresh] The refreshed sign-in could not be stored: %1")
                                          .arg(what(e)));
            }
            resetOfflineFlag();
            // Set after a success only. A failed attempt leaves the cooldown as it was, and the
            // next caller may try again.
            m_lastTokenRefresh = m_settings.clock->now();
            // Dropping the user is enough to empty the cache: getCurrentUser() needs both the user
            // and its time.
            m_cachedUser.reset();
            LoggingService::debug(QStringLiteral("[TokenRefresh] Successfully refreshed ID token"));
            co_return memoryToken();
        }
        LoggingService::warning(QStringLiteral("[TokenRefresh] Failed to refresh token: %1").arg(response.status));
        if (response.status == 400) {
            QString message;
            // A body that is not the expected JSON leaves the message empty. It then cannot match
            // invalid_grant, and an unreadable error does not sign the user out.
            try {
                const Json reply = cloud::jsonObjectOf(response);
                if (reply.contains("error") && reply["error"].is_object()) {
                    message = jsonString(reply["error"], "message");
                }
            } catch (const std::exception&) {
            }
            // Of the 400 answers, only one that names invalid_grant ends the session. Any other
            // may be a passing problem, so the token and the stored sign-in stay.
            if (message.contains(QStringLiteral("invalid_grant"), Qt::CaseInsensitive)) {
                LoggingService::warning(QStringLiteral("[TokenRefresh] Invalid refresh token, clearing auth data"));
                co_await endRefusedSession();
                co_return std::nullopt;
            }
            LoggingService::debug(QStringLiteral("[TokenRefresh] Non-critical refresh error, keeping existing token"));
            co_return memoryToken();
        }
        // Reached with statuses such as 500. The server did answer, so the service is not marked
        // offline; getIdToken() then falls back to the token it already has.
        co_return std::nullopt;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("[TokenRefresh] Error refreshing token: %1").arg(what(e)));
        // Exceptions from the request or from reading the answer end here. Going offline spares
        // the following calls the same wait until the window closes.
        markOffline();
    }
    co_return memoryToken();
}

// Creates an anonymous account and returns its token to the caller. Neither m_idToken nor the
// store is touched, so a signed-in user stays signed in while createSharedList() uses the other
// identity.
QCoro::Task<QString> FirebaseRestService::signInAnonymously()
{
    auto keep = shared_from_this();
    try {
        HttpRequest request("POST", QUrl(authBase() + QStringLiteral(":signUp") + keyQuery()));
        request.setJsonBody(Json{{"returnSecureToken", true}});
        const HttpResponse response = co_await send(std::move(request));
        cloud::requireAnswer(response);
        if (response.status != 200) {
            throw std::runtime_error(QStringLiteral("Failed to sign in anonymously: HTTP %1").arg(response.status).toStdString());
        }
        const QString token = jsonString(cloud::jsonObjectOf(response), "idToken");
        if (token.isEmpty()) {
            throw std::runtime_error("the sign-up answer lacks its token");
        }
        LoggingService::info(QStringLiteral("Successfully signed in anonymously"));
        co_return token;
    } catch (const std::exception& e) {
        // The answer body is not logged: it may hold a token.
        LoggingService::error(QStringLiteral("Error during anonymous sign-in: %1").arg(what(e)));
        // The text is replaced by a general one, but the kind of the original error is carried
        // over, so callers can still tell a network failure from the rest.
        // std::current_exception() has to be read inside the handler.
        throw KindedError(QStringLiteral("Failed to sign in anonymously"), errorKind(std::current_exception()));
    }
}

// ---- Current user ---------------------------------------------------------------------------

void FirebaseRestService::cacheCurrentUser(const QVariantMap& user)
{
    // User and time are set together. The user may be one read from the token's claims; its
    // isOffline entry is cached with it and goes on telling callers so.
    m_cachedUser = user;
    m_cachedUserAt = m_settings.clock->now();
    LoggingService::debug(QStringLiteral("Cached current user"));
}

// Tries in turn the cache, the stored token while offline, and the server. Every failure on the
// way except a refused session ends in storedUserData(), so a result does not prove that the
// server confirmed it: callers must look at isOffline, or use verifiedSignedInUser().
QCoro::Task<std::optional<QVariantMap>> FirebaseRestService::getCurrentUser()
{
    auto keep = shared_from_this();
    if (m_cachedUser && m_cachedUserAt) {
        // At exactly 30 seconds the entry is already too old, and both parts are dropped before
        // asking again.
        if (m_settings.clock->now() - *m_cachedUserAt < kUserCacheLife) {
            co_return std::optional<QVariantMap>(*m_cachedUser);
        }
        m_cachedUser.reset();
        m_cachedUserAt.reset();
    }
    if (m_offline) {
        if (offlineWindowOpen()) {
            co_return co_await storedUserData();
        }
        LoggingService::info(QStringLiteral("Offline for >2 min, retrying getCurrentUser"));
        resetOfflineFlag();
    }
    try {
        // There are two layers of optional: the outer one is empty when the time limit struck, the
        // inner one when the lookup finished without a user.
        const auto limited = co_await withTimeout(currentUserWithTimeout(), m_settings.currentUserLimit);
        if (!limited) {
            LoggingService::warning(QStringLiteral("getCurrentUser timed out, marking as offline"));
        } else if (!*limited) {
            if (m_sessionRefused) {
                co_return std::nullopt; // refused, not offline: nothing to fall back to
            }
            // Having no token at all leads here too, so a lookup while signed out opens the
            // offline window. signInWithEmailAndPassword() therefore clears the flag before it
            // asks for the user.
            markOffline();
            LoggingService::warning(QStringLiteral("Marked as offline due to timeout, using stored data"));
            co_return co_await storedUserData();
        } else {
            const QVariantMap user = **limited;
            // A user built from claims says nothing about the connection, so an offline mark set
            // during the lookup must survive it.
            if (!user.value(QStringLiteral("isOffline")).toBool()) {
                resetOfflineFlag();
            }
            LoggingService::debug(QStringLiteral("getCurrentUser result: User found"));
            cacheCurrentUser(user);
            co_return user;
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error in getCurrentUser: %1").arg(what(e)));
    }
    // Reached after a timeout or an exception. The answer given here is not cached, but the
    // offline window now keeps the next calls away from the server.
    markOffline();
    co_return co_await storedUserData();
}

// Builds a user from the token's claims alone. The id comes from user_id, or from sub when that is
// missing or empty; if both are, localId is an empty text. The isOffline entry is what makes
// verifiedSignedInUser() turn such a user away.
QVariantMap FirebaseRestService::offlineUser(const Json& claims) const
{
    QVariantMap user;
    QString id = jsonString(claims, "user_id");
    if (id.isEmpty()) {
        id = jsonString(claims, "sub");
    }
    user.insert(QStringLiteral("localId"), id);
    user.insert(QStringLiteral("email"), jsonString(claims, "email"));
    user.insert(QStringLiteral("isAnonymous"), false);
    // Read from our own token without asking anyone: for display only.
    user.insert(QStringLiteral("isOffline"), true);
    return user;
}

// Asks the server whose token this is. There are four outcomes for the caller to keep apart: an
// account, LookupTimedOut, FirebaseAuthException for status 400, which means a refused token, and
// nullopt for any other status or an answer without a usable user.
QCoro::Task<std::optional<QVariantMap>> FirebaseRestService::lookupAccount(QString token)
{
    HttpRequest request("POST", QUrl(authBase() + QStringLiteral(":lookup") + keyQuery()));
    request.setJsonBody(Json{{"idToken", token.toStdString()}});
    request.responseTimeout = m_settings.lookupLimit;
    const HttpResponse response = co_await send(std::move(request));
    if (response.timedOut()) {
        throw LookupTimedOut();
    }
    cloud::requireAnswer(response);
    if (response.status == 400) {
        throw FirebaseAuthException(QStringLiteral("invalid-token"), QStringLiteral("Invalid ID token"));
    }
    if (response.status != 200) {
        co_return std::nullopt;
    }
    const Json reply = cloud::jsonObjectOf(response);
    // The order of the tests matters: each makes the next access valid, as indexing a constant
    // JSON object by a missing key or an empty array by 0 is undefined.
    if (!reply.contains("users") || !reply["users"].is_array() || reply["users"].empty()
        || !reply["users"][0].is_object()) {
        co_return std::nullopt;
    }
    co_return jsonToVariantMap(reply["users"][0]);
}

// Adds the fields of the user's own document to the account data. The document is optional: with
// another status than 200, or on an error, the plain account data is returned, so the result holds
// a value in each case.
QCoro::Task<std::optional<QVariantMap>> FirebaseRestService::verifiedUser(QVariantMap account)
{
    QVariantMap user = account;
    try {
        HttpRequest request("GET", QUrl(documentsBase() + QStringLiteral("/users/")
                                        + QString::fromUtf8(QUrl::toPercentEncoding(account.value(QStringLiteral("localId")).toString()))));
        request.setHeader("Authorization", "Bearer " + m_idToken.value_or(QString()).toUtf8());
        const HttpResponse response = co_await send(std::move(request));
        cloud::requireAnswer(response);
        if (response.status == 200) {
            const Json reply = cloud::jsonObjectOf(response);
            if (!reply.contains("fields")) {
                throw std::runtime_error("the user document has no fields");
            }
            const DocumentMap fields = decodeDocumentFields(reply["fields"]);
            for (const auto& [k, v] : fields) {
                // Document fields replace account entries of the same name. This is where entries
                // such as username come from.
                user.insert(k, v.toVariant());
            }
        }
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Error fetching Firestore data, continuing with basic user info: %1").arg(what(e)));
        // Goes back to the untouched account, so a failure in the middle of the merge leaves no
        // half-merged user.
        user = account;
    }
    // Set after the merge, so document fields with these names cannot decide whether the user
    // counts as verified.
    user.insert(QStringLiteral("isAnonymous"), false);
    user.insert(QStringLiteral("isOffline"), false);
    co_return user;
}

// Sets no overall limit itself; getCurrentUser() wraps it in one. It first has the server check
// the token, refreshes once if the token was refused, and otherwise falls back to the token's own
// claims. An empty result means no token was found or nothing could be read from it.
QCoro::Task<std::optional<QVariantMap>> FirebaseRestService::currentUserWithTimeout()
{
    auto keep = shared_from_this();
    try {
        if (!m_idToken) {
            LoggingService::debug(QStringLiteral("No ID token available in memory"));
            const auto stored = co_await store().getAuthToken();
            if (!stored) {
                LoggingService::debug(QStringLiteral("No token found in secure storage"));
                co_return std::nullopt;
            }
            LoggingService::debug(QStringLiteral("Found token in secure storage, using it"));
            m_idToken = stored;
        }
        // Online check.
        LoggingService::debug(QStringLiteral("Attempting to verify token online"));
        // The handler can only note the refusal, because C++ allows no co_await inside a catch
        // block. The refresh follows after it.
        bool refused = false;
        try {
            // A copy, since m_idToken may be replaced or cleared by another call while the lookup
            // is waiting.
            const QString current = *m_idToken;
            const auto account = co_await lookupAccount(current);
            if (account) {
                LoggingService::debug(QStringLiteral("Token verified online"));
                co_return co_await verifiedUser(*account);
            }
        } catch (const FirebaseAuthException&) {
            refused = true;
        } catch (const LookupTimedOut&) {
            LoggingService::warning(QStringLiteral("Token verification timed out, proceeding with offline mode."));
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Network error during online verification: %1").arg(what(e)));
        }
        if (refused) {
            LoggingService::warning(QStringLiteral("Invalid ID token, trying to refresh"));
            // Must come before refreshIdToken(): with a refresh less than 30 minutes ago, the
            // cooldown would otherwise hand back the very token that was just refused.
            tokenRefused();
            try {
                if (const auto fresh = co_await refreshIdToken()) {
                    // The new token is checked with the server as well before its user counts as
                    // online. This path answers with the lookup's data alone, without the fields
                    // of the user document.
                    if (auto account = co_await lookupAccount(*fresh)) {
                        LoggingService::info(QStringLiteral("Token refresh successful, user verified"));
                        account->insert(QStringLiteral("isAnonymous"), false);
                        account->insert(QStringLiteral("isOffline"), false);
                        co_return account;
                    }
                }
            } catch (const std::exception& e) {
                LoggingService::error(QStringLiteral("Error retrying token verification: %1").arg(what(e)));
            }
        }
        // Offline, from the token's own claims.
        LoggingService::debug(QStringLiteral("Using stored token for offline operation"));
        // The refresh above may have ended the session. Then memory and store are both empty,
        // storedUserData() finds nothing, and getCurrentUser() sees m_sessionRefused and reports
        // no user.
        if (!m_idToken) {
            co_return co_await storedUserData();
        }
        try {
            if (const auto claims = tokenClaims(*m_idToken)) {
                // Built before the refresh below, so the answer comes from the claims of the token
                // held until now; the refresh only affects later calls.
                const QVariantMap user = offlineUser(*claims);
                if (claims->contains("exp") && QDateTime::currentSecsSinceEpoch() > (*claims)["exp"].get<qint64>()) {
                    LoggingService::warning(QStringLiteral("Stored token is expired, attempting refresh"));
                    if (co_await refreshIdToken()) {
                        LoggingService::info(QStringLiteral("Token refreshed successfully, returning user data with new token"));
                    } else {
                        LoggingService::warning(
                            QStringLiteral("Token refresh failed, but continuing with stored user data for offline use"));
                    }
                }
                co_return user;
            }
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error decoding stored token: %1").arg(what(e)));
        }
        // Reached when the token gives no claims or reading them threw. A refreshed token gets one
        // chance to be decoded before the last fallback.
        if (const auto fresh = co_await refreshIdToken()) {
            try {
                if (const auto claims = tokenClaims(*fresh)) {
                    co_return offlineUser(*claims);
                }
            } catch (const std::exception& e) {
                LoggingService::error(QStringLiteral("Error decoding refreshed token: %1").arg(what(e)));
            }
        }
        LoggingService::warning(QStringLiteral("Could not decode token, attempting to get stored user data"));
        co_return co_await storedUserData();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error in _getCurrentUserWithTimeout: %1").arg(what(e)));
    }
    co_return std::nullopt;
}

// The fallback without any network: it reads the user from the token in memory or in the store.
// Expiry is not checked, as the result is marked offline by offlineUser(). No token, an unreadable
// one and a store error all give nullopt.
QCoro::Task<std::optional<QVariantMap>> FirebaseRestService::storedUserData()
{
    auto keep = shared_from_this();
    try {
        if (!m_idToken) {
            const auto stored = co_await store().getAuthToken();
            if (!stored) {
                LoggingService::debug(QStringLiteral("No stored token found in _getStoredUserData"));
                co_return std::nullopt;
            }
            m_idToken = stored;
        }
        if (const auto claims = tokenClaims(*m_idToken)) {
            co_return offlineUser(*claims);
        }
        LoggingService::warning(QStringLiteral("Invalid token format in _getStoredUserData"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error getting stored user data: %1").arg(what(e)));
    }
    co_return std::nullopt;
}

// The gate before work that addresses a document by account id. It lets through a user who is not
// anonymous, was confirmed by the server and has an id; everything else becomes nullopt. A
// confirmation up to 30 seconds old may come from the cache.
QCoro::Task<std::optional<QVariantMap>> FirebaseRestService::verifiedSignedInUser()
{
    const auto user = co_await getCurrentUser();
    if (!user || user->value(QStringLiteral("isAnonymous")).toBool() || user->value(QStringLiteral("isOffline")).toBool()
        || user->value(QStringLiteral("localId")).toString().isEmpty()) {
        co_return std::nullopt;
    }
    co_return user;
}

// ---- Session --------------------------------------------------------------------------------

QCoro::Task<QString> FirebaseRestService::signInWithEmailAndPassword(QString email, QString password)
{
    auto keep = shared_from_this();
    try {
        LoggingService::info(QStringLiteral("Signing in with email: %1").arg(maskEmail(email)));
        HttpRequest request("POST", QUrl(authBase() + QStringLiteral(":signInWithPassword") + keyQuery()));
        request.setJsonBody(Json{{"email", email.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}});
        const HttpResponse response = co_await send(std::move(request));
        if (response.timedOut()) {
            // Reported as a network error with its own text, so that a slow server is not mistaken
            // for wrong credentials.
            throw KindedError(QStringLiteral("The sign-in server did not answer in time"), ErrorKind::Network);
        }
        cloud::requireAnswer(response);
        LoggingService::debug(QStringLiteral("Sign in response status: %1").arg(response.status));
        if (response.status != 200) {
            const Json reply = cloud::jsonObjectOf(response);
            if (!reply.contains("error") || !reply["error"].is_object()) {
                throw std::runtime_error(QStringLiteral("Sign-in failed: HTTP %1").arg(response.status).toStdString());
            }
            const QString text = jsonString(reply["error"], "message");
            LoggingService::error(QStringLiteral("Sign in failed: %1").arg(text.isEmpty() ? QStringLiteral("Unknown error") : text));
            // The server's text serves as both code and message. An answer with the message
            // INVALID_PASSWORD thus gives that code, which signInWithUsernameOrEmail() compares
            // against.
            throw FirebaseAuthException(text.isEmpty() ? QStringLiteral("unknown") : text,
                                        text.isEmpty() ? QStringLiteral("An unknown error occurred") : text);
        }
        const Json reply = cloud::jsonObjectOf(response);
        const QString idToken = jsonString(reply, "idToken");
        const QString refreshToken = jsonString(reply, "refreshToken");
        // Checked before any state changes, so an incomplete answer leaves the previous session as
        // it was.
        if (idToken.isEmpty() || refreshToken.isEmpty()) {
            throw std::runtime_error("the sign-in answer lacks its tokens");
        }
        m_idToken = idToken;
        // Without this, getCurrentUser() below could return the previous account from the cache
        // instead of checking the new token.
        m_cachedUser.reset();
        m_cachedUserAt.reset();
        m_sessionRefused = false;
        // The service just answered: an earlier signed-out lookup must not leave us offline.
        resetOfflineFlag();
        LoggingService::debug(QStringLiteral("Sign in successful, storing tokens for persistence"));
        // A failing store makes the sign-in throw, although the new token is already in memory.
        co_await store().saveAuthToken(idToken);
        co_await store().saveRefreshToken(refreshToken);
        co_await store().saveUserEmail(email);
        LoggingService::debug(QStringLiteral("User email saved to secure storage"));
        // Also fills the cache for the callers that follow. Just an empty result counts as
        // failure; a user read from the token's claims because the lookup did not get through is
        // accepted.
        const auto user = co_await getCurrentUser();
        if (!user) {
            LoggingService::error(QStringLiteral("Token verification failed after sign in"));
            throw FirebaseAuthException(QStringLiteral("token-verification-failed"),
                                        QStringLiteral("Failed to verify token after sign in"));
        }
        const QString username = user->value(QStringLiteral("username")).toString();
        // The name is there only when the user document was read and has one. Otherwise the stored
        // name is left as it is.
        if (!username.isEmpty()) {
            co_await store().saveUserUsername(username);
            LoggingService::debug(QStringLiteral("User username saved to secure storage"));
        }
        LoggingService::info(QStringLiteral("Sign in and token verification successful"));
        // Emitted last, so that listeners who ask for the user or read the store find the new
        // session complete.
        emit m_sessionEvents.sessionChanged();
        // Read from memory rather than from the answer above, as getCurrentUser() may have
        // refreshed the token in between.
        co_return memoryToken().value_or(QString());
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error signing in: %1").arg(what(e)));
        throw;
    }
}

// The identifier is passed on as an email address; no user name is looked up. The method adds
// readable messages for an unknown account and a wrong password and passes other errors on
// unchanged.
QCoro::Task<QString> FirebaseRestService::signInWithUsernameOrEmail(QString identifier, QString password)
{
    auto keep = shared_from_this();
    LoggingService::debug(QStringLiteral("Signing in with email: %1").arg(maskEmail(identifier)));
    // Collects the outcome of all handlers, so that logging and rethrowing happen in one place
    // below.
    std::exception_ptr failure;
    try {
        const QString token = co_await signInWithEmailAndPassword(identifier, password);
        LoggingService::info(QStringLiteral("Successfully signed in with email"));
        co_return token;
    } catch (const FirebaseAuthException& e) {
        if (e.code() == u"user-not-found") {
            failure = std::make_exception_ptr(
                FirebaseAuthException(QStringLiteral("user-not-found"), QStringLiteral("No account found with that email.")));
        } else if (e.code() == u"INVALID_PASSWORD" || e.code() == u"wrong-password") {
            failure = std::make_exception_ptr(
                FirebaseAuthException(QStringLiteral("INVALID_PASSWORD"), QStringLiteral("Incorrect password.")));
        } else {
            failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    LoggingService::error(QStringLiteral("Error signing in with email: %1").arg(errorText(failure)));
    std::rethrow_exception(failure);
}

QCoro::Task<> FirebaseRestService::signOut()
{
    auto keep = shared_from_this();
    try {
        LoggingService::info(QStringLiteral("Starting Firebase signOut process"));
        // Cleared because this end is wanted by the user; a refusal in a later session must be
        // announced again.
        m_sessionRefused = false;
        // Memory is emptied before the store is touched, so the running session ends even when
        // store() or the clearing below throws.
        m_idToken.reset();
        m_cachedUser.reset();
        m_cachedUserAt.reset();
        m_lastTokenRefresh.reset();
        SecureStorageService& secure = store();
        bool cleared = false;
        // Up to three tries, with pauses of 500 ms after the first and 1000 ms after the second. A
        // store that keeps failing thus delays the sign-out by about 1.5 seconds plus its own
        // time.
        for (int attempt = 1; attempt <= 3 && !cleared; ++attempt) {
            try {
                co_await secure.clearAuthData();
                LoggingService::info(QStringLiteral("Auth data cleared successfully"));
                cleared = true;
            } catch (const std::exception& e) {
                LoggingService::warning(QStringLiteral("Failed to clear auth data (attempt %1/3): %2").arg(attempt).arg(what(e)));
            }
            // Waits outside the handler, where co_await is allowed, and not after the last try,
            // when nothing follows.
            if (!cleared && attempt < 3) {
                co_await pause(std::chrono::milliseconds(attempt * 500));
            }
        }
        // Done even when the tokens could not be cleared, and a failure is only logged. The marks
        // should not stay behind after a wanted sign-out, because initializeAuth() takes sync data
        // without a token for a refused sign-in.
        try {
            // Put aside for this account, not thrown away: edits not yet uploaded
            // go up when it signs in again.
            co_await secure.stashSyncData();
            LoggingService::info(QStringLiteral("Sync data cleared successfully"));
        } catch (const std::exception& e) {
            LoggingService::warning(QStringLiteral("Failed to clear sync data: %1").arg(what(e)));
        }
        // The session in memory is gone either way.
        emit m_sessionEvents.sessionChanged();
        // Thrown after the signal, so listeners have already learned of the sign-out while the
        // caller hears that the tokens may still be in the store.
        if (!cleared) {
            LoggingService::error(QStringLiteral("Failed to clear auth data after 3 attempts - user may not be fully logged out"));
            throw std::runtime_error("Failed to clear authentication data");
        }
        LoggingService::info(QStringLiteral("Firebase signOut completed successfully"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Critical error during sign out: %1").arg(what(e)));
        throw;
    }
}

// Gives the account id from the token itself, without asking the server, so it also works offline.
// It is empty when there is no token or it cannot be read. A token found in the store is not
// copied to memory.
QCoro::Task<QString> FirebaseRestService::accountId()
{
    auto keep = shared_from_this();
    std::optional<QString> token = m_idToken;
    if (!token) {
        try {
            token = co_await store().getAuthToken();
        } catch (const std::exception& e) {
            LoggingService::warning(QStringLiteral("Could not read the stored sign-in: %1").arg(what(e)));
        }
    }
    co_return token ? accountOfToken(*token) : QString();
}

QString FirebaseRestService::accountOfToken(const QString& token)
{
    try {
        if (const auto claims = tokenClaims(token)) {
            // The same order of claims as in offlineUser(), so both give the same id for the same
            // token.
            const QString id = jsonString(*claims, "user_id");
            return id.isEmpty() ? jsonString(*claims, "sub") : id;
        }
    } catch (const std::exception&) {
    }
    return QString();
}

// Clears the cooldown and the token in memory, so refreshIdToken() works from the store. The
// result is dropped: on failure m_idToken stays empty and the next getIdToken() reads the store
// again. An open offline window still skips the request.
QCoro::Task<> FirebaseRestService::forceRefreshToRealUser()
{
    auto keep = shared_from_this();
    m_lastTokenRefresh.reset();
    m_idToken.reset();
    co_await refreshIdToken();
}

QCoro::Task<> FirebaseRestService::updateFirestoreUsername(QString username)
{
    auto keep = shared_from_this();
    const auto user = co_await verifiedSignedInUser();
    // The token is tested apart from the user, because it is read from memory for the header below
    // and a cached user does not prove it is still there.
    if (!user || !m_idToken) {
        throw KindedError(QStringLiteral("Not signed in: the user name was not changed"));
    }
    const QString id = user->value(QStringLiteral("localId")).toString();
    HttpRequest request("PATCH", QUrl(documentsBase() + QStringLiteral("/users/")
                                      + QString::fromUtf8(QUrl::toPercentEncoding(id))
                                      + QStringLiteral("?updateMask.fieldPaths=username")));
    request.setHeader("Authorization", "Bearer " + m_idToken->toUtf8());
    // The update mask in the address names just username, so the other fields of the user document
    // keep their values. The nested braces give {"fields": {"username": {"stringValue": "..."}}}.
    request.setJsonBody(Json{{"fields", {{"username", {{"stringValue", username.toStdString()}}}}}});
    const HttpResponse response = co_await send(std::move(request));
    cloud::requireAnswer(response);
    if (response.status != 200) {
        LoggingService::error(QStringLiteral("Failed to update Firestore username: %1").arg(response.status));
        throw KindedError(QStringLiteral("Failed to update username: HTTP %1").arg(response.status),
                          response.status == 404 ? ErrorKind::NotFound : ErrorKind::Unknown);
    }
    // The cached user still has the old name; dropping it makes the next getCurrentUser() read the
    // document again.
    m_cachedUser.reset();
    m_cachedUserAt.reset();
}

// ---- Remote configuration -------------------------------------------------------------------

QCoro::Task<bool> FirebaseRestService::isConfigVisible(const QString& documentId)
{
    // An id that is not in the table stands in as its own name, so new flags work without an entry
    // here.
    QString name = documentId;
    for (const auto& entry : kIntegrationNames) {
        if (documentId == QLatin1String(entry.id)) {
            name = QString::fromLatin1(entry.name);
        }
    }
    co_return co_await checkIntegrationVisibility(documentId, name);
}

// Reads the visible flag of one /config document, without an Authorization header. Only a proper
// boolean true gives true: a timeout, another status, a missing field or a wrong type all give
// false, so an integration stays hidden when in doubt. Nothing is thrown to the caller.
QCoro::Task<bool> FirebaseRestService::checkIntegrationVisibility(QString documentId, QString name)
{
    auto keep = shared_from_this();
    const QString prefix = QStringLiteral("[_checkIntegrationVisibility:%1]").arg(name);
    try {
        HttpRequest request("GET", QUrl(documentsBase() + QStringLiteral("/config/")
                                        + QString::fromUtf8(QUrl::toPercentEncoding(documentId))));
        request.responseTimeout = m_settings.flagLimit;
        const HttpResponse response = co_await send(std::move(request));
        if (response.timedOut()) {
            LoggingService::warning(QStringLiteral("%1 %2 config check timed out").arg(prefix, name));
            // Thrown as a network error so that it reaches the handler below, which decides how
            // loudly to log it.
            throw KindedError(QStringLiteral("%1 config check timed out").arg(name), ErrorKind::Network);
        }
        cloud::requireAnswer(response);
        if (response.status != 200) {
            LoggingService::warning(QStringLiteral("%1 Non-200 response: %2").arg(prefix).arg(response.status));
            co_return false;
        }
        const Json reply = cloud::jsonObjectOf(response);
        const auto fields = reply.find("fields");
        if (fields == reply.end() || !fields->is_object() || !fields->contains("visible")) {
            LoggingService::warning(QStringLiteral("%1 Response does not contain fields.visible").arg(prefix));
            co_return false;
        }
        const Json& visible = (*fields)["visible"];
        if (!visible.is_object() || !visible.contains("booleanValue")) {
            LoggingService::warning(QStringLiteral("%1 visibleField does not contain booleanValue").arg(prefix));
            co_return false;
        }
        // A value that is not a boolean makes get<bool>() throw, which also ends as false.
        const bool value = visible["booleanValue"].get<bool>();
        // The check has answered, so the next outage is worth a warning again.
        m_unreachableChecks.remove(name);
        LoggingService::info(QStringLiteral("%1 %2 visibility: %3").arg(prefix, name, value ? QStringLiteral("true") : QStringLiteral("false")));
        co_return value;
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("%1 Error checking %2 visibility: %3").arg(prefix, name, what(e));
        // Errors that are not network failures are logged in full each time. For network failures,
        // the first per name is a warning and the repeats go to the debug log.
        if (errorKind(std::current_exception()) != ErrorKind::Network) {
            LoggingService::error(text);
        } else if (!m_unreachableChecks.contains(name)) {
            // Offline is expected: said once, as a warning, until a check answers again.
            m_unreachableChecks.insert(name);
            LoggingService::warning(text);
        } else {
            LoggingService::debug(text);
        }
    }
    co_return false;
}

// Reads a list of texts from the document config/github_tokens, which needs a signed-in token.
// Each kind of failure, from no token to an unknown format, ends in an empty list, so the caller
// cannot tell them apart except by the log.
QCoro::Task<QStringList> FirebaseRestService::getGithubTokens()
{
    auto keep = shared_from_this();
    LoggingService::debug(QStringLiteral("[getGithubTokens] Called"));
    try {
        const auto token = co_await getIdToken();
        if (token) {
            HttpRequest request("GET", QUrl(documentsBase() + QStringLiteral("/config/github_tokens")));
            request.setHeader("Authorization", "Bearer " + token->toUtf8());
            const HttpResponse response = co_await send(std::move(request));
            cloud::requireAnswer(response);
            LoggingService::debug(QStringLiteral("[getGithubTokens] Firestore response status: %1").arg(response.status));
            if (response.status == 200) {
                const Json reply = cloud::jsonObjectOf(response);
                const Json* tokens = nullptr;
                if (reply.contains("fields") && reply["fields"].is_object() && reply["fields"].contains("tokens")) {
                    // Points into reply and is valid only as long as reply is, which is why it is
                    // used within the same block.
                    tokens = &reply["fields"]["tokens"];
                }
                if (!tokens) {
                    LoggingService::debug(QStringLiteral("[getGithubTokens] No tokens field in response"));
                } else if (tokens->is_array()) {
                    LoggingService::debug(QStringLiteral("[getGithubTokens] Direct array format detected"));
                    QStringList out;
                    for (const Json& t : *tokens) {
                        out.append(QString::fromStdString(t.get<std::string>()));
                    }
                    LoggingService::debug(QStringLiteral("[getGithubTokens] Returning %1 tokens").arg(out.size()));
                    co_return out;
                } else if (tokens->is_object() && tokens->contains("arrayValue") && (*tokens)["arrayValue"].contains("values")) {
                    LoggingService::debug(QStringLiteral("[getGithubTokens] Nested arrayValue format detected"));
                    QStringList out;
                    for (const Json& t : (*tokens)["arrayValue"]["values"]) {
                        out.append(QString::fromStdString(t.at("stringValue").get<std::string>()));
                    }
                    LoggingService::debug(QStringLiteral("[getGithubTokens] Returning %1 tokens").arg(out.size()));
                    co_return out;
                } else {
                    LoggingService::debug(QStringLiteral("[getGithubTokens] tokensField format not recognized: %1")
                                              .arg(QString::fromLatin1(tokens->type_name())));
                }
            } else {
                LoggingService::debug(QStringLiteral("[getGithubTokens] Non-200 response"));
            }
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("[getGithubTokens] Exception: %1").arg(what(e)));
    }
    LoggingService::debug(QStringLiteral("[getGithubTokens] Returning empty list"));
    co_return QStringList();
}

// Writes the stratagems to two places in a fixed order: first the backend, then the document
// config/generic_strats. If the second step fails, the upload stands and the caller gets an
// exception, so calling again repeats both.
QCoro::Task<> FirebaseRestService::updateGenericStratagemsConfig(Json stratagems)
{
    auto keep = shared_from_this();
    try {
        const auto token = co_await getIdToken();
        if (!token) {
            LoggingService::warning(QStringLiteral("Cannot update generic stratagems config: No valid authentication token"));
            throw KindedError(QStringLiteral("No valid authentication token"));
        }
        // Checked before the first request, so input of the wrong kind changes nothing on either
        // side.
        if (!stratagems.is_array()) {
            throw KindedError(QStringLiteral("The stratagems are not a list"));
        }
        const QByteArray bearer = "Bearer " + token->toUtf8();
        HttpRequest upload("POST", QUrl(m_settings.endpoints.backend + QStringLiteral("/api/config/generic-stratagems")));
        upload.setHeader("Authorization", bearer);
        Json uploadBody = Json::object();
        uploadBody["stratagems"] = stratagems;
        upload.setJsonBody(uploadBody);
        const HttpResponse uploaded = co_await send(std::move(upload));
        cloud::requireAnswer(uploaded);
        if (uploaded.status != 200) {
            LoggingService::error(QStringLiteral("Error uploading generic stratagems to R2: %1").arg(uploaded.status));
            throw KindedError(QStringLiteral("Failed to upload generic stratagems to R2"));
        }
        LoggingService::info(QStringLiteral("Successfully uploaded generic stratagems to R2"));

        Json values = Json::array();
        // The document store needs typed values, so each plain object is converted to a mapValue.
        // An element that is not an object becomes an empty map, which keeps the number and order
        // of entries.
        for (const Json& stratagem : stratagems) {
            const DocumentValue value = documentValueFromJson(stratagem);
            values.push_back(Json{{"mapValue", {{"fields", value.is<DocumentMap>() ? encodeDocumentFields(value.as<DocumentMap>())
                                                                                   : Json::object()}}}});
        }
        Json fields = Json::object();
        fields["stratagems"] = Json{{"arrayValue", {{"values", values}}}};
        fields["updatedAt"] = Json{{"timestampValue", nowText().toStdString()}};
        Json documentBody = Json::object();
        documentBody["fields"] = fields;

        // There is no update mask here, so the document ends up with just the two fields of this
        // body.
        HttpRequest patch("PATCH", QUrl(documentsBase() + QStringLiteral("/config/generic_strats")));
        patch.setHeader("Authorization", bearer);
        patch.setJsonBody(documentBody);
        const HttpResponse patched = co_await send(std::move(patch));
        cloud::requireAnswer(patched);
        if (patched.status == 200) {
            LoggingService::info(QStringLiteral("Successfully updated config/generic_strats stratagems"));
            co_return;
        }
        // Only 404 leads on to creating the document with the same body; any other status is an
        // error.
        if (patched.status != 404) {
            LoggingService::error(QStringLiteral("Error updating config/generic_strats: %1").arg(patched.status));
            throw KindedError(QStringLiteral("Failed to update config/generic_strats"));
        }
        HttpRequest create("POST", QUrl(documentsBase() + QStringLiteral("/config?documentId=generic_strats")));
        create.setHeader("Authorization", bearer);
        create.setJsonBody(documentBody);
        const HttpResponse created = co_await send(std::move(create));
        cloud::requireAnswer(created);
        if (created.status != 200) {
            LoggingService::error(QStringLiteral("Error creating config/generic_strats: HTTP %1").arg(created.status));
            throw KindedError(QStringLiteral("Failed to create config/generic_strats"));
        }
        LoggingService::info(QStringLiteral("Successfully created config/generic_strats stratagems"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error updating generic stratagems config: %1").arg(what(e)));
        throw;
    }
}

// ---- Sync metadata --------------------------------------------------------------------------

namespace {

// Start values for an account without stored metadata. The folder "all" exists on this side only:
// updateListSyncMetadata() leaves it out when writing.
Json defaultMetadata()
{
    return Json{{"lastSyncTime", nowText().toStdString()},
                {"lastModifiedTimes", Json::object()},
                {"undownloadedLists", Json::object()},
                {"deletedLists", Json::array()},
                {"folders", Json::array({Json{{"id", "all"}, {"name", "All Lists"}, {"armyListIds", Json::array()}}})}};
}

// Strips the type names from decoded values, going down through lists and maps: the field
// {"integerValue": "42"} has become a qint64 and comes out as 42. Timestamps become ISO texts.
Json plainOf(const DocumentValue& v)
{
    if (v.isNull()) {
        return nullptr;
    }
    if (v.is<QString>()) {
        return v.as<QString>().toStdString();
    }
    if (v.is<qint64>()) {
        return v.as<qint64>();
    }
    if (v.is<double>()) {
        return v.as<double>();
    }
    if (v.is<bool>()) {
        return v.as<bool>();
    }
    if (v.is<Timestamp>()) {
        return v.as<Timestamp>().toUtcIsoString().toStdString();
    }
    if (v.is<DocumentList>()) {
        Json out = Json::array();
        for (const auto& e : v.as<DocumentList>()) {
            out.push_back(plainOf(e));
        }
        return out;
    }
    // The map is the one kind left after the tests above. A new kind in DocumentValue::Storage
    // needs its own branch before this, or as<DocumentMap>() throws std::bad_variant_access.
    Json out = Json::object();
    for (const auto& [k, e] : v.as<DocumentMap>()) {
        out[k.toStdString()] = plainOf(e);
    }
    return out;
}

// Gives texts without their quotes and everything else as JSON: "a" stays a, 42 becomes "42", and
// null becomes "null". Callers for whom null means something else must test it first.
QString textOf(const Json& v)
{
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

} // namespace

// The two ways of having nothing differ: nullopt means there is no confirmed user or token, while
// default values mean the user is known but has no usable document. Network errors are thrown, so
// that a caller does not take the defaults for the server's state.
QCoro::Task<std::optional<Json>> FirebaseRestService::getListSyncMetadata()
{
    auto keep = shared_from_this();
    // The offline identity comes from our own token unchecked: it never addresses a document.
    const auto user = co_await verifiedSignedInUser();
    if (!user) {
        LoggingService::debug(QStringLiteral("Cannot get sync metadata: User not logged in or anonymous"));
        co_return std::nullopt;
    }
    const auto token = co_await getIdToken();
    if (!token) {
        LoggingService::debug(QStringLiteral("Cannot get sync metadata: No valid auth token"));
        co_return std::nullopt;
    }
    try {
        HttpRequest request("GET", QUrl(documentsBase() + QStringLiteral("/sync_metadata/")
                                        + QString::fromUtf8(QUrl::toPercentEncoding(user->value(QStringLiteral("localId")).toString()))));
        request.setHeader("Authorization", "Bearer " + token->toUtf8());
        const HttpResponse response = co_await send(std::move(request));
        cloud::requireAnswer(response);
        if (response.status == 200) {
            const Json reply = cloud::jsonObjectOf(response);
            if (reply.contains("fields")) {
                const DocumentMap decoded = decodeDocumentFields(reply["fields"]);
                // Wrapped in a DocumentValue because plainOf() works on single values; the result
                // is a JSON object with the same keys.
                const Json stored = plainOf(DocumentValue(decoded));
                Json out = Json::object();
                // Each entry is checked by itself, so a missing or null one gets its default while
                // the others are kept. The two maps must also be objects, since callers will look
                // up keys in them.
                out["lastSyncTime"] = stored.contains("lastSyncTime") && !stored["lastSyncTime"].is_null()
                                          ? stored["lastSyncTime"] : Json(nowText().toStdString());
                out["lastModifiedTimes"] = stored.contains("lastModifiedTimes") && stored["lastModifiedTimes"].is_object()
                                               ? stored["lastModifiedTimes"] : Json::object();
                out["undownloadedLists"] = stored.contains("undownloadedLists") && stored["undownloadedLists"].is_object()
                                               ? stored["undownloadedLists"] : Json::object();
                out["deletedLists"] = stored.contains("deletedLists") && !stored["deletedLists"].is_null()
                                          ? stored["deletedLists"] : Json::array();
                Json folders = Json::array();
                if (stored.contains("folders") && stored["folders"].is_array()) {
                    for (const Json& f : stored["folders"]) {
                        // Entries that are not objects are skipped, so one bad folder does not
                        // cost the others.
                        if (!f.is_object()) {
                            continue;
                        }
                        Json ids = Json::array();
                        if (f.contains("armyListIds") && f["armyListIds"].is_array()) {
                            for (const Json& id : f["armyListIds"]) {
                                // Ids stored as numbers are turned into texts, so the caller finds
                                // a single kind in the list.
                                ids.push_back(textOf(id).toStdString());
                            }
                        }
                        folders.push_back(Json{{"id", jsonString(f, "id").toStdString()},
                                               {"name", jsonString(f, "name").toStdString()},
                                               {"armyListIds", ids}});
                    }
                } else {
                    LoggingService::debug(QStringLiteral("No folders found in sync metadata"));
                }
                out["folders"] = folders;
                // Null tells the caller that no folder change was ever recorded; the key itself is
                // present in each answer built here.
                out["lastFolderUpdate"] = stored.contains("lastFolderUpdate") ? stored["lastFolderUpdate"] : Json(nullptr);
                co_return out;
            }
            LoggingService::warning(QStringLiteral("Unexpected response format: No fields found in sync metadata document"));
        } else if (response.status == 404) {
            LoggingService::debug(QStringLiteral("Sync metadata document not found, will create with defaults on next update"));
        } else {
            LoggingService::warning(QStringLiteral("Error fetching sync metadata document: %1").arg(response.status));
        }
        LoggingService::debug(QStringLiteral("No valid sync metadata found, returning defaults"));
        co_return defaultMetadata();
    } catch (const std::exception& e) {
        // Other errors, such as a document that cannot be decoded, fall through to the default
        // values after being logged.
        if (errorKind(std::current_exception()) == ErrorKind::Network) {
            LoggingService::error(QStringLiteral("Network error getting sync metadata: %1").arg(what(e)));
            throw;
        }
        LoggingService::error(QStringLiteral("Error getting sync metadata: %1").arg(what(e)));
    }
    co_return defaultMetadata();
}

// Writes the given entries to the account's metadata document, converting each to the store's
// typed form. Without a confirmed user or a token it returns quietly, so a normal return does not
// prove that something was written. Failed requests and input of the wrong kind throw.
QCoro::Task<> FirebaseRestService::updateListSyncMetadata(Json metadata)
{
    auto keep = shared_from_this();
    try {
        const auto user = co_await verifiedSignedInUser();
        if (!user) {
            LoggingService::debug(QStringLiteral("Cannot update sync metadata: User not logged in or anonymous"));
            co_return;
        }
        const auto token = co_await getIdToken();
        if (!token) {
            LoggingService::debug(QStringLiteral("Cannot update sync metadata: No valid auth token"));
            co_return;
        }
        const QString userId = user->value(QStringLiteral("localId")).toString();
        auto str = [](const QString& s) { return Json{{"stringValue", s.toStdString()}}; };
        // A null time means now; other values are stored as their text.
        auto timeOr = [&](const Json& v) { return v.is_null() ? nowText() : textOf(v); };
        Json fields = Json::object();
        fields["userId"] = str(userId);
        fields["updatedAt"] = Json{{"timestampValue", nowText().toStdString()}};
        // Keys missing from the argument are not added to fields and so not to the mask below,
        // which leaves their stored values alone. The same goes for the other entries.
        if (metadata.contains("lastSyncTime")) {
            fields["lastSyncTime"] = str(timeOr(metadata["lastSyncTime"]));
        }
        // Null is accepted and written as an empty map. Any other kind throws before a request
        // goes out, so a wrong call cannot replace stored data.
        auto requireMap = [](const Json& v, const char* name) {
            if (!v.is_null() && !v.is_object()) {
                throw std::runtime_error(std::string(name) + " is neither a map nor null");
            }
        };
        if (metadata.contains("lastModifiedTimes")) {
            const Json& times = metadata["lastModifiedTimes"];
            requireMap(times, "lastModifiedTimes");
            Json inner = Json::object();
            if (times.is_object()) {
                for (auto it = times.begin(); it != times.end(); ++it) {
                    inner[it.key()] = str(it.value().is_null() ? QStringLiteral("null") : textOf(it.value()));
                }
            }
            fields["lastModifiedTimes"] = Json{{"mapValue", {{"fields", inner}}}};
        }
        if (metadata.contains("undownloadedLists")) {
            const Json& lists = metadata["undownloadedLists"];
            requireMap(lists, "undownloadedLists");
            Json inner = Json::object();
            if (lists.is_object()) {
                for (auto it = lists.begin(); it != lists.end(); ++it) {
                    Json entry = Json::object();
                    if (it.value().is_object()) {
                        for (auto e = it.value().begin(); e != it.value().end(); ++e) {
                            // Null entries are left out rather than stored as the text "null". A
                            // list whose value is not an object still gets its key, with an empty
                            // map.
                            if (!e.value().is_null()) {
                                entry[e.key()] = str(textOf(e.value()));
                            }
                        }
                    }
                    inner[it.key()] = Json{{"mapValue", {{"fields", entry}}}};
                }
            }
            fields["undownloadedLists"] = Json{{"mapValue", {{"fields", inner}}}};
        }
        if (metadata.contains("deletedLists")) {
            const Json& deleted = metadata["deletedLists"];
            Json values = Json::array();
            // Trims each id and drops blank ones: " a1 " is stored as "a1", and "  " is not stored
            // at all.
            auto add = [&](const QString& id) {
                if (const QString t = id.trimmed(); !t.isEmpty()) {
                    values.push_back(str(t));
                }
            };
            if (deleted.is_array()) {
                for (const Json& id : deleted) {
                    add(textOf(id));
                }
            } else if (deleted.is_object()) {
                for (auto it = deleted.begin(); it != deleted.end(); ++it) {
                    add(QString::fromStdString(it.key()));
                }
            }
            // An empty list is not sent and therefore not named in the mask, so the stored list
            // stays as it is. Folders differ: an empty list of them is sent and replaces the
            // stored one.
            if (!values.empty()) {
                fields["deletedLists"] = Json{{"arrayValue", {{"values", values}}}};
            }
        }
        if (metadata.contains("folders")) {
            Json values = Json::array();
            const Json& folders = metadata["folders"];
            if (folders.is_array()) {
                for (const Json& f : folders) {
                    // The folder "all" is supplied by defaultMetadata() on this side and has no
                    // place in the stored list.
                    if (!f.is_object() || jsonString(f, "id") == u"all") {
                        continue;
                    }
                    Json folder = Json::object();
                    if (f.contains("id")) {
                        folder["id"] = str(textOf(f["id"]));
                    }
                    if (f.contains("name")) {
                        folder["name"] = str(textOf(f["name"]));
                    }
                    if (f.contains("armyListIds") && f["armyListIds"].is_array()) {
                        Json ids = Json::array();
                        for (const Json& id : f["armyListIds"]) {
                            ids.push_back(str(textOf(id)));
                        }
                        folder["armyListIds"] = Json{{"arrayValue", {{"values", ids}}}};
                    }
                    values.push_back(Json{{"mapValue", {{"fields", folder}}}});
                }
            }
            fields["folders"] = Json{{"arrayValue", {{"values", values}}}};
        }
        if (metadata.contains("lastFolderUpdate")) {
            fields["lastFolderUpdate"] = str(timeOr(metadata["lastFolderUpdate"]));
        }
        if (!fields.contains("deletedLists")) {
            LoggingService::info(QStringLiteral("deletedLists NOT in requestBodyFields"));
        }
        QStringList mask;
        for (const char* name : {"folders", "lastFolderUpdate", "deletedLists", "lastModifiedTimes", "lastSyncTime"}) {
            // A field named in the mask but absent from the body would be deleted on the server,
            // so only those present are named. With just lastSyncTime given, the query names
            // lastSyncTime and updatedAt. userId and undownloadedLists are in the body but not in
            // the mask, so the PATCH does not write them; the POST below, which has no mask, does.
            if (fields.contains(name)) {
                mask.append(QStringLiteral("updateMask.fieldPaths=") + QLatin1String(name));
            }
        }
        // updatedAt is set on each call, so the mask is never empty. An empty one would make the
        // PATCH replace the whole document.
        mask.append(QStringLiteral("updateMask.fieldPaths=updatedAt"));
        const Json body{{"fields", fields}};
        const QString encodedId = QString::fromUtf8(QUrl::toPercentEncoding(userId));
        HttpRequest patch("PATCH", QUrl(documentsBase() + QStringLiteral("/sync_metadata/") + encodedId + u'?' + mask.join(u'&')));
        patch.setHeader("Authorization", "Bearer " + token->toUtf8());
        patch.setJsonBody(body);
        const HttpResponse response = co_await send(std::move(patch));
        cloud::requireAnswer(response);
        if (response.status == 200) {
            co_return;
        }
        // The first write for an account may find no document. It is then created under the same
        // id and with the same body.
        if (response.status == 404) {
            LoggingService::debug(QStringLiteral("Sync metadata document not found, creating a new one"));
            HttpRequest post("POST", QUrl(documentsBase() + QStringLiteral("/sync_metadata?documentId=") + encodedId));
            post.setHeader("Authorization", "Bearer " + token->toUtf8());
            post.setJsonBody(body);
            const HttpResponse created = co_await send(std::move(post));
            cloud::requireAnswer(created);
            if (created.status == 200) {
                co_return;
            }
            LoggingService::error(QStringLiteral("Error creating sync metadata: HTTP %1").arg(created.status));
            throw std::runtime_error("Failed to create sync metadata");
        }
        LoggingService::error(QStringLiteral("Error updating sync metadata: %1").arg(response.status));
        throw std::runtime_error("Failed to update sync metadata");
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error updating sync metadata: %1").arg(what(e)));
        throw;
    }
}

// ---- Shares ---------------------------------------------------------------------------------

QCoro::Task<std::optional<SharedArmyList>> FirebaseRestService::getSharedList(QString shareId)
{
    // Fetching takes two steps: the backend gives metadata with a payloadUrl, and the list itself
    // is loaded from there. Only an unknown share, status 404 in the first step, gives nullopt;
    // other failures throw.
    auto keep = shared_from_this();
    try {
        LoggingService::info(QStringLiteral("Fetching shared list: %1").arg(logExcerpt(shareId)));
        // The id comes from outside, so its form is checked before it becomes part of an address.
        // Up to this point it is logged as an excerpt only.
        if (!isShareIdShape(shareId)) {
            throw KindedError(QStringLiteral("Not a share id"));
        }
        HttpRequest request("GET", QUrl(m_settings.endpoints.backend + QStringLiteral("/api/shares/")
                                        + QString::fromUtf8(QUrl::toPercentEncoding(shareId))));
        const HttpResponse response = co_await send(std::move(request));
        cloud::requireAnswer(response);
        LoggingService::debug(QStringLiteral("Share API response status: %1").arg(response.status));
        if (response.status == 404) {
            LoggingService::warning(QStringLiteral("Shared list not found with ID: %1").arg(shareId));
            co_return std::nullopt;
        }
        if (response.status != 200) {
            LoggingService::error(QStringLiteral("Failed to fetch share metadata. Status: %1").arg(response.status));
            throw KindedError(QStringLiteral("Failed to fetch shared list - HTTP %1").arg(response.status));
        }
        const Json meta = cloud::jsonObjectOf(response);
        const QString payloadUrl = jsonString(meta, "payloadUrl");
        if (payloadUrl.isEmpty()) {
            LoggingService::error(QStringLiteral("No payloadUrl in share response for id: %1").arg(shareId));
            throw KindedError(QStringLiteral("Share metadata missing payload URL"));
        }
        // Goes straight to fetchPayload() with the limits from m_settings.payloads instead of
        // through send(), since the address comes from the answer and does not belong to one of
        // the configured endpoints.
        const HttpResponse payload = co_await cloud::fetchPayload(*m_http, QUrl(payloadUrl), m_settings.payloads);
        if (payload.status != 200) {
            LoggingService::error(QStringLiteral("Failed to fetch share payload. Status: %1").arg(payload.status));
            throw KindedError(QStringLiteral("Failed to fetch share payload - HTTP %1").arg(payload.status));
        }
        SharedArmyList list = SharedArmyList::parseSharePayload(cloud::jsonObjectOf(payload), shareId);
        // Used for the log line only; a missing source does not stop the fetch.
        const QString source = meta.contains("source") ? textOf(meta["source"]) : QStringLiteral("null");
        LoggingService::info(QStringLiteral("Successfully fetched shared list (source: %1)").arg(source));
        co_return list;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error fetching shared list: %1").arg(what(e)));
        throw;
    }
}

QCoro::Task<std::optional<QString>> FirebaseRestService::fetchSharedList(QString shareId)
{
    // Holds no reference to the service itself, because getSharedList() does so while it runs and
    // nothing of this object is used afterwards.
    auto list = co_await getSharedList(std::move(shareId));
    if (!list) {
        co_return std::nullopt;
    }
    co_return list->rosterData;
}

// The common part of both ways to share; the token decides under whose name the share is made. It
// returns the link from the answer. The service is kept alive by the calling method.
QCoro::Task<QString> FirebaseRestService::postShare(SharedArmyList list, QString token)
{
    HttpRequest request("POST", QUrl(m_settings.endpoints.backend + QStringLiteral("/api/shares")));
    request.setJsonBody(list.shareRequestBody());
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    const HttpResponse response = co_await send(std::move(request));
    cloud::requireAnswer(response);
    // Creation is answered with 201, so even a 200 counts as refused. The special exception type
    // lets each caller choose its own message.
    if (response.status != 201) {
        throw ShareRefused(response.status);
    }
    const QString link = jsonString(cloud::jsonObjectOf(response), "shareUrl");
    if (link.isEmpty()) {
        throw KindedError(QStringLiteral("the answer has no shareUrl"));
    }
    co_return link;
}

// Shares under a new anonymous account each time, so it works without a sign-in and leaves the
// user's session alone. Errors come out as one KindedError whose kind is taken from the cause.
QCoro::Task<QString> FirebaseRestService::createSharedList(SharedArmyList list)
{
    auto keep = shared_from_this();
    LoggingService::debug(QStringLiteral("Starting createSharedList for army: %1").arg(list.name));
    resetOfflineFlag();
    try {
        const QString anonymous = co_await signInAnonymously();
        QString link;
        try {
            link = co_await postShare(list, anonymous);
        } catch (const ShareRefused& e) {
            // The status goes to the log here, because the message thrown next no longer has it.
            // The outer handler then puts its own words in front of that message.
            LoggingService::error(QStringLiteral("Failed to create shared list: %1").arg(what(e)));
            throw KindedError(QStringLiteral("Failed to create shared list"));
        }
        LoggingService::info(QStringLiteral("Successfully created shared list: %1").arg(link));
        co_return link;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error in createSharedList: %1").arg(what(e)));
        throw KindedError(QStringLiteral("Error creating shared list: %1").arg(what(e)), errorKind(std::current_exception()));
    }
}

// Shares under the signed-in user's own token, unlike createSharedList(). An expiring token is
// refreshed first by getIdToken().
QCoro::Task<QString> FirebaseRestService::createProfileShare(SharedArmyList list)
{
    auto keep = shared_from_this();
    // An open offline window would make refreshIdToken() skip its request and return the old
    // token. The user asked for a network action, so it is worth trying at once.
    resetOfflineFlag();
    const auto token = co_await getIdToken();
    if (!token || token->isEmpty()) {
        throw KindedError(QStringLiteral("Not authenticated — cannot create profile share"));
    }
    try {
        // Awaited inside the try block; returning the task's result in any other way would let
        // ShareRefused pass by this handler. Other errors, such as network failures, go to the
        // caller unchanged.
        co_return co_await postShare(std::move(list), *token);
    } catch (const ShareRefused& e) {
        throw KindedError(QStringLiteral("Failed to create profile share: %1").arg(e.status()));
    }
}

} // namespace varnhold
