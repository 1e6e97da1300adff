import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The "Notes" dialog of a roster note: a title and up to 1000 characters of
// text. `submitted` hands both on with the title it was opened with; the owner
// closes it once the change went through.
AppDialog {
    id: dialog
    objectName: "note-edit-dialog"
    property string originalTitle: ""
    signal submitted(string originalTitle, string title, string text)

    function openWith(title, text) {
        dialog.originalTitle = title
        titleField.text = title
        contentField.text = text
        dialog.open()
    }
    function submit() { dialog.submitted(dialog.originalTitle, titleField.text, contentField.text) }

    title: "Notes"
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 480, 480)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: titleField.forceActiveFocus()

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8
        Label { text: "Note Name"; color: AppColors.secondaryText }
        TextField {
            id: titleField
            objectName: "note-title-field"
            Accessible.name: "Note Name"
            Layout.fillWidth: true
            selectByMouse: true
            onAccepted: dialog.submit()
        }
        Label { text: "Note Content"; color: AppColors.secondaryText }
        ScrollView {
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
            Layout.fillWidth: true
            // Grows with the text up to eight lines, then scrolls.
            Layout.preferredHeight: Math.min(contentField.implicitHeight, contentField.font.pixelSize * 1.4 * 8 + 16)
            TextArea {
                id: contentField
                objectName: "note-content-field"
                Accessible.name: "Notes"
                placeholderText: "Enter notes"
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                onTextChanged: if (length > 1000) remove(1000, length)
            }
        }
        Label {
            Layout.alignment: Qt.AlignRight
            text: contentField.length + "/1000"
            color: AppColors.secondaryText
            font.pixelSize: Math.round(12 * AppFrame.textScale)
        }
    }

    footer: DialogButtonBox {
        DialogButton { text: "Cancel"; flat: true; onClicked: dialog.close() }
        DialogButton { objectName: "note-save"; text: "Save"; flat: true; onClicked: dialog.submit() }
    }
}
