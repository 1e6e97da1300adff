/*
 * Runs three in-memory HTTP servers for tests: an identity service that issues tokens, a document
 * store, and a sync backend with per-account lists, folders and shares. Each one sends its
 * requests through a single catch-all route into its own handler, which picks the answer from path
 * and method, and the reply then passes through shared fault code that can delay, damage or
 * replace it. The servers meet in the token: the identity service writes the user id into the
 * claims, and the backend reads it back to choose the account. Contents can be exported as JSON
 * and restored, so a fresh instance can carry on from an earlier one.
 */
#include "fakes/fake_cloud_servers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>

namespace varnhold::test {

namespace {

// Turns a parse failure into a null value instead of an exception. Handlers parse before they look
// at the method, so a GET with an empty body takes this path as well.
FakeJson parse(const QByteArray& body)
{
    try {
        return FakeJson::parse(body.constData(), body.constData() + body.size());
    } catch (const std::exception&) {
        return FakeJson();
    }
}

QString randomId(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < length; ++i) {
        // bounded(36) excludes its upper bound, giving indexes 0 to 35, which are the 36
        // characters of the alphabet and leave out its terminating zero. Change both together.
        out.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(36)]));
    }
    return out;
}

// Gives an empty string when the key is absent, when the value is not a string, or when the body
// failed to parse and is null, so callers compare the result without checking the shape first.
QString text(const FakeJson& j, const char* key)
{
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

// ---- Faults ---------------------------------------------------------------------------------

FakeReply FaultyPeer::json(int status, const FakeJson& body)
{
    return FakeReply{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

// The picker decides only when one is set and a request was passed in; otherwise the fixed fault
// applies. The reply is built by the caller beforehand, so in the identity and document servers
// the handler's changes stand even if the fault then replaces the answer.
FakeReply FaultyPeer::withFault(FakeReply reply, const RecordedRequest* request) const
{
    return applyFault(std::move(reply), m_picker && request ? m_picker(*request) : m_fault);
}

// Slow, Hang and Drop keep the finished reply and only mark how it is delivered. ServerError and
// Redirect discard it for a new one, while InvalidUtf8 swaps the body but keeps status and
// headers.
FakeReply FaultyPeer::applyFault(FakeReply reply, Fault fault) const
{
    switch (fault) {
    case Fault::None:
        return reply;
    case Fault::Slow:
        reply.delay = m_slow;
        return reply;
    case Fault::Hang:
        reply.neverAnswer = true;
        return reply;
    case Fault::ServerError:
        return json(503, FakeJson{{"error", {{"message", "UNAVAILABLE"}}}});
    case Fault::Redirect:
        return FakeReply{302, {{"Location", "http://127.0.0.1:9/elsewhere"}}, QByteArray()};
    case Fault::InvalidUtf8:
        // The bytes ff and fe cannot occur in UTF-8, so the body looks like JSON in outline but
        // has a string that a strict decoder rejects.
        reply.body = QByteArray("{\"error\":\"\xff\xfe\"}");
        return reply;
    case Fault::Drop:
        reply.drop = true;
        return reply;
    }
    // Reached only if the value matches none of the cases above; the reply then goes out
    // unchanged.
    return reply;
}

// ---- Identity -------------------------------------------------------------------------------

FakeIdentityServer::FakeIdentityServer(QString apiKey, QObject* parent)
    : QObject(parent)
    , m_key(std::move(apiKey))
{
    m_http.on("*", QStringLiteral("/*"), [this](const RecordedRequest& r) { return withFault(handle(r), &r); });
}

// Fills two tables, because sign-in starts from the email while lookup and refresh start from the
// local id and need the email back.
void FakeIdentityServer::addAccount(const QString& email, const QString& password, const QString& localId)
{
    m_accounts.insert(email, {password, localId});
    m_emails.insert(localId, email);
}

// Forgets the refresh tokens but leaves ID tokens alone: a lookup still succeeds after this, while
// the next exchange at the token endpoint gets invalid_grant.
void FakeIdentityServer::revokeRefreshTokens()
{
    m_refresh.clear();
}

// The opposite of revoking: lookups of earlier ID tokens now fail, but a recorded refresh token
// can still be exchanged for a new one. The exp claim inside tokens already handed out does not
// change.
void FakeIdentityServer::expireIdTokens()
{
    m_idTokens.clear();
}

// Builds a token of JWT form: header, claims and a third part of random text where a signature
// would be. The random part also makes two tokens for the same user differ. Without a value for
// exp the claim is left out altogether.
QString FakeIdentityServer::makeToken(const QString& localId, const QString& email, std::optional<qint64> exp)
{
    FakeJson claims{{"user_id", localId.toStdString()}, {"sub", localId.toStdString()}, {"email", email.toStdString()}};
    if (exp) {
        claims["exp"] = *exp;
    }
    const auto part = [](const FakeJson& j) {
        // JWT parts use the URL alphabet of Base64 without trailing equals signs;
        // FakeBackend::accountOf decodes the claims with the same alphabet.
        return QString::fromLatin1(QByteArray::fromStdString(j.dump())
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(FakeJson{{"alg", "RS256"}, {"typ", "JWT"}}) + u'.' + part(claims) + u'.' + randomId(86);
}

// Makes a token and records it, which is what lets a later lookup find its user. With a lifetime
// of 3600 and a current time of 1000 seconds, exp becomes 4600. Lookup goes by the table and not
// by exp, so an entry lasts until the table is cleared or replaced.
QString FakeIdentityServer::issue(const QString& localId, const QString& email)
{
    const QString token = makeToken(localId, email, QDateTime::currentSecsSinceEpoch() + m_lifetime);
    m_idTokens.insert(digest(token), localId);
    return token;
}

// Tokens are stored under the hex form of their SHA-256 hash, so the exported state contains no
// usable token, yet a restored server still recognises one a client kept. Inserts and searches
// must both go through here or they will not match.
QString FakeIdentityServer::digest(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Covers the two token tables only. Accounts are not exported, so after a restore they have to be
// added again before sign-in works or a lookup can return an email.
FakeJson FakeIdentityServer::state() const
{
    const auto pairs = [](const QHash<QString, QString>& tokens) {
        FakeJson out = FakeJson::object();
        for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
            out[it.key().toStdString()] = it.value().toStdString();
        }
        return out;
    };
    return FakeJson{{"idTokens", pairs(m_idTokens)}, {"refreshTokens", pairs(m_refresh)}};
}

void FakeIdentityServer::restore(const FakeJson& state)
{
    const auto pairs = [&](const char* key) {
        QHash<QString, QString> out;
        // Kept in a named variable because items() refers to the object it was called on; calling
        // it on the temporary would leave the loop reading a destroyed value.
        const FakeJson tokens = state.value(key, FakeJson::object());
        for (const auto& [k, v] : tokens.items()) {
            out.insert(QString::fromStdString(k), QString::fromStdString(v.get<std::string>()));
        }
        return out;
    };
    // Both tables are replaced, not merged. A key missing from the state gives an empty table.
    m_idTokens = pairs("idTokens");
    m_refresh = pairs("refreshTokens");
}

// Counts by path alone, whatever the answer was. Operations normally follow a colon, as in
// ":lookup", but the refresh endpoint ends in "/token" and needs its own test.
int FakeIdentityServer::countOf(const QString& operation) const
{
    int n = 0;
    for (const auto& r : m_http.requests()) {
        if (r.path.endsWith(u':' + operation) || (operation == u"token" && r.path.endsWith(QStringLiteral("/token")))) {
            ++n;
        }
    }
    return n;
}

FakeReply FakeIdentityServer::handle(const RecordedRequest& r)
{
    // The key is checked before the path, so a wrong key gives this 400 on every endpoint and no
    // password is recorded or token issued.
    if (r.query.queryItemValue(QStringLiteral("key")) != m_key) {
        return json(400, FakeJson{{"error", {{"message", "API key not valid"}}}});
    }
    const FakeJson body = parse(r.body);
    const auto refused = [](const char* word) { return json(400, FakeJson{{"error", {{"message", word}}}}); };
    if (r.path.endsWith(QStringLiteral(":signInWithPassword"))) {
        const QString email = text(body, "email");
        // Recorded before the account is looked up, so the list also holds passwords from attempts
        // that are then refused.
        m_passwords.append(text(body, "password"));
        const auto it = m_accounts.constFind(email);
        if (it == m_accounts.constEnd()) {
            return refused("EMAIL_NOT_FOUND");
        }
        if (it->password != text(body, "password")) {
            return refused("INVALID_PASSWORD");
        }
        const QString refresh = randomId(40);
        m_refresh.insert(digest(refresh), it->localId);
        return json(200, FakeJson{{"idToken", issue(it->localId, email).toStdString()},
                                  {"refreshToken", refresh.toStdString()},
                                  {"localId", it->localId.toStdString()},
                                  {"email", email.toStdString()}});
    }
    if (r.path.endsWith(QStringLiteral(":signUp"))) {
        return json(200, FakeJson{{"idToken", issue(QStringLiteral("anon-") + randomId(8), {}).toStdString()},
                                  {"refreshToken", randomId(40).toStdString()}});
    }
    if (r.path.endsWith(QStringLiteral(":lookup"))) {
        const QString token = text(body, "idToken");
        const auto it = m_idTokens.constFind(digest(token));
        if (it == m_idTokens.constEnd()) {
            return refused("INVALID_ID_TOKEN");
        }
        return json(200, FakeJson{{"users", FakeJson::array({FakeJson{{"localId", it->toStdString()},
                                                                        {"email", m_emails.value(*it).toStdString()},
                                                                        {"emailVerified", true}}})}});
    }
    if (r.path.endsWith(QStringLiteral("/token"))) {
        const QString refresh = text(body, "refresh_token");
        const auto it = m_refresh.constFind(digest(refresh));
        // The grant type and the token must both be right, and either mistake gives the same
        // answer.
        if (text(body, "grant_type") != u"refresh_token" || it == m_refresh.constEnd()) {
            return refused("invalid_grant");
        }
        const QString localId = *it;
        // Refreshing issues a new ID token but hands back the same refresh token, which stays in
        // the table and can be exchanged again.
        return json(200, FakeJson{{"id_token", issue(localId, m_emails.value(localId)).toStdString()},
                                  {"refresh_token", refresh.toStdString()},
                                  {"user_id", localId.toStdString()}});
    }
    return json(404, FakeJson{{"error", {{"message", "NOT_FOUND"}}}});
}

// ---- Document store -------------------------------------------------------------------------

FakeDocumentStore::FakeDocumentStore(QString projectId, QObject* parent)
    : QObject(parent)
    , m_prefix(QStringLiteral("/v1/projects/%1/databases/(default)/documents/").arg(projectId))
{
    m_http.on("*", QStringLiteral("/*"), [this](const RecordedRequest& r) { return withFault(handle(r), &r); });
}

void FakeDocumentStore::setDocument(const QString& path, FakeJson fields)
{
    m_documents.insert(path, std::move(fields));
}

// Returns a copy, so changing the result does not change the store. No value means the path is
// unknown, which differs from a document whose fields are empty.
std::optional<FakeJson> FakeDocumentStore::document(const QString& path) const
{
    const auto it = m_documents.constFind(path);
    return it == m_documents.constEnd() ? std::nullopt : std::optional<FakeJson>(*it);
}

void FakeDocumentStore::removeDocument(const QString& path)
{
    m_documents.remove(path);
}

FakeJson FakeDocumentStore::state() const
{
    FakeJson documents = FakeJson::object();
    for (auto it = m_documents.cbegin(); it != m_documents.cend(); ++it) {
        documents[it.key().toStdString()] = *it;
    }
    return FakeJson{{"documents", documents}};
}

void FakeDocumentStore::restore(const FakeJson& state)
{
    m_documents.clear();
    const FakeJson documents = state.value("documents", FakeJson::object());
    for (const auto& [path, fields] : documents.items()) {
        m_documents.insert(QString::fromStdString(path), fields);
    }
}

FakeReply FakeDocumentStore::handle(const RecordedRequest& r)
{
    // Decoded before the prefix test because the prefix contains parentheses, which a client may
    // send as %28default%29.
    const QString decoded = QUrl::fromPercentEncoding(r.path.toUtf8());
    if (!decoded.startsWith(m_prefix)) {
        return json(404, FakeJson{{"error", {{"code", 404}, {"status", "NOT_FOUND"}}}});
    }
    const QString path = decoded.mid(m_prefix.size());
    const QByteArray bearer = r.header("Authorization");
    // A refused token is rejected before the document is looked up, so the client gets 401 even
    // for a path that does not exist. The 7 skips "Bearer ", leaving the bare token to compare. A
    // request without a bearer header passes this test.
    if (bearer.startsWith("Bearer ") && m_refused.contains(QString::fromUtf8(bearer.mid(7)))) {
        return json(401, FakeJson{{"error", {{"code", 401},
                                             {"message", "Request had invalid authentication credentials."},
                                             {"status", "UNAUTHENTICATED"}}}});
    }
    const auto notFound = json(404, FakeJson{{"error", {{"code", 404}, {"status", "NOT_FOUND"}}}});
    // Reads the store at the moment it is called, so after a PATCH or POST the reply shows the
    // fields as they now stand.
    const auto answer = [&](const QString& p) {
        return json(200, FakeJson{{"name", (m_prefix + p).toStdString()}, {"fields", m_documents.value(p)}});
    };
    if (r.method == "GET") {
        return m_documents.contains(path) ? answer(path) : notFound;
    }
    const FakeJson body = parse(r.body);
    const FakeJson fields = body.is_object() && body.contains("fields") ? body["fields"] : FakeJson::object();
    // Updates an existing document and never creates one. With no mask the sent fields replace the
    // whole document. With a mask only the named fields change, and one that is named but not sent
    // is deleted: mask a and b with only a in the body sets a, removes b and leaves c as it was.
    if (r.method == "PATCH") {
        if (!m_documents.contains(path)) {
            return notFound;
        }
        const QStringList mask = r.query.allQueryItemValues(QStringLiteral("updateMask.fieldPaths"));
        FakeJson& stored = m_documents[path];
        if (mask.isEmpty()) {
            stored = fields;
        } else {
            for (const QString& name : mask) {
                const std::string key = name.toStdString();
                if (fields.contains(key)) {
                    stored[key] = fields[key];
                } else {
                    stored.erase(key);
                }
            }
        }
        return answer(path);
    }
    // Here the path names the collection and the new id comes from the query, so "users" with
    // documentId "x" is stored as "users/x". An existing document is never overwritten; it gives
    // 409, as does an empty id.
    if (r.method == "POST") {
        const QString id = r.query.queryItemValue(QStringLiteral("documentId"));
        const QString full = path + u'/' + id;
        if (id.isEmpty() || m_documents.contains(full)) {
            return json(409, FakeJson{{"error", {{"status", "ALREADY_EXISTS"}}}});
        }
        m_documents.insert(full, fields);
        return answer(full);
    }
    return notFound;
}

// ---- Backend --------------------------------------------------------------------------------

FakeBackend::FakeBackend(FakeHttpServer::Tls tls, QObject* parent)
    : QObject(parent)
    , m_http(tls)
{
    m_http.on("*", QStringLiteral("/*"), [this](const RecordedRequest& r) {
        // The chosen fault is kept in a variable because it is used both to decide whether to act
        // and to shape the reply. A picker that counts its calls would drift if it were asked
        // twice.
        const Fault fault = pick(r); // once per request
        // A fault that refuses beforehand skips the handler, leaving the stores untouched. With
        // the others the change is made first and only the reply suffers, so a client that retries
        // an upload may meet its own earlier write as a conflict.
        if (refusesBeforeAction(fault)) {
            return applyFault(json(200, FakeJson::object()), fault);
        }
        return applyFault(handle(r), fault);
    });
}

// Names the account a request acts for; empty means unauthorised. A three-part token gives the
// user_id from its claims, so tokens from the identity server lead to their local id. Anything
// else stands for itself: "Bearer alice" is simply account "alice".
QString FakeBackend::accountOf(const RecordedRequest& request)
{
    const QByteArray auth = request.header("Authorization");
    if (!auth.startsWith("Bearer ") || auth.size() <= 7) {
        return {};
    }
    const QByteArray token = auth.mid(7);
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() == 3) {
        const FakeJson claims = parse(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding));
        if (claims.is_object() && claims.contains("user_id") && claims["user_id"].is_string()) {
            return QString::fromStdString(claims["user_id"].get<std::string>());
        }
    }
    return QString::fromUtf8(token);
}

// Writes record and version together, as both tables must hold the same ids. The version is taken
// as given, without a conflict check, and updatedAt is always overwritten with the current time.
// An unknown account is created.
void FakeBackend::setList(const QString& account, const QString& id, FakeJson record, qint64 version)
{
    record["updatedAt"] = nowIso().toStdString();
    Account& a = m_accounts[account];
    a.lists.insert(id, std::move(record));
    a.versions.insert(id, version);
}

std::optional<FakeJson> FakeBackend::list(const QString& account, const QString& id) const
{
    const auto a = m_accounts.constFind(account);
    if (a == m_accounts.constEnd()) {
        return std::nullopt;
    }
    const auto it = a->lists.constFind(id);
    return it == a->lists.constEnd() ? std::nullopt : std::optional<FakeJson>(*it);
}

// An unknown account or list gives 0, which upsert relies on: a first upload is measured against
// version 0 and stored as 1.
qint64 FakeBackend::listVersion(const QString& account, const QString& id) const
{
    return m_accounts.value(account).versions.value(id);
}

QStringList FakeBackend::listIds(const QString& account) const
{
    return m_accounts.value(account).lists.keys();
}

QStringList FakeBackend::bearerTokens() const
{
    QStringList out;
    for (const auto& r : m_http.requests()) {
        out.append(QString::fromUtf8(r.header("Authorization")));
    }
    return out;
}

// Clears stored content only. Settings such as the default account, the legacy switch and the
// folders time mode stay as the test set them.
void FakeBackend::resetToEmpty()
{
    m_accounts.clear();
    m_shares.clear();
    m_shareOrder.clear();
    m_payloadUrls.clear();
    m_genericStratagems = FakeJson();
}

FakeJson FakeBackend::state() const
{
    FakeJson accounts = FakeJson::object();
    for (auto a = m_accounts.cbegin(); a != m_accounts.cend(); ++a) {
        FakeJson lists = FakeJson::object();
        for (auto l = a->lists.cbegin(); l != a->lists.cend(); ++l) {
            lists[l.key().toStdString()] = FakeJson{{"record", *l}, {"version", a->versions.value(l.key())}};
        }
        FakeJson deleted = FakeJson::array();
        for (const QString& id : a->deleted) {
            deleted.push_back(id.toStdString());
        }
        accounts[a.key().toStdString()] = FakeJson{{"lists", lists},
                                                   {"deleted", deleted},
                                                   {"folders", a->folders},
                                                   {"foldersVersion", a->foldersVersion},
                                                   {"foldersUpdatedAt", a->foldersUpdatedAt}};
    }
    FakeJson shares = FakeJson::array();
    // Shares go into an array in m_shareOrder order, not an object, so that restore can add them
    // again in the same sequence.
    for (const QString& id : m_shareOrder) {
        shares.push_back(FakeJson{{"id", id.toStdString()}, {"payload", m_shares.value(id)}});
    }
    return FakeJson{{"accounts", accounts}, {"shares", shares}, {"genericStratagems", m_genericStratagems}};
}

void FakeBackend::restore(const FakeJson& state)
{
    // Starting from empty makes this a replacement: accounts and shares missing from the state do
    // not survive.
    resetToEmpty();
    const FakeJson accounts = state.value("accounts", FakeJson::object());
    for (const auto& [name, stored] : accounts.items()) {
        Account& a = m_accounts[QString::fromStdString(name)];
        const FakeJson lists = stored.value("lists", FakeJson::object());
        for (const auto& [id, list] : lists.items()) {
            // A list entry must have both record and version, since at() throws when one is
            // missing. The other account fields fall back to empty or zero.
            a.lists.insert(QString::fromStdString(id), list.at("record"));
            a.versions.insert(QString::fromStdString(id), list.at("version").get<qint64>());
        }
        for (const FakeJson& id : stored.value("deleted", FakeJson::array())) {
            a.deleted.append(QString::fromStdString(id.get<std::string>()));
        }
        a.folders = stored.value("folders", FakeJson::array());
        a.foldersVersion = stored.value("foldersVersion", qint64(0));
        a.foldersUpdatedAt = stored.value("foldersUpdatedAt", std::string());
    }
    for (const FakeJson& share : state.value("shares", FakeJson::array())) {
        setShare(QString::fromStdString(share.at("id").get<std::string>()), share.at("payload"));
    }
    m_genericStratagems = state.value("genericStratagems", FakeJson());
}

// Hex keeps the account to plain letters and digits, and percent-encoding turns a slash in the id
// into %2F, so the address always has exactly two segments. Account "ab" with list "x/1" ends in
// "u6162/x%2F1". The payload branch of handle() reverses this.
QString FakeBackend::payloadUrl(const QString& account, const QString& id) const
{
    // The account travels in the address: payloads are fetched without a token.
    return baseUrl() + QStringLiteral("/api/sync/payloads/u") + QString::fromLatin1(account.toUtf8().toHex()) +
           u'/' + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

FakeJson FakeBackend::manifest(const Account& account) const
{
    FakeJson lists = FakeJson::object();
    FakeJson versions = FakeJson::object();
    for (auto it = account.lists.cbegin(); it != account.lists.cend(); ++it) {
        lists[it.key().toStdString()] = FakeJson{{"name", (*it)["name"]},
                                                 {"updatedAt", (*it)["updatedAt"]},
                                                 {"points", (*it).value("points", 0)},
                                                 {"listVersion", account.versions.value(it.key())}};
        versions[it.key().toStdString()] = account.versions.value(it.key());
    }
    FakeJson m{{"lists", lists}, {"deletedListIds", FakeJson::array()}, {"folders", account.folders},
               {"foldersVersion", account.foldersVersion}};
    // Folders that were never written have no time of their own, so the current time stands in.
    const std::string written = account.foldersUpdatedAt.empty() ? nowIso().toStdString() : account.foldersUpdatedAt;
    switch (m_foldersTime) {
    case FoldersTime::LastWrite:
        m["foldersUpdatedAt"] = written;
        break;
    // The time moves on with every manifest even when no folder changed, so a client cannot take a
    // newer time as proof of a change.
    case FoldersTime::EachRequest:
        m["foldersUpdatedAt"] = nowIso().toStdString();
        break;
    case FoldersTime::WholeSeconds: {
        QDateTime at = QDateTime::fromString(QString::fromStdString(written), Qt::ISODateWithMs);
        // Subtracting the millisecond part rounds down: 12:00:05.730 becomes 12:00:05, and ISODate
        // then prints it without a fraction. Two writes within one second look equal in this mode.
        at = at.addMSecs(-at.time().msec());
        m["foldersUpdatedAt"] = at.toString(Qt::ISODate).toStdString();
        break;
    }
    case FoldersTime::None:
        break;
    }
    for (const QString& id : account.deleted) {
        m["deletedListIds"].push_back(id.toStdString());
    }
    // Legacy mode leaves out only the separate version map; each list entry still carries its own
    // listVersion.
    if (!m_legacy) {
        m["listVersions"] = versions;
    }
    return m;
}

// Stores one list under optimistic locking. With version 3 stored, baseVersion 3 saves as 4, while
// baseVersion 2 changes nothing and returns the current version and payload address so the client
// can fetch and merge. A record without baseVersion always overwrites. The flag lets the caller
// choose the HTTP status.
FakeJson FakeBackend::upsert(const QString& account, const QString& id, const FakeJson& record, bool& conflict)
{
    const qint64 current = listVersion(account, id);
    conflict = record.contains("baseVersion") && record["baseVersion"].get<qint64>() != current;
    if (conflict) {
        return FakeJson{{"conflict", true},
                        {"id", id.toStdString()},
                        {"listVersion", current},
                        {"payloadUrl", payloadUrl(account, id).toStdString()},
                        {"updatedAt", list(account, id).value_or(FakeJson::object()).value("updatedAt", nowIso().toStdString())}};
    }
    FakeJson stored = record;
    // baseVersion belongs to the request, not the list; if stored, it would come back in list()
    // and in the exported state.
    stored.erase("baseVersion");
    if (const auto before = list(account, id);
        before && before->value("rosterData", std::string()) == record.value("rosterData", std::string("-"))) {
        ++m_unchangedUploads;
    }
    setList(account, id, stored, current + 1);
    return FakeJson{{"id", id.toStdString()},
                    {"updatedAt", (*list(account, id))["updatedAt"]},
                    {"r2Bytes", record.value("rosterData", std::string()).size()},
                    {"listVersion", current + 1}};
}

FakeReply FakeBackend::handle(const RecordedRequest& r)
{
    const QString path = QUrl::fromPercentEncoding(r.path.toUtf8());
    const FakeJson body = parse(r.body);
    const bool authorised = !accountOf(r).isEmpty();
    const auto notFound = json(404, FakeJson{{"error", "Not found"}});
    if (path == u"/health") {
        return json(200, FakeJson{{"status", "ok"}});
    }
    if (path == u"/api/shares" && r.method == "POST") {
        if (!authorised) {
            return json(401, FakeJson{{"error", "Missing or invalid authentication"}});
        }
        const QString id = randomId(12);
        setShare(id, body);
        return json(201, FakeJson{{"shareUrl", (baseUrl() + QStringLiteral("/s/") + id).toStdString()}});
    }
    if (path.startsWith(QStringLiteral("/api/shares/")) && r.method == "GET") {
        const QString id = path.mid(12);
        if (!m_shares.contains(id)) {
            return notFound;
        }
        // An address registered for this share wins; otherwise the reply points to this server's
        // own payload route below.
        const QString payload = m_payloadUrls.value(id, baseUrl() + QStringLiteral("/payloads/") + id);
        return json(200, FakeJson{{"payloadUrl", payload.toStdString()}, {"source", "fake"}});
    }
    if (path == u"/api/config/generic-stratagems" && r.method == "POST") {
        if (!authorised) {
            return json(401, FakeJson{{"error", "Missing or invalid authentication"}});
        }
        m_genericStratagems = body.value("stratagems", FakeJson());
        return json(200, FakeJson{{"ok", true}});
    }
    if (path.startsWith(QStringLiteral("/payloads/"))) {
        const QString id = path.mid(10);
        return m_shares.contains(id) ? json(200, m_shares.value(id)) : notFound;
    }
    // Must stay ahead of the general sync branch, which demands a token that payload requests do
    // not carry.
    if (path.startsWith(QStringLiteral("/api/sync/payloads/"))) {
        // "<id>" for the default account, "u<hex of the account>/<id>" for any.
        const QStringList parts = r.encodedPath.mid(19).split(u'/');
        const bool named = parts.size() == 2 && parts[0].startsWith(u'u');
        const QString account = named ? QString::fromUtf8(QByteArray::fromHex(parts[0].mid(1).toLatin1())) : m_defaultAccount;
        const auto stored = list(account, QUrl::fromPercentEncoding(parts.constLast().toUtf8()));
        if (parts.size() > 2 || (parts.size() == 2 && !named) || !stored) {
            return notFound;
        }
        return FakeReply{200, {{"Content-Type", "application/xml"}},
                         QByteArray::fromStdString(stored->value("rosterData", std::string()))};
    }
    if (!path.startsWith(QStringLiteral("/api/sync/"))) {
        return notFound;
    }
    if (!authorised) {
        return json(401, FakeJson{{"error", "Missing or invalid authentication"}});
    }
    return sync(r, path, body);
}

FakeReply FakeBackend::sync(const RecordedRequest& r, const QString& path, const FakeJson& body)
{
    const QString account = accountOf(r);
    // Creates the account on its first authorised sync request, so even a plain GET makes it
    // appear in the exported state.
    Account& mine = m_accounts[account];
    const auto notFound = json(404, FakeJson{{"error", "Not found"}});
    if (path == u"/api/sync/lists" && r.method == "GET") {
        if (!m_rawManifest.isEmpty()) {
            // A manifest set by the test is sent byte for byte, so it need not match the stored
            // lists or even be valid JSON.
            return FakeReply{200, {{"Content-Type", "application/json"}}, m_rawManifest};
        }
        return json(200, manifest(mine));
    }
    if (path == u"/api/sync/lists" && r.method == "PUT") {
        FakeJson results = FakeJson::array();
        // Records are handled one by one: a conflict shows up in its own result while the others
        // are still saved, and the status stays 200. If an id appears twice with the same
        // baseVersion, the first succeeds and raises the version, so the second conflicts.
        for (const FakeJson& record : body.value("lists", FakeJson::array())) {
            bool conflict = false;
            results.push_back(upsert(account, text(record, "id"), record, conflict));
        }
        return json(200, FakeJson{{"results", results}});
    }
    if (path == u"/api/sync/metadata" && r.method == "PUT") {
        // Folders share a single version. At version 2, baseVersion 2 is accepted and gives 3,
        // while baseVersion 1 gets 409 with the current folders. Leaving baseVersion out skips the
        // check.
        if (body.contains("baseVersion") && body["baseVersion"].get<qint64>() != mine.foldersVersion) {
            return json(409, FakeJson{{"foldersVersion", mine.foldersVersion}, {"folders", mine.folders}});
        }
        mine.folders = body.value("folders", FakeJson::array());
        ++mine.foldersVersion;
        mine.foldersUpdatedAt = nowIso().toStdString();
        return json(200, FakeJson{{"foldersVersion", mine.foldersVersion},
                                  {"foldersUpdatedAt", mine.foldersUpdatedAt},
                                  {"folders", mine.folders}});
    }
    if (path.startsWith(QStringLiteral("/api/sync/lists/"))) {
        const QString id = path.mid(16);
        if (r.method == "GET") {
            if (!mine.lists.contains(id)) {
                return notFound;
            }
            const FakeJson& l = mine.lists[id];
            // Answers with metadata and an address only; the roster itself is fetched separately
            // from payloadUrl.
            return json(200, FakeJson{{"id", id.toStdString()}, {"name", l.value("name", std::string())},
                                      {"updatedAt", l["updatedAt"]}, {"listVersion", mine.versions.value(id)},
                                      {"payloadUrl", payloadUrl(account, id).toStdString()}});
        }
        if (r.method == "PUT") {
            bool conflict = false;
            const FakeJson result = upsert(account, id, body, conflict);
            return json(conflict ? 409 : 200, result);
        }
        if (r.method == "DELETE") {
            if (!mine.lists.remove(id)) {
                return notFound;
            }
            // Dropping the version makes a later upload under this id start over, with 0 as the
            // current version and 1 after saving.
            mine.versions.remove(id);
            if (!mine.deleted.contains(id)) {
                mine.deleted.append(id); // the account's other devices learn of it from the manifest
            }
            return json(200, FakeJson{{"deleted", true}});
        }
    }
    return notFound;
}

} // namespace varnhold::test
