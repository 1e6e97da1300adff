/*
 * Carries the overlay card's choices to the overlay service and brings the service's state back to
 * QML. attach() copies the service's settings and subscribes to its signals, then load() fills in
 * the port from the device store. Actions that store something are coroutines: they hold a
 * QPointer to the object and test it after a co_await, since the card can be destroyed while a
 * write is pending. Without a service the card still shows default settings, but the server cannot
 * be switched on.
 */
#include "overlay_section_state.h"

#include "settings_screen_state.h"

#include "ui/shell/frame_qml.h"
#include "core/error.h"
#include "engine/idevicesettingsstore.h"
#include "ui/ui_log_category.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QRegularExpression>

#include <cmath>

namespace varnhold {

namespace {

const QString kSuccess = QStringLiteral("Success");
const QString kError = QStringLiteral("Error");

// Scales and rounds each side on its own: 600 by 180 at a scale of 2 gives "1200x360".
QString sizeText(double width, double height, double scale)
{
    return QStringLiteral("%1x%2").arg(std::lround(width * scale)).arg(std::lround(height * scale));
}

} // namespace

OverlaySectionState::OverlaySectionState(QObject* parent) : QObject(parent) {}

// For callers that already hold the service. It attaches but does not load, so the port stays 8080
// until load() is called. The store is a plain pointer that this object does not own.
OverlaySectionState::OverlaySectionState(std::shared_ptr<OverlayService> service, IDeviceSettingsStore* store,
                                         QObject* parent)
    : QObject(parent), m_service(std::move(service)), m_store(store)
{
    attach();
}

// The QML engine calls this after construction and before it sets any property, which is the first
// moment qmlEngine(this) can lead to the frame's objects.
void OverlaySectionState::classBegin()
{
    // A service given to the constructor is already attached; going on would connect its signals a
    // second time.
    if (m_service) {
        return;
    }
    if (const FrameQmlObjects* objects = frameQmlObjects(qmlEngine(this)); objects && objects->settings) {
        m_service = objects->settings->overlay;
    }
    if (m_service) {
        m_store = m_service->store();
    }
    attach();
    // Started, not awaited: the card can be drawn with port 8080 first and corrects itself when
    // load() emits changed().
    load();
}

void OverlaySectionState::attach()
{
    if (!m_service) {
        kUiLog.info(QStringLiteral("Overlay service not registered, using default settings"));
        return;
    }
    // The signals below report only later changes, so the present settings have to be copied here.
    m_settings = m_service->settings();
    // With this as the context object, Qt drops the connection when the card is destroyed, even if
    // the shared service lives on and keeps emitting.
    connect(m_service.get(), &OverlayService::runningChanged, this, [this] {
        m_enabled = m_service->isRunning();
        emit changed();
    });
    connect(m_service.get(), &OverlayService::settingsChanged, this, [this] {
        m_settings = m_service->settings();
        emit changed();
    });
}

QCoro::Task<> OverlaySectionState::load()
{
    QPointer<OverlaySectionState> self(this);
    // The switch follows the running server, not the stored flag that toggleOverlayAsync() writes.
    m_enabled = running();
    // Stays in force when there is no store, when nothing is stored, or when the stored value is
    // not an integer: a stored text "9000" is passed over.
    int port = 8080;
    try {
        if (m_store) {
            auto read = m_store->readDeviceSetting(kOverlayPortKey);
            const std::optional<Json> stored = co_await std::move(read);
            if (!self) {
                co_return;
            }
            if (stored && stored->is_number_integer()) {
                port = stored->get<int>();
            }
        }
        kUiLog.info(QStringLiteral("Overlay port loaded: %1").arg(port));
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("Error loading overlay settings: "), e);
        // A failed read can also arrive after the card is gone, so the same test is needed before
        // members are touched.
        if (!self) {
            co_return;
        }
        m_enabled = false;
        port = 8080;
    }
    // The number and its text are set together after the last wait, so no binding sees one without
    // the other.
    m_port = port;
    m_portText = QString::number(port);
    if (m_service) {
        m_settings = m_service->settings();
    }
    emit changed();
}

QStringList OverlaySectionState::fontFamilies() const
{
    return {QStringLiteral("Roboto"),  QStringLiteral("Arial"),           QStringLiteral("Helvetica"),
            QStringLiteral("Verdana"), QStringLiteral("Tahoma"),          QStringLiteral("Georgia"),
            QStringLiteral("Times New Roman"), QStringLiteral("Courier New"), QStringLiteral("Teko")};
}

