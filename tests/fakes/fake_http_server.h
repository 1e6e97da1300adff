#pragma once

// FakeHttpServer: a loopback HTTP peer for tests.
//
// It listens on 127.0.0.1 on a free port, or on the one listenOn() names (a
// QTcpServer it owns; closing that stops it). Tests script one reply per
// route — method ("*" for any) and path (exact, or a prefix ending in "*") —
// and point the code under test at url().
// The newest matching route answers; without one the reply is 404. Every
// request is recorded with its method, path, query, headers and body.
// The TLS variant serves a self-signed certificate (test-only files beside
// this header) that normal clients must refuse.
//
//   FakeHttpServer server;
//   server.on("GET", "/repos/x", {200, {{"Content-Type", "application/json"}}, "{}"});
//   … call code with server.url() …
//   EXPECT_EQ(server.requests().size(), 1);

#include <QByteArray>
#include <QHttpServerRequest>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>

class QTcpServer;

namespace varnhold::test {

using FakeHeaders = QList<QPair<QByteArray, QByteArray>>;

struct FakeReply {
    int status = 200;
    FakeHeaders headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};     // before anything is sent
    std::chrono::milliseconds bodyDelay{0}; // between the headers and the body
    bool neverAnswer = false;               // keep the connection open and silent
    bool drop = false;                      // close the connection without a word
};

struct RecordedRequest {
    QByteArray method;
    QString path;
    QString encodedPath; // as sent, percent-escapes kept
    QUrlQuery query;
    QString encodedQuery; // as sent
    FakeHeaders headers;
    QByteArray body;

    // The first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Tls { Off, SelfSigned };

    explicit FakeHttpServer(Tls tls = Tls::Off, QObject* parent = nullptr);
    ~FakeHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" (https for the TLS variant), no trailing "/".
    QString baseUrl() const;
    QUrl url(const QString& path = {}) const { return QUrl(baseUrl() + path); }

    void on(const QByteArray& method, const QString& path, FakeReply reply);
    void on(const QByteArray& method, const QString& path,
            std::function<FakeReply(const RecordedRequest&)> handler);

    QList<RecordedRequest> requests() const { return m_requests; }
    int requestCount() const { return static_cast<int>(m_requests.size()); }
    // Requests to one path (any method).
    QList<RecordedRequest> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

    // Stops listening and drops open connections.
    void close();
    // Drops open connections and listens again on `port` (0: any free one),
    // as a server restarted on its address does. False when the port is taken.
    bool listenOn(quint16 port);

    // Called with each request and its answer before the answer is sent.
    using AnswerObserver = std::function<void(const RecordedRequest&, const FakeReply&)>;
    void setAnswerObserver(AnswerObserver observer) { m_observer = std::move(observer); }

private:
    class Engine;
    struct Route {
        QByteArray method;
        QString path;
        std::function<FakeReply(const RecordedRequest&)> handler;
    };

    FakeReply answer(const RecordedRequest& request) const;
    void handle(RecordedRequest request, class QTcpSocket* socket);

    std::unique_ptr<Engine> m_engine;
    QPointer<QTcpServer> m_tcp;
    bool m_tls = false;
    bool m_bound = false;
    QList<Route> m_routes;
    AnswerObserver m_observer;
    QList<RecordedRequest> m_requests;
};

} // namespace varnhold::test
