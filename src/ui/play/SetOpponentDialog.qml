import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "Set Opponent": the opponent's list from a share code, only its faction and
// detachment, or one of the player's own lists. The logic is the dialog state's.
AppDialog {
    id: dialog
    property QtObject state: null
    readonly property int mode: state ? state.mode : 1

    objectName: "set-opponent-dialog"
    title: "Set Opponent"
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 480, 480)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    font.pixelSize: Math.round(14 * AppFrame.textScale)

    Connections {
        target: dialog.state
        function onCloseRequested() { dialog.close() }
    }
    onOpened: if (mode === 0) codeField.forceActiveFocus()

    function act() {
        if (!state)
            return
        if (mode === 0)
            state.startImport(codeField.text)
        else if (mode === 1)
            state.confirm()
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 12

        Row {
            id: modeRow
            Layout.fillWidth: true
            spacing: 6
            // An equal share each, whatever the length of its label, and one
            // height for all: the tallest label's in bold, as the chosen mode
            // shows it, so that choosing one never changes the row.
            readonly property real buttonWidth: Math.max(0, (dialog.availableWidth - spacing * (modeButtons.count - 1))
                                                            / Math.max(1, modeButtons.count))
            readonly property real buttonHeight: {
                let tallest = 0
                for (let i = 0; i < modeButtons.count; ++i) {
                    const button = modeButtons.itemAt(i)
                    if (button)
                        tallest = Math.max(tallest, button.boldHeight)
                }
                return tallest
            }
            // The modes on offer make the model: a button hidden after the row was
            // laid out (the state arrives while the dialog is still closed) would
            // keep its neighbour's place until the next layout.
            Repeater {
                id: modeButtons
                model: {
                    const modes = [{ mode: 1, text: "Select Faction & Detachment" }, { mode: 2, text: "My Lists" }]
                    if (dialog.state && dialog.state.canImportCode)
                        modes.unshift({ mode: 0, text: "Import from Share Code" })
                    return modes
                }
                delegate: ItemDelegate {
                    id: modeButton
                    required property var modelData
                    readonly property bool current: dialog.mode === modelData.mode
                    readonly property real boldHeight: boldLabel.implicitHeight + topPadding + bottomPadding
                    objectName: "opponent-mode-" + modelData.mode
                    // One of three: the chosen mode reads as selected.
                    Accessible.name: modelData.text
                    Accessible.selectable: true
                    Accessible.selected: current
                    width: modeRow.buttonWidth
                    height: modeRow.buttonHeight
                    hoverEnabled: true
                    background: Rectangle {
                        radius: 6
                        color: modeButton.current ? AppColors.accentColor
                             : modeButton.hovered ? AppColors.primaryTextWithOpacity10 : "transparent"
                        border.color: modeButton.current ? AppColors.accentColor : AppColors.cardBorder
                    }
                    contentItem: Label {
                        text: modeButton.modelData.text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap
                        font.bold: modeButton.current
                        color: modeButton.current ? AppColors.onAccentText : AppColors.primaryText
                    }
                    Label {
                        id: boldLabel
                        visible: false
                        width: modeButton.availableWidth
                        text: modeButton.modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.bold: true
                    }
                    onClicked: dialog.state.mode = modelData.mode
                }
            }
        }

        // One pane per mode, all as tall as the tallest: the dialog keeps its
        // size and place whichever mode is chosen. Each pane sits at the top of its place.
        StackLayout {
            Layout.fillWidth: true
            currentIndex: dialog.mode

            // Share code or link.
            Item {
                implicitHeight: codePane.implicitHeight
                ColumnLayout {
                    id: codePane
                    width: parent.width
                    spacing: 6
                    TextField {
                        id: codeField
                        objectName: "opponent-code"
                        Accessible.name: "List ID or URL"
                        Layout.fillWidth: true
                        placeholderText: "Enter list ID or URL"
                        enabled: !(dialog.state && dialog.state.importing)
                        onAccepted: dialog.act()
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Find the list ID using the copy code\nbutton on the shared list page"
                        color: AppColors.secondaryText
                        wrapMode: Text.Wrap
                    }
                    RowLayout {
                        visible: dialog.state && dialog.state.importing
                        BusyIndicator { running: parent.visible; implicitWidth: 32; implicitHeight: 32 }
                        Label { text: "Importing list..."; color: AppColors.primaryText }
                    }
                }
            }

            // Faction and detachment; the detachment's place is kept before a faction is chosen.
            Item {
                implicitHeight: Math.max(factionPane.implicitHeight, factionBox.implicitHeight * 2 + factionPane.spacing)
                ColumnLayout {
                    id: factionPane
                    width: parent.width
                    spacing: 8
                    BusyIndicator {
                        Layout.alignment: Qt.AlignHCenter
                        visible: dialog.state && dialog.state.factionsLoading
                        running: visible
                    }
                    AppComboBox {
                        id: factionBox
                        objectName: "opponent-faction"
                        Accessible.name: "Faction"
                        Layout.fillWidth: true
                        visible: dialog.state && !dialog.state.factionsLoading
                        model: dialog.state ? dialog.state.factions : []
                        currentIndex: dialog.state ? dialog.state.factions.indexOf(dialog.state.selectedFaction) : -1
                        displayText: currentIndex < 0 ? "Select Faction" : currentText
                        onActivated: (index) => dialog.state.chooseFaction(dialog.state.factions[index])
                    }
                    AppComboBox {
                        objectName: "opponent-detachment"
                        Accessible.name: "Detachment"
                        Layout.fillWidth: true
                        visible: dialog.state && dialog.state.selectedFaction !== ""
                        model: dialog.state ? dialog.state.detachments : []
                        currentIndex: dialog.state ? dialog.state.detachments.indexOf(dialog.state.selectedDetachment) : -1
                        displayText: currentIndex < 0 ? "Select Detachment" : currentText
                        onActivated: (index) => dialog.state.chooseDetachment(dialog.state.detachments[index])
                    }
                }
            }

            // One of the player's own lists.
            ListView {
                implicitHeight: Math.min(Math.max(contentHeight, 40), 280)
                clip: true
                spacing: 6
                model: dialog.state ? dialog.state.ownLists : []
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    required property var modelData
                    Accessible.name: text
                    width: ListView.view.width
                    hoverEnabled: true
                    text: modelData.name
                    background: Rectangle {
                        radius: 6
                        color: parent.hovered ? AppColors.primaryTextWithOpacity10 : "transparent"
                        border.color: AppColors.cardBorder
                    }
                    onClicked: dialog.state.chooseOwnList(modelData.id)
                }
                Label {
                    anchors.centerIn: parent
                    visible: parent.count === 0
                    text: "You have no other lists."
                    color: AppColors.secondaryText
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            DialogButton {
                text: "Cancel"
                onClicked: dialog.close()
            }
            DialogButton {
                objectName: "opponent-action"
                visible: dialog.mode !== 2
                text: dialog.mode === 0 ? "Import" : "Confirm"
                enabled: dialog.mode === 0 ? (codeField.text !== "" && !(dialog.state && dialog.state.importing))
                                           : (dialog.state && dialog.state.canConfirm)
                onClicked: dialog.act()
            }
        }
    }
}