// Rounds instead of truncating: 1.15 * 100 comes out just below 115 in binary and would otherwise
// read "114%".
QString OverlaySectionState::fontSizeText() const
{
    return QString::number(std::lround(m_settings.baseFontSize * 100)) + QLatin1Char('%');
}

// Without a service the address is built from m_port, so the card still has something to show.
QString OverlaySectionState::baseUrl() const
{
    return m_service ? m_service->serverUrl() : QStringLiteral("http://localhost:%1").arg(m_port);
}

QString OverlaySectionState::recommendedSize() const
{
    return m_settings.resolution == OverlayResolution::Res4k ? QStringLiteral("3840x2160")
                                                             : QStringLiteral("1920x1080");
}

// The base sizes are the same three pairs as in urlsFor(); a change to one has to be made in the
// other, or the summary and the rows disagree.
QString OverlaySectionState::separateSizes() const
{
    const double s = overlayScaleFactor(m_settings.resolution);
    return QStringLiteral("• Title: %1  • Rules: %2  • Units: %3")
        .arg(sizeText(600, 180, s), sizeText(800, 600, s), sizeText(800, 960, s));
}

QVariantList OverlaySectionState::urlsFor(const QString& side) const
{
    const double s = overlayScaleFactor(m_settings.resolution);
    const QString base = baseUrl();
    auto row = [&](const QString& label, const QString& section, double w, double h) {
        return QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("url"), base + QStringLiteral("/overlay-") + section
                                                       + QStringLiteral(".html?side=") + side},
                           {QStringLiteral("size"), sizeText(w, h, s)}};
    };
    return {row(QStringLiteral("Title"), QStringLiteral("title"), 600, 180),
            row(QStringLiteral("Rules"), QStringLiteral("rules"), 800, 600),
            row(QStringLiteral("Units"), QStringLiteral("units"), 800, 960)};
}

// Entry for QML, which does not await the task; the outcome comes back through changed(), notify
// and notifyError.
void OverlaySectionState::toggleOverlay(bool on)
{
    toggleOverlayAsync(on);
}

// Stores the wish first and touches the server only afterwards, so a failed write jumps to the
// catch block with the server and m_enabled as they were.
QCoro::Task<> OverlaySectionState::toggleOverlayAsync(bool on)
{
    QPointer<OverlaySectionState> self(this);
    try {
        if (!m_service) {
            throw std::runtime_error("overlay service not registered");
        }
        if (m_store) {
            auto write = m_store->writeDeviceSetting(kOverlayEnabledKey, Json(on));
            co_await std::move(write);
            if (!self) {
                co_return;
            }
        }
        // Shown as on before the start is tried; the branch below takes it back when startServer()
        // returns false.
        m_enabled = on;
        emit changed();
        if (on) {
            if (m_service->startServer(m_port)) {
                emit notify(kSuccess, QStringLiteral("Overlay server started at http://localhost:%1").arg(m_port), 3000);
            } else {
                m_enabled = false;
                emit changed();
                emit notifyError(kError, QStringLiteral("Failed to start overlay server. Port may be in use."));
            }
        } else {
            m_service->stopServer();
            emit notify(kSuccess, QStringLiteral("Overlay server stopped"), 0);
        }
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("Error toggling overlay: %1").arg(QString::fromUtf8(e.what())));
        if (self) {
            // The switch, drawn as clicked, shows the server's state again.
            emit changed();
            emit notifyError(kError, QStringLiteral("Failed to toggle overlay server"));
        }
    }
}

// Begins from the accepted port, so text left over from an earlier edit is dropped.
void OverlaySectionState::editPort()
{
    m_portText = QString::number(m_port);
    m_editingPort = true;
    emit changed();
}

void OverlaySectionState::cancelPortEdit()
{
    m_portText = QString::number(m_port);
    m_editingPort = false;
    emit changed();
}

// Keeps the text unchecked and emits nothing. The checks wait for changePortAsync(), so a
// half-typed "80" on the way to "8080" is accepted here.
void OverlaySectionState::setPortText(const QString& text)
{
    m_portText = text;
}

