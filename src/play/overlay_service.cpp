#include "play/overlay_service.h"

#include "core/error.h"
#include "core/log_category.h"
#include "engine/idevicesettingsstore.h"
#include "play/internal/overlay_pages.h"
#include "play/internal/overlay_request_heads.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QHash>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace varnhold {

const QString kOverlaySettingsKey = QStringLiteral("overlaySettings");
const QString kOverlayEnabledKey = QStringLiteral("overlayEnabled");
const QString kOverlayPortKey = QStringLiteral("overlayPort");

namespace {

constexpr LogCategory kOverlayLog{"varnhold.overlay"};

const QByteArray kJson = QByteArrayLiteral("application/json; charset=utf-8");
const QByteArray kHtml = QByteArrayLiteral("text/html; charset=utf-8");

// What the socket holds for the HTTP server at most: a whole head and then
// some. The server keeps every byte of a request it has not finished, so
// this bounds a connection however its request is malformed.
constexpr qint64 kReadBufferBytes = 2 * OverlayRequestHeads::kMaxHead;

QByteArray refusal(OverlayRequestHeads::Verdict verdict)
{
    const QByteArray status = verdict == OverlayRequestHeads::Verdict::Body
                                  ? QByteArrayLiteral("413 Payload Too Large")
                                  : QByteArrayLiteral("400 Bad Request");
    // Any origin may read a refusal: it holds nothing.
    return "HTTP/1.1 " + status
           + "\r\nAccess-Control-Allow-Origin: *"
             "\r\nAccess-Control-Allow-Methods: GET, OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type"
             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Reads each request's head before the HTTP server does, which keeps a whole
// request in memory until it ends: a request with a body (the pages take none)
// is answered at once and the connection closed, before the server sees any of
// it. Connected ahead of the server, so it sees every byte first.
std::shared_ptr<OverlayRequestHeads> refuseBodies(QTcpSocket* socket)
{
    socket->setReadBufferSize(kReadBufferBytes);
    auto heads = std::make_shared<OverlayRequestHeads>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, heads] {
        // The server reads all there is at each signal, so what is there now
        // arrived since the last.
        const OverlayRequestHeads::Verdict verdict = heads->feed(socket->peek(socket->bytesAvailable()));
        if (verdict == OverlayRequestHeads::Verdict::Pass) {
            return;
        }
        // Also the server's slot, still to come in this signal.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        kOverlayLog.warning(QStringLiteral("Refused an overlay request: ")
                            + (verdict == OverlayRequestHeads::Verdict::Body ? QStringLiteral("it has a body")
                                                                             : QStringLiteral("malformed head")));
        socket->write(refusal(verdict));
        socket->disconnectFromHost();
    });
    return heads;
}

void noCache(OverlayAnswer& a)
{
    a.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache, no-store, must-revalidate")));
    a.headers.append(qMakePair(QByteArray("Pragma"), QByteArray("no-cache")));
    a.headers.append(qMakePair(QByteArray("Expires"), QByteArray("0")));
}

// Holds at most a number of connections open, and closes one that has sent no
// answer for a while: a page that stopped asking, or a request never finished.
// A connection must also send a whole request soon after it is taken in or after
// its last answer, so slow clients give their places up quickly. Connections
// beyond the limit wait their turn in order of arrival, unread, so that a page
// asking among many slow clients is taken in within one request time instead of
// being refused while they hold every place; as many as the limit may wait, and
// any more are closed at once, so the server never holds more than twice its
// limit of the process's descriptors.
class GuardedTcpServer : public QTcpServer {
public:
    GuardedTcpServer(OverlayConnectionLimits limits, QObject* parent)
        : QTcpServer(parent)
        , m_limits(limits)
    {
    }

    ~GuardedTcpServer() override
    {
        for (const qintptr descriptor : std::as_const(m_waiting)) {
            refuse(descriptor);
        }
    }

    int open() const { return m_open; }

