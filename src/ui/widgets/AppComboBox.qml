import QtQuick
import QtQuick.Controls
import varnhold

// A drop-down drawn in the palette's colours, its list too.
ComboBox {
    id: box
    hoverEnabled: true
    background: Rectangle {
        implicitHeight: 44
        radius: 6
        color: box.hovered ? Qt.tint(AppColors.dropdownBackground, AppColors.primaryTextWithOpacity10)
                           : AppColors.dropdownBackground
        border.color: box.activeFocus ? AppColors.accentColor : AppColors.cardBorder
    }
    popup.background: Rectangle {
        color: AppColors.modalBackground
        radius: 6
        border.color: AppColors.tooltipBorder
    }
}
