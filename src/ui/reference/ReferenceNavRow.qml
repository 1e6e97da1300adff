import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A tappable row: a bold title and a chevron.
ItemDelegate {
    id: row
    property string title: ""
    property string glyph: ""
    hoverEnabled: true
    background: Rectangle {
        radius: 6
        color: row.hovered ? AppColors.secondaryCardBackground : AppColors.cardBackground
        border.color: AppColors.cardBorder
    }
    contentItem: RowLayout {
        spacing: 10
        Label {
            visible: row.glyph !== ""
            text: row.glyph
            color: AppColors.primaryText
            font.pixelSize: Math.round(16 * AppFrame.textScale)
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
