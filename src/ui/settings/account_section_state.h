#pragma once

// The account card of the settings page: who is signed in, the sign-in form
// and sign-out. Signing in and out are the cloud client's; this object keeps
// the card's state and turns failures into the texts people read.

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>

namespace varnhold {

class FirebaseRestService;
class IAppLifecycle;
class ListSyncService;
class SecureStorageService;

// What the account card works with; the composition root fills it in once the
// identity client exists and installs it on the QML engine.
struct AccountUiServices {
    std::shared_ptr<FirebaseRestService> client;
    std::shared_ptr<SecureStorageService> store;
    // The list sync engine of the signed-in player, while one exists, and
    // the lifecycle that creates it and says when it comes and goes.
    std::function<ListSyncService*()> syncEngine;
    IAppLifecycle* lifecycle = nullptr;
};

class AccountSectionState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool available READ isAvailable NOTIFY changed)
    Q_PROPERTY(bool loggedIn READ isLoggedIn NOTIFY changed)
    Q_PROPERTY(bool checking READ isChecking NOTIFY changed)
    Q_PROPERTY(bool signingIn READ isSigningIn NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    // "Logged in as: " and the user name, else the e-mail.
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)

public:
    // Made by QML: takes the cloud client and secure store installed on its engine.
    explicit AccountSectionState(QObject* parent = nullptr);
    AccountSectionState(std::shared_ptr<FirebaseRestService> client, std::shared_ptr<SecureStorageService> store,
                        QObject* parent = nullptr);
    ~AccountSectionState() override;

    void classBegin() override;
    void componentComplete() override {}

    bool isAvailable() const { return m_client != nullptr; }
    bool isLoggedIn() const { return m_loggedIn; }
    bool isChecking() const { return m_checking; }
    bool isSigningIn() const { return m_signingIn; }
    QString email() const { return m_email; }
    QString username() const { return m_username; }
    QString displayName() const { return m_username.isEmpty() ? m_email : m_username; }
    QString errorMessage() const { return m_error; }

    Q_INVOKABLE void checkLoginStatus() { checkLoginStatusAsync(); }
    Q_INVOKABLE void logIn(const QString& email, const QString& password) { logInAsync(email, password); }
    Q_INVOKABLE void logOut() { logOutAsync(); }

    QCoro::Task<> checkLoginStatusAsync();
    QCoro::Task<> logInAsync(QString email, QString password);
    QCoro::Task<> logOutAsync();

    // The text shown for a failed sign-in.
    static QString signInFailureMessage(const std::exception_ptr& error);

signals:
    void changed();
    // A snackbar's title and message.
    void notify(const QString& title, const QString& message);

private:
    void setSignedOut();

    std::shared_ptr<FirebaseRestService> m_client;
    std::shared_ptr<SecureStorageService> m_store;
    bool m_loggedIn = false;
    bool m_checking = false;
    bool m_signingIn = false;
    QString m_email;
    QString m_username;
    QString m_error;
};

} // namespace varnhold
