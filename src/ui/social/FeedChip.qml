import QtQuick
import QtQuick.Controls
import varnhold

// A rounded chip of the feed's filter bar; highlighted in the accent colour.
Button {
    id: chip
    flat: true
    hoverEnabled: true
    topInset: 0
    bottomInset: 0
    implicitHeight: 32
    leftPadding: 12
    rightPadding: 12
    font.pixelSize: 13
    font.capitalization: Font.MixedCase
    // The highlighted chip is the chosen sort or a filter in force.
    Accessible.name: chip.text
    Accessible.selectable: true
    Accessible.selected: chip.highlighted
    palette.buttonText: highlighted ? AppColors.onAccentText : AppColors.primaryText
    // An icon of the app's set before the text, when named.
    property string iconName: ""
    contentItem: Row {
        spacing: chip.text !== "" && chip.iconName !== "" ? 4 : 0
        AppIcon {
            visible: chip.iconName !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: chip.iconName
            size: 16
            color: chip.highlighted ? AppColors.onAccentText : AppColors.primaryText
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            textFormat: Text.PlainText
            font: chip.font
            color: chip.highlighted ? AppColors.onAccentText : AppColors.primaryText
        }
    }
    background: Rectangle {
        radius: 16
        color: chip.highlighted ? AppColors.accentColor : (chip.hovered ? AppColors.primaryTextWithOpacity30 : AppColors.secondaryCardBackground)
        border.color: chip.highlighted ? AppColors.accentColor : AppColors.cardBorder
    }
}
