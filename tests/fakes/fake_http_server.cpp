/*
 * Incoming connections reach an Engine, which turns each parsed request into a RecordedRequest and
 * passes it to handle(). There the request is stored, matched against the routes by answer(),
 * shown to the observer, and answered by writing raw HTTP text to the socket, at once or from
 * timers. The constructor creates the TCP or TLS listener and starts it through listenOn(), so the
 * port is known as soon as construction ends. Routes may be added at any time afterwards, because
 * they are looked up per request.
 */
#include "fakes/fake_http_server.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace varnhold::test {

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return h.second;
        }
    }
    return {};
}

// The QtHttpServer side: parses requests and hands them over.
class FakeHttpServer::Engine : public QAbstractHttpServer {
public:
    explicit Engine(FakeHttpServer* owner) : m_owner(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        RecordedRequest r;
        r.method = methodName(request.method());
        // Both forms of the path are kept because path() decodes: a request for "/a%2Fb" is
        // matched as "/a/b", while encodedPath still shows the escape.
        r.path = request.url().path();
        r.encodedPath = request.url().path(QUrl::FullyEncoded);
        r.query = request.query();
        r.encodedQuery = request.url().query(QUrl::FullyEncoded);
        r.headers = request.headers();
        r.body = request.body();
        m_owner->handle(std::move(r), socket);
        // True tells QAbstractHttpServer that the request is taken, even when the reply is still
        // waiting on a timer or will not be sent.
        return true;
    }

    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    static QByteArray methodName(QHttpServerRequest::Method m)
    {
        // The enum key is spelled "Get", so it is put in upper case to equal the methods stored by
        // on() and the "HEAD" test in handle().
        const auto e = QMetaEnum::fromType<QHttpServerRequest::Method>();
        const char* key = e.valueToKey(static_cast<int>(m));
        return key ? QByteArray(key).toUpper() : QByteArray("UNKNOWN");
    }

    FakeHttpServer* m_owner;
};

namespace {

QString tlsFile(const char* name)
{
    return QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/fakes/tls/") + QLatin1String(name);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray reasonPhrase(int status)
{
    // A status not listed still gets a valid status line with the default phrase; 502, for
    // instance, is sent as "502 Status".
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool matches(const QString& pattern, const QString& path)
{
    // The star counts only at the end: "/api/profiles*" matches "/api/profiles" itself and
    // "/api/profiles/u1". A lone "*" leaves an empty prefix, which matches any path.
    if (pattern.endsWith(QLatin1Char('*'))) {
        return path.startsWith(pattern.left(pattern.size() - 1));
    }
    return pattern == path;
}

} // namespace

FakeHttpServer::FakeHttpServer(Tls tls, QObject* parent)
    : QObject(parent)
    , m_engine(std::make_unique<Engine>(this))
    , m_tls(tls == Tls::SelfSigned)
{
    QTcpServer* server = nullptr;
    if (m_tls) {
        auto* ssl = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(readAll(tlsFile("test_only_cert.pem"))));
        // The key is parsed as an elliptic-curve key, so a replacement file with another key type
        // needs this argument changed too.
        config.setPrivateKey(QSslKey(readAll(tlsFile("test_only_key.pem")), QSsl::Ec));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(config);
        server = ssl;
    } else {
        server = new QTcpServer(this);
    }
    m_tcp = server;
    listenOn(0);
}

FakeHttpServer::~FakeHttpServer()
{
    close();
}

bool FakeHttpServer::isListening() const
{
    return m_tcp && m_tcp->isListening();
}

quint16 FakeHttpServer::port() const
{
    return m_tcp ? m_tcp->serverPort() : 0;
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, FakeReply reply)
{
    on(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeHttpServer::on(const QByteArray& method, const QString& path,
                        std::function<FakeReply(const RecordedRequest&)> handler)
{
    // Prepending puts the newest route first, and answer() stops at the first match. This lets a
    // test override an earlier route without removing it.
    m_routes.prepend(Route{method.toUpper(), path, std::move(handler)});
}

QList<RecordedRequest> FakeHttpServer::requestsTo(const QString& path) const
{
    QList<RecordedRequest> out;
    for (const auto& r : m_requests) {
        if (r.path == path) {
            out << r;
        }
    }
    return out;
}

void FakeHttpServer::close()
{
    if (m_tcp) {
        m_tcp->close();
        // Closing the listener alone leaves accepted connections open. QTcpServer makes its
        // sockets its own children, so they can be found here and aborted, which discards unsent
        // data.
        const auto sockets = m_tcp->findChildren<QTcpSocket*>();
        for (auto* s : sockets) {
            s->abort();
        }
    }
}

bool FakeHttpServer::listenOn(quint16 port)
{
    close();
    if (!m_tcp || !m_tcp->listen(QHostAddress::LocalHost, port)) {
        return false;
    }
    // The engine is bound once, after the first successful listen, since bind() expects a
    // listening server. Later calls reuse the same QTcpServer object, so its connection to the
    // engine stays in place across restarts.
    if (!m_bound) {
        m_engine->bind(m_tcp);
        m_bound = true;
    }
    return true;
}

FakeReply FakeHttpServer::answer(const RecordedRequest& request) const
{
    for (const auto& route : m_routes) {
        if ((route.method == "*" || route.method == request.method) && matches(route.path, request.path)) {
            return route.handler(request);
        }
    }
    return FakeReply{404, {{"Content-Type", "text/plain"}}, "no route"};
}

void FakeHttpServer::handle(RecordedRequest request, QTcpSocket* socket)
{
    // Recording comes before the handler runs, so a handler or observer that asks for
    // requestCount() already sees this request, and requests left unanswered or dropped are
    // counted as well.
    m_requests << request;
    const FakeReply reply = answer(request);
    if (m_observer) {
        m_observer(request, reply);
    }
    // This is tested before drop, so a reply with both flags set stays silent with its connection
    // open.
    if (reply.neverAnswer) {
        return;
    }
    if (reply.drop) {
        socket->abort();
        return;
    }
    const bool head = request.method == "HEAD";

    // Written by hand so that a reply can be delayed or split in time.
    QByteArray head_;
    head_ += "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto& h : reply.headers) {
        hasLength = hasLength || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        head_ += h.first + ": " + h.second + "\r\n";
    }
    // A Content-Length scripted by the test is sent unchanged, even if it differs from the body.
    // Otherwise it is taken from reply.body, so a HEAD request reports the length of the body it
    // leaves out.
    if (!hasLength) {
        head_ += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    head_ += "\r\n";
    const QByteArray body = head ? QByteArray() : reply.body;

    // The client may disconnect before a timer fires. The QPointer then becomes null or the state
    // changes, and both lambdas check this before writing.
    QPointer<QTcpSocket> target(socket);
    auto sendBody = [target, body] {
        if (target && target->state() == QAbstractSocket::ConnectedState) {
            target->write(body);
        }
    };
    // The two delays add up: with delay 50 ms and bodyDelay 20 ms, the headers go out at about 50
    // ms and the body at about 70 ms. Passing this as timer context cancels pending sends when the
    // server is destroyed.
    auto sendAll = [this, target, head_, sendBody, reply] {
        if (!target || target->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        target->write(head_);
        if (reply.bodyDelay.count() > 0) {
            QTimer::singleShot(reply.bodyDelay, this, sendBody);
        } else {
            sendBody();
        }
    };
    if (reply.delay.count() > 0) {
        QTimer::singleShot(reply.delay, this, sendAll);
    } else {
        sendAll();
    }
}

} // namespace varnhold::test