    // Whether the request the server is answering on the connection was made
    // in HTTP/1.0; its heads were read in the order the server answers them.
    bool isHttp10(QTcpSocket* socket)
    {
        const auto heads = m_heads.constFind(socket);
        return heads != m_heads.cend() && (*heads)->takeIsHttp10().value_or(false);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (m_open < m_limits.maxConnections && m_waiting.isEmpty()) {
            takeIn(descriptor);
        } else if (m_waiting.size() < m_limits.maxConnections) {
            m_waiting.enqueue(descriptor);
        } else {
            refuse(descriptor);
        }
    }

private:
    static void refuse(qintptr descriptor)
    {
        QTcpSocket socket;
        if (socket.setSocketDescriptor(descriptor)) {
            socket.abort();
        }
    }

    bool takeIn(qintptr descriptor)
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return false;
        }
        m_heads.insert(socket, refuseBodies(socket));
        connect(socket, &QObject::destroyed, this, [this, socket] { m_heads.remove(socket); });
        ++m_open;
        auto counted = std::make_shared<bool>(true);
        const auto release = [this, counted] {
            if (*counted) {
                *counted = false;
                --m_open;
                // Queued: a connection is not taken in while the one leaving is
                // still inside its own signal.
                QMetaObject::invokeMethod(this, &GuardedTcpServer::takeInWaiting, Qt::QueuedConnection);
            }
        };
        connect(socket, &QTcpSocket::disconnected, this, release);
        connect(socket, &QObject::destroyed, this, release);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(m_limits.idleMs);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        auto* request = new QTimer(socket);
        request->setSingleShot(true);
        request->setInterval(m_limits.requestMs);
        connect(request, &QTimer::timeout, socket, &QTcpSocket::abort);
        connect(socket, &QTcpSocket::bytesWritten, request, [socket, idle, request] {
            idle->start();
            // While an answer goes out there is no request to wait for; once it
            // is out, the next one is.
            if (socket->bytesToWrite() > 0) {
                request->stop();
            } else {
                request->start();
            }
        });
        idle->start();
        request->start();
        addPendingConnection(socket);
        return true;
    }

    void takeInWaiting()
    {
        bool taken = false;
        while (m_open < m_limits.maxConnections && !m_waiting.isEmpty()) {
            taken = takeIn(m_waiting.dequeue()) || taken;
        }
        if (taken) {
            emit newConnection();
        }
    }

    const OverlayConnectionLimits m_limits;
    int m_open = 0;
    QQueue<qintptr> m_waiting;
    QHash<QTcpSocket*, std::shared_ptr<OverlayRequestHeads>> m_heads;
};

} // namespace

QByteArray OverlayAnswer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

OverlayService::OverlayService(IDeviceSettingsStore* store, QObject* parent) : QObject(parent), m_store(store) {}

OverlayService::~OverlayService() = default;

void OverlayService::onInit()
{
    kOverlayLog.info(QStringLiteral("OverlayService initialized"));
    // The service is registered for good, so it outlives the load.
    loadSettings();
}

void OverlayService::onClose()
{
    stopServer();
}

QString OverlayService::serverUrl() const
{
    return QStringLiteral("http://localhost:%1").arg(m_port);
}

