/*
 * Fetches the user's tournament submissions, keeps them in memory, and tells the backend when the
 * roster behind one of them is deleted. fetchMySubmissions decides whether a request is due and
 * doFetchMySubmissions makes it, replacing the list only after all records have been read. Both
 * requests take the same path: the enabled flag, a token through authHeaders, then the shared
 * client. Their failures end in the log, and signals tell listeners that the list changed or that
 * a request is over.
 */
#include "social/tournament_api_service.h"

#include "core/error.h"
#include "core/logging_service.h"

#include <QCoroSignal>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace varnhold {

namespace {

using namespace std::chrono_literals;
constexpr auto kFetchWindow = 5s;

// Treats a missing key and an explicit null alike, as nullptr. The pointer leads into json itself,
// so it must not be used after that value is changed or destroyed.
const Json* member(const Json& json, const char* key)
{
    if (!json.is_object()) {
        throw std::runtime_error("a submission is not a JSON object");
    }
    auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

// A JSON integer, or the decimal text of any other value ("12.0" does not parse).
std::optional<qint64> lenientInt(const Json& json, const char* key)
{
    const Json* v = member(json, key);
    if (!v) {
        return std::nullopt;
    }
    if (v->is_number_integer()) {
        // The JSON library keeps non-negative integers as unsigned 64-bit. One above
        // 9223372036854775807 would turn negative in the cast below, so it counts as no value.
        if (v->is_number_unsigned() &&
            v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return v->get<qint64>();
    }
    // A string "42" gives 42, while true and 12.5 become the texts "true" and "12.5", which do not
    // parse and give no value. Unlike optionalText, a wrong kind is not an error here.
    const QString text = v->is_string() ? QString::fromStdString(v->get<std::string>())
                                        : QString::fromStdString(v->dump());
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<QString> optionalText(const Json& json, const char* key)
{
    const Json* v = member(json, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        throw std::runtime_error(std::string(key) + ": expected text");
    }
    return QString::fromStdString(v->get<std::string>());
}

// An unset value is written as null, which member() reads back as unset, so the two directions
// agree.
Json orNull(const std::optional<QString>& v) { return v ? Json(*v) : Json(nullptr); }
Json orNull(const std::optional<qint64>& v) { return v ? Json(*v) : Json(nullptr); }

} // namespace

// Missing keys fall back to 0, empty text or unset. A wrong kind fails the whole record for text
// and flags, but not for numbers: points "2000" reads as 2000, and points 12.5 ends up as 0.
TournamentSubmission TournamentSubmission::fromJson(const Json& json)
{
    TournamentSubmission s;
    s.id = lenientInt(json, "id").value_or(0);
    s.shareId = optionalText(json, "shareId").value_or(QString());
    s.tournamentId = optionalText(json, "tournamentId").value_or(QString());
    s.tournamentName = optionalText(json, "tournamentName").value_or(QString());
    s.tournamentStart = optionalText(json, "tournamentStart");
    s.tournamentEnd = optionalText(json, "tournamentEnd");
    if (const Json* locked = member(json, "isLocked")) {
        if (!locked->is_boolean()) {
            throw std::runtime_error("isLocked: expected a flag");
        }
        s.isLocked = locked->get<bool>();
    }
    s.lockedAt = optionalText(json, "lockedAt");
    s.resultRank = lenientInt(json, "resultRank");
    s.resultWins = lenientInt(json, "resultWins");
    s.resultLosses = lenientInt(json, "resultLosses");
    s.resultDraws = lenientInt(json, "resultDraws");
    s.resultReceivedAt = optionalText(json, "resultReceivedAt");
    s.createdAt = optionalText(json, "createdAt").value_or(QString());
    s.listName = optionalText(json, "listName").value_or(QString());
    s.catalogue = optionalText(json, "catalogue");
    s.points = lenientInt(json, "points").value_or(0);
    s.detachment = optionalText(json, "detachment");
    s.sourceListId = optionalText(json, "sourceListId");
    return s;
}

Json TournamentSubmission::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["shareId"] = shareId;
    j["tournamentId"] = tournamentId;
    j["tournamentName"] = tournamentName;
    j["tournamentStart"] = orNull(tournamentStart);
    j["tournamentEnd"] = orNull(tournamentEnd);
    j["isLocked"] = isLocked;
    j["lockedAt"] = orNull(lockedAt);
    j["resultRank"] = orNull(resultRank);
    j["resultWins"] = orNull(resultWins);
    j["resultLosses"] = orNull(resultLosses);
    j["resultDraws"] = orNull(resultDraws);
    j["resultReceivedAt"] = orNull(resultReceivedAt);
    j["createdAt"] = createdAt;
    j["listName"] = listName;
    j["catalogue"] = orNull(catalogue);
    j["points"] = points;
    j["detachment"] = orNull(detachment);
    j["sourceListId"] = orNull(sourceListId);
    return j;
}

// The base class is initialised before the members, so message is still intact when the text is
// built and is moved from afterwards. Status 404 with "gone" reads "TournamentApiException(404):
// gone".
TournamentApiException::TournamentApiException(int statusCode, QString message)
    : std::runtime_error(QStringLiteral("TournamentApiException(%1): %2").arg(statusCode).arg(message).toStdString())
    , m_status(statusCode)
    , m_message(std::move(message))
{
}

TournamentApiService::TournamentApiService(CloudSettings settings, TokenSource tokens, EnabledFlag enabled,
                                           QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_tokens(std::move(tokens))
    , m_enabled(std::move(enabled))
{
}

TournamentApiService::~TournamentApiService() = default;

// The client is made at the first request and then reused for the life of the service, which owns
// it; callers must not keep the reference longer than that.
HttpClient& TournamentApiService::client()
{
    if (!m_client) {
        m_client = std::make_unique<HttpClient>();
    }
    return *m_client;
}

// No token source, no token and an empty token all give nullopt, which both callers take as "send
// nothing" rather than as an error.
QCoro::Task<std::optional<HttpHeaders>> TournamentApiService::authHeaders()
{
    if (!m_tokens) {
        co_return std::nullopt;
    }
    auto lookup = m_tokens();
    const std::optional<QString> token = co_await std::move(lookup);
    if (!token || token->isEmpty()) {
        co_return std::nullopt;
    }
    co_return HttpHeaders{{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token->toUtf8()}};
}

// Clearing the time of the last fetch lifts the 5 s window, so the next account does not have to
// wait it out. The signal is sent only when there was something to remove.
void TournamentApiService::forgetAccount()
{
    m_lastFetchAt.reset();
    if (!m_submissions.isEmpty()) {
        m_submissions.clear();
        emit submissionsChanged();
    }
}

QCoro::Task<> TournamentApiService::fetchMySubmissions()
{
    if (!m_enabled || !m_enabled()) {
        co_return;
    }
    // Joins the running fetch by waiting for its closing signal. The joined caller learns that it
    // ended, not how; the outcome shows in submissions().
    if (m_inFlight) {
        auto ended = qCoro(this, &TournamentApiService::fetchEnded);
        co_await std::move(ended);
        co_return;
    }
    // The window counts from the end of the previous fetch. After 4.9 s nothing is sent; at
    // exactly 5 s a new request goes out.
    if (m_lastFetchAt && m_settings.clock->now() - *m_lastFetchAt < kFetchWindow) {
        co_return;
    }
    // The service may be destroyed during the wait. Members are touched afterwards only if this
    // pointer is still set.
    QPointer<TournamentApiService> self(this);
    m_inFlight = true;
    auto fetch = doFetchMySubmissions();
    co_await std::move(fetch);
    if (!self) {
        co_return;
    }
    // Set after failed and skipped fetches too, so these also hold back a retry for 5 s. The time
    // and the flag are updated before the signal, so that a waiter resumed by it finds the fetch
    // finished.
    m_lastFetchAt = m_settings.clock->now();
    m_inFlight = false;
    emit fetchEnded();
}

QCoro::Task<> TournamentApiService::doFetchMySubmissions()
{
    QPointer<TournamentApiService> self(this);
    try {
        auto lookup = authHeaders();
        const std::optional<HttpHeaders> headers = co_await std::move(lookup);
        if (!headers) {
            LoggingService::debug(QStringLiteral("[Pellward] fetchMySubmissions: no auth token, skipping"));
            co_return;
        }
        LoggingService::info(QStringLiteral("[Pellward] Fetching tournament submissions..."));
        HttpRequest request("GET", QUrl(m_settings.endpoints.backend + QStringLiteral("/api/tournaments/my-submissions")));
        request.headers = *headers;
        // With redirects off, the bearer token is not carried on to whatever address an answer
        // names.
        request.followRedirects = false;
        request.setTimeout(m_settings.requestLimit);
        auto exchange = client().send(std::move(request));
        const HttpResponse response = co_await std::move(exchange);
        if (!self) {
            co_return;
        }
        if (!response.ok()) {
            throw KindedError(response.error, ErrorKind::Network);
        }
        if (response.status >= 400) {
            QString message = QStringLiteral("HTTP %1").arg(response.status);
            // Parsing without exceptions: a body that is not JSON, such as a proxy's HTML page,
            // gives a value that is no object, and the message stays "HTTP 502".
            const Json body = Json::parse(response.body.toStdString(), nullptr, false);
            if (body.is_object() && body.contains("error") && !body["error"].is_null()) {
                message = body["error"].is_string() ? QString::fromStdString(body["error"].get<std::string>())
                                                    : QString::fromStdString(body["error"].dump());
            }
            throw TournamentApiException(response.status, message);
        }
        // This parse does throw. A malformed body goes to the handler below and the previous list
        // stays.
        const Json body = Json::parse(response.body.toStdString());
        if (!body.is_object()) {
            throw std::runtime_error("the answer is not a JSON object");
        }
        // Records are collected aside first. If the third of five fails to read, m_submissions
        // keeps its old content instead of a partial list.
        QList<TournamentSubmission> read;
        // A missing or null list counts as an empty one, so it clears the submissions held so far.
        if (auto it = body.find("submissions"); it != body.end() && !it->is_null()) {
            if (!it->is_array()) {
                throw std::runtime_error("submissions is not a list");
            }
            for (const Json& element : *it) {
                read.append(TournamentSubmission::fromJson(element));
            }
        }
        m_submissions = std::move(read);
        emit submissionsChanged();
        LoggingService::info(QStringLiteral("[Pellward] Loaded %1 submission(s)").arg(m_submissions.size()));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Failed to fetch tournament submissions: ") + QString::fromUtf8(e.what()));
    }
}

// The id is taken by value because rosterDeleted does not wait: the coroutine needs its own copy
// after the caller's string is gone.
QCoro::Task<> TournamentApiService::notifyListDeleted(QString sourceListId)
{
    if (!m_enabled || !m_enabled()) {
        co_return;
    }
    QPointer<TournamentApiService> self(this);
    try {
        auto lookup = authHeaders();
        const std::optional<HttpHeaders> headers = co_await std::move(lookup);
        if (!headers) {
            co_return;
        }
        // The id is escaped so that it stays one query value: "a b&c" becomes "a%20b%26c". The
        // listed marks are left as they are.
        HttpRequest request("DELETE",
                            QUrl(m_settings.endpoints.backend +
                                 QStringLiteral("/api/tournaments/notify-deletion?sourceListId=") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(sourceListId, "!~*'()"))));
        request.headers = *headers;
        request.followRedirects = false;
        request.setTimeout(m_settings.requestLimit);
        auto exchange = client().send(std::move(request));
        const HttpResponse response = co_await std::move(exchange);
        if (!response.ok()) {
            throw KindedError(response.error, ErrorKind::Network);
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("[Pellward] Failed to notify list deletion for sourceListId=%1: %2")
                                  .arg(sourceListId, QString::fromUtf8(e.what())));
    }
    // Reached after success and after a logged failure alike. The early returns for a switched-off
    // flag or a missing token do not send this signal.
    if (self) {
        emit self->deletionNoticeEnded(sourceListId);
    }
}

void TournamentApiService::rosterDeleted(QString armyListId)
{
    const auto fromIt = [&](const TournamentSubmission& s) { return s.sourceListId == armyListId; };
    // Submissions without a source id never match. With no match, neither a request nor a signal
    // follows.
    if (std::none_of(m_submissions.cbegin(), m_submissions.cend(), fromIt)) {
        return;
    }
    // The local entries go whatever becomes of the notice, even when the integration flag is off
    // and nothing is sent.
    notifyListDeleted(armyListId);
    m_submissions.removeIf(fromIt);
    emit submissionsChanged();
}

} // namespace varnhold
