#pragma once

// Loopback peers of the cloud clients, each a FakeHttpServer:
//   FakeIdentityServer — password sign-in, anonymous sign-up, account lookup
//                        and the token refresh, issuing real-looking JWTs;
//   FakeDocumentStore  — documents of typed values, update masks, 404s;
//   FakeBackend        — shares and their payload addresses, the sync API
//                        with list and folder versions and 409 conflicts,
//                        each account's lists apart (the account is the
//                        bearer token's user).
// Each can be told to answer every request slowly, with a 5xx, with a 302
// or with a body that is not valid UTF-8.

#include "fakes/fake_http_server.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <nlohmann/json.hpp>

namespace varnhold::test {

using FakeJson = nlohmann::ordered_json;

// Drop closes the connection without an answer (after the peer acted on the request).
enum class Fault { None, Slow, ServerError, Redirect, InvalidUtf8, Hang, Drop };

// The shared fault switch of the fakes.
class FaultyPeer {
public:
    void setFault(Fault fault, std::chrono::milliseconds slowDelay = std::chrono::milliseconds(2000))
    {
        m_fault = fault;
        m_slow = slowDelay;
    }
    Fault fault() const { return m_fault; }
    // Asked for each request while set; its answer replaces the fixed fault.
    void setFaultPicker(std::function<Fault(const RecordedRequest&)> picker) { m_picker = std::move(picker); }
    // Picked faults other than Slow refuse the request before the peer acts on
    // it (by default the peer acts, and only the answer is lost).
    void setFaultsBeforeAction(bool before) { m_before = before; }

protected:
    FakeReply withFault(FakeReply reply, const RecordedRequest* request = nullptr) const;
    FakeReply applyFault(FakeReply reply, Fault fault) const;
    Fault pick(const RecordedRequest& request) const { return m_picker ? m_picker(request) : m_fault; }
    bool refusesBeforeAction(Fault picked) const
    {
        return m_picker && m_before && picked != Fault::None && picked != Fault::Slow;
    }
    static FakeReply json(int status, const FakeJson& body);

private:
    Fault m_fault = Fault::None;
    std::chrono::milliseconds m_slow{2000};
    std::function<Fault(const RecordedRequest&)> m_picker;
    bool m_before = false;
};

class FakeIdentityServer : public QObject, public FaultyPeer {
public:
    explicit FakeIdentityServer(QString apiKey = QStringLiteral("test-key"), QObject* parent = nullptr);

    FakeHttpServer& http() { return m_http; }
    // Identity base ("…/v1") and token base (also "…/v1") for Endpoints.
    QString baseUrl() const { return m_http.baseUrl() + QStringLiteral("/v1"); }

    void addAccount(const QString& email, const QString& password, const QString& localId);
    // Lifetime of the ID tokens issued from now on.
    void setTokenLifetime(qint64 seconds) { m_lifetime = seconds; }
    // Every refresh token issued so far is refused with invalid_grant.
    void revokeRefreshTokens();
    // Every ID token issued so far is refused by the account lookup.
    void expireIdTokens();

    // A token of the shape the service issues, longer than 100 characters.
    static QString makeToken(const QString& localId, const QString& email, std::optional<qint64> exp);

    int countOf(const QString& operation) const; // "signInWithPassword", "lookup", "token", "signUp"
    QStringList passwordsSeen() const { return m_passwords; }

    // The sign-ins it has issued, so that they still hold after a restart.
    // Tokens are kept only as digests; accounts and passwords are not kept
    // (whoever starts the server adds them).
    FakeJson state() const;
    void restore(const FakeJson& state);

private:
    struct Account {
        QString password;
        QString localId;
    };
    FakeReply handle(const RecordedRequest& request);
    QString issue(const QString& localId, const QString& email);
    static QString digest(const QString& token);

    FakeHttpServer m_http;
    QString m_key;
    QHash<QString, Account> m_accounts;  // by e-mail
    QHash<QString, QString> m_idTokens;  // digest of the token → localId
    QHash<QString, QString> m_refresh;   // digest of the refresh token → localId
    QHash<QString, QString> m_emails;    // localId → e-mail
    qint64 m_lifetime = 3600;
    QStringList m_passwords;
};

class FakeDocumentStore : public QObject, public FaultyPeer {
public:
    explicit FakeDocumentStore(QString projectId = QStringLiteral("varnhold"), QObject* parent = nullptr);

    FakeHttpServer& http() { return m_http; }
    QString baseUrl() const { return m_http.baseUrl() + QStringLiteral("/v1"); }

    // A document's `fields` object (typed values), by path such as "config/war40k".
    void setDocument(const QString& path, FakeJson fields);
    std::optional<FakeJson> document(const QString& path) const;
    void removeDocument(const QString& path);
    // Requests bearing this identity token are answered 401 UNAUTHENTICATED,
    // as the store answers an expired one.
    void refuseToken(const QString& token) { m_refused.insert(token); }

