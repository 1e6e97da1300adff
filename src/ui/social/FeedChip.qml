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
    palette.buttonText: highlighted ? "white" : AppColors.primaryText
    contentItem: Label {
        text: chip.text
        textFormat: Text.PlainText
        font: chip.font
        color: chip.highlighted ? "white" : AppColors.primaryText
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 16
        color: chip.highlighted ? AppColors.accentColor : (chip.hovered ? AppColors.primaryTextWithOpacity30 : AppColors.secondaryCardBackground)
        border.color: chip.highlighted ? AppColors.accentColor : AppColors.cardBorder
    }
}
