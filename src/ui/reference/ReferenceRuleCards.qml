import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "Army Rules", "Detachment Rules" or "Enhancements": one card per rule that
// opens onto its text; a card's open state is kept by the rule's id.
CollapsibleSection {
    id: cards
    property var rules: []
    property var openIds: ({})
    // Enhancements carry their points.
    property bool withPoints: false
    expanded: true
    onToggled: (value) => cards.expanded = value

    Repeater {
        model: cards.rules
        delegate: Column {
            id: card
            required property var modelData
            readonly property bool open: cards.openIds[modelData.id] === true
            x: 8
            width: cards.width - 16
            spacing: 0
            bottomPadding: 4
            ItemDelegate {
                objectName: "rule-card-" + card.modelData.name
                width: parent.width
                hoverEnabled: true
                Accessible.name: card.modelData.name
                readonly property bool expanded: card.open
                background: Rectangle {
                    radius: 6
                    color: parent.hovered ? AppColors.secondaryCardBackground : AppColors.cardBackground
                    border.color: AppColors.cardBorder
                }
                onClicked: {
                    const ids = Object.assign({}, cards.openIds)
                    ids[card.modelData.id] = !card.open
                    cards.openIds = ids
                }
                contentItem: RowLayout {
                    Label {
                        Layout.fillWidth: true
                        text: card.modelData.name
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.bold: true
                        color: AppColors.primaryText
                    }
                    Rectangle {
                        visible: cards.withPoints && card.modelData.points !== ""
                        radius: 4
                        color: AppColors.pointsBackground
                        implicitWidth: pts.implicitWidth + 12
                        implicitHeight: pts.implicitHeight + 6
                        Label {
                            id: pts
                            anchors.centerIn: parent
                            text: cards.withPoints ? card.modelData.points : ""
                            color: AppColors.darkText
                            font.bold: true
                            font.pixelSize: Math.round(12 * AppFrame.textScale)
                        }
                    }
                    AppIcon { name: card.open ? "chevron-down" : "chevron-right"; color: AppColors.secondaryText }
                }
            }
            Rectangle {
                visible: card.open
                width: parent.width
                implicitHeight: ruleText.implicitHeight + 16
                color: AppColors.secondaryBackground
                Text {
                    id: ruleText
                    x: 8
                    y: 8
                    width: parent.width - 16
                    text: card.modelData.text
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    color: AppColors.primaryText
                    font.pixelSize: Math.round(14 * AppFrame.textScale)
                }
            }
        }
    }
}
