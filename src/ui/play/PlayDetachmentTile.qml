import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A detachment on the table: only its rules, one after another. It opens and
// closes on its own and starts closed whenever the view is rebuilt.
Rectangle {
    id: tile
    required property var unit
    property bool open: false

    objectName: "play-detachment-" + unit.key
    width: parent ? parent.width : 400
    implicitHeight: column.implicitHeight + 12
    radius: 6
    color: AppColors.secondaryCardBackground
    border.color: AppColors.secondaryCardBorder

    ColumnLayout {
        id: column
        x: 8
        y: 6
        width: parent.width - 16
        spacing: 6

        ItemDelegate {
            id: expander
            objectName: "detachment-expand"
            Layout.fillWidth: true
            hoverEnabled: true
            Accessible.name: tile.unit.name
            readonly property bool expanded: tile.open
            padding: 4
            onClicked: tile.open = !tile.open
            background: Rectangle { radius: 4; color: expander.hovered ? AppColors.primaryTextWithOpacity10 : "transparent" }
            contentItem: RowLayout {
                spacing: 8
                AppIcon {
                    name: tile.open ? "chevron-down" : "chevron-right"
                    color: AppColors.secondaryText
                    font.pixelSize: Math.round(16 * AppFrame.textScale)
                }
                Label {
                    Layout.fillWidth: true
                    text: tile.unit.name
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.primaryText
                    font.bold: true
                    font.pixelSize: Math.round(15 * AppFrame.textScale)
                }
            }
        }

        Repeater {
            model: tile.open ? tile.unit.rules : []
            delegate: ColumnLayout {
                required property var modelData
                objectName: "detachment-rule"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: modelData.name
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.bold: true
                    color: AppColors.primaryText
                    font.pixelSize: Math.round(14 * AppFrame.textScale)
                }
                Label {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 6
                    text: modelData.rich
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    color: AppColors.primaryText
                    font.pixelSize: Math.round(13 * AppFrame.textScale)
                }
            }
        }
    }
}
