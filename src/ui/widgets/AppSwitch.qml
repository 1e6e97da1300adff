import QtQuick
import QtQuick.Controls
import varnhold

// The app's switch: a pill in the palette's accent when on and muted when
// off, with a white knob. Drawn here: the style's handle is a shadowed layer
// the software renderer leaves blank, and its colours are not the palette's.
Switch {
    id: toggle
    hoverEnabled: true
    indicator: Rectangle {
        implicitWidth: 44
        implicitHeight: 24
        x: toggle.width - width - toggle.rightPadding
        y: (toggle.height - height) / 2
        radius: 12
        color: toggle.checked ? AppColors.accentColor : AppColors.mutedText
        opacity: toggle.enabled ? (toggle.hovered ? 0.85 : 1) : 0.4
        Rectangle {
            width: 20
            height: 20
            radius: 10
            y: 2
            x: toggle.checked ? parent.width - width - 2 : 2
            color: "white"
        }
    }
}
