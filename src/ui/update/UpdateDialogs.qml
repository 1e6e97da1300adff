import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The application update dialogs and the game-data "Update Status" dialog,
// opened and closed as the update state says.
Item {
    id: root
    objectName: "update-dialogs"
    readonly property QtObject dialogs: UpdateDialogsState
    signal closeAllRequested()

    function sync(dialog, open) {
        if (open && !dialog.visible)
            dialog.open()
        else if (!open && dialog.visible)
            dialog.close()
    }

    function syncAll() {
        sync(updateDialog, dialogs.updateDialogOpen)
        sync(progressDialog, dialogs.progressOpen)
        sync(errorDialog, dialogs.errorOpen)
        sync(statusModal, dialogs.statusOpen)
    }

    Connections {
        target: root.dialogs
        function onDialogsChanged() { root.syncAll() }
        function onCloseAllRequested() { root.closeAllRequested() }
    }

    AppDialog {
        id: updateDialog
        objectName: "update-available-dialog"
        readonly property string spokenName: "Update Available"
        closePolicy: Popup.NoAutoClose
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 440, 440)
        onClosed: root.dialogs.later()


        header: RowLayout {
            spacing: 8
            SystemUpdateIcon {
                color: AppColors.primaryText
                Layout.leftMargin: 16
                Layout.topMargin: 16
            }
            Label {
                text: "Update Available"
                color: AppColors.primaryText
                font.bold: true
                font.pixelSize: Math.round(20 * AppFrame.textScale)
                Layout.topMargin: 16
                Layout.fillWidth: true
            }
        }

        contentItem: ColumnLayout {
            spacing: 0
            Label {
                text: "A new version of Varnhold is available!"
                color: AppColors.primaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Item { implicitHeight: 16 }
            Label {
                objectName: "update-current-version"
                text: "Current version: " + root.dialogs.currentVersion
                textFormat: Text.PlainText
                color: AppColors.primaryText
            }
            Label {
                objectName: "update-latest-version"
                text: "Latest version: " + root.dialogs.latestVersion
                textFormat: Text.PlainText
                color: AppColors.primaryText
            }
            Item { implicitHeight: 16 }
            Label { text: "The application will:"; font.bold: true; color: AppColors.primaryText }
            Label { text: "1. Close"; color: AppColors.primaryText }
            Label {
                text: "2. Download and install the update in the background"
                color: AppColors.primaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label { text: "3. Restart automatically when ready"; color: AppColors.primaryText }
            Item { implicitHeight: 8 }
            Label {
                text: "Note: Your data and settings will be preserved."
                font.italic: true
                color: AppColors.primaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        footer: DialogButtonBox {
            background: Item {}
            DialogButton {
                text: "Later"
                onClicked: root.dialogs.later()
            }
            DialogButton {
                objectName: "update-now-button"
                text: "Update Now"
                onClicked: root.dialogs.updateNow()
            }
        }
    }

    AppDialog {
        id: progressDialog
        objectName: "update-progress-dialog"
        readonly property string spokenName: "Downloading update..."
        closePolicy: Popup.NoAutoClose
        parent: Overlay.overlay
        anchors.centerIn: parent
        z: 1
        contentItem: ColumnLayout {
            spacing: 16
            BusyIndicator {
                running: progressDialog.visible
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: "Downloading update..."
                color: AppColors.primaryText
                horizontalAlignment: Text.AlignHCenter
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }

    AppDialog {
        id: errorDialog
        objectName: "update-error-dialog"
        title: "Update Error"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 440, 440)
        z: 2
        onClosed: root.dialogs.closeError()
        header: Label {
            text: errorDialog.title
            color: AppColors.primaryText
            font.bold: true
            font.pixelSize: Math.round(20 * AppFrame.textScale)
            padding: 16
        }
        contentItem: Label {
            objectName: "update-error-text"
            text: root.dialogs.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.primaryText
        }
        footer: DialogButtonBox {
            background: Item {}
            DialogButton {
                text: "OK"
                onClicked: root.dialogs.closeError()
            }
        }
    }

    UpdateStatusModal {
        id: statusModal
        sections: root.dialogs.statusSections
        onClosed: root.dialogs.closeStatus()
        onCloseAllRequested: root.dialogs.closeAllDialogs()
    }
}
