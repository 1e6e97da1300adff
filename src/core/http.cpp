/*
 * Sends HTTP requests through one network manager and hands each answer back as a value from a
 * coroutine. send() dispatches the request, arm() attaches the timers and the body reader to the
 * reply, and the finished handler lets collect() build the response before it wakes the waiting
 * coroutine. Reply handlers and coroutine share a Watch, which records why a request was cut
 * short. That reason must be stored before abort() is called, because abort() emits finished at
 * once and collect() reads it there.
 */
#include "core/http.h"

#include "core/internal/http_client_factory.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace varnhold {

// Overwrites the first header of that name, compared without case, and keeps its place in the
// list; otherwise appends a new one.
HttpRequest& HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return *this;
        }
    }
    headers.append({name, value});
    return *this;
}

HttpRequest& HttpRequest::setJsonBody(const Json& json)
{
    body = QByteArray::fromStdString(json.dump());
    return setHeader("Content-Type", "application/json");
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return h.second;
        }
    }
    return {};
}

namespace {

// Errors that only restate an HTTP status: the answer itself arrived.
bool isHttpStatusError(QNetworkReply::NetworkError e)
{
    // These are Qt's error numbers, not HTTP codes: status 404 arrives as ContentNotFoundError,
    // 203, and status 503 as ServiceUnavailableError, 403.
    const int code = static_cast<int>(e);
    // 400 Bad Request arrives as ProtocolInvalidOperationError.
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
           || e == QNetworkReply::ProtocolInvalidOperationError;
}

QNetworkReply* dispatch(QNetworkAccessManager* manager, const QNetworkRequest& request,
                        const HttpRequest& r)
{
    const QByteArray verb = r.method.toUpper();
    // A GET or DELETE that carries a body skips its own call, which is given no body here, and
    // goes out through sendCustomRequest below.
    if (verb == "GET" && r.body.isEmpty()) {
        return manager->get(request);
    }
    if (verb == "HEAD") {
        return manager->head(request);
    }
    if (verb == "POST") {
        return manager->post(request, r.body);
    }
    if (verb == "PUT") {
        return manager->put(request, r.body);
    }
    if (verb == "DELETE" && r.body.isEmpty()) {
        return manager->deleteResource(request);
    }
    return manager->sendCustomRequest(request, verb, r.body);
}

QString timeoutText(HttpFailure f, std::chrono::milliseconds limit)
{
    const QString ms = QString::number(limit.count());
    switch (f) {
    case HttpFailure::ConnectTimeout:
        return QStringLiteral("Connection timed out after %1 ms").arg(ms);
    case HttpFailure::IdleTimeout:
        return QStringLiteral("No data received for %1 ms").arg(ms);
    case HttpFailure::ResponseTimeout:
        return QStringLiteral("Response timed out after %1 ms").arg(ms);
    default:
        return {};
    }
}

// The timers of one request; they live as children of its reply.
struct Watch {
    // The first limit that passed; None as long as no timer has cut the request short.
    HttpFailure reason = HttpFailure::None;
    std::chrono::milliseconds limit{0};
    bool truncated = false;
    QByteArray body;
    bool done = false;
    HttpResponse result;
    // The suspended send(); empty before it waits and again once its resumption has been queued.
    std::coroutine_handle<> waiter;
};

// Collects the answer the moment the reply finishes, while the reply still
// exists: a client going away takes its replies with it.
HttpResponse collect(QNetworkReply* reply, Watch& watch)
{
    HttpResponse res;
    // A reply that was aborted is closed and can no longer be read. A truncated body already holds
    // what was wanted.
    if (!watch.truncated && reply->isOpen()) {
        watch.body += reply->readAll();
    }
    res.body = std::move(watch.body);
    res.truncated = watch.truncated;
    res.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    res.headers = reply->rawHeaderPairs();

    const auto error = reply->error();
    // The order matters: a time-out and a reached byte limit both end in abort(), so Qt reports
    // them as OperationCanceledError too. Only a cancellation with neither mark counts as Aborted.
    if (watch.reason != HttpFailure::None) {
        res.failure = watch.reason;
        res.error = timeoutText(watch.reason, watch.limit);
    } else if (watch.truncated) {
        // Asked to stop early: what arrived is the answer.
    } else if (error == QNetworkReply::OperationCanceledError) {
        res.failure = HttpFailure::Aborted;
        res.error = QStringLiteral("Request aborted");
    } else if (error != QNetworkReply::NoError && !(res.status > 0 && isHttpStatusError(error))) {
        res.failure = HttpFailure::Network;
        res.error = reply->errorString();
    }
    return res;
}

// Owns nothing: g++ 12 may destroy a temporary awaiter twice.
struct FinishAwaiter {
    Watch* watch;
    bool await_ready() const noexcept { return watch->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { watch->waiter = h; }
    void await_resume() const noexcept {}
};

void arm(QNetworkReply* reply, const HttpRequest& r, const std::shared_ptr<Watch>& watch)
{
    auto expire = [reply, watch](HttpFailure why, std::chrono::milliseconds limit) {
        // The first limit to pass wins; a later timer neither changes the reason nor aborts again.
        if (watch->reason == HttpFailure::None && !reply->isFinished()) {
            watch->reason = why;
            watch->limit = limit;
            reply->abort();
        }
    };
    auto startTimer = [reply, expire](std::chrono::milliseconds limit, HttpFailure why) {
        // As a child of the reply, the timer goes when the reply goes, so its handler cannot run
        // on a deleted reply.
        auto* t = new QTimer(reply);
        t->setSingleShot(true);
        QObject::connect(t, &QTimer::timeout, reply, [expire, why, limit] { expire(why, limit); });
        t->start(limit);
        return t;
    };

    if (r.responseTimeout.count() > 0) {
        startTimer(r.responseTimeout, HttpFailure::ResponseTimeout);
    }
    if (r.connectTimeout.count() > 0) {
        QTimer* t = startTimer(r.connectTimeout, HttpFailure::ConnectTimeout);
        // Whichever of these signals comes first ends the connect limit for good, since nothing
        // restarts this timer.
        auto connected = [t] { t->stop(); };
        QObject::connect(reply, &QNetworkReply::requestSent, t, connected);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, t, connected);
        QObject::connect(reply, &QNetworkReply::readyRead, t, connected);
    }
    if (r.idleTimeout.count() > 0) {
        QTimer* t = startTimer(r.idleTimeout, HttpFailure::IdleTimeout);
        auto activity = [t] {
            // start() without an argument begins the same interval again. The check keeps a timer
            // that has already fired from being revived by a late signal.
            if (t->isActive()) {
                t->start();
            }
        };
        QObject::connect(reply, &QNetworkReply::requestSent, t, activity);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, t, activity);
        QObject::connect(reply, &QNetworkReply::readyRead, t, activity);
        QObject::connect(reply, &QNetworkReply::uploadProgress, t, activity);
    }
    const qint64 maxBytes = r.maxBodyBytes;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, watch, maxBytes] {
        if (!reply->isOpen()) {
            return;
        }
        watch->body += reply->readAll();
        // The body is not cut to the limit: with a limit of 1000, 900 bytes held and 400 arriving,
        // it ends with 1300. If the reply has already finished, nothing is marked as truncated.
        if (maxBytes > 0 && watch->body.size() >= maxBytes && !reply->isFinished()) {
            watch->truncated = true;
            reply->abort();
        }
    });
}

} // namespace

