#include "account_section_state.h"

#include "cloud/firebase_rest_service.h"
#include "core/async.h"
#include "core/error.h"
#include "core/logging_service.h"
#include "core/secure_storage_service.h"
#include "ui/shell/frame_qml.h"

#include <QQmlEngine>

#include <QPointer>

namespace varnhold {

AccountSectionState::AccountSectionState(QObject* parent)
    : QObject(parent)
{
}

void AccountSectionState::classBegin()
{
    const FrameQmlObjects* objects = frameQmlObjects(qmlEngine(this));
    if (m_client || !objects || !objects->account) {
        return;
    }
    m_client = objects->account->client;
    m_store = objects->account->store;
    emit changed();
}

AccountSectionState::AccountSectionState(std::shared_ptr<FirebaseRestService> client,
                                         std::shared_ptr<SecureStorageService> store, QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_store(std::move(store))
{
}

AccountSectionState::~AccountSectionState() = default;

void AccountSectionState::setSignedOut()
{
    m_loggedIn = false;
    m_email.clear();
    m_username.clear();
}

QString AccountSectionState::signInFailureMessage(const std::exception_ptr& error)
{
    if (errorKind(error) == ErrorKind::Network) {
        return QStringLiteral("Network error. Please check your connection and try again.");
    }
    try {
        if (error) {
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

QCoro::Task<> AccountSectionState::checkLoginStatusAsync()
{
    if (!m_client || m_checking) {
        co_return;
    }
    QPointer<AccountSectionState> self(this);
    auto client = m_client;
    auto store = m_store;
    m_checking = true;
    emit changed();
    try {
        const auto token = co_await client->getIdToken();
        if (!self) {
            co_return;
        }
        if (!token) {
            setSignedOut();
            LoggingService::info(QStringLiteral("User logged out (no active session)"));
        } else {
            m_loggedIn = true;
            if (store) {
                const auto email = co_await store->getUserEmail();
                const auto username = co_await store->getUserUsername();
                if (!self) {
                    co_return;
                }
                m_email = email.value_or(QString());
                m_username = username.value_or(QString());
            }
            const auto user = co_await client->getCurrentUser();
            if (!self) {
                co_return;
            }
            if (user && !user->value(QStringLiteral("isAnonymous")).toBool()) {
                if (const QString email = user->value(QStringLiteral("email")).toString(); !email.isEmpty()) {
                    m_email = email;
                }
                if (const QString name = user->value(QStringLiteral("username")).toString(); !name.isEmpty()) {
                    m_username = name;
                }
            }
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error checking login status: %1").arg(QString::fromUtf8(e.what())));
        if (self) {
            setSignedOut();
        }
    }
    if (self) {
        m_checking = false;
        emit changed();
    }
}

QCoro::Task<> AccountSectionState::logInAsync(QString email, QString password)
{
    if (!m_client || m_signingIn) {
        co_return;
    }
    if (email.isEmpty() || password.isEmpty()) {
        emit notify(QStringLiteral("Error"), QStringLiteral("Please enter both email and password"));
        co_return;
    }
    QPointer<AccountSectionState> self(this);
    auto client = m_client;
    m_signingIn = true;
    m_error.clear();
    emit changed();
    auto signIn = client->signInWithUsernameOrEmail(email, password);
    auto outcome = co_await detail::settle(signIn);
    if (!self) {
        co_return;
    }
    m_signingIn = false;
    if (outcome.error) {
        LoggingService::error(QStringLiteral("Login error: %1").arg(errorText(outcome.error)));
        // A half-made session (tokens stored, verification failed) is ended.
        auto signOut = client->signOut();
        co_await detail::settle(signOut);
        if (!self) {
            co_return;
        }
        setSignedOut();
        m_error = signInFailureMessage(outcome.error);
        emit changed();
        emit notify(QStringLiteral("Error"), m_error);
        co_return;
    }
    emit changed();
    co_await checkLoginStatusAsync();
    if (self) {
        emit notify(QStringLiteral("Success"), QStringLiteral("Successfully logged in"));
    }
}

QCoro::Task<> AccountSectionState::logOutAsync()
{
    if (!m_client) {
        co_return;
    }
    QPointer<AccountSectionState> self(this);
    auto client = m_client;
    LoggingService::info(QStringLiteral("Starting logout process"));
    auto signOut = client->signOut();
    auto outcome = co_await detail::settle(signOut);
    if (!self) {
        co_return;
    }
    if (outcome.error) {
        LoggingService::error(QStringLiteral("Logout error: %1").arg(errorText(outcome.error)));
        emit notify(QStringLiteral("Error"), QStringLiteral("Failed to log out: ") + errorText(outcome.error));
        co_return;
    }
    setSignedOut();
    m_error.clear();
    emit changed();
    emit notify(QStringLiteral("Success"), QStringLiteral("Successfully logged out"));
}

} // namespace varnhold