bool OverlayService::startServer(int port)
{
    if (m_running) {
        kOverlayLog.warning(QStringLiteral("Overlay server already running"));
        return true;
    }
    m_port = port;
    auto http = std::make_unique<QHttpServer>();
    auto* tcp = new GuardedTcpServer(m_limits, http.get());
    if (port <= 0 || port > 65535 || !tcp->listen(QHostAddress::LocalHost, quint16(port))) {
        kOverlayLog.error(QStringLiteral("Failed to start overlay server: ") + tcp->errorString());
        m_running = false;
        return false;
    }
    http->route(QStringLiteral("/<arg>"), [this, tcp](const QUrl&, const QHttpServerRequest& request,
                                                      QHttpServerResponder&& responder) {
        OverlayRequest r;
        r.method = QVariant::fromValue(request.method()).toString().toUpper().toLatin1();
        r.path = request.url().path();
        const QUrlQuery query = request.query();
        if (query.hasQueryItem(QStringLiteral("side"))) {
            r.side = query.queryItemValue(QStringLiteral("side"), QUrl::FullyDecoded);
        }
        r.host = request.value("Host");
        bool closeAsked = false;
        bool keepAsked = false;
        for (const auto& [name, value] : request.headers()) {
            if (name.compare("Origin", Qt::CaseInsensitive) == 0) {
                r.origin = value;
            } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
                for (const QByteArray& option : value.split(',')) {
                    closeAsked = closeAsked || option.trimmed().compare("close", Qt::CaseInsensitive) == 0;
                    keepAsked = keepAsked || option.trimmed().compare("keep-alive", Qt::CaseInsensitive) == 0;
                }
            }
        }
        QTcpSocket* socket = responder.socket();
        // HTTP/1.0 closes after the answer unless the request asks to keep it.
        if (tcp->isHttp10(socket) && !keepAsked) {
            closeAsked = true;
        }
        OverlayAnswer a;
        try {
            a = answer(r);
        } catch (const std::exception& e) {
            kOverlayLog.error(QStringLiteral("Error handling overlay request: "), e);
            a = OverlayAnswer{500, {}, {}, {}};
        }
        QHttpServerResponse response(a.contentType, a.body, QHttpServerResponse::StatusCode(a.status));
        for (const auto& [name, value] : a.headers) {
            response.addHeader(name, value);
        }
        response.write(std::move(responder));
        // The server would keep the connection until its time limits; the
        // client sends nothing more and may wait for the end of it.
        if (closeAsked && socket) {
            socket->disconnectFromHost(); // once the answer is out
        }
    });
    http->bind(tcp);
    m_http = std::move(http);
    m_tcp = tcp;
    m_answers.dropAll();
    m_running = true;
    m_logoVersion = QString::number(QDateTime::currentMSecsSinceEpoch());
    kOverlayLog.info(QStringLiteral("Overlay server started on ") + serverUrl());
    emit runningChanged();
    return true;
}

void OverlayService::stopServer()
{
    if (!m_running) {
        return;
    }
    // Dropping the server closes the listening socket and every connection.
    m_http.reset();
    m_tcp = nullptr;
    m_answers.dropAll();
    m_running = false;
    m_logoVersion.clear();
    kOverlayLog.info(QStringLiteral("Overlay server stopped"));
    emit runningChanged();
}

int OverlayService::openConnections() const
{
    return m_tcp ? static_cast<const GuardedTcpServer*>(m_tcp)->open() : 0;
}

const QByteArray& OverlayService::cached(std::optional<QByteArray>& slot,
                                         const std::function<QByteArray()>& make) const
{
    if (!slot) {
        slot = make();
    }
    return *slot;
}

QByteArray OverlayService::cachedPage(const QString& key, const std::function<QString()>& make) const
{
    auto it = m_answers.pages.constFind(key);
    if (it == m_answers.pages.cend()) {
        // A request may name any side: past 64 pages kept, all are made afresh.
        if (m_answers.pages.size() >= 64) {
            m_answers.pages.clear();
        }
        it = m_answers.pages.insert(key, make().toUtf8());
    }
    return *it;
}

OverlayState OverlayService::currentState() const
{
    if (m_stateProvider) {
        try {
            return m_stateProvider();
        } catch (const std::exception& e) {
            kOverlayLog.error(QStringLiteral("Error getting overlay state: "), e);
        }
    }
    return m_lastState.value_or(OverlayState{});
}

bool OverlayService::allowedHost(const QByteArray& host) const
{
    const QByteArray port = QByteArray::number(m_port);
    return host == "localhost:" + port || host == "127.0.0.1:" + port;
}

bool OverlayService::allowedOrigin(const QByteArray& origin) const
{
    const QByteArray port = QByteArray::number(m_port);
    return origin == "http://localhost:" + port || origin == "http://127.0.0.1:" + port;
}

