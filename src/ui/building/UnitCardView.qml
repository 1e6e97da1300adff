import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The card of the unit being edited: its name and cost, and when open its
// profiles, rules, keywords and notes.
Rectangle {
    id: card
    objectName: "unit-card"
    property QtObject editor: null
    readonly property bool expanded: editor ? editor.cardExpanded : false
    implicitHeight: column.implicitHeight
    radius: 8
    color: AppColors.cardBackground
    border.color: AppColors.cardBorder

    Column {
        id: column
        width: parent.width

        ItemDelegate {
            id: header
            objectName: "unit-card-header"
            width: parent.width
            hoverEnabled: true
            Accessible.name: card.editor ? card.editor.unitName : ""
            Accessible.description: card.editor ? card.editor.unitCostText : ""
            // Whether the card is open, as a reader is told it.
            readonly property bool expanded: card.expanded
            topPadding: 12
            bottomPadding: 12
            onClicked: card.editor.toggleCard()
            contentItem: RowLayout {
                spacing: 8
                AppIcon {
                    name: card.expanded ? "chevron-down" : "chevron-right"
                    color: AppColors.secondaryText
                    font.pixelSize: Math.round(16 * AppFrame.textScale)
                }
                Label {
                    objectName: "unit-card-name"
                    Layout.fillWidth: true
                    text: card.editor ? card.editor.unitName : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.bold: true
                    font.pixelSize: Math.round(17 * AppFrame.textScale)
                    color: AppColors.primaryText
                }
                Rectangle {
                    objectName: "unit-card-cost"
                    visible: costLabel.text.length > 0
                    radius: 4
                    color: AppColors.pointsBackground
                    implicitWidth: costLabel.implicitWidth + 12
                    implicitHeight: costLabel.implicitHeight + 6
                    Label {
                        id: costLabel
                        anchors.centerIn: parent
                        text: card.editor ? card.editor.unitCostText : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Math.round(12 * AppFrame.textScale)
                        color: AppColors.darkText
                    }
                }
            }
        }

        Column {
            width: parent.width
            visible: card.expanded
            leftPadding: 14
            rightPadding: 14
            bottomPadding: 12
            spacing: 10

            UnitCardDetails {
                width: parent.width - 28
                profiles: card.editor ? card.editor.profiles : []
                rules: card.editor ? card.editor.rules : []
                detachmentRules: card.editor ? card.editor.detachmentRules : false
                keywords: card.editor ? card.editor.keywords : []
                onKeywordClicked: function(keyword) { card.editor.openKeyword(keyword) }
            }
            CollapsibleSection {
                id: notesSection
                objectName: "unit-card-notes"
                width: parent.width - 28
                visible: card.editor ? card.editor.notes.length > 0 : false
                title: "Notes"
                onToggled: function(open) { notesSection.expanded = open }
                Text {
                    width: notesSection.width - 24
                    x: 12
                    text: card.editor ? card.editor.notes : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Math.round(14 * AppFrame.textScale)
                    color: AppColors.primaryText
                }
            }
        }
    }
}
