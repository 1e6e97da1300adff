import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The 10,000-run simulation of the unit's weapons against one target: the step chips,
// the target and overall cards, and per step the statistics and charts of all weapons
// together and of each weapon.
Rectangle {
    id: root
    property QtObject view: null
    property QtObject calculator: null
    signal back()

    implicitHeight: content.implicitHeight + 24
    radius: 8
    color: AppColors.cardBackground
    border.color: AppColors.cardBorder

    component StatCard: Rectangle {
        property string label: ""
        property string value: ""
        Layout.fillWidth: true
        implicitHeight: 56
        radius: 6
        color: AppColors.secondaryCardBackground
        Column {
            anchors.centerIn: parent
            Label { anchors.horizontalCenter: parent.horizontalCenter; text: parent.parent.label; color: AppColors.secondaryText; font.pixelSize: 12 }
            Label { anchors.horizontalCenter: parent.horizontalCenter; text: parent.parent.value; color: AppColors.primaryText; font.bold: true; font.pixelSize: 16 }
        }
    }

    component Section: ColumnLayout {
        property var section: ({})
        Layout.fillWidth: true
        spacing: 6
        Label { text: parent.section.title || ""; textFormat: Text.PlainText; font.bold: true; font.pixelSize: 15; color: AppColors.primaryText }
        RowLayout {
            Layout.fillWidth: true
            StatCard { label: "Mean"; value: parent.parent.section.mean || "0.00" }
            StatCard { label: "Median"; value: parent.parent.section.median || "0.00" }
            StatCard { label: "Mode"; value: parent.parent.section.mode || "0.00" }
            StatCard { label: "Std Dev"; value: parent.parent.section.stdDev || "0.00" }
        }
        MonteCarloChart {
            Layout.fillWidth: true
            title: parent.section.chartTitle || ""
            chartData: parent.section.chart || ({})
        }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: root.view ? root.view.title : ""
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 16
                color: AppColors.primaryText
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            CalculatorIconButton {
                objectName: "monte-carlo-share"
                glyph: "Share"
                size: 13
                enabled: root.view !== null && root.view.hasResults
                tip: "Share results"
                onClicked: exportDialog.open()
            }
            CalculatorIconButton {
                objectName: "monte-carlo-back"
                glyph: "Results"
                size: 13
                tip: "Back to results"
                onClicked: root.back()
            }
        }

        ColumnLayout {
            visible: root.view && root.view.loading
            Layout.fillWidth: true
            Layout.minimumHeight: 300
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
            Label { Layout.alignment: Qt.AlignHCenter; text: "Running simulation..."; color: AppColors.primaryText }
        }

        Label {
            visible: root.view && !root.view.loading && !root.view.hasResults
            text: "Error loading simulation results"
            color: AppColors.errorText
        }

        ColumnLayout {
            visible: root.view && !root.view.loading && root.view.hasResults
            Layout.fillWidth: true
            spacing: 10

            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: root.view ? root.view.steps : []
                    delegate: Rectangle {
                        required property var modelData
                        readonly property bool selected: root.view.step === modelData.key
                        // A tab of six: the one shown reads as chosen.
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.label
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.selectable: true
                        Accessible.selected: selected
                        Accessible.onPressAction: root.view.step = modelData.key
                        implicitWidth: stepLabel.implicitWidth + 24
                        implicitHeight: 32
                        radius: 16
                        color: selected ? AppColors.yourTurnStratagem
                                        : (stepArea.containsMouse ? AppColors.secondaryCardBorder : AppColors.secondaryCardBackground)
                        Label { id: stepLabel; anchors.centerIn: parent; text: parent.modelData.label; font.bold: parent.selected; color: parent.selected ? AppColors.readableOn("white", AppColors.yourTurnStratagem) : AppColors.primaryText }
                        MouseArea { id: stepArea; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: root.view.step = parent.modelData.key }
                    }
                }
            }

            GridLayout {
                Layout.fillWidth: true
                columns: root.width >= 600 && root.view && root.view.overallShown ? 2 : 1
                Rectangle {
                    Layout.fillWidth: true
                    Layout.maximumWidth: 400
                    implicitHeight: targetColumn.implicitHeight + 16
                    radius: 6
                    color: AppColors.secondaryBackground
                    ColumnLayout {
                        id: targetColumn
                        x: 8; y: 8
                        width: parent.width - 16
                        Label { text: "Target"; color: AppColors.secondaryText; font.pixelSize: 12 }
                        Label { text: root.view ? root.view.targetName : ""; textFormat: Text.PlainText; font.bold: true; color: AppColors.primaryText }
                        Label { text: root.view ? root.view.targetLine : ""; color: AppColors.primaryText; wrapMode: Text.WordWrap; Layout.fillWidth: true }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 4
                            Repeater {
                                model: root.view ? root.view.targetChips : []
                                delegate: Rectangle {
                                    required property string modelData
                                    implicitWidth: chipText.implicitWidth + 12
                                    implicitHeight: chipText.implicitHeight + 6
                                    radius: 10
                                    color: AppColors.chipBackground
                                    Label { id: chipText; anchors.centerIn: parent; text: parent.modelData; color: AppColors.darkText; font.pixelSize: 12 }
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    visible: root.view && root.view.overallShown
                    Layout.fillWidth: true
                    Layout.maximumWidth: 400
                    implicitHeight: overallColumn.implicitHeight + 16
                    radius: 6
                    color: AppColors.secondaryBackground
                    ColumnLayout {
                        id: overallColumn
                        x: 8; y: 8
                        width: parent.width - 16
                        Label { text: "Overall Results"; color: AppColors.secondaryText; font.pixelSize: 12 }
                        Label { text: "All Weapons"; font.bold: true; color: AppColors.primaryText }
                        RowLayout {
                            Label { text: root.view ? root.view.medianChanceLabel : ""; color: AppColors.primaryText; Layout.fillWidth: true }
                            Label { text: root.view ? root.view.medianChance : ""; font.bold: true; color: AppColors.primaryText }
                        }
                        RowLayout {
                            Label { text: "Chance to Kill Target"; color: AppColors.primaryText; Layout.fillWidth: true }
                            Label { text: root.view ? root.view.killChance : ""; font.bold: true; color: AppColors.primaryText }
                        }
                    }
                }
            }

            Section {
                visible: root.view && root.view.overallShown
                section: root.view ? root.view.overall : ({})
            }
            Repeater {
                model: root.view ? root.view.weaponSections : []
                delegate: Section {
                    required property var modelData
                    section: modelData
                }
            }
        }
    }

    MonteCarloExportDialog {
        id: exportDialog
        objectName: "monte-carlo-export-dialog"
        parent: Overlay.overlay
        view: root.view
        calculator: root.calculator
    }
}
