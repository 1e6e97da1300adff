import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "Edit profile": user name (until the profile exists), display name, bio and
// up to five links. Edits go straight into the page's state; the main button
// publishes them when they are unsaved.
Drawer {
    focus: true
    id: sheet
    objectName: "edit-profile-sheet"
    // What the sheet is called: its header, and the name a screen reader says.
    property string title: "Edit profile"
    property var profile: null
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    height: Math.min(form.implicitHeight + 32, (parent ? parent.height : 700) - 40)
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle { color: AppColors.modalBackground; border.color: AppColors.tooltipBorder }

    // The dialog's subject: -1 adds a link.
    function openLinkDialog(index) {
        linkDialog.editIndex = index
        const link = index >= 0 ? sheet.profile.links[index] : null
        linkUrl.text = link ? link.url : ""
        linkLabel.text = link ? link.label : ""
        linkDialog.open()
    }

    onOpened: {
        username.text = profile ? profile.username : ""
        displayName.text = profile ? profile.displayName : ""
        bio.text = profile ? profile.bio : ""
    }

    ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: availableWidth
        ColumnLayout {
            id: form
            width: parent ? parent.width : 360
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: sheet.title
                    font.bold: true
                    font.pixelSize: 18
                    color: AppColors.primaryText
                }
                IconButton {
                    iconName: "close"
                    tip: "Close"
                    onClicked: sheet.close()
                }
            }
            Label { text: "Username"; color: AppColors.secondaryText }
            TextField {
                id: username
                objectName: "edit-username"
                Accessible.name: "Username"
                Layout.fillWidth: true
                placeholderText: "Choose a unique handle"
                enabled: !!sheet.profile && !sheet.profile.hasProfile
                onTextEdited: sheet.profile.setUsernameText(text)
            }
            Label {
                objectName: "edit-username-error"
                Layout.fillWidth: true
                visible: !!sheet.profile && sheet.profile.usernameError !== ""
                text: sheet.profile ? sheet.profile.usernameError : ""
                color: AppColors.errorText
                font.pixelSize: 12
            }
            Label { text: "Display name"; color: AppColors.secondaryText }
            TextField {
                id: displayName
                Accessible.name: "Display name"
                Layout.fillWidth: true
                placeholderText: "How you want to be shown"
                onTextEdited: sheet.profile.setDisplayNameText(text)
            }
            Label { text: "Bio"; color: AppColors.secondaryText }
            TextArea {
                id: bio
                Accessible.name: "Bio"
                Layout.fillWidth: true
                Layout.preferredHeight: 80
                wrapMode: TextEdit.Wrap
                placeholderText: "Tell people about your lists and games"
                onTextChanged: if (sheet.profile && activeFocus) sheet.profile.setBioText(text)
            }
            Label {
                text: "Links (up to 5)"
                font.bold: true
                color: AppColors.primaryText
            }
            Repeater {
                model: sheet.profile ? sheet.profile.links : []
                RowLayout {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Label {
                        visible: modelData.site !== "other"
                        text: modelData.site.charAt(0).toUpperCase()
                        font.bold: true
                        color: AppColors.accentColor
                        Layout.preferredWidth: 20
                    }
                    AppIcon {
                        visible: modelData.site === "other"
                        name: "open-in-new"
                        size: 18
                        color: AppColors.accentColor
                        Layout.preferredWidth: 20
                    }
                    ItemDelegate {
                        Layout.fillWidth: true
                        hoverEnabled: true
                        Accessible.name: modelData.text
                        onClicked: sheet.openLinkDialog(index)
                        contentItem: Label {
                            text: modelData.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppColors.primaryText
                        }
                    }
                    IconButton {
                        iconName: "close"
                        tip: "Remove link"
                        onClicked: sheet.profile.removeLink(index)
                    }
                }
            }
            Button {
                objectName: "add-link-button"
                visible: !!sheet.profile && sheet.profile.canAddLink
                flat: true
                text: "+  Add link"
                hoverEnabled: true
                palette.buttonText: AppColors.accentColor
                onClicked: sheet.openLinkDialog(-1)
            }
            Label {
                visible: !!sheet.profile && sheet.profile.lastPublished !== ""
                text: "Last published: " + (sheet.profile ? sheet.profile.lastPublished : "")
                textFormat: Text.PlainText
                color: AppColors.secondaryText
                font.pixelSize: 12
            }
            Button {
                objectName: "edit-main-button"
                Layout.fillWidth: true
                text: sheet.profile && sheet.profile.dirty ? "Save" : "Done"
                highlighted: true
                hoverEnabled: true
                onClicked: {
                    sheet.close()
                    sheet.profile.finishEditing()
                }
            }
        }
    }

    AppDialog {
        id: linkDialog
        objectName: "link-dialog"
        property int editIndex: -1
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 400, 400)
        title: editIndex >= 0 ? "Edit link" : "Add link"
        function accept2() {
            if (sheet.profile.saveLink(editIndex, linkUrl.text, linkLabel.text))
                linkDialog.close()
        }
        ColumnLayout {
            width: linkDialog.availableWidth
            Label { text: "URL"; color: AppColors.secondaryText }
            TextField {
                id: linkUrl
                Accessible.name: "URL"
                Layout.fillWidth: true
                placeholderText: "https://"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
                onAccepted: linkDialog.accept2()
            }
            Label { text: "Label (optional)"; color: AppColors.secondaryText }
            TextField {
                id: linkLabel
                Accessible.name: "Label"
                Layout.fillWidth: true
                placeholderText: "e.g. My YouTube"
                maximumLength: 100
                onAccepted: linkDialog.accept2()
            }
            Label {
                Layout.alignment: Qt.AlignRight
                text: linkLabel.length + "/100"
                font.pixelSize: 11
                color: AppColors.mutedText
            }
        }
        footer: DialogButtonBox {
            DialogButton { text: "Cancel"; onClicked: linkDialog.close() }
            DialogButton {
                objectName: "link-save"
                text: linkDialog.editIndex >= 0 ? "Save" : "Add"
                onClicked: linkDialog.accept2()
            }
        }
    }
}
