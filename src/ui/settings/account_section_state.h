#pragma once

// The account card of the settings page: who is signed in, the sign-in form
// and sign-out. Signing in and out are the cloud client's; this object keeps
// the card's state and turns failures into the texts people read.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace varnhold {

class FirebaseRestService;
class IAppLifecycle;
class PublicProfileApiService;
class ListSyncService;
class SecureStorageService;

// Flags shared by every account card of the process: a check that just ended
// and a sign-out that runs or just ended both hold back new login checks.
struct AccountCheckGuards {
    bool globalCheckInProgress = false;
    bool logoutInProgress = false;
};

// What the account card works with; the composition root fills it in once the
// identity client exists and installs it on the QML engine.
struct AccountUiServices {
    std::shared_ptr<FirebaseRestService> client;
    std::shared_ptr<SecureStorageService> store;
    // Renames a public user name that holds spaces; may be null.
    std::shared_ptr<PublicProfileApiService> social;
    std::shared_ptr<AccountCheckGuards> guards = std::make_shared<AccountCheckGuards>();
    // The list sync engine of the signed-in player, while one exists, and
    // the lifecycle that creates it and says when it comes and goes (starts
    // list sync after a sign-in and ends it after a sign-out); may be null.
    std::function<ListSyncService*()> syncEngine;
    IAppLifecycle* lifecycle = nullptr;
    QUrl website;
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
    // Signed out because the server no longer accepts the sign-in: what the form
    // says to ask for a new one; empty otherwise.
    Q_PROPERTY(QString signInAgainText READ signInAgainText NOTIFY changed)
    // The blocking modal after a sign-in: empty when closed.
    Q_PROPERTY(QString syncModalTitle READ syncModalTitle NOTIFY syncModalChanged)
    Q_PROPERTY(QString syncModalText READ syncModalText NOTIFY syncModalChanged)

public:
    // Waits out a pause of the sign-out; tests make it instant.
    using Pause = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    // Runs a callback later, whether or not the card still exists.
    using Schedule = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    using LaunchUrl = std::function<bool(const QUrl&)>;

    // Made by QML: takes the collaborators installed on its engine.
    explicit AccountSectionState(QObject* parent = nullptr);
    explicit AccountSectionState(const AccountUiServices& services, QObject* parent = nullptr);
    ~AccountSectionState() override;

    void classBegin() override;
    void componentComplete() override {}

    bool isAvailable() const { return m_services.client != nullptr; }
    bool isLoggedIn() const { return m_loggedIn; }
    bool isChecking() const { return m_checking; }
    bool isSigningIn() const { return m_signingIn; }
    QString email() const { return m_email; }
    QString username() const { return m_username; }
    QString displayName() const { return m_username.isEmpty() ? m_email : m_username; }
    QString errorMessage() const { return m_error; }
    QString signInAgainText() const;
    QString syncModalTitle() const { return m_syncModalTitle; }
    QString syncModalText() const { return m_syncModalText; }

    Q_INVOKABLE void checkLoginStatus() { checkLoginStatusAsync(); }
    Q_INVOKABLE void logIn(const QString& email, const QString& password) { logInAsync(email, password); }
    Q_INVOKABLE void logOut() { logOutAsync(); }
    Q_INVOKABLE void visitWebsite();

    QCoro::Task<> checkLoginStatusAsync();
    QCoro::Task<> logInAsync(QString email, QString password);
    QCoro::Task<> logOutAsync();

    // The text shown for a failed sign-in.
    static QString signInFailureMessage(const std::exception_ptr& error);
    // Failures that mean the network, by kind or by what their text says.
    static bool isNetworkError(const std::exception_ptr& error);
    // A free variant of a user name that holds spaces ("_" for each space,
    // then "_1" … "_99"), taken at the backend and the document store; none
    // when the name cannot be repaired.
    QCoro::Task<std::optional<QString>> fixUsernameSpaces(QString name);
    // The e-mail claim of an identity token, read without checking it.
    static QString emailFromToken(const QString& token);

    // Tests shorten or take over the waits.
    void setCheckTimeLimit(std::chrono::milliseconds limit) { m_checkLimit.setInterval(limit); }
    void setPause(Pause pause) { m_pause = std::move(pause); }
    void setSchedule(Schedule schedule) { m_schedule = std::move(schedule); }
    void setLaunchUrl(LaunchUrl launch) { m_launchUrl = std::move(launch); }

signals:
    void changed();
    void syncModalChanged();
    // The server took the e-mail and password: the form forgets them.
    void signInAccepted();
    // A snackbar's title and message; an error snackbar is drawn in the error colours.
    void notify(const QString& title, const QString& message);
    void notifyError(const QString& title, const QString& message);

private:
    QCoro::Task<> runLoginCheck();
    // Every card follows a sign-in or sign-out made on another card.
    void watchSession();
    void followSession();
    QCoro::Task<> checkAfterRunningOne();
    // A card held back by another card's check tries again once the guard is down.
    void retryAfter(std::chrono::milliseconds wait);
    QCoro::Task<> refreshFromServer(QPointer<AccountSectionState> self);
    QCoro::Task<> fallBackToTokenEmail(QPointer<AccountSectionState> self);
    void checkTimedOut();
    void setSignedOut();
    void showSyncModal();
    void closeSyncModal();
    void watchSyncEngine();

    AccountUiServices m_services;
    bool m_loggedIn = false;
    bool m_checking = false;
    bool m_signingIn = false;
    bool m_checkTimedOut = false;
    // Whether any check of this card has finished: until then its state is only the default.
    bool m_checkedOnce = false;
    bool m_retryScheduled = false;
    QString m_email;
    QString m_username;
    QString m_error;
    QString m_syncModalTitle;
    QString m_syncModalText;
    QTimer m_checkLimit;
    QTimer m_syncWatch;
    Pause m_pause;
    Schedule m_schedule;
    LaunchUrl m_launchUrl;
};

} // namespace varnhold