// Checks the typed text, stores the port, adopts it, and restarts the server if it runs. Each
// stage ends the method on failure, so m_port changes only after the store has taken the new
// value.
QCoro::Task<> OverlaySectionState::changePortAsync()
{
    QPointer<OverlaySectionState> self(this);
    bool ok = false;
    // Surrounding blanks are allowed: " 9000 " gives 9000. Empty text or letters set ok to false.
    const int port = m_portText.trimmed().toInt(&ok);
    // Both ends are allowed: 1024 and 65535 pass, 1023 and 65536 do not. Ports below 1024 need
    // special rights on many systems. The field gets the old port back but stays open, as
    // m_editingPort is left alone.
    if (!ok || port < 1024 || port > 65535) {
        m_portText = QString::number(m_port);
        emit changed();
        emit notifyError(QStringLiteral("Invalid Port"), QStringLiteral("Port must be a number between 1024 and 65535."));
        co_return;
    }
    // Confirming the same port only closes the field; a running server is not interrupted.
    if (port == m_port) {
        m_editingPort = false;
        emit changed();
        co_return;
    }
    if (m_store) {
        try {
            auto write = m_store->writeDeviceSetting(kOverlayPortKey, Json(port));
            co_await std::move(write);
        } catch (const std::exception& e) {
            kUiLog.error(QStringLiteral("Error saving overlay port: "), e);
            if (self) {
                // The field shows the stored port again.
                m_portText = QString::number(m_port);
                m_editingPort = false;
                emit changed();
                emit notifyError(QStringLiteral("Not saved"),
                                 QStringLiteral("The port could not be saved.\n") + errorText(e));
            }
            co_return;
        }
        if (!self) {
            co_return;
        }
    }
    m_port = port;
    m_portText = QString::number(port);
    m_editingPort = false;
    emit changed();
    // A stopped server needs nothing here, since toggleOverlayAsync() starts it with m_port. A
    // running one has to be stopped and started again to move to the new port.
    if (m_service && m_service->isRunning()) {
        m_service->stopServer();
        if (m_service->startServer(port)) {
            // Set outright, because a runningChanged signal during the stop may have cleared it.
            m_enabled = true;
            emit notify(kSuccess, QStringLiteral("Overlay server restarted on port %1.").arg(port), 0);
        } else {
            m_enabled = false;
            emit notifyError(kError, QStringLiteral("Failed to restart server on port %1.").arg(port));
        }
        emit changed();
    }
}

// Shows the new looks at once and stores them afterwards. The settings come by value, so the
// coroutine owns its copy. Without a service the change lives only in this object.
QCoro::Task<> OverlaySectionState::apply(OverlaySettings settings)
{
    m_settings = std::move(settings);
    emit changed();
    if (!m_service) {
        co_return;
    }
    QPointer<OverlaySectionState> self(this);
    // Quick successive changes each store the whole record, in order. A
    // refused one stays on the overlay until the app ends: it is said.
    auto storing = m_service->updateSettings(m_settings);
    // An empty text means stored; any other text is the reason for the refusal and is shown to the
    // user.
    const QString refused = co_await std::move(storing);
    if (!refused.isEmpty() && self) {
        emit notifyError(QStringLiteral("Not saved"), QStringLiteral("The overlay's looks could not be saved.\n") + refused);
    }
}

void OverlaySectionState::setUseSeparateSources(bool on)
{
    OverlaySettings::Changes c;
    c.useSeparateSources = on;
    apply(m_settings.copyWith(c));
}

// Index 0 is 1080p and 1 is 4K, the same order resolutionIndex() reports. Other values, such as
// the -1 of a list with no selection, are ignored.
void OverlaySectionState::setResolutionIndex(int index)
{
    if (index < 0 || index > 1) {
        return;
    }
    OverlaySettings::Changes c;
    c.resolution = index == 1 ? OverlayResolution::Res4k : OverlayResolution::Res1080p;
    apply(m_settings.copyWith(c));
}

// The text is kept as given, without going through parseColor(). An unknown field name returns
// before apply(), so nothing is stored.
void OverlaySectionState::setColour(const QString& field, const QString& text)
{
    OverlaySettings::Changes c;
    if (field == u"player1BackgroundColor") {
        c.player1BackgroundColor = text;
    } else if (field == u"player1TextColor") {
        c.player1TextColor = text;
    } else if (field == u"player2BackgroundColor") {
        c.player2BackgroundColor = text;
    } else if (field == u"player2TextColor") {
        c.player2TextColor = text;
    } else {
        return;
    }
    apply(m_settings.copyWith(c));
}

