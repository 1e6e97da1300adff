import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The app's file dialog, for saving (the save-as of the exports) or opening
// a file: the folder's folders and files of the offered kinds, a name field
// (holding the suggested name when saving; a click on a file fills it), and
// "Save" or "Open", which takes the name as typed (Enter too). The state is a
// FileChooser.
AppDialog {
    id: dialog
    objectName: "save-file-dialog"
    required property QtObject chooser
    property string openTitle: "Open File"
    signal saved(url file)
    signal cancelled()

    property bool answered: false
    title: dialog.chooser.opening ? dialog.openTitle : "Save File"
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 560, 560)
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: answered = false
    onOpened: {
        nameField.forceActiveFocus()
        // The stem is selected, so typing replaces it and keeps the extension.
        const dot = nameField.text.lastIndexOf(".")
        nameField.select(0, dot > 0 ? dot : nameField.text.length)
    }
    onClosed: if (!answered) dialog.cancelled()

    function save() {
        const file = dialog.chooser.chosenFile()
        if (file.toString() === "")
            return
        dialog.answered = true
        dialog.close()
        dialog.saved(file)
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            IconButton {
                objectName: "save-file-up"
                iconName: "arrow-up"
                tip: "Up one folder"
                enabled: dialog.chooser.canGoUp
                onClicked: dialog.chooser.goUp()
            }
            Label {
                objectName: "save-file-folder"
                Layout.fillWidth: true
                text: dialog.chooser.folder
                textFormat: Text.PlainText
                elide: Text.ElideLeft
                color: AppColors.secondaryText
            }
        }

        Rectangle {
            Layout.fillWidth: true
            // Shorter in a low window, so the buttons stay clear of the snackbars.
            Layout.preferredHeight: Math.max(120, Math.min(260, (dialog.parent ? dialog.parent.height : 900) - 600))
            radius: 4
            color: AppColors.cardBackground
            border.color: AppColors.cardBorder
            ListView {
                id: entryList
                objectName: "save-file-entries"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: dialog.chooser.entries
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: ItemDelegate {
                    id: entry
                    required property var modelData
                    width: ListView.view.width
                    hoverEnabled: true
                    Accessible.name: entry.modelData.name
                    contentItem: RowLayout {
                        spacing: 10
                        AppIcon {
                            name: entry.modelData.folder ? "folder" : "file-outline"
                            size: 20
                            color: AppColors.secondaryText
                        }
                        Label {
                            Layout.fillWidth: true
                            text: entry.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            color: AppColors.primaryText
                        }
                    }
                    onClicked: {
                        if (entry.modelData.folder)
                            dialog.chooser.openFolder(entry.modelData.name)
                        else
                            dialog.chooser.fileName = entry.modelData.name
                    }
                    // A file opened by a double click, as in any file dialog.
                    onDoubleClicked: {
                        if (!entry.modelData.folder && dialog.chooser.opening) {
                            dialog.chooser.fileName = entry.modelData.name
                            dialog.save()
                        }
                    }
                }
                Label {
                    anchors.centerIn: parent
                    visible: entryList.count === 0
                    text: "This folder is empty"
                    color: AppColors.secondaryText
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                text: "File name"
                color: AppColors.primaryText
            }
            TextField {
                id: nameField
                objectName: "save-file-name"
                Accessible.name: "File name"
                Layout.fillWidth: true
                text: dialog.chooser.fileName
                selectByMouse: true
                onTextEdited: dialog.chooser.fileName = text
            }
        }
        Label {
            Layout.fillWidth: true
            text: dialog.chooser.filterText
            textFormat: Text.PlainText
            color: AppColors.secondaryText
        }
    }

    footer: DialogButtonBox {
        DialogButton {
            text: "Cancel"
            onClicked: dialog.close()
        }
        DialogButton {
            objectName: "save-file-accept"
            text: dialog.chooser.opening ? "Open" : "Save"
            enabled: dialog.chooser.canAccept
            onClicked: dialog.save()
        }
    }
}
