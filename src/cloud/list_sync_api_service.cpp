/*
 * Turns calls into JSON requests to the backend's `/api/sync` endpoints and turns the answers into
 * typed results. A call that needs a token first gets its headers from `authHeaders()`, then sends
 * through `request()`, checks the status itself, and parses the body inside its own try block.
 * Helpers below `request()` report trouble by throwing, and the public coroutines catch that, log
 * it and give back an empty or failed result. All requests of one service share a lazily made
 * HttpClient, which `request()` drops after a failed exchange so that the next one starts on a new
 * client.
 */
#include "cloud/list_sync_api_service.h"

#include "cloud/firebase_rest_service.h"
#include "cloud/internal/cloud_http.h"
#include "core/async.h"
#include "core/http.h"
#include "core/logging_service.h"

#include <QUrl>

namespace varnhold {

using Headers = QList<QPair<QByteArray, QByteArray>>;
using cloud::truncErr;

namespace {

using namespace std::chrono_literals;

QString what(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// For an answer that arrived with a status the caller does not accept; `errored()` is for
// exceptions, where there may be no status at all.
void failed(const QString& operation, int status)
{
    LoggingService::error(QStringLiteral("[ListSyncApi] %1 failed: HTTP %2").arg(operation).arg(status));
}

void errored(const QString& operation, const std::exception& e)
{
    LoggingService::error(QStringLiteral("[ListSyncApi] %1 error: %2").arg(operation, truncErr(what(e))));
}

// Throws both on malformed JSON and on valid JSON of another type, such as `[]` or `null`, so it
// must be called inside a try block. Callers can then use `find` and `contains` by key without
// checking the type again.
Json parseObject(const QString& body)
{
    Json j = Json::parse(body.toStdString());
    if (!j.is_object()) {
        throw std::runtime_error("the answer is not a JSON object");
    }
    return j;
}

// Gives a reference into `reply` or to `empty`, so both must outlive its use. A missing or null
// `results` counts as no per-list answers, while any other type that is not an array throws and
// fails the batch.
const Json& resultsOf(const Json& reply, Json& empty)
{
    auto it = reply.find("results");
    if (it == reply.end() || it->is_null()) {
        return empty;
    }
    if (!it->is_array()) {
        throw std::runtime_error("results is not an array");
    }
    return *it;
}

// Checks presence only, not types: an `id` that is a number passes here and is left to `fromJson`.
// `contains` must come before `[]`, because indexing a const Json by a missing key is undefined
// behaviour.
bool hasIdAndTime(const Json& r)
{
    return r.is_object() && r.contains("id") && !r["id"].is_null() && r.contains("updatedAt") && !r["updatedAt"].is_null();
}

// The caller must have checked that `folders` is present and an array. An exception from one entry
// ends the whole conversion, so no partial folder list is returned.
QList<Folder> foldersOf(const Json& reply)
{
    QList<Folder> out;
    for (const Json& f : reply["folders"]) {
        out.append(Folder::fromJson(f));
    }
    return out;
}

} // namespace

// The constructor is private, so `make_shared` cannot reach it. Ownership by a `shared_ptr` is
// required, as the coroutines call `shared_from_this()`.
std::shared_ptr<ListSyncApiService> ListSyncApiService::create(CloudSettings settings, TokenSource tokens)
{
    return std::shared_ptr<ListSyncApiService>(new ListSyncApiService(std::move(settings), std::move(tokens)));
}

ListSyncApiService::TokenSource ListSyncApiService::tokensOf(std::weak_ptr<FirebaseRestService> identity)
{
    // Holds the identity weakly, so a stored token source does not keep it alive. Captures live in
    // the closure and not in the coroutine frame, so `identity` is read before the first wait, and
    // the local `client` keeps the service alive during the lookup.
    return [identity]() -> QCoro::Task<std::optional<QString>> {
        auto client = identity.lock();
        if (!client) {
            co_return std::nullopt;
        }
        auto token = client->getIdToken();
        std::optional<QString> value = co_await std::move(token);
        co_return value;
    };
}

// The new service has its own HttpClient, so closing one does not close the other's. `account` is
// shared rather than copied, so a value the owner sets later also applies to requests of a service
// already made.
std::shared_ptr<ListSyncApiService> ListSyncApiService::boundTo(std::weak_ptr<FirebaseRestService> identity,
                                                                std::shared_ptr<const QString> account) const
{
    TokenSource tokens = [identity, account]() -> QCoro::Task<std::optional<QString>> {
        auto client = identity.lock();
        if (!client) {
            co_return std::nullopt;
        }
        auto token = client->getIdToken();
        std::optional<QString> value = co_await std::move(token);
        // Compared after the lookup, against the account as set by then. With `account` empty a
        // token of any account passes; once it holds "A", a token of "B" gives nothing and the
        // call ends as if nobody were signed in.
        if (value && !account->isEmpty() && FirebaseRestService::accountOfToken(*value) != *account) {
            LoggingService::warning(QStringLiteral("[ListSyncApi] another account is signed in: nothing is sent for this one"));
            co_return std::nullopt;
        }
        co_return value;
    };
    return create(m_settings, std::move(tokens));
}

ListSyncApiService::ListSyncApiService(CloudSettings settings, TokenSource tokens)
    : m_settings(std::move(settings))
    , m_tokens(std::move(tokens))
{
}

ListSyncApiService::~ListSyncApiService() = default;

// Ask for the client anew for each request instead of keeping the reference, since `onClose()` may
// have replaced it in between.
HttpClient& ListSyncApiService::client()
{
    if (!m_client) {
        m_client = std::make_unique<HttpClient>();
    }
    return *m_client;
}

void ListSyncApiService::onClose()
{
    if (m_client) {
        // Closed later: a request resuming from this close still runs inside it.
        HttpClient* old = m_client.release();
        // `m_client` is already empty at this point, so a request started by code that `close()`
        // resumes gets a new client rather than the one being closed.
        old->close();
        old->deleteLater();
    }
}

// Encodes the id as a single path segment, the slash included: "a/b c" becomes "a%2Fb%20c" and
// cannot address a different path.
QString ListSyncApiService::listPath(const QString& id) const
{
    return QStringLiteral("/api/sync/lists/") + QString::fromUtf8(QUrl::toPercentEncoding(id));
}

// Gives nothing when there is no token source, the lookup fails or times out, or the token is
// absent or empty. Callers cannot tell these apart; failures are logged here, a plain missing
// token is not.
QCoro::Task<std::optional<Headers>> ListSyncApiService::authHeaders()
{
    // Keeps the service alive while the coroutine is suspended, even if the caller drops the last
    // reference meanwhile. The other coroutines here do the same.
    auto keep = shared_from_this();
    try {
        if (!m_tokens) {
            co_return std::nullopt;
        }
        // Two optionals are nested: the outer one is empty when the time limit passed, the inner
        // one when the source had no token. The first is thrown so that it is logged with the
        // other failures.
        const auto token = co_await withTimeout(m_tokens(), m_settings.tokenLookupLimit);
        if (!token) {
            throw std::runtime_error("the token lookup timed out");
        }
        if (!*token || (*token)->isEmpty()) {
            co_return std::nullopt;
        }
        co_return Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer " + (*token)->toUtf8()}};
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("[ListSyncApi] _authHeaders failed: %1").arg(truncErr(what(e))));
    }
    co_return std::nullopt;
}

// Returns an answer with its status, so 404 and 409 are for the caller to judge; it throws when
// the exchange failed or the body is not valid UTF-8. `address` is the full URL. Parameters are
// taken by value because they must live in the coroutine frame across the wait.
QCoro::Task<ListSyncApiService::Reply> ListSyncApiService::request(QByteArray method, QString address,
                                                                   std::optional<Json> body, Headers headers,
                                                                   std::chrono::milliseconds limit)
{
    auto keep = shared_from_this();
    HttpRequest r(method, QUrl(address));
    r.headers = headers;
    if (body) {
        r.body = QByteArray::fromStdString(body->dump());
    }
    // A redirect comes back as a plain 3xx status, which no caller accepts, and the bearer token
    // is not carried on to another address.
    r.followRedirects = false;
    r.connectTimeout = 15s;
    // `limit` bounds silence, and the whole response gets twice that: a 30s limit allows 30s idle
    // and 60s in all, the batch upload's 120s allows 240s.
    r.idleTimeout = limit;
    r.responseTimeout = limit * 2;
    const HttpResponse response = co_await client().send(std::move(r));
    if (!response.ok()) {
        // Drops the client before throwing, so that a later request does not reuse its
        // connections.
        onClose();
        throw KindedError(response.error, ErrorKind::Network);
    }
    const auto text = cloud::strictUtf8(response.body);
    if (!text) {
        onClose();
        throw KindedError(QStringLiteral("the answer is not valid UTF-8"));
    }
    co_return Reply{response.status, *text};
}

QCoro::Task<Result<SyncManifest>> ListSyncApiService::getManifest()
{
    auto keep = shared_from_this();
    const auto headers = co_await authHeaders();
    if (!headers) {
        LoggingService::error(QStringLiteral("[ListSyncApi] getManifest: no auth token"));
        // A token lookup that timed out ends here too, so this failure has the kind Unknown and
        // not Network.
        co_return Result<SyncManifest>::failure({ErrorKind::Unknown, QStringLiteral("Not signed in")});
    }
    try {
        const Reply reply = co_await request("GET", m_settings.endpoints.backend + QStringLiteral("/api/sync/lists"),
                                             std::nullopt, *headers, 30s);
        if (reply.status == 200) {
            co_return SyncManifest::fromJson(parseObject(reply.body));
        }
        failed(QStringLiteral("getManifest"), reply.status);
        co_return Result<SyncManifest>::failure({ErrorKind::Unknown, QStringLiteral("HTTP %1").arg(reply.status)});
    } catch (const std::exception& e) {
        errored(QStringLiteral("getManifest"), e);
        // The kind stays: a server that never answered is not one that answered wrongly.
        co_return Result<SyncManifest>::failure({errorKind(std::current_exception()), truncErr(what(e))});
    }
}

// Nothing means the batch failed or its answer could not be read; an empty array means a 200
// answer without per-list results. `operation` only names the caller in the log.
QCoro::Task<std::optional<Json>> ListSyncApiService::putLists(std::vector<Json> records, QString operation)
{
    auto keep = shared_from_this();
    const auto headers = co_await authHeaders();
    if (!headers) {
        co_return std::nullopt;
    }
    try {
        Json body = Json::object();
        body["lists"] = Json(records);
        const Reply reply = co_await request("PUT", m_settings.endpoints.backend + QStringLiteral("/api/sync/lists"),
                                             std::move(body), *headers, 120s);
        if (reply.status != 200) {
            failed(operation, reply.status);
            co_return std::nullopt;
        }
        Json empty = Json::array();
        const Json answer = parseObject(reply.body);
        // Copied on purpose: `resultsOf()` returns a reference to `answer` or `empty`, and both
        // end with this block.
        Json results = resultsOf(answer, empty);
        co_return results;
    } catch (const std::exception& e) {
        errored(operation, e);
    }
    co_return std::nullopt;
}

// May return fewer results than records, so they cannot be matched by position: of three answers
// whose second lacks `updatedAt`, two come back. A failed batch and one without usable answers
// both give an empty vector.
QCoro::Task<std::vector<SyncUpsertResult>> ListSyncApiService::batchUpsert(std::vector<Json> records)
{
    auto keep = shared_from_this();
    std::vector<SyncUpsertResult> out;
    auto upload = putLists(std::move(records), QStringLiteral("batchUpsert"));
    const std::optional<Json> results = co_await std::move(upload);
    if (!results) {
        co_return out;
    }
    for (const Json& r : *results) {
        if (!hasIdAndTime(r)) {
            continue;
        }
        // Caught per entry, so that one unreadable answer does not discard the results of the
        // other lists.
        try {
            out.push_back(SyncUpsertResult::fromJson(r));
        } catch (const std::exception& e) {
            errored(QStringLiteral("batchUpsert"), e);
        }
    }
    co_return out;
}

QCoro::Task<std::vector<ListUpsertResult>> ListSyncApiService::batchUpsertWithOcc(std::vector<Json> records)
{
    auto keep = shared_from_this();
    std::vector<ListUpsertResult> out;
    auto upload = putLists(std::move(records), QStringLiteral("batchUpsertWithOcc"));
    const std::optional<Json> results = co_await std::move(upload);
    if (!results) {
        co_return out;
    }
    for (const Json& r : *results) {
        try {
            // Tested before `hasIdAndTime()`, so a conflict counts even without an `updatedAt`.
            // Only the JSON value `true` marks one; `1` or "true" does not. Conflicts of a batch
            // arrive inside a 200 answer, unlike the 409 of a single list.
            if (r.is_object() && r.contains("conflict") && r["conflict"] == true) {
                out.emplace_back(ListUpsertConflict::fromJson(r));
            } else if (hasIdAndTime(r)) {
                out.emplace_back(SyncUpsertResult::fromJson(r));
            }
        } catch (const std::exception& e) {
            errored(QStringLiteral("batchUpsertWithOcc"), e);
        }
    }
    co_return out;
}

// Here a 409 is a failure like any other status but 200; use `upsertListWithOcc()` when the caller
// must see the conflict.
QCoro::Task<std::optional<SyncUpsertResult>> ListSyncApiService::upsertList(QString id, Json record)
{
    auto keep = shared_from_this();
    const QString op = QStringLiteral("upsertList(%1)").arg(id);
    const auto headers = co_await authHeaders();
    if (!headers) {
        co_return std::nullopt;
    }
    try {
        const Reply reply = co_await request("PUT", m_settings.endpoints.backend + listPath(id), record, *headers, 60s);
        if (reply.status == 200) {
            co_return SyncUpsertResult::fromJson(parseObject(reply.body));
        }
        failed(op, reply.status);
    } catch (const std::exception& e) {
        errored(op, e);
    }
    co_return std::nullopt;
}

// An empty result does not prove that the server kept its old version: a 200 whose body cannot be
// parsed, or an answer lost on the way, ends the same way.
QCoro::Task<std::optional<ListUpsertResult>> ListSyncApiService::upsertListWithOcc(QString id, Json record)
{
    auto keep = shared_from_this();
    const QString op = QStringLiteral("upsertListWithOcc(%1)").arg(id);
    const auto headers = co_await authHeaders();
    if (!headers) {
        co_return std::nullopt;
    }
    try {
        const Reply reply = co_await request("PUT", m_settings.endpoints.backend + listPath(id), record, *headers, 60s);
        if (reply.status == 200) {
            co_return ListUpsertResult(SyncUpsertResult::fromJson(parseObject(reply.body)));
        }
        if (reply.status == 409) {
            co_return ListUpsertResult(ListUpsertConflict::fromJson(parseObject(reply.body)));
        }
        failed(op, reply.status);
    } catch (const std::exception& e) {
        errored(op, e);
    }
    co_return std::nullopt;
}

QCoro::Task<Result<SyncedListDetail>> ListSyncApiService::getListDetail(QString id)
{
    auto keep = shared_from_this();
    const QString op = QStringLiteral("getListDetail(%1)").arg(id);
    const auto headers = co_await authHeaders();
    if (!headers) {
        co_return Result<SyncedListDetail>::failure({ErrorKind::Unknown, QStringLiteral("Not signed in")});
    }
    try {
        const Reply reply = co_await request("GET", m_settings.endpoints.backend + listPath(id), std::nullopt, *headers, 30s);
        if (reply.status == 200) {
            co_return SyncedListDetail::fromJson(parseObject(reply.body));
        }
        failed(op, reply.status);
        // Only a 404 that was actually received gives NotFound; a 401 or 500 gives Unknown.
        // Callers may rely on that difference before treating a list as gone.
        co_return Result<SyncedListDetail>::failure(
            {reply.status == 404 ? ErrorKind::NotFound : ErrorKind::Unknown, QStringLiteral("HTTP %1").arg(reply.status)});
    } catch (const std::exception& e) {
        errored(op, e);
        // `std::current_exception()` must be read inside the handler; it carries the Network kind
        // that `request()` attached when the exchange failed.
        co_return Result<SyncedListDetail>::failure({errorKind(std::current_exception()), truncErr(what(e))});
    }
}

// True only for a 200. A 404 gives false as well, so false does not mean that the list is still on
// the server.
QCoro::Task<bool> ListSyncApiService::deleteList(QString id)
{
    auto keep = shared_from_this();
    const QString op = QStringLiteral("deleteList(%1)").arg(id);
    const auto headers = co_await authHeaders();
    if (!headers) {
        co_return false;
    }
    try {
        const Reply reply = co_await request("DELETE", m_settings.endpoints.backend + listPath(id), std::nullopt, *headers, 30s);
        if (reply.status == 200) {
            co_return true;
        }
        failed(op, reply.status);
    } catch (const std::exception& e) {
        errored(op, e);
    }
    co_return false;
}

QCoro::Task<std::optional<FolderSyncResult>> ListSyncApiService::updateFolders(std::vector<Json> folders,
                                                                               std::optional<qint64> baseVersion)
{
    auto keep = shared_from_this();
    const auto headers = co_await authHeaders();
    if (!headers) {
        co_return std::nullopt;
    }
    try {
        Json body = Json::object();
        body["folders"] = Json(folders);
        // Without a base version the key is left out entirely; a base version of 0 is still sent
        // as 0.
        if (baseVersion) {
            body["baseVersion"] = *baseVersion;
        }
        const Reply reply = co_await request("PUT", m_settings.endpoints.backend + QStringLiteral("/api/sync/metadata"),
                                             body, *headers, 30s);
        if (reply.status == 200) {
            const Json j = parseObject(reply.body);
            FolderSyncSuccess s;
            auto version = j.find("foldersVersion");
            if (version != j.end() && version->is_number()) {
                // The number may be written as an integer or as a decimal: 7 is taken as it is,
                // 7.0 is read as a double and cut to 7. A missing or non-numeric version leaves
                // the field at its default.
                s.foldersVersion = version->is_number_integer() ? version->get<qint64>() : qint64(version->get<double>());
            }
            auto at = j.find("foldersUpdatedAt");
            // A success must carry a readable time. Without one the exception makes the whole call
            // return nothing, although the server answered 200.
            if (at == j.end() || !at->is_string() || !parseIsoString(QString::fromStdString(at->get<std::string>()))) {
                throw std::runtime_error("foldersUpdatedAt is missing or not a date-time");
            }
            s.foldersUpdatedAt = *parseIsoString(QString::fromStdString(at->get<std::string>()));
            // The folder list is optional in the answer; when it is absent or not an array, the
            // field keeps its default and the result still counts.
            if (j.contains("folders") && j["folders"].is_array()) {
                s.folders = foldersOf(j);
            }
            co_return FolderSyncResult(std::move(s));
        }
        // A conflict is a result for the caller and not a failure: it carries the version and
        // folders from the server's answer and is not logged.
        if (reply.status == 409) {
            const Json j = parseObject(reply.body);
            FolderSyncConflict c;
            auto version = j.find("foldersVersion");
            if (version != j.end() && version->is_number()) {
                c.foldersVersion = version->is_number_integer() ? version->get<qint64>() : qint64(version->get<double>());
            }
            // More lenient than the success case: a missing time or one that is not a string is
            // accepted, and only a string that does not parse throws.
            if (auto at = j.find("foldersUpdatedAt"); at != j.end() && at->is_string()
                && !parseIsoString(QString::fromStdString(at->get<std::string>()))) {
                throw std::runtime_error("foldersUpdatedAt is not a date-time");
            }
            if (j.contains("folders") && j["folders"].is_array()) {
                c.folders = foldersOf(j);
            }
            co_return FolderSyncResult(std::move(c));
        }
        failed(QStringLiteral("updateFolders"), reply.status);
    } catch (const std::exception& e) {
        errored(QStringLiteral("updateFolders"), e);
    }
    co_return std::nullopt;
}

// Does not pass through `authHeaders()` or `request()`: the limits come from
// `m_settings.payloads`, and a failure here leaves the shared client open for the other requests.
QCoro::Task<std::optional<QString>> ListSyncApiService::downloadRosterXml(QString address)
{
    auto keep = shared_from_this();
    try {
        const HttpResponse response = co_await cloud::fetchPayload(client(), QUrl(address), m_settings.payloads);
        if (response.status != 200) {
            failed(QStringLiteral("downloadRosterXml"), response.status);
            co_return std::nullopt;
        }
        // A body with invalid UTF-8 is refused as a whole, so the caller does not store a roster
        // with altered characters.
        const auto text = cloud::strictUtf8(response.body);
        if (!text) {
            throw std::runtime_error("the answer is not valid UTF-8");
        }
        co_return *text;
    } catch (const std::exception& e) {
        errored(QStringLiteral("downloadRosterXml"), e);
    }
    co_return std::nullopt;
}

} // namespace varnhold