OverlayAnswer OverlayService::answer(const OverlayRequest& request) const
{
    OverlayAnswer a;
    // Another page open in the user's browser, or a name that merely resolves
    // to this machine, must not read the rosters.
    if (!allowedHost(request.host) || (request.origin && !allowedOrigin(*request.origin))) {
        a.status = 403;
        return a;
    }
    if (request.origin) {
        a.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray(*request.origin)));
        a.headers.append(qMakePair(QByteArray("Vary"), QByteArray("Origin")));
    }
    a.headers.append(qMakePair(QByteArray("Access-Control-Allow-Methods"), QByteArray("GET, OPTIONS")));
    a.headers.append(qMakePair(QByteArray("Access-Control-Allow-Headers"), QByteArray("Content-Type")));

    const QString& path = request.path;
    if (request.method == "OPTIONS") {
        return a;
    }
    if (path == u"/api/state") {
        a.contentType = kJson;
        noCache(a);
        a.body = cached(m_answers.state, [this] { return QByteArray::fromStdString(currentState().toJson().dump()); });
        return a;
    }
    if (path == u"/api/settings") {
        a.contentType = kJson;
        noCache(a);
        a.body = cached(m_answers.settings,
                        [this] { return QByteArray::fromStdString(m_settings.forPages().toJson().dump()); });
        return a;
    }
    if (path == u"/overlay.html") {
        a.contentType = kHtml;
        noCache(a);
        a.body = cachedPage(path, [this] { return combinedOverlayPage(m_settings.forPages(), m_port, m_logoVersion); });
        return a;
    }
    if (path.startsWith(u"/overlay-") && path.endsWith(u".html")) {
        QString section = path;
        section.remove(QStringLiteral("/overlay-"));
        section.remove(QStringLiteral(".html"));
        a.contentType = kHtml;
        noCache(a);
        const QString side = request.side.value_or(QStringLiteral("player"));
        a.body = cachedPage(path + u'?' + side, [&] {
            return sectionOverlayPage(m_settings.forPages(), m_port, m_logoVersion, section, side);
        });
        return a;
    }
    if (path == u"/logo.png" || path == u"/logo-overlay.png") {
        QFile logo(QStringLiteral(":/varnhold/play/assets/varnhold_logo_overlay.png"));
        if (!logo.open(QIODevice::ReadOnly)) {
            kOverlayLog.error(QStringLiteral("Error serving logo image: ") + logo.errorString());
            a.status = 404;
            return a;
        }
        a.contentType = QByteArrayLiteral("image/png");
        a.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("public, max-age=3600")));
        a.body = logo.readAll();
        return a;
    }
    a.status = 404;
    return a;
}

QCoro::Task<QString> OverlayService::updateSettings(OverlaySettings settings)
{
    m_settings = std::move(settings);
    m_answers.dropAll();
    emit settingsChanged();
    co_return co_await saveSettings();
}

QCoro::Task<QString> OverlayService::saveSettings()
{
    if (!m_store) {
        co_return QString();
    }
    const Json value = m_settings.toJson();
    try {
        auto write = m_store->writeDeviceSetting(kOverlaySettingsKey, value);
        co_await std::move(write);
    } catch (const std::exception& e) {
        kOverlayLog.error(QStringLiteral("Error saving overlay settings: "), e);
        co_return errorText(e);
    }
    co_return QString();
}

QCoro::Task<> OverlayService::loadSettings()
{
    if (!m_store) {
        co_return;
    }
    try {
        auto read = m_store->readDeviceSetting(kOverlaySettingsKey);
        const std::optional<Json> stored = co_await std::move(read);
        if (stored && stored->is_object()) {
            m_settings = OverlaySettings::fromJson(*stored);
            m_answers.dropAll();
            emit settingsChanged();
        }
    } catch (const std::exception& e) {
        kOverlayLog.error(QStringLiteral("Error loading overlay settings: "), e);
        m_settings = OverlaySettings{};
        m_answers.dropAll();
        emit settingsChanged();
    }
}

} // namespace varnhold
