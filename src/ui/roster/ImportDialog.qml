import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "Import List": a share code or link, or a QR code from the camera or a picture.
AppDialog {
    id: dialog
    objectName: "import-dialog"
    required property QtObject importState
    // The state may go before the dialog when the screen is torn down.
    readonly property bool busy: importState ? importState.busy : false
    readonly property bool cameraAvailable: importState ? importState.cameraAvailable : false
    property bool scanning: false

    title: "Import List"
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    closePolicy: dialog.busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: field.forceActiveFocus()
    onClosed: scanning = false

    Connections {
        target: dialog.importState
        function onCloseRequested() { dialog.close() }
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 10

        TabBar {
            Layout.fillWidth: true
            currentIndex: (dialog.importState ? dialog.importState.selectedTab : 0)
            TabButton {
                id: shareTab
                text: "Share Code"
                hoverEnabled: true
                contentItem: Label {
                    text: shareTab.text
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: AppColors.primaryText
                }
                background: Rectangle { color: Qt.rgba(AppColors.accentColor.r, AppColors.accentColor.g, AppColors.accentColor.b, 0.15) }
            }
        }

        TextField {
            id: field
            objectName: "import-code-field"
            Layout.fillWidth: true
            placeholderText: "Enter list ID or URL"
            text: (dialog.importState ? dialog.importState.shareCode : "")
            enabled: !dialog.busy
            selectByMouse: true
            onTextEdited: dialog.importState.shareCode = text
            onAccepted: dialog.importState.submit()
        }
        Label {
            Layout.fillWidth: true
            text: "Find the list ID using the copy code\nbutton on the shared list page"
            textFormat: Text.PlainText
            color: AppColors.mutedText
            maximumLineCount: 2
            wrapMode: Text.WordWrap
        }

        RowLayout {
            visible: dialog.busy
            spacing: 8
            BusyIndicator { running: dialog.busy; implicitWidth: 24; implicitHeight: 24 }
            Label { text: "Importing list..."; color: AppColors.secondaryText }
        }

        Button {
            objectName: "import-scan-button"
            text: "\u25a3  Scan QR Code"
            flat: true
            hoverEnabled: true
            enabled: !dialog.busy
            onClicked: {
                dialog.scanning = true
                dialog.importState.openScanner()
            }
        }
        Rectangle {
            objectName: "import-scanner"
            visible: dialog.scanning
            Layout.fillWidth: true
            Layout.preferredHeight: scannerText.implicitHeight + 24
            radius: 6
            color: AppColors.cardBackground
            border.color: AppColors.tooltipBorder
            Label {
                id: scannerText
                anchors.fill: parent
                anchors.margins: 12
                text: dialog.cameraAvailable ? "Point camera at QR code"
                                                         : (dialog.importState ? dialog.importState.scannerMessage : "")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: dialog.cameraAvailable ? AppColors.primaryText : AppColors.errorText
            }
        }

        ColumnLayout {
            objectName: "import-result"
            visible: (dialog.importState ? dialog.importState.resultTitle : "") !== ""
            Layout.fillWidth: true
            spacing: 4
            Label {
                text: (dialog.importState ? dialog.importState.resultTitle : "")
                textFormat: Text.PlainText
                font.bold: true
                color: AppColors.primaryText
            }
            Repeater {
                model: (dialog.importState ? dialog.importState.resultWarnings : [])
                Label {
                    required property string modelData
                    Layout.fillWidth: true
                    text: "\u2022 " + modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: AppColors.secondaryText
                }
            }
        }
    }

    footer: DialogButtonBox {
        DialogButton {
            text: "Cancel"
            enabled: !dialog.busy
            onClicked: dialog.close()
        }
        DialogButton {
            objectName: "import-accept"
            text: "Import"
            enabled: !dialog.busy
            onClicked: dialog.importState.submit()
        }
    }
}
