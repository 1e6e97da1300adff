import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import varnhold

// The app's modal dialog: the screen beneath darkened whatever the palette
// (the style dims with a light grey on the dark palettes), and a box drawn
// here, since the style's own background is a shadowed layer that the
// software renderer leaves blank. The style's title and button rows stay
// unfilled so that they do not cover the box's rounded border.
Dialog {
    modal: true
    Material.background: "transparent"
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle {
        color: AppColors.modalBackground
        radius: 8
        border.color: AppColors.tooltipBorder
    }
}
