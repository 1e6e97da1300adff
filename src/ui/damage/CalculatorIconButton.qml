import QtQuick
import QtQuick.Controls
import varnhold

// A glyph that acts as a button: drawn in the given colour, brighter under the pointer,
// with a tooltip naming what it does.
Rectangle {
    id: button
    property string glyph: ""
    // An icon of the app's set, drawn in place of the glyph text when named.
    property string iconName: ""
    property string tip: ""
    property color textColor: AppColors.primaryText
    property int size: 16
    signal clicked()

    implicitWidth: Math.max(28, (button.iconName !== "" ? icon.implicitWidth : label.implicitWidth) + 12)
    implicitHeight: Math.max(24, (button.iconName !== "" ? icon.implicitHeight : label.implicitHeight) + 4)
    radius: 4
    color: area.containsMouse && enabled ? AppColors.secondaryCardBorder : "transparent"
    opacity: enabled ? 1 : 0.35

    AppIcon {
        id: icon
        anchors.centerIn: parent
        visible: button.iconName !== ""
        name: button.iconName
        size: button.size + 4
        color: button.textColor
    }
    Label {
        id: label
        anchors.centerIn: parent
        visible: button.iconName === ""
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
