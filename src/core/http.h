#pragma once

// The one HTTP request helper. Every request may carry its own time limits:
//   connect  — until the request has been sent (the connection is up);
//   idle     — the longest silence while sending or receiving;
//   response — the whole exchange.
// A limit that passes aborts the request, which then ends with a time-out
// error. Any status code is a normal result; `error` is set only when no
// complete answer arrived.

#include "core/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace varnhold {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET"; // any verb; those without a QNAM call go as custom requests
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds connectTimeout{0};  // 0: no limit
    std::chrono::milliseconds idleTimeout{0};     // 0: no limit
    std::chrono::milliseconds responseTimeout{0}; // 0: no limit
    bool followRedirects = true;
    qint64 maxBodyBytes = -1; // > 0: stop reading once this many bytes are in (not an error)

    HttpRequest() = default;
    HttpRequest(QByteArray verb, QUrl address) : method(std::move(verb)), url(std::move(address)) {}

    HttpRequest& setHeader(const QByteArray& name, const QByteArray& value);
    // Compact JSON body with Content-Type "application/json".
    HttpRequest& setJsonBody(const Json& json);
    // The same limit for the whole exchange.
    HttpRequest& setTimeout(std::chrono::milliseconds limit)
    {
        responseTimeout = limit;
        return *this;
    }
};

enum class HttpFailure {
    None,
    Network,         // refused, reset, host not found, TLS refused, …
    ConnectTimeout,
    IdleTimeout,
    ResponseTimeout,
    Aborted,         // closed by the client
};

struct HttpResponse {
    int status = 0; // 0 when no HTTP answer arrived
    HttpHeaders headers;
    QByteArray body;
    QString error; // empty when a complete answer arrived
    HttpFailure failure = HttpFailure::None;
    bool truncated = false; // maxBodyBytes reached

    bool ok() const { return failure == HttpFailure::None; }
    bool isSuccess() const { return ok() && status >= 200 && status < 300; }
    bool timedOut() const
    {
        return failure == HttpFailure::ConnectTimeout || failure == HttpFailure::IdleTimeout
            || failure == HttpFailure::ResponseTimeout;
    }
    // The first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
    QString text() const { return QString::fromUtf8(body); }
    // The body as JSON; throws nlohmann::json::parse_error when it is not.
    Json json() const { return Json::parse(body.constData(), body.constData() + body.size()); }
};

// One client: its own network manager from HttpClientFactory. close() aborts
// every request in flight; requests sent after it fail at once.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    QCoro::Task<HttpResponse> send(HttpRequest request);

    QCoro::Task<HttpResponse> get(const QUrl& url, const HttpHeaders& headers = {});
    QCoro::Task<HttpResponse> postJson(const QUrl& url, const Json& body,
                                       const HttpHeaders& headers = {});

    void close();
    bool isClosed() const { return m_closed; }
    int inFlightCount() const { return static_cast<int>(m_inFlight.size()); }

private:
    QNetworkAccessManager* m_manager;
    QSet<QNetworkReply*> m_inFlight;
    bool m_closed = false;
};

} // namespace varnhold
