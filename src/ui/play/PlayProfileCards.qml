import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A unit's profile cards: the unit card, the weapon card and the card of other
// profiles, each a table of values with keyword chips and use controls; the
// last also carries the unit's rule chips and category chips.
ColumnLayout {
    id: cards
    required property var unit
    required property QtObject viewer
    spacing: 8

    // Cells side by side, each as wide as its share of the weights.
    component ValueTable: Row {
        id: table
        required property var cells
        property bool bold: false
        readonly property real weights: {
            let sum = 0
            for (const c of table.cells) sum += c.width
            return sum
        }
        Repeater {
            model: table.cells
            delegate: Column {
                required property var modelData
                width: table.weights > 0 ? table.width * modelData.width / table.weights : 0
                Repeater {
                    model: parent.modelData.lines !== undefined ? parent.modelData.lines : [parent.modelData.name]
                    delegate: Text {
                        required property var modelData
                        width: parent.width - 4
                        text: modelData
                        textFormat: table.bold ? Text.PlainText : Text.RichText
                        wrapMode: Text.Wrap
                        font.bold: table.bold
                        font.pixelSize: Math.round(14 * AppFrame.textScale)
                        color: AppColors.primaryText
                    }
                }
            }
        }
    }

    component UseControl: IconButton {
        property bool record: true
        // The weapon or ability it marks, said with what it does.
        property string useName: ""
        iconName: record ? "minus" : "plus"
        iconSize: 18
        iconColor: record ? AppColors.errorText : AppColors.mutedText
        implicitWidth: 32
        implicitHeight: 32
        tip: record ? "Mark one use" : "Take one use back"
        Accessible.name: record ? "Mark one use of " + useName : "Take back one use of " + useName
    }

    Repeater {
        model: cards.unit.cards || []
        delegate: Rectangle {
            id: card
            required property var modelData
            objectName: "profile-card-" + modelData.kind
            Layout.fillWidth: true
            implicitHeight: cardColumn.implicitHeight + 12
            radius: 6
            color: "transparent"
            border.color: AppColors.cardBorder

            ColumnLayout {
                id: cardColumn
                x: 6
                y: 6
                width: parent.width - 12
                spacing: 4

                ValueTable {
                    Layout.fillWidth: true
                    visible: card.modelData.header.length > 0
                    cells: card.modelData.header
                    bold: true
                }

                Repeater {
                    model: card.modelData.rows
                    delegate: ColumnLayout {
                        id: row
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 2

                        Rectangle {
                            objectName: "melee-separator"
                            visible: row.modelData.separatorBefore
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: AppColors.cardBorder
                        }
                        Label {
                            visible: row.modelData.heading !== ""
                            text: row.modelData.heading
                            textFormat: Text.PlainText
                            font.bold: true
                            color: AppColors.secondaryText
                            font.pixelSize: Math.round(13 * AppFrame.textScale)
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: body.implicitHeight + 4
                            radius: 3
                            color: row.modelData.shaded ? AppColors.primaryTextWithOpacity10 : "transparent"
                            ColumnLayout {
                                id: body
                                x: 2
                                y: 2
                                width: parent.width - 4
                                spacing: 2
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label {
                                        Layout.fillWidth: true
                                        text: row.modelData.label
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.bold: true
                                        color: AppColors.primaryText
                                        font.pixelSize: Math.round(14 * AppFrame.textScale)
                                    }
                                    UseControl {
                                        objectName: "use-record"
                                        visible: row.modelData.tracked && row.modelData.canRecord
                                        record: true
                                        useName: row.modelData.useName || ""
                                        onClicked: cards.viewer.recordUse(row.modelData.weapon, row.modelData.trackingId, row.modelData.max)
                                    }
                                    UseControl {
                                        objectName: "use-give-back"
                                        visible: row.modelData.tracked && row.modelData.canGiveBack
                                        record: false
                                        useName: row.modelData.useName || ""
                                        onClicked: cards.viewer.giveBackUse(row.modelData.weapon, row.modelData.trackingId)
                                    }
                                }
                                ValueTable {
                                    Layout.fillWidth: true
                                    visible: row.modelData.cells.length > 0
                                    cells: row.modelData.cells
                                }
                                KeywordChips {
                                    Layout.fillWidth: true
                                    visible: row.modelData.keywords.length > 0
                                    keywords: row.modelData.keywords
                                }
                            }
                        }
                    }
                }

                RuleChips {
                    objectName: "unit-rule-chips"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: card.modelData.ruleChips.length > 0
                    rules: card.modelData.ruleChips
                }
                KeywordChips {
                    objectName: "unit-category-chips"
                    Layout.fillWidth: true
                    visible: card.modelData.categoryChips.length > 0
                    ownTap: true
                    keywords: card.modelData.categoryChips.map(c => ({ keyword: c.label, name: c.name }))
                    onChipTapped: (entry) => cards.viewer.openDatasheetWithKeyword(cards.unit.key, entry.name)
                }
            }
        }
    }
}
