import QtQuick
import varnhold

// Tappable keyword chips; the model holds {keyword, description} entries.
Flow {
    id: chips
    property var keywords: []
    spacing: 4

    Repeater {
        model: chips.keywords
        delegate: Rectangle {
            required property var modelData
            width: label.implicitWidth + 12
            height: label.implicitHeight + 8
            radius: 4
            color: AppColors.chipBackground
            Text {
                id: label
                anchors.centerIn: parent
                text: parent.modelData.keyword
                textFormat: Text.PlainText
                font.pixelSize: Math.round(12 * AppFrame.textScale)
                color: AppColors.darkText
            }
            MouseArea {
                anchors.fill: parent
                onClicked: UiUtils.showRuleDialog(parent.modelData.description, parent.modelData.keyword)
            }
        }
    }
}
