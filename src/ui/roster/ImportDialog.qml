import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "Import List": a share code or link, or a QR code from the camera or a picture.
AppDialog {
    id: dialog
    objectName: "import-dialog"
    required property QtObject importState
    property bool scanning: false

    title: "Import List"
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    closePolicy: importState.busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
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
            currentIndex: dialog.importState.selectedTab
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
            text: dialog.importState.shareCode
            enabled: !dialog.importState.busy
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
            visible: dialog.importState.busy
            spacing: 8
            BusyIndicator { running: dialog.importState.busy; implicitWidth: 24; implicitHeight: 24 }
            Label { text: "Importing list..."; color: AppColors.secondaryText }
        }

        Button {
            objectName: "import-scan-button"
            text: "\u25a3  Scan QR Code"
            flat: true
            hoverEnabled: true
            enabled: !dialog.importState.busy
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
                text: dialog.importState.cameraAvailable ? "Point camera at QR code"
                                                         : dialog.importState.scannerMessage
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: dialog.importState.cameraAvailable ? AppColors.primaryText : AppColors.errorText
            }
        }

        ColumnLayout {
            objectName: "import-result"
            visible: dialog.importState.resultTitle !== ""
            Layout.fillWidth: true
            spacing: 4
            Label {
                text: dialog.importState.resultTitle
                textFormat: Text.PlainText
                font.bold: true
                color: AppColors.primaryText
            }
            Repeater {
                model: dialog.importState.resultWarnings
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
            enabled: !dialog.importState.busy
            onClicked: dialog.close()
        }
        DialogButton {
            objectName: "import-accept"
            text: "Import"
            enabled: !dialog.importState.busy
            onClicked: dialog.importState.submit()
        }
    }
}