void OverlaySectionState::setFontFamily(const QString& family)
{
    if (family.isEmpty()) {
        return;
    }
    OverlaySettings::Changes c;
    c.fontFamily = family;
    apply(m_settings.copyWith(c));
}

void OverlaySectionState::setBaseFontSize(double size)
{
    OverlaySettings::Changes c;
    // Snaps to steps of 0.05, then limits the range: 1.13 * 20 is 22.6, rounds to 23 and gives
    // 1.15, while 2.3 ends as 2.0.
    c.baseFontSize = std::clamp(std::round(size * 20.0) / 20.0, 0.5, 2.0);
    apply(m_settings.copyWith(c));
}

void OverlaySectionState::copyUrl(const QString& url)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(url);
    }
    emit notify(QStringLiteral("Copied"), QStringLiteral("URL copied to clipboard"), 2000);
}

// Reads #RRGGBB, #AARRGGBB, rgb() and rgba(). Other text gives white: "red" and "#fff" fit no
// branch and fall through to the last line without a log entry.
QColor OverlaySectionState::parseColor(const QString& text)
{
    static const QRegularExpression rgba(QStringLiteral("rgba\\((\\d+),\\s*(\\d+),\\s*(\\d+),\\s*([\\d.]+)\\)"));
    static const QRegularExpression rgb(QStringLiteral("rgb\\((\\d+),\\s*(\\d+),\\s*(\\d+)\\)"));
    const QColor white(255, 255, 255);
    // Values above 255 wrap instead of being limited, so 300 gives 44. ok turns false when the
    // digits do not fit 64 bits.
    auto channel = [](const QString& digits, bool& ok) {
        const qlonglong v = digits.toLongLong(&ok);
        return int(v % 256);
    };
    bool ok = true;
    if (text.startsWith(QLatin1Char('#'))) {
        QString hex = text;
        hex.remove(QLatin1Char('#'));
        if (hex.size() == 6 || hex.size() == 8) {
            // Six or eight hexadecimal digits fit 32 bits, so a failure here means a character
            // that is not hexadecimal.
            const uint value = hex.toUInt(&ok, 16);
            if (!ok) {
                kUiLog.error(QStringLiteral("Error parsing color: %1 - not hexadecimal").arg(text));
                return white;
            }
            // fromRgb() ignores the alpha bits, so alpha is set separately. It leads in the
            // eight-digit form: #80FF0000 is red with alpha 128.
            QColor c = QColor::fromRgb(QRgb(value));
            c.setAlpha(hex.size() == 8 ? int(value >> 24) : 255);
            return c;
        }
    }
    // Tested before "rgb", which is a prefix of it. Text such as "rgba(1,2,3)" fails this pattern,
    // then the next one for want of "rgb(", and ends as white.
    if (text.startsWith(QStringLiteral("rgba"))) {
        const auto m = rgba.match(text);
        if (m.hasMatch()) {
            const int r = channel(m.captured(1), ok);
            // Each call overwrites ok, so the later channels are skipped after a failure;
            // otherwise a good one would hide it.
            const int g = ok ? channel(m.captured(2), ok) : 0;
            const int b = ok ? channel(m.captured(3), ok) : 0;
            bool alphaOk = false;
            // The pattern lets "1.2.3" through as a run of digits and points; the conversion is
            // what rejects it.
            const double alpha = m.captured(4).toDouble(&alphaOk);
            if (!ok || !alphaOk) {
                kUiLog.error(QStringLiteral("Error parsing color: %1 - malformed number").arg(text));
                return white;
            }
            // Alpha goes from 0..1 to 0..255: 0.5 gives 127.5, which rounds to 128.
            return QColor(r, g, b, int(std::llround(alpha * 255) % 256));
        }
    }
    if (text.startsWith(QStringLiteral("rgb"))) {
        const auto m = rgb.match(text);
        if (m.hasMatch()) {
            const int r = channel(m.captured(1), ok);
            const int g = ok ? channel(m.captured(2), ok) : 0;
            const int b = ok ? channel(m.captured(3), ok) : 0;
            if (!ok) {
                kUiLog.error(QStringLiteral("Error parsing color: %1 - malformed number").arg(text));
                return white;
            }
            return QColor(r, g, b);
        }
    }
    return white;
}

// Writes the form parseColor() reads. Two decimals are coarser than 255 steps, so alpha can shift
// by one on the way back: 127 is written as 0.50 and read as 128.
QString OverlaySectionState::colorToRgbaString(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alpha() / 255.0, 'f', 2));
}

} // namespace varnhold
