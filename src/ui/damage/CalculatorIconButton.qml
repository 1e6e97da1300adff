import QtQuick
import QtQuick.Controls
import varnhold

// A glyph that acts as a button: drawn in the given colour, brighter under the pointer,
// with a tooltip naming what it does. Tab reaches it; Space, Enter and Return press it.
AbstractButton {
    id: button
    property string glyph: ""
    // An icon of the app's set, drawn in place of the glyph text when named.
    property string iconName: ""
    property string tip: ""
    property color textColor: AppColors.primaryText
    property int size: 16
    property alias color: frame.color
    property alias radius: frame.radius

    implicitWidth: Math.max(28, (button.iconName !== "" ? icon.implicitWidth : label.implicitWidth) + 12)
    implicitHeight: Math.max(24, (button.iconName !== "" ? icon.implicitHeight : label.implicitHeight) + 4)
    padding: 0
    hoverEnabled: true
    opacity: enabled ? 1 : 0.35
    Accessible.name: button.tip !== "" ? button.tip : button.glyph

    background: Rectangle {
        id: frame
        radius: 4
        color: button.hovered && button.enabled ? AppColors.secondaryCardBorder : "transparent"
    }
    contentItem: Item {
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
    }
    HoverHandler {
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
    }
    Keys.onReturnPressed: function(event) { button.clicked(); event.accepted = true }
    Keys.onEnterPressed: function(event) { button.clicked(); event.accepted = true }

    HoverTip {
        text: button.tip
    }
}
