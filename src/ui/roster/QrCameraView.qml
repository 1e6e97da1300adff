import QtQuick
import QtMultimedia

// The live camera's picture while the scanner looks for a QR code; loaded only
// when the device has a camera.
VideoOutput {
    id: view
    property QtObject camera: null
    fillMode: VideoOutput.PreserveAspectCrop
    onCameraChanged: if (camera) camera.setPreviewSink(view.videoSink)
}
