import QtQuick
import QtQuick.Controls
import varnhold

// A glyph that acts as a button: drawn in the given colour, brighter under the pointer,
// with a tooltip naming what it does.
Rectangle {
    id: button
    property string glyph: ""
    property string tip: ""
    property color textColor: AppColors.primaryText
    property int size: 16
    signal clicked()

    implicitWidth: Math.max(28, label.implicitWidth + 12)
    implicitHeight: Math.max(24, label.implicitHeight + 4)
    radius: 4
    color: area.containsMouse && enabled ? AppColors.secondaryCardBorder : "transparent"
    opacity: enabled ? 1 : 0.35

    Label {
        id: label
        anchors.centerIn: parent
        text: button.glyph
        color: button.textColor
        font.pixelSize: button.size
        font.bold: true
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    ToolTip.visible: tip !== "" && area.containsMouse
    ToolTip.text: tip
    ToolTip.delay: 500
}
