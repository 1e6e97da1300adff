/*
 * Gives QML a read-only view of the overlay's state, with invokable methods as the way to change
 * it. The engine starts it through classBegin(), while C++ callers can pass the service to the
 * constructor and call load() themselves. The switch and the port each have an invokable that
 * starts the work and a coroutine form that can be awaited. Messages for the user leave as
 * signals, so the class needs no notifier of its own.
 */
#pragma once

// The "Video Overlay" card of the settings page: the server switch and its
// port, the addresses for streaming software, and the overlay's looks. The
// server and the stored settings are OverlayService's.

#include "play/overlay_service.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace varnhold {

// No property has a WRITE accessor, so a control bound to one has to send the user's change
// through an invokable and then follow changed().
class OverlaySectionState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool overlayEnabled READ overlayEnabled NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(int port READ port NOTIFY changed)
    Q_PROPERTY(bool editingPort READ editingPort NOTIFY changed)
    Q_PROPERTY(QString portText READ portText NOTIFY changed)
    Q_PROPERTY(bool useSeparateSources READ useSeparateSources NOTIFY changed)
    Q_PROPERTY(int resolutionIndex READ resolutionIndex NOTIFY changed)
    Q_PROPERTY(QString player1BackgroundColor READ player1BackgroundColor NOTIFY changed)
    Q_PROPERTY(QString player1TextColor READ player1TextColor NOTIFY changed)
    Q_PROPERTY(QString player2BackgroundColor READ player2BackgroundColor NOTIFY changed)
    Q_PROPERTY(QString player2TextColor READ player2TextColor NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY changed)
    Q_PROPERTY(QStringList fontFamilies READ fontFamilies CONSTANT)
    Q_PROPERTY(double baseFontSize READ baseFontSize NOTIFY changed)
    Q_PROPERTY(QString fontSizeText READ fontSizeText NOTIFY changed)
    Q_PROPERTY(QString singleUrl READ singleUrl NOTIFY changed)
    Q_PROPERTY(QString recommendedSize READ recommendedSize NOTIFY changed)
    Q_PROPERTY(QString separateSizes READ separateSizes NOTIFY changed)
    // Per player: [{label, url, size}] for Title, Rules and Units.
    Q_PROPERTY(QVariantList player1Urls READ player1Urls NOTIFY changed)
    Q_PROPERTY(QVariantList player2Urls READ player2Urls NOTIFY changed)

public:
    // Used by QML. The object has no service until classBegin() looks it up.
    explicit OverlaySectionState(QObject* parent = nullptr);
    OverlaySectionState(std::shared_ptr<OverlayService> service, IDeviceSettingsStore* store,
                        QObject* parent = nullptr);

    void classBegin() override;
    // The interface demands it, but the work is already under way: classBegin() started load().
    void componentComplete() override {}

    // Reads the switch, the port and the settings; done when loaded.
    QCoro::Task<> load();

    // The switch's position. It can differ from running() for a moment, because
    // toggleOverlayAsync() sets it before the server has started.
    bool overlayEnabled() const { return m_enabled; }
    // False when there is no service, so callers need no test of their own.
    bool running() const { return m_service && m_service->isRunning(); }
    int port() const { return m_port; }
    bool editingPort() const { return m_editingPort; }
    QString portText() const { return m_portText; }
    bool useSeparateSources() const { return m_settings.useSeparateSources; }
    // The numbers must match those setResolutionIndex() accepts.
    int resolutionIndex() const { return m_settings.resolution == OverlayResolution::Res4k ? 1 : 0; }
    QString player1BackgroundColor() const { return m_settings.player1BackgroundColor; }
    QString player1TextColor() const { return m_settings.player1TextColor; }
    QString player2BackgroundColor() const { return m_settings.player2BackgroundColor; }
    QString player2TextColor() const { return m_settings.player2TextColor; }
    QString fontFamily() const { return m_settings.fontFamily; }
    QStringList fontFamilies() const;
    double baseFontSize() const { return m_settings.baseFontSize; }
    QString fontSizeText() const;
    QString baseUrl() const;
    QString singleUrl() const { return baseUrl() + QStringLiteral("/overlay.html"); }
    QString recommendedSize() const;
    QString separateSizes() const;
    QVariantList player1Urls() const { return urlsFor(QStringLiteral("player1")); }
    QVariantList player2Urls() const { return urlsFor(QStringLiteral("player2")); }
    // Refers to the member itself, so a caller that keeps the reference sees later changes; copy
    // it to hold one state.
    const OverlaySettings& settings() const { return m_settings; }

    Q_INVOKABLE void toggleOverlay(bool on);
    QCoro::Task<> toggleOverlayAsync(bool on);
    Q_INVOKABLE void editPort();
    Q_INVOKABLE void cancelPortEdit();
    Q_INVOKABLE void setPortText(const QString& text);
    // Takes its input from the last setPortText(), so the field's text has to be passed there
    // first.
    Q_INVOKABLE void changePort() { changePortAsync(); }
    QCoro::Task<> changePortAsync();
    Q_INVOKABLE void setUseSeparateSources(bool on);
    Q_INVOKABLE void setResolutionIndex(int index);
    // field: "player1BackgroundColor", "player1TextColor", "player2BackgroundColor" or "player2TextColor".
    Q_INVOKABLE void setColour(const QString& field, const QString& text);
    Q_INVOKABLE void setFontFamily(const QString& family);
    Q_INVOKABLE void setBaseFontSize(double size);
    Q_INVOKABLE void copyUrl(const QString& url);

    // The colour texts the card reads and writes.
    Q_INVOKABLE static QColor parseColor(const QString& text);
    Q_INVOKABLE static QString colorToRgbaString(const QColor& colour);

signals:
    // Shared by the properties that can change: one emit makes their bindings read again. Emit it
    // once the members agree with each other.
    void changed();
    void notify(const QString& title, const QString& message, int durationMs);
    void notifyError(const QString& title, const QString& message);

private:
    // Must run once per service, since each call adds connections.
    void attach();
    QCoro::Task<> apply(OverlaySettings settings);
    QVariantList urlsFor(const QString& side) const;

    // Shared, so the service cannot disappear while the card uses it. May be null.
    std::shared_ptr<OverlayService> m_service;
    // Not owned. When null, the switch and the port still work but are not stored.
    IDeviceSettingsStore* m_store = nullptr;
    bool m_enabled = false;
    // The last accepted port, used for the next server start whatever m_portText holds.
    int m_port = 8080;
    // What is being typed; it may be no valid port until changePortAsync() has checked it.
    QString m_portText = QStringLiteral("8080");
    bool m_editingPort = false;
    // A copy for display, replaced whole when the service reports settingsChanged.
    OverlaySettings m_settings;
};

} // namespace varnhold
