#pragma once

// The live QR scanner: a camera hands over frames, the decoder reads them off the
// UI thread and reports the first QR text. The camera sits behind a small
// interface so that a machine without one, and the tests, run the same code.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

namespace varnhold {

class IQrCamera : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool available() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;

signals:
    void frameCaptured(const QImage& frame);
    void failed(const QString& message);
};

// Qt Multimedia's default camera. The preview shows in a VideoOutput whose sink the
// screen hands over; frames reach the decoder from that sink.
class MultimediaQrCamera final : public IQrCamera {
    Q_OBJECT

public:
    explicit MultimediaQrCamera(QObject* parent = nullptr);
    ~MultimediaQrCamera() override;

    bool available() const override;
    void start() override;
    void stop() override;
    bool active() const override;
    // The preview's sink; without one the frames go to a sink of the camera's own.
    Q_INVOKABLE void setPreviewSink(QObject* sink);

private:
    void onFrame(const QVideoFrame& frame);

    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_ownSink;
    QPointer<QVideoSink> m_sink;
};

// Reads frames one at a time on a worker thread; frames that arrive while one is
// being read are dropped, so a fast camera never queues work.
class QrFrameDecoder : public QObject {
    Q_OBJECT

public:
    explicit QrFrameDecoder(QObject* parent = nullptr);
    ~QrFrameDecoder() override;

    // Starts reading the frame unless a frame is being read or a code was found.
    bool offer(const QImage& frame);
    // Forgets a found code, for the next scan.
    void reset();
    bool busy() const { return m_busy; }

signals:
    void decoded(const QString& text);
    // A frame has been read; the next one is taken.
    void idle();

private:
    bool m_busy = false;
    bool m_found = false;
};

} // namespace varnhold
