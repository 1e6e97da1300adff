import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The summary card of the current calculation, copied as text or as an image of the card
// at two image pixels per point.
AppDialog {
    id: dialog
    property QtObject calculator: null
    property var summary: ({})

    anchors.centerIn: Overlay.overlay
    width: Math.min(520, (parent ? parent.width : 520) - 24)
    height: Math.min(720, (parent ? parent.height : 720) - 24)
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // It shows no title; a screen reader names it by the button that opens it.
    readonly property string spokenName: "Export summary"
    onAboutToShow: summary = calculator.summaryCard()

    component Cell: Label {
        property bool header: false
        textFormat: Text.PlainText
        font.pixelSize: header ? 12 : 13
        font.bold: header
        color: header ? AppColors.secondaryText : AppColors.primaryText
        elide: Text.ElideRight
        topPadding: 2
        bottomPadding: 2
    }

    component Table: GridLayout {
        property var header: []
        property var rows: []
        property var weights: []
        Layout.fillWidth: true
        columns: header.length
        columnSpacing: 4
        rowSpacing: 0
        Repeater {
            model: parent.header
            delegate: Cell {
                required property string modelData
                required property int index
                header: true
                text: modelData
                Layout.fillWidth: true
                Layout.preferredWidth: (parent.weights[index] || 1) * 40
            }
        }
        Repeater {
            model: {
                const cells = []
                for (const row of parent.rows) for (const cell of row) cells.push(cell)
                return cells
            }
            delegate: Cell {
                required property string modelData
                required property int index
                text: modelData
                Layout.fillWidth: true
                Layout.preferredWidth: (parent.weights[index % parent.columns] || 1) * 40
            }
        }
    }

    contentItem: ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        contentWidth: availableWidth
        Item {
            width: parent.width
            implicitHeight: card.height + 24
            Rectangle {
                id: card
                objectName: "summary-card"
                x: (parent.width - width) / 2
                y: 12
                width: Math.max(360, Math.min(450, parent.width - 24))
                height: cardColumn.implicitHeight + 32
                radius: 18
                color: AppColors.rosterEditorBackground
                ColumnLayout {
                    id: cardColumn
                    x: 16
                    y: 16
                    width: card.width - 32
                    spacing: 0
                    Label {
                        text: "VARNHOLD"
                        color: AppColors.accentColor
                        font.pixelSize: 28
                        font.bold: true
                        font.letterSpacing: 2.5
                    }
                    Label {
                        Layout.topMargin: 4
                        Layout.fillWidth: true
                        text: dialog.summary.unitName || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: AppColors.secondaryText
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.topMargin: 12
                        text: dialog.summary.modeTitle || ""
                        font.pixelSize: 18
                        font.bold: true
                        color: AppColors.primaryText
                    }
                    Table {
                        Layout.topMargin: 8
                        header: dialog.summary.weaponColumns || []
                        rows: dialog.summary.weaponRows || []
                        weights: [2].concat(Array(8).fill(1.2))
                    }
                    Label {
                        Layout.topMargin: 12
                        visible: (dialog.summary.modifiers || []).length > 0
                        text: "Active Modifiers"
                        font.pixelSize: 15
                        font.bold: true
                        color: AppColors.primaryText
                    }
                    Flow {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        spacing: 8
                        visible: (dialog.summary.modifiers || []).length > 0
                        Repeater {
                            model: dialog.summary.modifiers || []
                            delegate: Rectangle {
                                required property string modelData
                                implicitWidth: chip.implicitWidth + 16
                                implicitHeight: chip.implicitHeight + 8
                                radius: 12
                                color: AppColors.secondaryCardBackground
                                Label { id: chip; anchors.centerIn: parent; text: parent.modelData; font.pixelSize: 13; color: AppColors.primaryText }
                            }
                        }
                    }
                    Label {
                        Layout.topMargin: 12
                        text: "Damage Results"
                        font.pixelSize: 15
                        font.bold: true
                        color: AppColors.primaryText
                    }
                    Table {
                        Layout.topMargin: 4
                        header: ["Target", "T", "W", "Sv", "Invul", "Avg Dmg", "Avg Kills"]
                        rows: dialog.summary.results || []
                        weights: [2, 1, 1, 1, 1, 1.5, 1.5]
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        background: null
        DialogButton {
            objectName: "summary-copy-text"
            text: "Copy Text"
            HoverTip {
                text: "Share/Copy Text"
            }
            onClicked: dialog.calculator.copySummaryText()
        }
        DialogButton {
            objectName: "summary-copy-image"
            text: "Copy Image"
            HoverTip {
                text: "Share/Copy Image"
            }
            onClicked: card.grabToImage(result => dialog.calculator.copySummaryImageFrom(result),
                                        Qt.size(Math.ceil(card.width * 2), Math.ceil(card.height * 2)))
        }
        DialogButton {
            text: "Close"
            HoverTip {
                text: "Close"
            }
            onClicked: dialog.close()
        }
    }
}
