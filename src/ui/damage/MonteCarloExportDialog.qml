import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The summary image of a simulation: the unit against the target, the weapons, the
// settings in force, the target and one step's statistics and chart, copied as a PNG at
// two image pixels per point.
AppDialog {
    id: dialog
    // Shows no title of its own: read by its image's.
    readonly property string spokenName: "Simulation Results"
    property QtObject view: null
    property QtObject calculator: null
    property var summary: ({})

    anchors.centerIn: Overlay.overlay
    width: Math.min(520, (parent ? parent.width : 520) - 24)
    height: Math.min(860, (parent ? parent.height : 860) - 24)
    padding: 0
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: summary = view ? view.exportData() : ({})

    component Chip: Rectangle {
        property string text: ""
        implicitWidth: chipText.implicitWidth + 12
        implicitHeight: chipText.implicitHeight + 6
        radius: 8
        color: "transparent"
        border.color: AppColors.cardBorder
        Label { id: chipText; anchors.centerIn: parent; text: parent.text; font.pixelSize: 11; color: AppColors.primaryText }
    }

    contentItem: ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        contentWidth: availableWidth
        Item {
            width: parent.width
            implicitHeight: card.height + 24
            Rectangle {
                id: card
                objectName: "monte-carlo-card"
                x: (parent.width - width) / 2
                y: 12
                width: Math.max(360, Math.min(450, parent.width - 24))
                height: column.implicitHeight + 32
                radius: 18
                color: AppColors.rosterEditorBackground
                ColumnLayout {
                    id: column
                    x: 16
                    y: 16
                    width: card.width - 32
                    spacing: 12
                    ColumnLayout {
                        spacing: 4
                        Label { text: "VARNHOLD"; color: AppColors.accentColor; font.pixelSize: 28; font.bold: true; font.letterSpacing: 2.5 }
                        Label {
                            Layout.fillWidth: true
                            text: dialog.summary.subtitle || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: AppColors.secondaryText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                    Label { text: "Simulation Results"; font.pixelSize: 18; font.bold: true; color: AppColors.primaryText }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: (dialog.summary.weaponColumns || []).length || 1
                        columnSpacing: 4
                        rowSpacing: 2
                        Repeater {
                            model: {
                                const cells = (dialog.summary.weaponColumns || []).map(t => ({ text: t, header: true }))
                                for (const row of (dialog.summary.weaponRows || []))
                                    for (const cell of row) cells.push({ text: cell, header: false })
                                return cells
                            }
                            delegate: Label {
                                required property var modelData
                                required property int index
                                text: modelData.text
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.bold: modelData.header
                                color: modelData.header ? AppColors.secondaryText : AppColors.primaryText
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                                Layout.preferredWidth: (index % 6 === 0 ? 2 : 1.2) * 40
                            }
                        }
                    }
                    ColumnLayout {
                        visible: (dialog.summary.modifierChips || []).length > 0
                        Layout.fillWidth: true
                        spacing: 4
                        Label { text: "Global Modifiers"; font.pixelSize: 13; font.bold: true; color: AppColors.primaryText }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 4
                            Repeater { model: dialog.summary.modifierChips || []; delegate: Chip { required property string modelData; text: modelData } }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label { text: "Target: " + (dialog.summary.targetName || ""); textFormat: Text.PlainText; font.pixelSize: 13; font.bold: true; color: AppColors.primaryText }
                        Label { text: dialog.summary.targetLine || ""; font.pixelSize: 12; color: AppColors.primaryText; wrapMode: Text.Wrap; Layout.fillWidth: true }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 4
                            Repeater { model: dialog.summary.targetChips || []; delegate: Chip { required property string modelData; text: modelData } }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: dialog.summary.statsTitle || ""; font.pixelSize: 14; font.bold: true; color: AppColors.primaryText }
                        Repeater {
                            model: dialog.summary.stats || []
                            delegate: RowLayout {
                                required property var modelData
                                required property int index
                                Layout.fillWidth: true
                                Layout.topMargin: index === 4 ? 6 : 0
                                Label { text: parent.modelData.label; font.pixelSize: 12; color: AppColors.primaryText; Layout.fillWidth: true }
                                Label { text: parent.modelData.value; font.pixelSize: 12; font.bold: true; color: AppColors.primaryText }
                            }
                        }
                    }
                    MonteCarloChart {
                        visible: ((dialog.summary.chart || {}).points || []).length > 0
                        Layout.fillWidth: true
                        chartHeight: 250
                        chartData: dialog.summary.chart || ({})
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        DialogButton {
            objectName: "monte-carlo-copy-image"
            text: "Copy Image"
            HoverTip {
                text: "Share/Copy Image"
            }
            // Once the image is on the clipboard the dialog has done its work.
            onClicked: card.grabToImage(result => {
                                            if (dialog.calculator.copySummaryImageFrom(result))
                                                dialog.close()
                                        },
                                        Qt.size(Math.ceil(card.width * 2), Math.ceil(card.height * 2)))
        }
        DialogButton { text: "Close"; onClicked: dialog.close(); Layout.rightMargin: 12 }
    }
}
