import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Draws the head of the app-wide snackbar queue at the bottom of the window.
Rectangle {
    id: bar
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 72
    width: Math.min(parent.width - 32, 560)
    height: content.implicitHeight + 20
    radius: 8
    color: appColors.modalBackground
    border.color: appColors.tooltipBorder
    visible: notifier.showing
    z: 1000

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 2
        Text {
            text: notifier.title
            textFormat: Text.PlainText
            font.bold: true
            color: appColors.primaryText
            font.pixelSize: Math.round(14 * frame.textScale)
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Text {
            text: notifier.message
            textFormat: Text.PlainText
            color: appColors.secondaryText
            font.pixelSize: Math.round(13 * frame.textScale)
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
