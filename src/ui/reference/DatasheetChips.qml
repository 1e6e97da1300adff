import QtQuick
import QtQuick.Controls
import varnhold

// Outlined chips; one with a description opens it in the rule dialog.
Flow {
    id: flow
    property var chips: []
    spacing: 6
    Repeater {
        model: flow.chips
        delegate: Rectangle {
            id: chip
            required property var modelData
            readonly property bool tappable: modelData.description !== ""
            Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
            Accessible.name: modelData.name
            Accessible.onPressAction: if (tappable) UiUtils.showRuleDialog(modelData.description, modelData.name)
            implicitWidth: chipLabel.implicitWidth + 16
            implicitHeight: chipLabel.implicitHeight + 8
            radius: 12
            color: mouse.containsMouse && tappable ? AppColors.secondaryCardBackground : "transparent"
            border.color: tappable ? AppColors.accentColor : AppColors.listItemBorder
            Text {
                id: chipLabel
                anchors.centerIn: parent
                text: chip.modelData.name
                textFormat: Text.PlainText
                color: AppColors.primaryText
                font.pixelSize: Math.round(12 * AppFrame.textScale)
            }
            MouseArea {
                id: mouse
                anchors.fill: parent
                hoverEnabled: true
                enabled: chip.tappable
                cursorShape: Qt.PointingHandCursor
                onClicked: UiUtils.showRuleDialog(chip.modelData.description, chip.modelData.name)
            }
        }
    }
}
