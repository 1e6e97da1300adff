import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "Import List": a share code or link, a QR code from the camera or a picture, or
// a list pasted as text from another tool.
AppDialog {
    id: dialog
    objectName: "import-dialog"
    required property QtObject importState
    // The state may go before the dialog when the screen is torn down.
    readonly property bool busy: importState ? importState.busy : false
    readonly property bool cameraAvailable: importState ? importState.cameraAvailable : false
    readonly property int tab: importState ? importState.selectedTab : 0
    readonly property bool awaitingConfirmation: importState ? importState.awaitingConfirmation : false
    readonly property var catalogueChoices: importState ? importState.catalogueChoices : []
    property bool scanning: false

    title: "Import List"
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    // Never taller than the window: what does not fit scrolls above the buttons.
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    closePolicy: dialog.busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onAboutToShow: if (importState) importState.reset()
    onOpened: (tab === 0 ? field : pasteArea).forceActiveFocus()
    onClosed: {
        scanning = false
        if (importState) importState.closeScanner()
        // A list read but not confirmed is not saved.
        if (importState && importState.awaitingConfirmation) importState.cancelImport()
    }

    Connections {
        target: dialog.importState
        function onCloseRequested() { dialog.close() }
    }

    contentItem: Flickable {
        id: content
        objectName: "import-content"
        implicitHeight: column.implicitHeight
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Still while everything fits: a drag then selects the pasted text.
        interactive: contentHeight > height
        // Drawn whenever there is more than fits, not only while it moves, in
        // the dialog's margin beside the content, so the text keeps its width.
        ScrollBar.vertical: ScrollBar {
            objectName: "import-content-scrollbar"
            parent: content.parent
            x: content.x + content.width + 4
            y: content.y
            height: content.height
            policy: content.contentHeight > content.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            width: content.width
            spacing: 10

            TabBar {
                id: tabs
                objectName: "import-tabs"
                Layout.fillWidth: true
                currentIndex: dialog.tab
                onCurrentIndexChanged: if (dialog.importState) dialog.importState.selectedTab = currentIndex
                Repeater {
                    model: (dialog.importState && dialog.importState.textImportAvailable) ? ["Share Code", "Text"] : ["Share Code"]
                    TabButton {
                        id: tabButton
                        required property string modelData
                        required property int index
                        text: modelData
                        hoverEnabled: true
                        enabled: !dialog.busy
                        Accessible.name: text
                        Accessible.checkable: true
                        Accessible.checked: tabButton.checked
                        contentItem: Label {
                            text: tabButton.text
                            font.bold: true
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: tabButton.index === dialog.tab ? AppColors.primaryText : AppColors.secondaryText
                        }
                        background: Rectangle {
                            color: tabButton.index === dialog.tab
                                   ? Qt.rgba(AppColors.accentColor.r, AppColors.accentColor.g, AppColors.accentColor.b, 0.15)
                                   : (tabButton.hovered ? Qt.rgba(AppColors.accentColor.r, AppColors.accentColor.g, AppColors.accentColor.b, 0.07)
                                                        : "transparent")
                        }
                    }
                }
            }

            TextField {
                id: field
                Accessible.name: "List ID or URL"
                visible: dialog.tab === 0
                objectName: "import-code-field"
                Layout.fillWidth: true
                placeholderText: "Enter list ID or URL"
                text: (dialog.importState ? dialog.importState.shareCode : "")
                enabled: !dialog.busy
                selectByMouse: true
                maximumLength: dialog.importState ? dialog.importState.maxShareCodeLength : 32767
                onTextEdited: dialog.importState.shareCode = text
                onAccepted: dialog.importState.submit()
            }
            Label {
                objectName: "import-code-limit"
                visible: dialog.tab === 0 && text !== ""
                Layout.fillWidth: true
                text: dialog.importState ? dialog.importState.shareCodeNotice : ""
                textFormat: Text.PlainText
                color: AppColors.errorText
                wrapMode: Text.WordWrap
            }
            Label {
                visible: dialog.tab === 0
                Layout.fillWidth: true
                text: "Find the list ID using the copy code\nbutton on the shared list page"
                textFormat: Text.PlainText
                color: AppColors.mutedText
                maximumLineCount: 2
                wrapMode: Text.WordWrap
            }

            ScrollView {
                objectName: "import-text-scroll"
                visible: dialog.tab === 1
                // Long lines scroll sideways; with none the unseen bar would take clicks.
                ScrollBar.horizontal.interactive: ScrollBar.horizontal.size < 1
                Layout.fillWidth: true
                Layout.preferredHeight: 200
                BoundedTextArea {
                    id: pasteArea
                    objectName: "import-text-field"
                    Accessible.name: "List text"
                    maximumLength: dialog.importState ? dialog.importState.maxPastedTextLength : -1
                    placeholderText: "Paste the list here"
                    text: (dialog.importState ? dialog.importState.pastedText : "")
                    enabled: !dialog.busy
                    wrapMode: TextEdit.NoWrap
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    onTextChanged: if (dialog.importState && text !== dialog.importState.pastedText) dialog.importState.pastedText = text
                }
            }
            Label {
                objectName: "import-text-limit"
                visible: dialog.tab === 1 && text !== ""
                Layout.fillWidth: true
                text: dialog.importState ? dialog.importState.pastedTextNotice : ""
                textFormat: Text.PlainText
                color: AppColors.errorText
                wrapMode: Text.WordWrap
            }
            Label {
                visible: dialog.tab === 1
                Layout.fillWidth: true
                // The app's other text styles merge units or leave their wargear out, and its WTC Text reads
                // as a list only when its header names a player, a team or a list link: none comes back whole.
                // No text says whom a leader leads.
                text: "Lists exported by this app as Detailed Text, and lists from the official app or New Recruit. Units, wargear and enhancements are matched to the game data; anything that cannot be placed is listed after the import, as are the list's notes and counters. Leaders come back unattached."
                textFormat: Text.PlainText
                color: AppColors.mutedText
                wrapMode: Text.WordWrap
            }

            RowLayout {
                visible: dialog.busy
                spacing: 8
                BusyIndicator { running: dialog.busy; implicitWidth: 24; implicitHeight: 24 }
                Label { text: dialog.tab === 1 ? "Reading the list..." : "Importing list..."; color: AppColors.secondaryText }
            }

            RowLayout {
                visible: dialog.tab === 0
                spacing: 4
                Button {
                    objectName: "import-scan-button"
                    text: "Scan QR Code"
                    contentItem: Item {
                        implicitWidth: scanLabel.implicitWidth
                        implicitHeight: scanLabel.implicitHeight
                        IconText {
                            id: scanLabel
                            anchors.centerIn: parent
                            iconName: "qrcode-scan"
                            text: "Scan QR Code"
                        }
                    }
                    flat: true
                    hoverEnabled: true
                    enabled: !dialog.busy
                    onClicked: {
                        dialog.scanning = true
                        dialog.importState.openScanner()
                    }
                }
                Button {
                    objectName: "import-picture-button"
                    text: "Open QR Picture\u2026"
                    flat: true
                    hoverEnabled: true
                    enabled: !dialog.busy
                    onClicked: {
                        dialog.importState.pictures.startOpen("Pictures", ["png", "jpg", "jpeg", "bmp", "gif", "webp"])
                        pictureDialog.open()
                    }
                    contentItem: Item {
                        implicitWidth: pictureLabel.implicitWidth
                        implicitHeight: pictureLabel.implicitHeight
                        IconText {
                            id: pictureLabel
                            anchors.centerIn: parent
                            iconName: "folder"
                            text: "Open QR Picture\u2026"
                        }
                    }
                }
            }
            ChooseFileDialog {
                id: pictureDialog
                objectName: "qr-picture-dialog"
                openTitle: "Choose a picture of a QR code"
                chooser: dialog.importState.pictures
                onSaved: function(file) {
                    dialog.scanning = false
                    dialog.importState.scanImage(file.toString())
                }
            }
            Rectangle {
                objectName: "import-scanner"
                visible: dialog.scanning && dialog.tab === 0
                Layout.fillWidth: true
                Layout.preferredHeight: dialog.cameraAvailable ? 240 : scannerText.implicitHeight + 24
                radius: 6
                color: AppColors.cardBackground
                border.color: AppColors.tooltipBorder
                clip: true
                Loader {
                    anchors.fill: parent
                    anchors.margins: 1
                    active: dialog.cameraAvailable && dialog.scanning && (dialog.importState ? dialog.importState.scanning : false)
                    source: "QrCameraView.qml"
                    onLoaded: item.camera = dialog.importState.camera
                }
                Label {
                    id: scannerText
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 12
                    text: {
                        const message = dialog.importState ? dialog.importState.scannerMessage : ""
                        if (message !== "") return message
                        return dialog.cameraAvailable ? "Point the camera at a QR code" : ""
                    }
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    style: Text.Outline
                    styleColor: dialog.cameraAvailable ? AppColors.cardBackground : "transparent"
                    color: (dialog.importState && dialog.importState.scannerMessage !== "") ? AppColors.errorText : AppColors.primaryText
                }
            }

            ColumnLayout {
                objectName: "import-result"
                visible: (dialog.importState ? dialog.importState.resultTitle : "") !== ""
                Layout.fillWidth: true
                spacing: 4
                Label {
                    objectName: "import-result-title"
                    Layout.fillWidth: true
                    text: (dialog.importState ? dialog.importState.resultTitle : "")
                    textFormat: Text.PlainText
                    // A name without blanks breaks anywhere rather than run past the dialog.
                    wrapMode: Text.Wrap
                    font.bold: true
                    color: AppColors.primaryText
                }
                Repeater {
                    objectName: "import-summary"
                    model: (dialog.importState ? dialog.importState.resultSummary : [])
                    Label {
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.primaryText
                    }
                }
                AppComboBox {
                    id: catalogueBox
                    objectName: "import-catalogue-choice"
                    Accessible.name: "Catalogue"
                    visible: dialog.catalogueChoices.length > 0
                    Layout.fillWidth: true
                    hoverEnabled: true
                    enabled: !dialog.busy
                    model: dialog.catalogueChoices
                }
                // Whole: the dialog's content scrolls, one bar for all of it.
                ListView {
                    objectName: "import-result-list"
                    Layout.fillWidth: true
                    Layout.preferredHeight: contentHeight
                    interactive: false
                    model: (dialog.importState ? dialog.importState.resultWarnings : [])
                    delegate: Label {
                        required property string modelData
                        width: ListView.view.width - 12
                        text: "\u2022 " + modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.secondaryText
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        DialogButton {
            objectName: "import-cancel"
            text: "Cancel"
            enabled: !dialog.busy
            // A list read but not saved goes back to its text; otherwise the dialog closes.
            onClicked: dialog.awaitingConfirmation ? dialog.importState.cancelImport() : dialog.close()
        }
        DialogButton {
            objectName: "import-accept"
            text: dialog.awaitingConfirmation ? "Save List" : "Import"
            enabled: !dialog.busy
            onClicked: dialog.importState.accept(catalogueBox.currentText)
        }
    }
}
