import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The profile's links as a row of chips that open them. A plain stand-in:
// the shared profile links row replaces it at merge.
Flow {
    id: row
    property var links: []
    spacing: 6
    visible: links.length > 0

    Repeater {
        model: row.links
        ItemDelegate {
            required property var modelData
            hoverEnabled: true
            padding: 6
            onClicked: Qt.openUrlExternally(modelData.url)
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: modelData.url
            background: Rectangle {
                radius: 12
                color: parent.hovered ? AppColors.primaryTextWithOpacity10 : "transparent"
                border.color: AppColors.cardBorder
            }
            contentItem: Label {
                text: modelData.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppColors.primaryText
            }
        }
    }
}
