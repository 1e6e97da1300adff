import QtQuick
import varnhold

// Tappable rule chips; the model holds {name, description} entries.
Flow {
    id: chips
    property var rules: []
    spacing: 4

    Repeater {
        model: chips.rules
        delegate: Rectangle {
            required property var modelData
            Accessible.role: Accessible.Button
            Accessible.name: modelData.name
            Accessible.onPressAction: UiUtils.showRuleDialog(modelData.description, modelData.name)
            width: label.implicitWidth + 12
            height: label.implicitHeight + 8
            radius: 4
            color: "transparent"
            border.width: 1.5
            border.color: AppColors.primaryText
            Text {
                id: label
                anchors.centerIn: parent
                text: parent.modelData.name
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: Math.round(12 * AppFrame.textScale)
                color: AppColors.primaryText
            }
            MouseArea {
                anchors.fill: parent
                onClicked: UiUtils.showRuleDialog(parent.modelData.description, parent.modelData.name)
            }
        }
    }
}
