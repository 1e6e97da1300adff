import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The damage calculator: the weapon mode and card, the modifiers panel, and the results
// of every target or the Monte Carlo view of one. Everything it does is the state's.
FramePage {
    id: page
    objectName: "calculator-page"
    readonly property alias calculator: calculatorState
    background: Rectangle { color: AppColors.rosterEditorBackground }

    CalculatorScreenState {
        id: calculatorState
        onCloseRequested: page.goBack()
        onCustomTargetAdded: (index) => targetEditor.openFor(index)
    }

    // The start waits for the first frame, so the loading view shows at once.
    Timer { interval: 0; running: true; onTriggered: calculatorState.begin() }
    Component.onDestruction: calculatorState.finish()

    function goBack() {
        calculatorState.finish()
        if (!page.navigator)
            return
        if (page.navigator.navigatorId === 0)
            page.navigator.popFromView()
        else
            Navigation.pop()
    }

    header: ToolBar {
        implicitHeight: 48
        background: Rectangle { color: AppColors.secondaryBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            BackButton {
                objectName: "calculator-back"
                onClicked: {
                    calculatorState.backPressed()
                    page.goBack()
                }
            }
            Label {
                text: calculatorState.unitName
                textFormat: Text.PlainText
                color: AppColors.primaryText
                font.bold: true
                font.pixelSize: Math.round(18 * AppFrame.textScale)
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "calculator-help"
                visible: !calculatorState.loading
                text: "?"
                font.bold: true
                hoverEnabled: true
                HoverTip {
                    text: "Help"
                }
                onClicked: helpDialog.open()
            }
            IconButton {
                objectName: "calculator-export"
                visible: !calculatorState.loading
                iconName: "export"
                iconSize: Math.round(20 * AppFrame.textScale)
                tip: "Export summary"
                onClicked: summaryDialog.open()
            }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        visible: calculatorState.loading
        BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: calculatorState.loading }
        Label { text: "Loading mathhammer..."; color: AppColors.primaryText }
    }

    ScrollView {
        id: scroll
        objectName: "calculator-scroll"
        anchors.fill: parent
        visible: !calculatorState.loading
        contentWidth: availableWidth
        contentHeight: body.implicitHeight + 24
        // Nothing scrolls sideways; the style's bar would lie unseen over the
        // page's lowest strip and take the clicks meant for what shows there.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: body
            width: Math.min(scroll.availableWidth - 24, 1100)
            x: (scroll.availableWidth - width) / 2
            y: 12
            spacing: 12

            // Ranged / Melee
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 40
                radius: 8
                color: AppColors.cardBackground
                border.color: AppColors.cardBorder
                clip: true
                Row {
                    anchors.fill: parent
                    Repeater {
                        model: [{ label: "Ranged", ranged: true }, { label: "Melee", ranged: false }]
                        delegate: Rectangle {
                            required property var modelData
                            width: parent.width / 2
                            height: parent.height
                            radius: 8
                            readonly property bool active: calculatorState.isRanged === modelData.ranged
                            Accessible.role: Accessible.PageTab
                            Accessible.name: modelData.label
                            Accessible.selectable: true
                            Accessible.selected: active
                            Accessible.onPressAction: calculatorState.setRanged(modelData.ranged)
                            color: active ? (modelData.ranged ? AppColors.yourTurnStratagem : AppColors.opponentTurnStratagem)
                                          : (modeArea.containsMouse ? AppColors.secondaryCardBackground : "transparent")
                            Label {
                                anchors.centerIn: parent
                                text: modelData.label
                                font.bold: true
                                color: parent.active ? AppColors.readableOn("white", parent.color) : AppColors.primaryText
                            }
                            MouseArea {
                                id: modeArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: calculatorState.setRanged(modelData.ranged)
                            }
                        }
                    }
                }
            }

            CalculatorWeaponCard {
                Layout.fillWidth: true
                calculator: calculatorState
                onEditCharacteristic: (profileIndex, name) => characteristicDialog.openFor(profileIndex, name)
            }

            CalculatorModifiersPanel {
                Layout.fillWidth: true
                calculator: calculatorState
            }

            CalculatorResults {
                objectName: "calculator-results"
                Layout.fillWidth: true
                visible: calculatorState.monteCarlo === null
                calculator: calculatorState
                onEditTarget: (index) => targetEditor.openFor(index)
            }

            Loader {
                Layout.fillWidth: true
                active: calculatorState.monteCarlo !== null
                visible: active
                sourceComponent: MonteCarloView {
                    view: calculatorState.monteCarlo
                    calculator: calculatorState
                    onBack: calculatorState.closeMonteCarlo()
                }
            }
        }
    }

    CharacteristicDialog {
        id: characteristicDialog
        objectName: "characteristic-dialog"
        calculator: calculatorState
    }

    CustomTargetEditor {
        id: targetEditor
        objectName: "custom-target-editor"
        calculator: calculatorState
    }

    CalculatorSummaryDialog {
        id: summaryDialog
        objectName: "summary-dialog"
        calculator: calculatorState
    }

    AppDialog {
        id: helpDialog
        objectName: "calculator-help-dialog"
        // Shows no heading: read by the name of the button that opens it.
        readonly property string spokenName: "Help"
        anchors.centerIn: Overlay.overlay
        width: Math.min(520, page.width - 32)
        height: Math.min(implicitHeight, page.height - 32)
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        standardButtons: Dialog.Close
        contentItem: ScrollView {
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
            clip: true
            contentWidth: availableWidth
            ColumnLayout {
                width: helpDialog.availableWidth
                spacing: 16
                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "help-circle"
                    size: 40
                    color: AppColors.primaryText
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: AppColors.primaryText
                    textFormat: Text.PlainText
                    text: calculatorState.helpText()
                }
                Button {
                    objectName: "visit-unitcrunch"
                    Accessible.name: "Visit UnitCrunch"
                    Layout.alignment: Qt.AlignHCenter
                    hoverEnabled: true
                    contentItem: IconText {
                        iconName: "open-in-new"
                        text: "Visit UnitCrunch"
                    }
                    onClicked: calculatorState.launchUnitCrunch()
                }
            }
        }
    }
}
