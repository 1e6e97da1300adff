import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "Add to public profile": every stored roster, the chosen ones marked. An
// unmarked one opens the compose sheet; a marked one offers its removal.
Drawer {
    focus: true
    id: popup
    objectName: "add-to-profile-popup"
    // What the sheet is called: its header, and the name a screen reader says.
    property string title: "Add to public profile"
    property var profile: null
    // Asked for only while the sheet shows: the rows cover every stored roster.
    readonly property var rows: popup.visible && popup.profile ? popup.profile.pickerRows : []
    signal composeRequested(string rosterId)
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    height: (parent ? parent.height : 700) * 0.85
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle { color: AppColors.modalBackground; border.color: AppColors.tooltipBorder }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: popup.title
                font.bold: true
                font.pixelSize: 18
                color: AppColors.primaryText
            }
            IconButton {
                iconName: "close"
                tip: "Close"
                onClicked: popup.close()
            }
        }
        Label {
            text: "Choose lists to show on your public profile."
            color: AppColors.secondaryText
        }
        Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: popup.visible && popup.rows.length === 0
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            text: "No lists yet. Create lists in the Build tab first."
            color: AppColors.secondaryText
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: popup.rows.length > 0
            clip: true
            model: popup.rows
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                required property var modelData
                width: ListView.view.width
                hoverEnabled: true
                Accessible.name: modelData.name
                Accessible.description: modelData.line
                // A list already on the profile reads as chosen.
                Accessible.selectable: true
                Accessible.selected: modelData.chosen === true
                onClicked: {
                    if (modelData.chosen) {
                        removeDialog.rosterId = modelData.id
                        removeDialog.text = "Remove \"" + modelData.name + "\" from your public profile?"
                        removeDialog.open()
                    } else {
                        popup.composeRequested(modelData.id)
                    }
                }
                contentItem: RowLayout {
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppColors.primaryText
                        }
                        Label {
                            text: modelData.line
                            textFormat: Text.PlainText
                            color: AppColors.secondaryText
                            font.pixelSize: 12
                        }
                    }
                    AppIcon {
                        name: modelData.chosen ? "check" : "plus"
                        font.pixelSize: 16
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: modelData.chosen ? AppColors.onAccentText : AppColors.secondaryText
                        Layout.preferredWidth: 26
                        Layout.preferredHeight: 26
                        background: Rectangle {
                            radius: 13
                            color: modelData.chosen ? AppColors.accentColor : "transparent"
                            border.color: modelData.chosen ? AppColors.accentColor : AppColors.secondaryText
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: removeDialog
        objectName: "picker-remove-dialog"
        property string rosterId: ""
        parent: Overlay.overlay
        title: "Remove post?"
        confirmText: "Remove"
        destructive: true
        onConfirmed: popup.profile.removeFromPicker(rosterId)
    }
}
