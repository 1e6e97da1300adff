import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A tappable row: an optional icon of the app's set, a bold title and a chevron.
ItemDelegate {
    id: row
    property string title: ""
    property string iconName: ""
    hoverEnabled: true
    Accessible.name: row.title
    background: Rectangle {
        radius: 6
        color: row.hovered ? AppColors.secondaryCardBackground : AppColors.cardBackground
        border.color: AppColors.cardBorder
    }
    contentItem: RowLayout {
        spacing: 10
        AppIcon {
            visible: row.iconName !== ""
            name: row.iconName
            size: Math.round(18 * AppFrame.textScale)
        }
        Label {
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.bold: true
            color: AppColors.primaryText
        }
        AppIcon { name: "chevron-right"; color: AppColors.secondaryText; font.pixelSize: 20 }
    }
}
