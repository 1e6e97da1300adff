import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// Draws the head of the app-wide snackbar queue at the bottom of the window,
// in the window's overlay above every open dialog and its dimming.
Rectangle {
    id: bar
    objectName: "snackbar"
    parent: Overlay.overlay
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 72
    width: Math.min(parent.width - 32, 560)
    height: content.implicitHeight + 20
    radius: 8
    color: Notifier.error ? AppColors.errorBackground : AppColors.modalBackground
    border.color: AppColors.tooltipBorder
    visible: Notifier.showing
    z: 1000

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 2
        Text {
            text: Notifier.title
            textFormat: Text.PlainText
            font.bold: true
            color: Notifier.error ? AppColors.errorText : AppColors.primaryText
            font.pixelSize: Math.round(14 * AppFrame.textScale)
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Text {
            text: Notifier.message
            textFormat: Text.PlainText
            color: Notifier.error ? AppColors.errorText : AppColors.secondaryText
            font.pixelSize: Math.round(13 * AppFrame.textScale)
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