HttpClient::HttpClient(QObject* parent)
    : QObject(parent)
    , m_manager(HttpClientFactory::create(this))
{
}

HttpClient::~HttpClient()
{
    // Done here, while m_inFlight still exists, because each aborted reply removes itself from
    // that set.
    close();
}

void HttpClient::close()
{
    // Set before the aborts, so that a send() called from a handler they trigger is refused.
    m_closed = true;
    const auto replies = m_inFlight; // aborting resumes the waiters, which edit the set
    for (QNetworkReply* reply : replies) {
        reply->abort();
    }
}

QCoro::Task<HttpResponse> HttpClient::get(const QUrl& url, const HttpHeaders& headers)
{
    HttpRequest r("GET", url);
    r.headers = headers;
    return send(std::move(r));
}

QCoro::Task<HttpResponse> HttpClient::postJson(const QUrl& url, const Json& body,
                                               const HttpHeaders& headers)
{
    HttpRequest r("POST", url);
    r.headers = headers;
    // Comes after the caller's headers, so application/json replaces a Content-Type given there.
    r.setJsonBody(body);
    return send(std::move(r));
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest r)
{
    HttpResponse res;
    if (m_closed) {
        res.failure = HttpFailure::Aborted;
        res.error = QStringLiteral("HTTP client is closed");
        co_return res;
    }

    QNetworkRequest request(r.url);
    for (const auto& h : r.headers) {
        request.setRawHeader(h.first, h.second);
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         r.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply* reply = dispatch(m_manager, request, r);
    m_inFlight.insert(reply);
    auto watch = std::make_shared<Watch>();
    arm(reply, r, watch);

    // Becomes null once the client is gone, so a reply that finishes late leaves the set alone.
    QPointer<HttpClient> self(this);
    auto onFinished = [reply, watch, self] {
        // The handler can be reached both by the signal and by the direct call below; only the
        // first run counts.
        if (watch->done) {
            return;
        }
        watch->done = true;
        watch->result = collect(reply, *watch);
        if (self) {
            self->m_inFlight.remove(reply);
        }
        // Deferred, because this runs inside a signal of the reply itself.
        reply->deleteLater();
        if (auto h = std::exchange(watch->waiter, nullptr)) {
            // Resumed from the event loop, never inside an abort() or a destructor.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    };
    QObject::connect(reply, &QNetworkReply::finished, reply, onFinished);
    // A reply that finished before the connection was made will not signal again. Handling it here
    // sets done, and the co_await then goes on without suspending.
    if (reply->isFinished()) {
        onFinished();
    }
    FinishAwaiter finished{watch.get()};
    co_await finished;
    // From the wait onward only the shared Watch is used, never a member, because the client may
    // have been destroyed meanwhile.
    co_return std::move(watch->result);
}

} // namespace varnhold
