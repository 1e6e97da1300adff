#pragma once

// The streaming overlay's server: pages, state and settings over HTTP on the
// loopback interface, for the browser sources of streaming software. One per
// process, registered in the service container by whoever needs it first.

#include "play/overlay_records.h"

#include <QByteArray>
#include <QHash>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QHttpServer;
class QTcpServer;

namespace varnhold {

class IDeviceSettingsStore;

extern const QString kOverlaySettingsKey;
extern const QString kOverlayEnabledKey;
extern const QString kOverlayPortKey;

// One answer of the request table, before it goes on the wire.
struct OverlayAnswer {
    int status = 200;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

// A request as the table reads it.
struct OverlayRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QString path;
    // The "side" query parameter of a section page, when given.
    std::optional<QString> side;
    QByteArray host;
    // The Origin header, when the request carries one.
    std::optional<QByteArray> origin;
};

// How many connections the server holds open at once (as many more wait their
// turn), how long one may stay open without an answer going out (idle, or a
// request never finished), and how long it has, from being taken in or from its
// last answer, to send a whole request.
struct OverlayConnectionLimits {
    int maxConnections = 64;
    int idleMs = 10000;
    int requestMs = 2000;
};

class OverlayService : public QObject {
    Q_OBJECT

public:
    using StateProvider = std::function<OverlayState()>;

    // Without a store nothing is loaded or saved.
    explicit OverlayService(IDeviceSettingsStore* store = nullptr, QObject* parent = nullptr);
    ~OverlayService() override;

    // Container hooks: loads the stored settings; stops the server.
    void onInit();
    void onClose();

    // Listens on 127.0.0.1 only. True when the server runs afterwards; a
    // running server keeps its port.
    bool startServer(int port);
    void stopServer();
    // Applies to connections accepted from then on.
    void setConnectionLimits(OverlayConnectionLimits limits) { m_limits = limits; }
    // The connections the running server holds open.
    int openConnections() const;

    bool isRunning() const { return m_running; }
    int port() const { return m_port; }
    QString serverUrl() const;
    QString logoVersion() const { return m_logoVersion; }

    // Installed by the play view; asked at every state request. The provider
    // owns (shares) everything it reads.
    bool hasStateProvider() const { return bool(m_stateProvider); }
    const StateProvider& stateProvider() const { return m_stateProvider; }
    void setStateProvider(StateProvider provider)
    {
        m_stateProvider = std::move(provider);
        m_answers.dropState();
    }
    void setLastState(OverlayState state)
    {
        m_lastState = std::move(state);
        m_answers.dropState();
    }
    const std::optional<OverlayState>& lastState() const { return m_lastState; }
    // The state a request is answered with: the provider's, else the last
    // stored one, else the empty state.
    OverlayState currentState() const;

    const OverlaySettings& settings() const { return m_settings; }
    IDeviceSettingsStore* store() const { return m_store; }
    // Replaces the settings at once, then stores them; the result is the words
    // of a store that refused them (logged too), empty when they are stored.
    QCoro::Task<QString> updateSettings(OverlaySettings settings);
    QCoro::Task<> loadSettings();

    OverlayAnswer answer(const OverlayRequest& request) const;

signals:
    void runningChanged();
    void settingsChanged();

private:
    QCoro::Task<QString> saveSettings();
    bool allowedHost(const QByteArray& host) const;
    bool allowedOrigin(const QByteArray& origin) const;

    // Bodies answered until what they are made from changes: the state until a
    // new state or provider is installed (the play view installs one at every
    // change), the settings and pages until the settings or the server change.
    struct Answers {
        std::optional<QByteArray> state;
        std::optional<QByteArray> settings;
        QHash<QString, QByteArray> pages;
        void dropState() { state.reset(); }
        void dropAll()
        {
            state.reset();
            settings.reset();
            pages.clear();
        }
    };
    const QByteArray& cached(std::optional<QByteArray>& slot, const std::function<QByteArray()>& make) const;
    QByteArray cachedPage(const QString& key, const std::function<QString()>& make) const;

    IDeviceSettingsStore* m_store;
    mutable Answers m_answers;
    OverlayConnectionLimits m_limits;
    QTcpServer* m_tcp = nullptr;
    std::unique_ptr<QHttpServer> m_http;
    bool m_running = false;
    int m_port = 8080;
    QString m_logoVersion;
    std::optional<OverlayState> m_lastState;
    StateProvider m_stateProvider;
    OverlaySettings m_settings;
};

} // namespace varnhold
