#include "play/overlay_service.h"

#include "core/log_category.h"
#include "engine/idevicesettingsstore.h"
#include "play/internal/overlay_pages.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QUrlQuery>

namespace varnhold {

const QString kOverlaySettingsKey = QStringLiteral("overlaySettings");
const QString kOverlayEnabledKey = QStringLiteral("overlayEnabled");
const QString kOverlayPortKey = QStringLiteral("overlayPort");

namespace {

constexpr LogCategory kOverlayLog{"varnhold.overlay"};

const QByteArray kJson = QByteArrayLiteral("application/json; charset=utf-8");
const QByteArray kHtml = QByteArrayLiteral("text/html; charset=utf-8");

void noCache(OverlayAnswer& a)
{
    a.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache, no-store, must-revalidate")));
    a.headers.append(qMakePair(QByteArray("Pragma"), QByteArray("no-cache")));
    a.headers.append(qMakePair(QByteArray("Expires"), QByteArray("0")));
}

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
    auto* tcp = new QTcpServer(http.get());
    if (port <= 0 || port > 65535 || !tcp->listen(QHostAddress::LocalHost, quint16(port))) {
        kOverlayLog.error(QStringLiteral("Failed to start overlay server: ") + tcp->errorString());
        m_running = false;
        return false;
    }
    http->route(QStringLiteral("/<arg>"), [this](const QUrl&, const QHttpServerRequest& request) {
        OverlayRequest r;
        r.method = QVariant::fromValue(request.method()).toString().toUpper().toLatin1();
        r.path = request.url().path();
        const QUrlQuery query = request.query();
        if (query.hasQueryItem(QStringLiteral("side"))) {
            r.side = query.queryItemValue(QStringLiteral("side"), QUrl::FullyDecoded);
        }
        r.host = request.value("Host");
        for (const auto& [name, value] : request.headers()) {
            if (name.compare("Origin", Qt::CaseInsensitive) == 0) {
                r.origin = value;
            }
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
        return response;
    });
    http->bind(tcp);
    m_http = std::move(http);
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
    m_running = false;
    m_logoVersion.clear();
    kOverlayLog.info(QStringLiteral("Overlay server stopped"));
    emit runningChanged();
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
        a.body = QByteArray::fromStdString(currentState().toJson().dump());
        return a;
    }
    if (path == u"/api/settings") {
        a.contentType = kJson;
        noCache(a);
        a.body = QByteArray::fromStdString(m_settings.forPages().toJson().dump());
        return a;
    }
    if (path == u"/overlay.html") {
        a.contentType = kHtml;
        noCache(a);
        a.body = combinedOverlayPage(m_settings.forPages(), m_port, m_logoVersion).toUtf8();
        return a;
    }
    if (path.startsWith(u"/overlay-") && path.endsWith(u".html")) {
        QString section = path;
        section.remove(QStringLiteral("/overlay-"));
        section.remove(QStringLiteral(".html"));
        a.contentType = kHtml;
        noCache(a);
        a.body = sectionOverlayPage(m_settings.forPages(), m_port, m_logoVersion, section,
                                    request.side.value_or(QStringLiteral("player")))
                     .toUtf8();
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

QCoro::Task<> OverlayService::updateSettings(OverlaySettings settings)
{
    m_settings = std::move(settings);
    emit settingsChanged();
    co_await saveSettings();
}

QCoro::Task<> OverlayService::saveSettings()
{
    if (!m_store) {
        co_return;
    }
    const Json value = m_settings.toJson();
    try {
        auto write = m_store->writeDeviceSetting(kOverlaySettingsKey, value);
        co_await std::move(write);
    } catch (const std::exception& e) {
        kOverlayLog.error(QStringLiteral("Error saving overlay settings: "), e);
    }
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
            emit settingsChanged();
        }
    } catch (const std::exception& e) {
        kOverlayLog.error(QStringLiteral("Error loading overlay settings: "), e);
        m_settings = OverlaySettings{};
        emit settingsChanged();
    }
}

} // namespace varnhold
