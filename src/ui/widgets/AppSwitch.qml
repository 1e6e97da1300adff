import QtQuick
import QtQuick.Controls
import varnhold

// The app's switch: ON a filled track with its knob at the right, OFF an
// outlined track with the knob at the left in the outline's colour; every
// part stands out from what it is drawn on in each palette. Drawn here: the
// style's handle is a shadowed layer the software renderer leaves blank, and
// its colours are not the palette's.
Switch {
    id: toggle
    hoverEnabled: true
    // Qt's own switch does not tell a screen reader that it is on or off.
    Accessible.checkable: true
    Accessible.checked: toggle.checked
    indicator: Rectangle {
        objectName: "switch-track"
        implicitWidth: 44
        implicitHeight: 24
        x: toggle.width - width - toggle.rightPadding
        y: (toggle.height - height) / 2
        radius: 12
        color: toggle.checked ? AppColors.switchOnTrack : "transparent"
        border.width: toggle.checked ? 0 : 2
        border.color: AppColors.switchOffOutline
        opacity: toggle.enabled ? 1 : 0.4
        // The pointer over the switch: a halo around the knob.
        Rectangle {
            objectName: "switch-halo"
            visible: toggle.hovered && toggle.enabled
            anchors.centerIn: knob
            width: 32
            height: 32
            radius: 16
            color: AppColors.primaryTextWithOpacity10
        }
        Rectangle {
            id: knob
            objectName: "switch-knob"
            width: toggle.checked ? 20 : 14
            height: width
            radius: width / 2
            y: (parent.height - height) / 2
            x: toggle.checked ? parent.width - width - 2 : 5
            color: toggle.checked ? AppColors.switchOnKnob : AppColors.switchOffKnob
        }
    }
}
