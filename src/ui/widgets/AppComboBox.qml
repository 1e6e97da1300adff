import QtQuick
import QtQuick.Controls
import varnhold

// A drop-down drawn in the palette's colours, its list too: the current entry
// filled, the one under the pointer tinted, each readable on its fill.
// Named by its label (`Accessible.name`); a screen reader hears what it shows
// with the name, as Qt 6.4 gives a drop-down no value of its own.
ComboBox {
    id: box
    hoverEnabled: true
    Accessible.description: box.displayText
    background: Rectangle {
        implicitHeight: 44
        radius: 6
        color: box.hovered ? Qt.tint(AppColors.dropdownBackground, AppColors.primaryTextWithOpacity10)
                           : AppColors.dropdownBackground
        border.color: box.activeFocus ? AppColors.accentColor : AppColors.cardBorder
    }
    delegate: ItemDelegate {
        id: entry
        required property int index
        objectName: "dropdown-item"
        Accessible.name: entry.text
        width: ListView.view ? ListView.view.width : implicitWidth
        hoverEnabled: true
        highlighted: box.highlightedIndex === index
        readonly property bool current: box.currentIndex === index
        text: box.textAt(index)
        contentItem: Text {
            text: entry.text
            textFormat: Text.PlainText
            font: box.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: entry.current ? AppColors.dropdownCurrentText : AppColors.dropdownItemText
        }
        background: Rectangle {
            objectName: "dropdown-item-fill"
            color: entry.current ? AppColors.dropdownCurrent
                 : (entry.hovered || entry.highlighted) ? AppColors.dropdownHover : "transparent"
            // The current entry under the pointer: a ring in the text's colour.
            border.width: entry.current && (entry.hovered || entry.highlighted) ? 2 : 0
            border.color: AppColors.dropdownCurrentText
        }
    }
    popup.background: Rectangle {
        color: AppColors.modalBackground
        radius: 6
        border.color: AppColors.tooltipBorder
    }
}
