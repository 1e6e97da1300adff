import QtQuick
import QtQuick.Controls
import varnhold

// A menu drawn in the palette's colours (the style's shadowed background stays
// blank under the software renderer).
Menu {
    background: Rectangle {
        implicitWidth: 240
        color: AppColors.modalBackground
        radius: 6
        border.color: AppColors.tooltipBorder
    }
}
