import QtQuick
import QtQuick.Controls
import varnhold

// The app's slider: the chosen part of the groove and the knob in the
// palette's accent, the rest of the groove a faint accent. Drawn here so
// that it takes the palette's colours under either renderer.
Slider {
    id: slider
    hoverEnabled: true
    background: Item {
        x: slider.leftPadding
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        implicitWidth: 200
        implicitHeight: 4
        width: slider.availableWidth
        height: implicitHeight
        Rectangle {
            anchors.fill: parent
            radius: 2
            color: AppColors.accentColor
            opacity: 0.3
        }
        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: AppColors.accentColor
        }
    }
    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 9
        color: AppColors.accentColor
        border.width: slider.hovered || slider.pressed ? 3 : 0
        border.color: Qt.rgba(AppColors.accentColor.r, AppColors.accentColor.g, AppColors.accentColor.b, 0.4)
        opacity: slider.enabled ? 1 : 0.4
    }
}
