import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The cards of army or detachment rules; the viewer keeps which are open.
Repeater {
    id: ruleCards
    property string kind: ""
    property QtObject viewer: null
    delegate: Rectangle {
        id: card
        required property var modelData
        objectName: ruleCards.kind + "_rule_" + modelData.id
        x: 8
        width: parent ? parent.width - 16 : 300
        implicitHeight: ruleColumn.implicitHeight + 8
        radius: 6
        color: AppColors.listItemBackground
        border.color: AppColors.listItemBorder
        Column {
            id: ruleColumn
            x: 4
            y: 4
            width: parent.width - 8
            ItemDelegate {
                id: ruleHeader
                width: parent.width
                padding: 6
                hoverEnabled: true
                Accessible.name: card.modelData.name
                readonly property bool expanded: card.modelData.open
                onClicked: ruleCards.viewer.toggleRuleCard(ruleCards.kind, card.modelData.id)
                background: Rectangle { radius: 4; color: ruleHeader.hovered ? AppColors.primaryTextWithOpacity10 : "transparent" }
                contentItem: RowLayout {
                    AppIcon {
                        name: card.modelData.open ? "chevron-down" : "chevron-right"
                        color: AppColors.darkText
                    }
                    Label {
                        Layout.fillWidth: true
                        text: card.modelData.name
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.bold: true
                        font.pixelSize: Math.round(13 * AppFrame.textScale)
                        color: AppColors.darkText
                    }
                }
            }
            Rectangle {
                visible: card.modelData.open
                width: parent.width
                implicitHeight: card.modelData.open ? ruleText.implicitHeight + 24 : 0
                radius: 8
                color: AppColors.secondaryBackground
                Label {
                    id: ruleText
                    x: 12
                    y: 12
                    width: parent.width - 24
                    text: card.modelData.rich
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    color: AppColors.primaryText
                    font.pixelSize: Math.round(14 * AppFrame.textScale)
                }
            }
        }
    }
}
