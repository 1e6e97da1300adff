/*
 * Delivers frames from the default camera and reads them for QR text on a worker thread.
 * MultimediaQrCamera builds its session on the first start and passes on valid frames from the
 * sink in use. QrFrameDecoder reads one offered frame at a time and, after its first find, refuses
 * more until reset. Their owner connects the two.
 */
#include "ui/roster/qr_camera.h"

#include "exchange/share_import.h"

#include <QCamera>
#include <QFutureWatcher>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent>

namespace varnhold {

MultimediaQrCamera::MultimediaQrCamera(QObject* parent)
    : IQrCamera(parent)
{
}

MultimediaQrCamera::~MultimediaQrCamera()
{
    stop();
}

bool MultimediaQrCamera::available() const
{
    return !QMediaDevices::videoInputs().isEmpty();
}

bool MultimediaQrCamera::active() const
{
    return m_camera && m_camera->isActive();
}

void MultimediaQrCamera::setPreviewSink(QObject* sink)
{
    auto* videoSink = qobject_cast<QVideoSink*>(sink);
    if (m_sink) {
        disconnect(m_sink, nullptr, this, nullptr);
    }
    m_sink = videoSink;
    // Before the first start there is no session; the sink is only remembered, and start connects
    // it.
    if (m_session && m_sink) {
        m_session->setVideoSink(m_sink);
        connect(m_sink, &QVideoSink::videoFrameChanged, this, &MultimediaQrCamera::onFrame);
    }
}

void MultimediaQrCamera::start()
{
    if (!available()) {
        emit failed(QStringLiteral("No camera was found on this device."));
        return;
    }
    if (!m_camera) {
        m_camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
        m_session = std::make_unique<QMediaCaptureSession>();
        m_session->setCamera(m_camera.get());
        connect(m_camera.get(), &QCamera::errorOccurred, this,
                [this](QCamera::Error, const QString& message) { emit failed(message); });
    }
    // m_sink also turns null when the preview's sink is destroyed.
    if (!m_sink) {
        m_ownSink = std::make_unique<QVideoSink>();
        m_sink = m_ownSink.get();
    }
    m_session->setVideoSink(m_sink);
    // start runs for every scan; without UniqueConnection a second start would report each frame
    // twice.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &MultimediaQrCamera::onFrame, Qt::UniqueConnection);
    m_camera->start();
}

void MultimediaQrCamera::stop()
{
    if (m_camera) {
        m_camera->stop();
    }
}

void MultimediaQrCamera::onFrame(const QVideoFrame& frame)
{
    if (active() && frame.isValid()) {
        emit frameCaptured(frame.toImage());
    }
}

QrFrameDecoder::QrFrameDecoder(QObject* parent)
    : QObject(parent)
{
}

// A frame still being read finishes on its own; its watcher goes with this object.
QrFrameDecoder::~QrFrameDecoder() = default;

void QrFrameDecoder::reset()
{
    // m_busy stays, since a reading under way clears it itself.
    m_found = false;
}

bool QrFrameDecoder::offer(const QImage& frame)
{
    if (m_busy || m_found || frame.isNull()) {
        return false;
    }
    m_busy = true;
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher]() {
        // Deleted later because the watcher is still emitting this signal.
        watcher->deleteLater();
        m_busy = false;
        const auto text = watcher->result();
        if (text && !m_found) {
            m_found = true;
            emit decoded(*text);
        }
        emit idle();
    });
    // Set after connecting, so that a quick finish is not missed.
    watcher->setFuture(QtConcurrent::run([frame]() { return decodeQrText(frame); }));
    return true;
}

} // namespace varnhold