    // Every document; restore() replaces them.
    FakeJson state() const;
    void restore(const FakeJson& state);

private:
    FakeReply handle(const RecordedRequest& request);

    FakeHttpServer m_http;
    QString m_prefix;
    QMap<QString, FakeJson> m_documents;
    QSet<QString> m_refused;
};

class FakeBackend : public QObject, public FaultyPeer {
public:
    // With TLS the server and every payload address it hands out are https,
    // under the test certificate beside fake_http_server.h.
    explicit FakeBackend(FakeHttpServer::Tls tls = FakeHttpServer::Tls::Off, QObject* parent = nullptr);

    FakeHttpServer& http() { return m_http; }
    QString baseUrl() const { return m_http.baseUrl(); }

    // The account of a request: the `user_id` of a fake identity token, else
    // the bearer token itself; empty without one.
    static QString accountOf(const RecordedRequest& request);

    // Shares: the id of each created share, in order; payload replies can be overridden.
    QStringList shareIds() const { return m_shareOrder; }
    FakeJson sharePayload(const QString& id) const { return m_shares.value(id); }
    void setShare(const QString& id, FakeJson payload) { m_shares.insert(id, std::move(payload)); m_shareOrder.append(id); }
    // The share record answers with this payload address instead of its own.
    void setPayloadUrl(const QString& id, const QString& address) { m_payloadUrls.insert(id, address); }

    // Sync, per account. The forms without an account act on the default
    // account (setDefaultAccount; empty until set).
    void setDefaultAccount(const QString& account) { m_defaultAccount = account; }
    // Drops everything the default account holds.
    void clearAccount() { m_accounts.remove(m_defaultAccount); }
    // One stored list with its version (> 0).
    void setList(const QString& id, FakeJson record, qint64 version) { setList(m_defaultAccount, id, std::move(record), version); }
    void setList(const QString& account, const QString& id, FakeJson record, qint64 version);
    std::optional<FakeJson> list(const QString& id) const { return list(m_defaultAccount, id); }
    std::optional<FakeJson> list(const QString& account, const QString& id) const;
    qint64 listVersion(const QString& id) const { return listVersion(m_defaultAccount, id); }
    qint64 listVersion(const QString& account, const QString& id) const;
    // Uploads taken as a new version whose roster was the same as the version before.
    int unchangedUploads() const { return m_unchangedUploads; }
    // The ids of an account's stored lists.
    QStringList listIds(const QString& account) const;
    // Manifests are sent without listVersions (an older server).
    void setLegacy(bool legacy) { m_legacy = legacy; }
    // Ids the manifest reports as deleted.
    void setDeleted(QStringList ids) { m_accounts[m_defaultAccount].deleted = std::move(ids); }
    qint64 foldersVersion() const { return foldersVersion(m_defaultAccount); }
    qint64 foldersVersion(const QString& account) const { return m_accounts.value(account).foldersVersion; }
    // How the manifest gives the folders' time: the time of their last write
    // (as the upload's answer does), the time of each request, the last write
    // cut to whole seconds, or not at all.
    enum class FoldersTime { LastWrite, EachRequest, WholeSeconds, None };
    void setFoldersTime(FoldersTime form) { m_foldersTime = form; }
    // The raw manifest replaces the generated one.
    void setRawManifest(QByteArray body) { m_rawManifest = std::move(body); }

    QStringList bearerTokens() const;
    // The generic stratagems last uploaded; null before any.
    FakeJson genericStratagems() const { return m_genericStratagems; }

    // Forgets every account's lists, versions, deletion records and folders,
    // every share and the generic stratagems, as a server restored empty.
    void resetToEmpty();
    // What it holds (the above); restore() replaces it.
    FakeJson state() const;
    void restore(const FakeJson& state);

private:
    struct Account {
        QMap<QString, FakeJson> lists;
        QHash<QString, qint64> versions;
        QStringList deleted;
        FakeJson folders = FakeJson::array();
        qint64 foldersVersion = 0;
        std::string foldersUpdatedAt; // when the folders were last written; empty: never
    };

    FakeReply handle(const RecordedRequest& request);
    FakeReply sync(const RecordedRequest& request, const QString& path, const FakeJson& body);
    FakeJson manifest(const Account& account) const;
    FakeJson upsert(const QString& account, const QString& id, const FakeJson& record, bool& conflict);
    QString payloadUrl(const QString& account, const QString& id) const;

    FakeHttpServer m_http;
    QHash<QString, FakeJson> m_shares;
    QStringList m_shareOrder;
    QHash<QString, QString> m_payloadUrls;
    QString m_defaultAccount;
    QMap<QString, Account> m_accounts;
    bool m_legacy = false;
    FoldersTime m_foldersTime = FoldersTime::LastWrite;
    QByteArray m_rawManifest;
    FakeJson m_genericStratagems;
    int m_unchangedUploads = 0;
};

} // namespace varnhold::test
