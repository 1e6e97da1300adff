import QtQuick
import QtQuick.Controls
import varnhold

// A menu drawn in the palette's colours (the style's shadowed background stays
// blank under the software renderer), as wide as its widest entry so that no
// label is cut short.
Menu {
    id: menu
    width: {
        let widest = menu.implicitWidth
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth + menu.leftPadding + menu.rightPadding)
        }
        return widest
    }
    background: Rectangle {
        implicitWidth: 240
        color: AppColors.modalBackground
        radius: 6
        border.color: AppColors.tooltipBorder
    }
}
