import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "Stratagems": cards coloured by the turn they are used in; the highlighted
// one starts open. `highlightedItem` is its card, for scrolling to it.
CollapsibleSection {
    id: cards
    property var stratagems: []
    property var openIds: ({})
    property Item highlightedItem: null
    title: "Stratagems"
    expanded: true
    onToggled: (value) => cards.expanded = value

    Repeater {
        model: cards.stratagems
        delegate: Rectangle {
            id: card
            required property var modelData
            readonly property bool open: cards.openIds[modelData.id] !== undefined ? cards.openIds[modelData.id]
                                                                                   : modelData.highlighted
            objectName: "stratagem-card-" + modelData.name
            x: 8
            width: cards.width - 16
            implicitHeight: cardColumn.implicitHeight + 12
            radius: 6
            color: modelData.turn === "opponentsturn" ? AppColors.opponentTurnStratagem
                 : modelData.turn === "eitherplayer" ? AppColors.eitherPlayerStratagem
                 : modelData.turn === "yourturn" ? AppColors.yourTurnStratagem : AppColors.listItemBackground
            border.width: modelData.turn === "" ? 1 : 0
            border.color: AppColors.listItemBorder
            Component.onCompleted: if (modelData.highlighted && cards.highlightedItem === null) cards.highlightedItem = card

            Column {
                id: cardColumn
                x: 8
                y: 6
                width: parent.width - 16
                spacing: 4
                ItemDelegate {
                    width: parent.width
                    padding: 4
                    hoverEnabled: true
                    Accessible.name: card.modelData.name
                    Accessible.description: card.modelData.cost
                    background: Item {}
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
                            radius: 4
                            color: AppColors.cardBackground
                            implicitWidth: cost.implicitWidth + 12
                            implicitHeight: cost.implicitHeight + 6
                            Label {
                                id: cost
                                anchors.centerIn: parent
                                text: card.modelData.cost
                                font.bold: true
                                color: AppColors.primaryText
                                font.pixelSize: Math.round(12 * AppFrame.textScale)
                            }
                        }
                    }
                }
                Repeater {
                    model: card.open ? card.modelData.paragraphs : []
                    delegate: Label {
                        required property var modelData
                        width: cardColumn.width
                        leftPadding: 4
                        text: "<b>" + modelData.label + "</b>" + escapeText(modelData.text)
                        textFormat: Text.StyledText
                        wrapMode: Text.Wrap
                        color: AppColors.primaryText
                        function escapeText(t) {
                            return t.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\n/g, "<br>")
                        }
                    }
                }
            }
        }
    }
}
