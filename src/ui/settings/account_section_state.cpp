/*
 * Drives an account card: it finds out whether a session exists, signs in and out, and shows a
 * modal while lists sync. A check goes from stored details to the token, then to the server's user
 * and last to the token's email claim, emitting changed as the card fills. Guards shared between
 * cards hold back checks that come through checkLoginStatusAsync, while session changes and
 * sign-ins use checkAfterRunningOne, which waits only for this card's own check. The card can be
 * destroyed during any wait, so coroutines carry a QPointer to it and work on local copies of the
 * services.
 */
#include "account_section_state.h"

#include "cloud/firebase_rest_service.h"
#include "core/async.h"
#include "core/error.h"
#include "core/logging_service.h"
#include "core/secure_storage_service.h"
#include "engine/iapplifecycle.h"
#include "engine/ilistsyncnotifier.h"
#include "social/public_profile_api_service.h"
#include "ui/shell/frame_qml.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QCoroSignal>
#include <QCoroTimer>

namespace varnhold {

namespace {

using namespace std::chrono_literals;

// How long a check may keep the card in its checking state before checkTimedOut ends that state.
constexpr auto kCheckLimit = 5s;
// The release times are counted from the end of a check or logout, so the shared guards outlast
// the work itself.
constexpr auto kCheckGuardRelease = 500ms;
constexpr auto kLogoutGuardRelease = 3s;
constexpr auto kSyncWatchInterval = 100ms;

} // namespace

AccountSectionState::AccountSectionState(QObject* parent)
    : AccountSectionState(AccountUiServices{}, parent)
{
}

AccountSectionState::AccountSectionState(const AccountUiServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_pause([](std::chrono::milliseconds wait) { return QCoro::sleepFor(wait); })
    , m_schedule([](std::chrono::milliseconds wait, std::function<void()> run) {
        // The timer's context is the application, not the card, so a guard is still released after
        // the card that set it is gone. Callbacks that touch a card must therefore test a QPointer
        // themselves.
        QTimer::singleShot(wait, QCoreApplication::instance(), std::move(run));
    })
    , m_launchUrl([](const QUrl& url) { return url.isValid() && QDesktopServices::openUrl(url); })
{
    // The other methods use the guards without a null test. A set made here is this card's own and
    // holds back no other card.
    if (!m_services.guards) {
        m_services.guards = std::make_shared<AccountCheckGuards>();
    }
    m_checkLimit.setSingleShot(true);
    m_checkLimit.setInterval(kCheckLimit);
    connect(&m_checkLimit, &QTimer::timeout, this, &AccountSectionState::checkTimedOut);
    m_syncWatch.setInterval(kSyncWatchInterval);
    connect(&m_syncWatch, &QTimer::timeout, this, &AccountSectionState::watchSyncEngine);
    // Does nothing while there is no client; classBegin calls it again once the services are
    // installed.
    watchSession();
}

void AccountSectionState::watchSession()
{
    if (m_services.client) {
        // UniqueConnection keeps a second call from making followSession run twice per session
        // change.
        connect(&m_services.client->sessionEvents(), &SessionEvents::sessionChanged, this,
                &AccountSectionState::followSession, Qt::UniqueConnection);
    }
}

void AccountSectionState::followSession()
{
    // The card that signs in reads the new session itself. Not held back by the
    // guards: they keep cards from asking the server at once on their own, and a
    // session change is news every card must show.
    if (!m_signingIn) {
        checkAfterRunningOne(); // not awaited
    }
}

// A check of this card's own once the one it is running has ended, so that what
// it finds is not overwritten by an answer about the session before.
QCoro::Task<> AccountSectionState::checkAfterRunningOne()
{
    QPointer<AccountSectionState> self(this);
    // A loop, because changed is also emitted in the middle of a check, for example when the email
    // arrives. Each wake-up tests m_checking again.
    while (self && m_checking) {
        auto changedOnce = qCoro(this, &AccountSectionState::changed);
        co_await std::move(changedOnce);
    }
    if (!self) {
        co_return;
    }
    // Goes straight to runLoginCheck and so past the shared guards that checkLoginStatusAsync
    // obeys.
    auto check = runLoginCheck();
    co_await std::move(check);
}

void AccountSectionState::retryAfter(std::chrono::milliseconds wait)
{
    // At most one retry is pending, and none is made once a first check has ended, since the card
    // then has an answer to show.
    if (m_checkedOnce || m_retryScheduled) {
        return;
    }
    m_retryScheduled = true;
    QPointer<AccountSectionState> self(this);
    // The extra 50ms lets the guard's own timer fire first: a release after 500ms is followed by a
    // retry after 550ms.
    m_schedule(wait + 50ms, [self] {
        if (self) {
            // Cleared before the new check, so that a check which is held back again can schedule
            // another retry.
            self->m_retryScheduled = false;
            if (!self->m_checkedOnce) {
                self->checkLoginStatus();
            }
        }
    });
}

void AccountSectionState::classBegin()
{
    const FrameQmlObjects* objects = frameQmlObjects(qmlEngine(this));
    // A client passed to the constructor takes precedence over the one installed on the engine.
    if (m_services.client || !objects || !objects->account) {
        return;
    }
    m_services = *objects->account;
    // The copy above also replaced the guards made in the constructor, so they must be filled in
    // again if the installed services have none.
    if (!m_services.guards) {
        m_services.guards = std::make_shared<AccountCheckGuards>();
    }
    watchSession();
    emit changed();
}

AccountSectionState::~AccountSectionState() = default;

QString AccountSectionState::signInAgainText() const
{
    // Held back while a check runs, so the hint does not flash up before the session's state is
    // known.
    const bool refused = !m_loggedIn && !m_checking && m_services.client && m_services.client->sessionRefused();
    return refused ? SessionEvents::refusedMessage() : QString();
}

// Resets only what the card shows. It emits nothing, so the caller must emit changed, and stored
// details are left alone.
void AccountSectionState::setSignedOut()
{
    m_loggedIn = false;
    m_email.clear();
    m_username.clear();
}

bool AccountSectionState::isNetworkError(const std::exception_ptr& error)
{
    if (!error) {
        return false;
    }
    // The error's kind is tried first; the text search below catches network failures that carry
    // another kind.
    if (errorKind(error) == ErrorKind::Network) {
        return true;
    }
    const QString text = errorText(error).toLower();
    // The marks must be lower case because the text has been lowered: "Connection refused" is
    // found through "connection".
    static const char* const kMarks[] = {"socketexception", "timeoutexception", "clientexception",
                                         "failed host lookup", "network", "connection", "no such host"};
    for (const char* mark : kMarks) {
        if (text.contains(QLatin1String(mark))) {
            return true;
        }
    }
    return false;
}

QString AccountSectionState::signInFailureMessage(const std::exception_ptr& error)
{
    // Tested before the credentials, so that a lost connection is not reported as a wrong
    // password.
    if (isNetworkError(error)) {
        return QStringLiteral("Network error. Please check your connection and try again.");
    }
    try {
        if (error) {
            // Rethrowing is how the type inside an exception_ptr is reached. Other types are
            // swallowed by the last handler and, like a null error, get the general message.
            std::rethrow_exception(error);
        }
    } catch (const FirebaseAuthException& e) {
        if (e.code() == u"user-not-found" || e.code() == u"EMAIL_NOT_FOUND") {
            return QStringLiteral("No user found with that email.");
        }
        if (e.code() == u"INVALID_PASSWORD" || e.code() == u"wrong-password") {
            return QStringLiteral("Incorrect password.");
        }
    } catch (...) {
    }
    return QStringLiteral("Failed to log in. Please check your email and password and try again.");
}

// Reads the claims, the second of a JWT's dot-separated pieces. Fewer than two pieces or no email
// string gives an empty result, while claims that cannot be decoded throw; fallBackToTokenEmail
// catches that.
QString AccountSectionState::emailFromToken(const QString& token)
{
    const QStringList pieces = token.split(QLatin1Char('.'));
    if (pieces.size() < 2) {
        return {};
    }
    QByteArray claims = pieces.at(1).toLatin1();
    // JWTs leave out base64 padding, so it is restored to a multiple of four. Length 10 gives (4 -
    // 2) % 4 = 2 signs; length 12 gives 4 % 4 = 0, which is what the outer modulo is for.
    claims.append(QByteArray((4 - claims.size() % 4) % 4, '='));
    // With the abort option a stray character makes decoding fail instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(claims, QByteArray::Base64UrlEncoding |
                                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw std::runtime_error("the token's claims are not base64url");
    }
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(*decoded, &parseError);
    if (!json.isObject()) {
        throw std::runtime_error("the token's claims are not a JSON object");
    }
    const QJsonValue email = json.object().value(QStringLiteral("email"));
    return email.isString() ? email.toString() : QString();
}

QCoro::Task<> AccountSectionState::checkLoginStatusAsync()
{
    if (!m_services.client) {
        co_return;
    }
    auto guards = m_services.guards;
    // Held back by a guard, the card asks for a retry, or it might never learn its state.
    if (guards->globalCheckInProgress) {
        LoggingService::debug(QStringLiteral("Login status check already in progress globally, skipping"));
        retryAfter(kCheckGuardRelease);
        co_return;
    }
    if (guards->logoutInProgress) {
        LoggingService::debug(QStringLiteral("Logout in progress, skipping login status check"));
        retryAfter(kLogoutGuardRelease);
        co_return;
    }
    // No retry is needed here, as this card's running check will bring the answer.
    if (m_checking) {
        LoggingService::debug(QStringLiteral("Login status check already in progress, skipping"));
        co_return;
    }
    auto run = runLoginCheck();
    co_await std::move(run);
}

// One check from start to end; the caller has decided that it runs.
QCoro::Task<> AccountSectionState::runLoginCheck()
{
    QPointer<AccountSectionState> self(this);
    // Local copies, because the release at the end is scheduled before self is tested and must not
    // touch members.
    auto guards = m_services.guards;
    auto schedule = m_schedule;
    guards->globalCheckInProgress = true;
    LoggingService::debug(QStringLiteral("Starting global login status check"));
    m_checkTimedOut = false;
    m_checkLimit.start();
    m_checking = true;
    LoggingService::debug(QStringLiteral("Starting login status check"));
    emit changed();

    auto client = m_services.client;
    auto store = m_services.store;
    try {
        std::optional<QString> storedEmail;
        std::optional<QString> storedUsername;
        // These reads fill only locals, so a single test of self after the last of them is enough.
        // Nothing stored is shown until a token is found.
        if (store) {
            auto readEmail = store->getUserEmail();
            storedEmail = co_await std::move(readEmail);
            auto readUsername = store->getUserUsername();
            storedUsername = co_await std::move(readUsername);
        }
        auto readToken = client->getIdToken();
        const auto token = co_await std::move(readToken);
        if (!self) {
            co_return;
        }
        if (!token) {
            setSignedOut();
            LoggingService::info(QStringLiteral("User logged out (no active session)"));
        } else {
            // The token alone decides that the card is signed in; the details that follow only
            // fill in who it is.
            m_loggedIn = true;
            if (storedEmail || storedUsername) {
                m_email = storedEmail.value_or(QString());
                m_username = storedUsername.value_or(QString());
                LoggingService::info(QStringLiteral("User logged in (loaded from local storage)"));
            }
            // Shows the stored details at once, before the slower question to the server.
            emit changed();
            // Has its own try block so that a server failure leaves the card signed in with what
            // it has. An exception reaching the outer handler signs it out.
            try {
                auto refresh = refreshFromServer(self);
                co_await std::move(refresh);
            } catch (const std::exception& e) {
                LoggingService::warning(QStringLiteral("Could not refresh user data from server: %1")
                                            .arg(QString::fromUtf8(e.what())));
            }
            // The token's claim is the last resort, used when neither storage nor the server gave
            // an email or a name.
            if (self && m_email.isEmpty() && m_username.isEmpty()) {
                auto fallback = fallBackToTokenEmail(self);
                co_await std::move(fallback);
            }
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error checking login status: %1").arg(QString::fromUtf8(e.what())));
        if (self) {
            setSignedOut();
            LoggingService::info(QStringLiteral("Login status reset due to error - clearing all user data"));
        }
    }
    // The lambda shares ownership of the guards, so they outlive the card if need be. Other cards'
    // checks are held back for 500ms more.
    schedule(kCheckGuardRelease, [guards] {
        guards->globalCheckInProgress = false;
        LoggingService::debug(QStringLiteral("Global login status check guard reset"));
    });
    if (!self) {
        co_return;
    }
    // Set after a failed check too, which stops further retries.
    m_checkedOnce = true;
    // After a time-out, checkTimedOut has already cleared m_checking and told the user.
    if (!m_checkTimedOut) {
        m_checking = false;
        LoggingService::debug(QStringLiteral("Login status check completed"));
    }
    m_checkLimit.stop();
    // Must follow the change of m_checking: this signal also wakes checkAfterRunningOne, which
    // then tests that flag.
    emit changed();
}

QCoro::Task<> AccountSectionState::refreshFromServer(QPointer<AccountSectionState> self)
{
    auto client = m_services.client;
    auto store = m_services.store;
    auto readUser = client->getCurrentUser();
    const auto user = co_await std::move(readUser);
    // No user or an anonymous one leaves the card as the stored details made it.
    if (!self || !user || user->value(QStringLiteral("isAnonymous")).toBool()) {
        co_return;
    }
    // An empty field from the server does not wipe the stored value; the same holds for the
    // username below.
    if (const QString email = user->value(QStringLiteral("email")).toString(); !email.isEmpty()) {
        m_email = email;
        emit changed();
        if (store) {
            auto save = store->saveUserEmail(email);
            co_await std::move(save);
        }
    }
    if (!self) {
        co_return;
    }
    if (QString name = user->value(QStringLiteral("username")).toString(); !name.isEmpty()) {
        // Only names with a space are repaired. If the repair throws or finds nothing, the name is
        // shown and stored as the server gave it.
        if (name.contains(QLatin1Char(' ')) && m_services.social) {
            try {
                auto repair = fixUsernameSpaces(name);
                const std::optional<QString> fixed = co_await std::move(repair);
                if (fixed) {
                    name = *fixed;
                }
            } catch (const std::exception& e) {
                LoggingService::warning(
                    QStringLiteral("Could not auto-fix username spaces: %1").arg(QString::fromUtf8(e.what())));
            }
            if (!self) {
                co_return;
            }
        }
        m_username = name;
        emit changed();
        if (store) {
            auto save = store->saveUserUsername(name);
            co_await std::move(save);
        }
    }
}

// Replaces spaces with underscores, looks for a free variant and writes it to both the backend and
// Firestore. Returns nothing if the result is still invalid, a lookup fails or no variant is free.
QCoro::Task<std::optional<QString>> AccountSectionState::fixUsernameSpaces(QString name)
{
    QPointer<AccountSectionState> self(this);
    auto social = m_services.social;
    auto client = m_services.client;
    if (!social) {
        co_return std::nullopt;
    }
    QString candidate = name;
    candidate.replace(QLatin1Char(' '), QLatin1Char('_'));
    // Ends in \z because $ would also accept a trailing newline.
    static const QRegularExpression kPattern(QStringLiteral("^[a-zA-Z0-9_.\\-]{3,30}\\z"));
    if (!kPattern.match(candidate).hasMatch()) {
        LoggingService::warning(QStringLiteral("Auto-fixed username \"%1\" still invalid").arg(candidate));
        co_return std::nullopt;
    }
    std::optional<QString> taken;
    // The first round tries the plain candidate, the others add _1 to _99; the loop stops at the
    // first free one.
    for (int i = 0; i < 100 && !taken; ++i) {
        QString variant = candidate;
        if (i > 0) {
            const QString suffix = QStringLiteral("_") + QString::number(i);
            if (candidate.size() + suffix.size() > 30) {
                // Shortened so that the suffix fits into 30 characters: with 29 characters and
                // "_1", 28 are kept and 28 + 2 = 30.
                variant = candidate.left(30 - suffix.size());
            }
            variant += suffix;
        }
        try {
            auto check = social->checkUsername(variant);
            const CheckUsernameResponse answer = co_await std::move(check);
            if (answer.available) {
                taken = variant;
            }
        } catch (const std::exception& e) {
            LoggingService::warning(QStringLiteral("Username check failed for \"%1\": %2")
                                        .arg(variant, QString::fromUtf8(e.what())));
            // A failed lookup says nothing about whether the name is free, so the search ends
            // instead of trying the next variant.
            co_return std::nullopt;
        }
    }
    if (!taken) {
        LoggingService::warning(QStringLiteral("Could not find available username variant for \"%1\"").arg(name));
        co_return std::nullopt;
    }
    const QString variant = *taken;
    // The two updates have separate try blocks, so a failure of the first does not keep the second
    // from running. A backend error that mentions 404 is passed over without a warning.
    try {
        auto update = social->updateUsername(variant);
        co_await std::move(update);
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        if (!text.contains(QStringLiteral("404"))) {
            LoggingService::warning(QStringLiteral("Backend username update failed: %1").arg(text));
        }
    }
    try {
        auto update = client->updateFirestoreUsername(variant);
        co_await std::move(update);
    } catch (const std::exception& e) {
        LoggingService::warning(
            QStringLiteral("Firestore username update failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (self) {
        emit notify(QString(), QStringLiteral("Your username was updated to @") + variant);
    }
    LoggingService::info(QStringLiteral("Auto-fixed username \"%1\" → \"%2\"").arg(name, variant));
    co_return variant;
}

QCoro::Task<> AccountSectionState::fallBackToTokenEmail(QPointer<AccountSectionState> self)
{
    auto client = m_services.client;
    auto store = m_services.store;
    // Exceptions are dealt with here, because in runLoginCheck they would reach the handler that
    // signs the card out.
    try {
        auto readToken = client->getIdToken();
        const auto token = co_await std::move(readToken);
        if (!self || !token) {
            co_return;
        }
        const QString email = emailFromToken(*token);
        if (email.isEmpty()) {
            co_return;
        }
        m_email = email;
        emit changed();
        if (store) {
            // Stored so that the next check finds the email before it asks the server.
            auto save = store->saveUserEmail(email);
            co_await std::move(save);
        }
        LoggingService::info(QStringLiteral("Extracted email from token as fallback"));
    } catch (const std::exception& e) {
        LoggingService::warning(
            QStringLiteral("Could not extract email from token: %1").arg(QString::fromUtf8(e.what())));
    }
}

void AccountSectionState::checkTimedOut()
{
    if (!m_checking) {
        return;
    }
    // The run goes on; what it finds later still reaches the card.
    m_checkTimedOut = true;
    // Frees the card and, through changed, also lets a waiting checkAfterRunningOne go on.
    m_checking = false;
    emit changed();
    LoggingService::warning(QStringLiteral("Login status check timed out"));
    emit notify(QStringLiteral("Timeout"), QStringLiteral("Login status check took too long. Please try again."));
}

QCoro::Task<> AccountSectionState::logInAsync(QString email, QString password)
{
    // A second attempt during a running sign-in is ignored.
    if (!m_services.client || m_signingIn) {
        co_return;
    }
    if (email.isEmpty() || password.isEmpty()) {
        emit notify(QStringLiteral("Error"), QStringLiteral("Please enter both email and password"));
        co_return;
    }
    QPointer<AccountSectionState> self(this);
    auto client = m_services.client;
    auto lifecycle = QPointer<IAppLifecycle>(m_services.lifecycle);
    // Set before the request, so that followSession ignores the session change this sign-in causes
    // and the check is not made twice.
    m_signingIn = true;
    m_error.clear();
    emit changed();

    // C++ does not allow co_await inside a catch handler, so the exception is kept and the
    // clean-up runs after the block.
    std::exception_ptr failure;
    try {
        auto signIn = client->signInWithUsernameOrEmail(email, password);
        co_await std::move(signIn);
        if (!self) {
            co_return;
        }
        // From here on followSession reacts to session changes again.
        m_signingIn = false;
        emit changed();
        emit signInAccepted();
        // The sign-in's own check: it is not held back by a check that just
        // ended, or the card would stay on the form while signed in.
        {
            auto check = checkAfterRunningOne();
            co_await std::move(check);
        }
        if (!self) {
            co_return;
        }
        showSyncModal();
        if (lifecycle) {
            LoggingService::info(QStringLiteral("Triggering list sync after login"));
            // The modal can close in two ways: through this callback or through the watch timer,
            // whichever comes first.
            auto follow = lifecycle->handleUserSignIn([self] {
                if (self) {
                    self->closeSyncModal();
                }
            });
            co_await std::move(follow);
        } else {
            closeSyncModal();
        }
        if (self) {
            emit notify(QStringLiteral("Success"), QStringLiteral("Successfully logged in"));
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    if (!self) {
        co_return;
    }
    m_signingIn = false;
    closeSyncModal();
    // A half-made session (tokens stored, verification failed) is ended.
    auto signOut = client->signOut();
    // The outcome is not looked at, so a failing sign-out does not replace the sign-in error
    // reported below.
    co_await detail::settle(signOut);
    if (!self) {
        co_return;
    }
    {
        auto check = checkAfterRunningOne();
        co_await std::move(check);
    }
    if (!self) {
        co_return;
    }
    LoggingService::error(QStringLiteral("Login error: %1").arg(errorText(failure)));
    // Kept for the card to show as well as sent out as a notice; the next attempt clears it.
    m_error = signInFailureMessage(failure);
    emit changed();
    emit notify(QStringLiteral("Error"), m_error);
}

QCoro::Task<> AccountSectionState::logOutAsync()
{
    if (!m_services.client) {
        co_return;
    }
    QPointer<AccountSectionState> self(this);
    auto client = m_services.client;
    auto guards = m_services.guards;
    auto schedule = m_schedule;
    auto pause = m_pause;
    auto lifecycle = QPointer<IAppLifecycle>(m_services.lifecycle);
    // Raised before the sign-out starts, so checks through checkLoginStatusAsync are held back for
    // its whole length.
    guards->logoutInProgress = true;
    LoggingService::info(QStringLiteral("Starting logout process"));
    auto signOut = client->signOut();
    auto outcome = co_await detail::settle(signOut);
    // On failure the card keeps its signed-in details, since they are cleared only once the
    // sign-out has worked.
    if (outcome.error) {
        LoggingService::error(QStringLiteral("Logout error: %1").arg(errorText(outcome.error)));
        if (self) {
            emit notify(QStringLiteral("Error"), QStringLiteral("Failed to log out: ") + errorText(outcome.error));
        }
    } else {
        LoggingService::info(QStringLiteral("Firebase signOut completed"));
        if (self) {
            setSignedOut();
            m_error.clear();
            emit changed();
        }
        LoggingService::info(QStringLiteral("Local state cleared"));
        if (lifecycle) {
            lifecycle->cleanupSyncService();
        }
        {
            auto wait = pause(1s);
            co_await std::move(wait);
        }
        if (self) {
            emit notify(QStringLiteral("Success"), QStringLiteral("Successfully logged out"));
        }
        LoggingService::info(QStringLiteral("Logout process completed successfully"));
        auto wait = pause(2s);
        co_await std::move(wait);
    }
    // Reached on both paths. After a successful sign-out the pauses of 1s and 2s come first, so
    // the flag falls about 6s after it; after a failed one, about 3s.
    schedule(kLogoutGuardRelease, [guards] {
        guards->logoutInProgress = false;
        LoggingService::debug(QStringLiteral("Logout flag reset - login status checks can resume"));
    });
}

void AccountSectionState::visitWebsite()
{
    // With the default launcher an unset website is an invalid URL and leads to the same message.
    if (!m_launchUrl(m_services.website)) {
        emit notifyError(QStringLiteral("Error"), QStringLiteral("Could not launch website"));
    }
}

void AccountSectionState::showSyncModal()
{
    IListSyncNotifier* engine = m_services.lifecycle ? m_services.lifecycle->listSyncService() : nullptr;
    if (engine) {
        m_syncModalTitle = QStringLiteral("Syncing Lists & Folders");
        m_syncModalText = QStringLiteral("Please wait while your lists and folders are being synchronized.");
        // The watch runs only when there is an engine to ask. Otherwise the first tick would find
        // none and close the modal at once, so closing is left to logInAsync and its callback.
        m_syncWatch.start();
    } else {
        m_syncModalTitle = QStringLiteral("Preparing Sync");
        m_syncModalText = QStringLiteral("Please wait while we prepare your account for syncing.");
    }
    emit syncModalChanged();
}

// The modal follows the engine: it closes as soon as no sync runs.
void AccountSectionState::watchSyncEngine()
{
    // Fetched anew on each tick instead of being kept, as it may have gone since the last one; a
    // missing engine closes the modal too.
    IListSyncNotifier* engine = m_services.lifecycle ? m_services.lifecycle->listSyncService() : nullptr;
    if (!engine || !engine->isSyncing()) {
        closeSyncModal();
    }
}

void AccountSectionState::closeSyncModal()
{
    m_syncWatch.stop();
    // An empty title means that no modal is open. Several paths close it, and this keeps repeated
    // calls from emitting the signal again.
    if (m_syncModalTitle.isEmpty()) {
        return;
    }
    m_syncModalTitle.clear();
    m_syncModalText.clear();
    emit syncModalChanged();
}

} // namespace varnhold
