import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The export flows' dialogs, opened and closed as the export state says: the
// question before a list leaves for an outside tool, the notices, the progress
// of a share link, the YellowScribe code and the share dialog with its QR image.
Item {
    id: root
    objectName: "export-dialogs"
    property QtObject dialogs: null

    function sync(dialog, open) {
        if (open && !dialog.visible)
            dialog.open()
        else if (!open && dialog.visible)
            dialog.close()
    }

    function syncAll() {
        if (!dialogs)
            return
        sync(confirmDialog, dialogs.confirmOpen)
        sync(noticeDialog, dialogs.noticeOpen)
        sync(progressDialog, dialogs.progressOpen)
        sync(codeDialog, dialogs.codeOpen)
        sync(shareDialog, dialogs.shareOpen)
    }

    Connections {
        target: root.dialogs
        function onChanged() { root.syncAll() }
    }

    ConfirmDialog {
        id: confirmDialog
        objectName: "export-confirm-dialog"
        parent: Overlay.overlay
        title: root.dialogs ? root.dialogs.confirmTitle : ""
        text: root.dialogs ? root.dialogs.confirmMessage : ""
        confirmText: root.dialogs ? root.dialogs.confirmLabel : "OK"
        onConfirmed: root.dialogs.answerConfirm(true)
        onDeclined: root.dialogs.answerConfirm(false)
    }

    AppDialog {
        id: noticeDialog
        objectName: "export-notice-dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 420, 420)
        title: root.dialogs ? root.dialogs.noticeTitle : ""
        onClosed: if (root.dialogs) root.dialogs.closeNotice()
        Label {
            width: noticeDialog.availableWidth
            text: root.dialogs ? root.dialogs.noticeMessage : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            DialogButton {
                text: "OK"
                flat: true
                onClicked: noticeDialog.close()
            }
        }
    }

    AppDialog {
        id: progressDialog
        objectName: "export-progress-dialog"
        readonly property string spokenName: root.dialogs ? root.dialogs.progressLine : ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 360, 360)
        closePolicy: Popup.NoAutoClose
        ColumnLayout {
            width: progressDialog.availableWidth
            spacing: 12
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: progressDialog.visible
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.dialogs ? root.dialogs.progressLine : ""
                textFormat: Text.PlainText
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: AppColors.mutedText
                text: root.dialogs ? root.dialogs.progressDetail : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
    }

    AppDialog {
        id: codeDialog
        objectName: "export-code-dialog"
        readonly property string spokenName: "YellowScribe Code"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 360, 360)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        header: Label {
            text: "YellowScribe Code"
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 20
            font.bold: true
            padding: 20
        }
        onClosed: if (root.dialogs) root.dialogs.closeCode()
        ColumnLayout {
            width: codeDialog.availableWidth
            spacing: 12
            Label {
                objectName: "export-code"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.dialogs ? root.dialogs.code : ""
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 32
                font.bold: true
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 16
                ToolButton {
                    text: "Share"
                    icon.name: "document-send"
                    hoverEnabled: true
                    HoverTip {
                        text: "Share the code"
                    }
                    onClicked: root.dialogs.shareCode()
                }
                ToolButton {
                    text: "Copy"
                    icon.name: "edit-copy"
                    hoverEnabled: true
                    HoverTip {
                        text: "Copy the code"
                    }
                    onClicked: root.dialogs.copyCode()
                }
            }
        }
        footer: DialogButtonBox {
            DialogButton {
                text: "Close"
                flat: true
                onClicked: codeDialog.close()
            }
        }
    }

    AppDialog {
        id: shareDialog
        objectName: "export-share-dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 380, 380)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        title: root.dialogs ? root.dialogs.shareTitle : ""
        property bool closedByButton: false
        onAboutToShow: closedByButton = false
        onClosed: if (root.dialogs) root.dialogs.closeShare(!closedByButton)
        ColumnLayout {
            width: shareDialog.availableWidth
            spacing: 12
            Image {
                objectName: "export-share-qr"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 200
                Layout.preferredHeight: 200
                source: root.dialogs && shareDialog.visible ? root.dialogs.shareImage : ""
                cache: false
                smooth: false
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: linkRow.implicitHeight + 8
                radius: 6
                color: AppColors.cardBackground
                border.color: AppColors.cardBorder
                RowLayout {
                    id: linkRow
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 4
                    Label {
                        objectName: "export-share-link"
                        Layout.fillWidth: true
                        text: root.dialogs ? root.dialogs.shareLink : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                    }
                    ToolButton {
                        text: "Copy"
                        hoverEnabled: true
                        HoverTip {
                            text: "Copy the link"
                        }
                        onClicked: root.dialogs.copyLink()
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Link and QR code will expire in 90 days"
                font.pixelSize: 12
                color: AppColors.mutedText
            }
        }
        footer: DialogButtonBox {
            DialogButton {
                text: "Share"
                flat: true
                onClicked: root.dialogs.saveQrImage()
            }
            DialogButton {
                text: "Close"
                flat: true
                onClicked: {
                    shareDialog.closedByButton = true
                    shareDialog.close()
                }
            }
        }
    }
}
