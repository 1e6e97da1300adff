/*
 * Fetches data from the GitHub web API and works through several fallbacks before it gives up. A
 * call such as getLatestCommit builds an address and goes to _getWithRateLimit, which tries every
 * token in the pool, refreshes the pool, tries again and at last asks without a token. Each of
 * these sends passes through _executeWithCertificateRetry, which swaps the HTTP client after a
 * certificate failure and calls sendOnce again. A recognised rate limit, or a certificate failure
 * that outlasts its retries, ends the whole chain. Token pool, token index and client belong to
 * the instance, so what one request changes carries over to the next.
 */
#include "gamedata/github_service.h"

#include "core/async.h"
#include "core/endpoints.h"
#include "core/env.h"
#include "gamedata/github_names.h"
#include "gamedata/idownload_notifier.h"
#include "gamedata/igithub_token_source.h"
#include "gamedata/ihost_lookup.h"
#include "gamedata/internal/gamedata_log.h"
#include "gamedata/irulesdatabase.h"
#include "gamedata/service_error.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <qcorotimer.h>

#include <filesystem>

namespace varnhold {

const QString GitHubService::kUpdatedKey = QStringLiteral("Updated");
const QString GitHubService::kAlreadyUpToDateKey = QStringLiteral("Already Up To Date");
const QString GitHubService::kRemovedBranchesKey = QStringLiteral("Removed Branches");

namespace {

constexpr std::chrono::seconds kClientTimeout{45};
// The shortest time between a token load and a reload caused by failures.
constexpr auto kTokenRefreshInterval = std::chrono::minutes(5);

// Log lines and error notes use this word in place of the token, so the token itself does not end
// up in them.
QString presence(const QString& token) { return token.isEmpty() ? QStringLiteral("empty") : QStringLiteral("present"); }

// The process's default client, shared by every instance that falls back to it.
HttpClient* defaultClient()
{
    // The QPointer turns null when the application object deletes the client, so a dangling
    // pointer is not handed out. A client that someone closed is replaced on the next call.
    static QPointer<HttpClient> s_client;
    if (!s_client || s_client->isClosed()) {
        s_client = new HttpClient(QCoreApplication::instance());
    }
    return s_client;
}

} // namespace

GitHubService::GitHubService(Collaborators collaborators)
    : m_collaborators(std::move(collaborators))
    , m_token(Env::value(QStringLiteral("GITHUB_TOKEN")).trimmed())
{
    const Endpoints endpoints = Endpoints::current();
    m_baseUrl = endpoints.githubApi;
    m_webBaseUrl = endpoints.githubWeb;
    m_onlineCheckHost = endpoints.onlineCheckHost;
    // Fills in the system lookup when the caller supplies none, so later code need not test for
    // null.
    if (!m_collaborators.hostLookup) {
        m_collaborators.hostLookup = std::make_shared<SystemHostLookup>();
    }
    // Reports failure through the returned error code instead of an exception, so a caller has to
    // look at the result.
    m_rename = [](const QString& from, const QString& to) {
        std::error_code error;
        std::filesystem::rename(QFileInfo(from).filesystemFilePath(), QFileInfo(to).filesystemFilePath(), error);
        return error;
    };
    kGamedataLog.debug(QStringLiteral("Initializing GitHub service with token: ")
                       + (m_token.isEmpty() ? QStringLiteral("not configured") : QStringLiteral("present")));
}

GitHubService::~GitHubService()
{
    // Only a client made for this instance is closed; the shared one may still be serving others.
    // deleteLater leaves the deletion to the event loop, as calls into the client may still be on
    // the stack.
    if (m_httpClient && !m_httpClientIsShared) {
        m_httpClient->close();
        m_httpClient->deleteLater();
    }
}

std::shared_ptr<IGithubTokenSource> GitHubService::tokenSource() const { return m_collaborators.tokenSource; }

std::shared_ptr<IRulesDatabaseRefresher> GitHubService::rulesDatabase() const { return m_collaborators.rulesDatabase; }

std::shared_ptr<IDownloadNotifier> GitHubService::notifier() const { return m_collaborators.notifier; }

QUrl GitHubService::apiUrl(const QString& path, const QString& query) const
{
    // Strict mode does not mend bad characters, so the path has to arrive percent-encoded.
    QUrl url(m_baseUrl + path, QUrl::StrictMode);
    // Setting a query that is empty but not null would leave a bare "?" at the end of the address.
    if (!query.isEmpty()) {
        url.setQuery(query);
    }
    return url;
}

QString GitHubService::_cleanRepositoryName(const QString& repository)
{
    return repository.endsWith(QLatin1String(".git")) ? repository.chopped(4) : repository;
}

// ---- Tokens -----------------------------------------------------------------------------

QCoro::Task<> GitHubService::_loadGithubTokens()
{
    // Held in the coroutine frame, this keeps the service alive across each co_await even if its
    // last outside owner lets go. It is null when no shared_ptr owns the service, and then the
    // caller must keep it alive.
    auto keep = weak_from_this().lock();
    if (m_tokensLoaded) {
        co_return;
    }
    auto source = tokenSource();
    QStringList pool;
    std::exception_ptr failure;
    if (!source) {
        // A missing source is turned into an exception so that it takes the same path as a source
        // that failed.
        failure = std::make_exception_ptr(std::runtime_error("The document-store client is not registered"));
    } else {
        auto fetch = source->getGithubTokens();
        auto outcome = co_await detail::settle(fetch);
        failure = outcome.error;
        if (!failure) {
            for (const QString& t : *outcome.value) {
                // Entries of ten characters or fewer are dropped as no usable token; the
                // environment token has to pass the same limit.
                if (t.size() > 10) {
                    pool << t;
                }
            }
            // The environment token goes last, so the fetched tokens are used up first, and it is
            // not added twice.
            if (m_token.size() > 10 && !pool.contains(m_token)) {
                pool << m_token;
            }
        }
    }
    if (failure) {
        kGamedataLog.error(QStringLiteral("Error loading GitHub tokens: ") + serviceErrorText(failure));
        pool.clear();
        if (m_token.size() > 10) {
            pool << m_token;
        } else {
            kGamedataLog.warning(QStringLiteral("No valid tokens available"));
        }
    }
    // The pool is replaced in one step after the wait, so a request running meanwhile does not see
    // a half-filled list.
    m_tokens = pool;
    // Set after a failure too. Otherwise every request would ask the failing source again; a new
    // try comes through _refreshTokensIfNeeded once the interval has passed.
    m_tokensLoaded = true;
    m_currentTokenIndex = 0;
    m_lastTokenRefresh = nowMicros();
}

QCoro::Task<> GitHubService::_refreshTokensIfNeeded()
{
    // Within the interval the pool stays as it is, and _getWithRateLimit then makes its second
    // pass with the same tokens.
    if (m_lastTokenRefresh && nowMicros() - *m_lastTokenRefresh < kTokenRefreshInterval) {
        co_return;
    }
    kGamedataLog.debug(QStringLiteral("Refreshing GitHub tokens due to failures"));
    // Clearing the flag is what makes the load run; with it set, _loadGithubTokens returns at
    // once.
    m_tokensLoaded = false;
    co_await _loadGithubTokens();
}

void GitHubService::advanceTokenIndex()
{
    // Guards the modulo against an empty pool. With three tokens, index 2 moves on to 0.
    if (!m_tokens.isEmpty()) {
        m_currentTokenIndex = (m_currentTokenIndex + 1) % m_tokens.size();
    }
}

// ---- Rate limits -------------------------------------------------------------------------

bool GitHubService::_isRateLimited(const HttpResponse& response)
{
    // Status 403 alone may just mean that access is denied, so both headers are needed as well.
    // isNull tells a missing header from an empty one.
    return response.status == 403 && response.header("x-ratelimit-remaining") == "0"
           && !response.header("x-ratelimit-reset").isNull();
}

std::optional<QString> GitHubService::_getRateLimitResetTime(const HttpResponse& response)
{
    const QByteArray reset = response.header("x-ratelimit-reset");
    if (response.status != 403 || reset.isNull()) {
        return std::nullopt;
    }
    // The header holds whole seconds since the epoch in UTC, shown here in local time. Text that
    // is not a number gives nullopt, which failRateLimited prints as an empty time.
    bool ok = false;
    const qint64 seconds = reset.trimmed().toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

namespace {

// The RateLimited kind matters more than the text: the token pass and the final fallback both let
// errors of that kind through unchanged.
[[noreturn]] void failRateLimited(const HttpResponse& response)
{
    throw ServiceError(QStringLiteral("GitHub rate limit exceeded. Resets at: ")
                           + GitHubService::_getRateLimitResetTime(response).value_or(QString()),
                       ErrorKind::RateLimited);
}

// The kind of a refusal without the rate-limit headers: the server's own words
// may still say it is a rate limit.
ErrorKind refusalKind(const HttpResponse& response)
{
    // Tested first, so a 404 stays NotFound whatever its body says.
    if (response.status == 404) {
        return ErrorKind::NotFound;
    }
    if (response.text().contains(QLatin1String("rate limit exceeded"))) {
        return ErrorKind::RateLimited;
    }
    return ErrorKind::Unknown;
}

// The network layer reports a refused certificate only in its error text.
bool isCertificateFailure(const QString& transportError)
{
    // A match sends the request into the client-swapping retries, while other transport errors
    // count as Network and are not repeated there. The last two texts have to match in letter
    // case.
    return transportError.contains(QLatin1String("SSL handshake failed"), Qt::CaseInsensitive)
           || transportError.contains(QLatin1String("TLS handshake"), Qt::CaseInsensitive)
           || transportError.contains(QLatin1String("CERTIFICATE_VERIFY_FAILED"))
           || transportError.contains(QLatin1String("unable to get local issuer certificate"));
}

} // namespace

// ---- HTTP clients and certificate failures -------------------------------------------------

HttpClient* GitHubService::createClient(int strategy)
{
    // Every strategy verifies certificates: the factory's hook refuses any that fail.
    switch (strategy) {
    // The one strategy that borrows a client instead of making one. The flag set along with it
    // tells later code whether it may close the client, so the two have to change together.
    case 2:
        m_httpClientIsShared = true;
        return defaultClient();
    default:
        m_httpClientIsShared = false;
        return new HttpClient();
    }
}

// A plain call returns the current client and makes one only if there is none. forceRecreate
// builds a new client with the same strategy, and tryNextStrategy moves on by one first.
HttpClient* GitHubService::_getHttpClient(bool forceRecreate, bool tryNextStrategy)
{
    if (m_httpClient && !forceRecreate && !tryNextStrategy) {
        return m_httpClient;
    }
    // The old client has to go before createClient runs, because createClient overwrites the flag
    // that says whether the old one may be closed.
    if (m_httpClient) {
        // The shared default client serves others too: it is dropped, not closed.
        if (!m_httpClientIsShared) {
            m_httpClient->close();
            m_httpClient->deleteLater();
        }
        m_httpClient.clear();
    }
    if (tryNextStrategy) {
        m_currentStrategy = (m_currentStrategy + 1) % kStrategyCount;
        kGamedataLog.info(QStringLiteral("Trying HTTP client strategy %1/4").arg(m_currentStrategy + 1));
    }
    try {
        m_httpClient = createClient(m_currentStrategy);
    } catch (const std::exception& e) {
        kGamedataLog.warning(QStringLiteral("Error creating HTTP client with strategy %1: %2")
                                 .arg(m_currentStrategy)
                                 .arg(QString::fromUtf8(e.what())));
        // Below index 3 a failure calls this method again with the next strategy. At index 3 the
        // shared default client is taken instead.
        if (m_currentStrategy < 3) {
            kGamedataLog.info(QStringLiteral("Falling back to next HTTP client strategy"));
            return _getHttpClient(false, true);
        }
        kGamedataLog.warning(QStringLiteral("All HTTP client strategies failed, using the default client"));
        // Set by hand because createClient threw and may have left the flag saying that the client
        // is our own.
        m_httpClientIsShared = true;
        m_httpClient = defaultClient();
    }
    // The count belongs to one client, so it starts again with each new one.
    m_certificateErrorCount = 0;
    return m_httpClient;
}

bool GitHubService::_isCertificateError(const std::exception_ptr& error)
{
    return errorKind(error) == ErrorKind::Certificate;
}

void GitHubService::_resetHttpClientOnCertificateError()
{
    ++m_certificateErrorCount;
    kGamedataLog.warning(QStringLiteral("Certificate error detected (count: %1) on Windows. Resetting HTTP client.")
                             .arg(m_certificateErrorCount));
    // The first failure is only counted. The second replaces the client, so a single passing fault
    // does not change the strategy.
    if (m_certificateErrorCount < 2) {
        return;
    }
    kGamedataLog.info(QStringLiteral("Recreating HTTP client due to repeated certificate errors"));
    // The last strategy is rebuilt in place, while the others give way to the next one.
    if (m_currentStrategy == 3) {
        _getHttpClient(true, false);
    } else {
        kGamedataLog.info(QStringLiteral("Windows detected: Trying next HTTP client strategy"));
        _getHttpClient(false, true);
    }
    m_certificateErrorCount = 0;
    // Forgets what was tried, so the next round of retries may choose from all strategies again.
    m_triedStrategies.clear();
}

void GitHubService::logCertificateReport(bool duringRetry) const
{
    const QString head = duringRetry ? QStringLiteral("SSL Certificate verification failed during retry")
                                     : QStringLiteral("SSL Certificate verification failed");
    const QStringList lines = {
        head + QStringLiteral(" (Windows detected) (Tried %1/4 strategies). This may be due to:").arg(m_currentStrategy + 1),
        QStringLiteral("Windows specific: Certificate store access issues are known on Windows."),
        QStringLiteral("The app tried multiple HTTP client strategies but all failed."),
        QStringLiteral("User actions to try:"),
        QStringLiteral("1. Update Windows to the latest version (Settings > Windows Update)"),
        QStringLiteral("2. Run Windows Update to get latest root certificates"),
        QStringLiteral("3. Verify system date/time is correct (Settings > Time & Language)"),
        QStringLiteral("4. Check if running behind corporate proxy/firewall (may need IT support)"),
        QStringLiteral("5. Try running the app as Administrator (right-click > Run as administrator)"),
        QStringLiteral("General causes:"),
        QStringLiteral("1. Missing or outdated root certificates on your system"),
        QStringLiteral("2. Corporate firewall/proxy intercepting SSL connections"),
        QStringLiteral("3. Incorrect system time"),
        QStringLiteral("4. Network configuration issues"),
        QStringLiteral("Please check your system certificates and network configuration."),
    };
    for (const QString& line : lines) {
        kGamedataLog.error(line);
    }
}

// Always ends in a throw. The switch statements that call it rely on that, as no break follows the
// call.
void GitHubService::failWithCertificateError(const QString& error, bool duringRetry)
{
    _resetHttpClientOnCertificateError();
    logCertificateReport(duringRetry);
    throw ServiceError(QStringLiteral("SSL Certificate verification failed (Windows - tried all strategies). Please "
                                      "check your system certificates and network configuration. Original error: ")
                           + error,
                       ErrorKind::Certificate);
}

// Takes a function that makes tasks rather than one task, because a task runs only once and each
// attempt needs a fresh one.
QCoro::Task<HttpResponse> GitHubService::_executeWithCertificateRetry(
    std::function<QCoro::Task<HttpResponse>()> request)
{
    auto keep = weak_from_this().lock();
    m_triedStrategies.clear();
    int retries = 0;
    for (;;) {
        auto attempt = request();
        auto outcome = co_await detail::settle(attempt);
        if (!outcome.error) {
            co_return std::move(*outcome.value);
        }
        // Only certificate errors are repeated, and only up to the limit; anything else reaches
        // the caller unchanged on its first occurrence.
        if (!_isCertificateError(outcome.error) || retries >= kMaxCertificateRetries) {
            std::rethrow_exception(outcome.error);
        }
        ++retries;
        kGamedataLog.warning(QStringLiteral("Certificate error on attempt %1/%2 (Windows), trying next strategy...")
                                 .arg(retries)
                                 .arg(kMaxCertificateRetries));
        m_triedStrategies.insert(m_currentStrategy);
        if (m_triedStrategies.size() >= kStrategyCount) {
            kGamedataLog.warning(QStringLiteral("All strategies tried, recreating current strategy as final attempt"));
            _getHttpClient(true, false);
        } else {
            // Looks for the next untried strategy, wrapping at the end. With four strategies and 2
            // just failed, it picks 3; if 3 fails as well, it picks 0.
            int next = m_currentStrategy;
            for (int step = 0; step < kStrategyCount; ++step) {
                next = (next + 1) % kStrategyCount;
                if (!m_triedStrategies.contains(next)) {
                    break;
                }
            }
            m_currentStrategy = next;
            kGamedataLog.info(QStringLiteral("Windows: Cycling to strategy %1/4").arg(next + 1));
            // The index is already set, so the client is only rebuilt. Asking for the next
            // strategy here would move one step too far.
            _getHttpClient(true, false);
        }
        // The wait grows with each retry: one unit, then two, then three.
        co_await QCoro::sleepFor(m_retryDelayUnit * retries);
    }
}

// ---- Requests --------------------------------------------------------------------------------

QCoro::Task<HttpResponse> GitHubService::sendOnce(QUrl url, QString token)
{
    HttpRequest request("GET", url);
    request.setHeader("Accept", "application/vnd.github.v3+json");
    // An empty token stands for an unauthenticated request, so no Authorization header is sent at
    // all.
    if (!token.isEmpty()) {
        request.setHeader("Authorization", "token " + token.toUtf8());
    }
    // Has to come before the flag is read, as it may create a client and set the flag.
    HttpClient* client = _getHttpClient();
    // Requests through the shared client keep the default timeouts of HttpRequest.
    if (!m_httpClientIsShared) {
        request.connectTimeout = kClientTimeout;
        request.idleTimeout = kClientTimeout;
    }
    // Awaited through a named task: g++ 12 may destroy a coroutine temporary twice.
    auto sending = client->send(std::move(request));
    HttpResponse response = co_await sending;
    // Catches transport failures only. Answers such as 401 or 404 are returned as responses, and
    // the callers judge the status.
    if (!response.ok()) {
        throw TransportError(response.error,
                             isCertificateFailure(response.error) ? ErrorKind::Certificate : ErrorKind::Network);
    }
    co_return response;
}

QCoro::Task<HttpResponse> GitHubService::sendWithToken(QUrl url, QString token)
{
    // The address and token are captured by copy, because the function may be called again after
    // this method has returned.
    return _executeWithCertificateRetry([this, url, token]() { return sendOnce(url, token); });
}

QCoro::Task<HttpResponse> GitHubService::_getWithRateLimit(QUrl url)
{
    auto keep = weak_from_this().lock();
    // Does its work on the first request only; later calls find the pool loaded and return at
    // once.
    co_await _loadGithubTokens();

    if (!m_tokens.isEmpty()) {
        // Lives in this frame until the pass has been awaited, so the pointer handed to it stays
        // valid.
        QStringList notes;
        auto pass = tryEachToken(url, TokenPass::First, &notes);
        std::optional<HttpResponse> response = co_await pass;
        if (response) {
            co_return std::move(*response);
        }
        kGamedataLog.warning(QStringLiteral("All token attempts failed. Errors: ") + notes.join(QStringLiteral(", ")));
        co_await _refreshTokensIfNeeded();
    }

    // Asked again because the refresh may have left the pool empty, in which case only the
    // unauthenticated request remains.
    if (!m_tokens.isEmpty()) {
        kGamedataLog.debug(QStringLiteral("Retrying with refreshed tokens"));
        // The refreshed pool may differ in order and length, so the second pass starts at its
        // first token.
        m_currentTokenIndex = 0;
        auto pass = tryEachToken(url, TokenPass::Retry, nullptr);
        std::optional<HttpResponse> response = co_await pass;
        if (response) {
            co_return std::move(*response);
        }
    }

    kGamedataLog.info(QStringLiteral("Attempting unauthenticated request"));
    auto unauthenticated = tryUnauthenticated(url);
    // Settled rather than awaited directly, so that failureAfterAllAttempts can reword the error.
    // That method always throws, so the value below is read only when there is one.
    auto outcome = co_await detail::settle(unauthenticated);
    if (outcome.error) {
        failureAfterAllAttempts(outcome.error);
    }
    co_return std::move(*outcome.value);
}

// Tries each token at most once, starting at the current index: with three tokens and index 1 the
// order is 1, 2, 0. An empty result means that no token worked, which leaves the next step to the
// caller.
QCoro::Task<std::optional<HttpResponse>> GitHubService::tryEachToken(QUrl url, TokenPass pass, QStringList* notes)
{
    auto keep = weak_from_this().lock();
    const bool retry = pass == TokenPass::Retry;
    const int poolSize = static_cast<int>(m_tokens.size());
    // The pool can be replaced by another request during the wait. The number of attempts is
    // therefore fixed beforehand, while emptiness is tested in every round.
    for (int attempt = 1; attempt <= poolSize && !m_tokens.isEmpty(); ++attempt) {
        // Brings the index back into range if the pool has shrunk: index 4 in a pool of three
        // becomes 1.
        m_currentTokenIndex %= m_tokens.size();
        const QString token = m_tokens.at(m_currentTokenIndex);
        kGamedataLog.debug((retry ? QStringLiteral("Retry with token: %1 (Attempt %2/%3)")
                                  : QStringLiteral("Using token: %1 (Attempt %2/%3)"))
                               .arg(presence(token))
                               .arg(attempt)
                               .arg(poolSize));
        auto send = sendWithToken(url, token);
        auto outcome = co_await detail::settle(send);
        if (outcome.error) {
            const QString text = serviceErrorText(outcome.error);
            // A rate limit or a certificate failure ends the pass, since neither is treated as the
            // fault of one token. Other errors move on to the next token.
            switch (errorKind(outcome.error)) {
            case ErrorKind::RateLimited:
                std::rethrow_exception(outcome.error);
            case ErrorKind::Certificate:
                failWithCertificateError(text, retry);
            default:
                break;
            }
            kGamedataLog.warning((retry ? QStringLiteral("Error with retry token attempt: ")
                                        : QStringLiteral("Error with token attempt: "))
                                 + text);
            if (notes) {
                *notes << QStringLiteral("Token %1 error: %2").arg(presence(token), text);
            }
            advanceTokenIndex();
            continue;
        }
        const HttpResponse& response = *outcome.value;
        // The index is not advanced on success, so the next request starts with the token that has
        // just worked.
        if (response.status == 200) {
            if (retry) {
                kGamedataLog.info(QStringLiteral("Successfully used refreshed token"));
            }
            co_return response;
        }
        // Has to come before the 401/403 branch: a rate limit is a 403 too and would otherwise be
        // taken for a refused token.
        if (_isRateLimited(response)) {
            failRateLimited(response);
        }
        if (response.status == 401 || response.status == 403) {
            if (retry) {
                kGamedataLog.warning(QStringLiteral("Retry token failed with status %1").arg(response.status));
            } else {
                kGamedataLog.warning(
                    QStringLiteral("Token failed with status %1, trying next token if available").arg(response.status));
                kGamedataLog.debug(QStringLiteral("Response body: ") + response.text());
            }
        } else if (!retry) {
            kGamedataLog.warning(
                QStringLiteral("Unexpected status %1 with token, will try next token").arg(response.status));
        }
        if (notes) {
            *notes << QStringLiteral("Token %1 failed with %2").arg(presence(token)).arg(response.status);
        }
        advanceTokenIndex();
    }
    co_return std::nullopt;
}

QCoro::Task<HttpResponse> GitHubService::tryUnauthenticated(QUrl url)
{
    auto send = sendWithToken(url, QString());
    // Transport errors are not caught here; they pass up to _getWithRateLimit, which settles this
    // task.
    const HttpResponse response = co_await send;
    // Tested first because the headers supply the reset time for the message. A limit named only
    // in the body is picked up later by refusalKind.
    if (_isRateLimited(response)) {
        failRateLimited(response);
    }
    if (response.status == 200) {
        kGamedataLog.info(QStringLiteral("Successfully accessed repository using unauthenticated request"));
        co_return response;
    }
    kGamedataLog.error(QStringLiteral("Unauthenticated request failed: %1 - %2").arg(response.status).arg(response.text()));
    throw ServiceError(QStringLiteral("Failed to fetch data: %1 - %2").arg(response.status).arg(response.text()),
                       refusalKind(response));
}

// Every branch throws. Rate-limit errors go on untouched, so their reset time stays at the front
// of the message.
void GitHubService::failureAfterAllAttempts(const std::exception_ptr& failure)
{
    const QString text = serviceErrorText(failure);
    kGamedataLog.error(QStringLiteral("Error in unauthenticated fallback: ") + text);
    const ErrorKind kind = errorKind(failure);
    switch (kind) {
    case ErrorKind::RateLimited:
        std::rethrow_exception(failure);
    case ErrorKind::Certificate:
        failWithCertificateError(text, false);
    default:
        // The kind goes on: a repository or branch that is not there stays NotFound.
        throw ServiceError(QStringLiteral("All authentication methods failed. Last error: ") + text, kind);
    }
}

QCoro::Task<QString> GitHubService::getLatestCommit(QString owner, QString repository, QString branch)
{
    auto keep = weak_from_this().lock();
    // Cut before the address is built: "rules.git" is asked for as "rules".
    repository = _cleanRepositoryName(repository);
    kGamedataLog.debug(QStringLiteral("[GitHubService] Getting latest commit for %1/%2 (branch: %3)")
                           .arg(owner, repository, branch));
    // Refused before anything is sent, so a bad branch name uses up no request and no token
    // attempt.
    if (!isValidBranchName(branch)) {
        throw ServiceError(QStringLiteral("Invalid branch name format"));
    }
    // Each name is encoded by itself, so a slash inside one cannot add a segment to the path.
    const QUrl url = apiUrl(QStringLiteral("/repos/%1/%2/commits/%3")
                                .arg(encodePathSegment(owner), encodePathSegment(repository), encodePathSegment(branch)));
    // Returns only for status 200 and throws otherwise, so the body below comes from a successful
    // answer.
    const HttpResponse response = co_await _getWithRateLimit(url);
    const Json body = response.json();
    const QString sha = jsonString(body, "sha");
    kGamedataLog.debug(QStringLiteral("[GitHubService] Successfully got commit SHA: ") + sha);
    co_return sha;
}

} // namespace varnhold
