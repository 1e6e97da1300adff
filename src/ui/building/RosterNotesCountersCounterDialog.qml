import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The "Counter" dialog of a roster or a unit: a name and a whole number.
// `submitted` hands both on with the name it was opened with; the owner closes
// it once the change went through, so a refused name can be corrected.
AppDialog {
    id: dialog
    objectName: "counter-edit-dialog"
    property string originalName: ""
    signal submitted(string originalName, string name, string value)

    function openWith(name, value) {
        dialog.originalName = name
        nameField.text = name
        valueField.text = value
        dialog.open()
    }
    function submit() { dialog.submitted(dialog.originalName, nameField.text, valueField.text) }

    title: "Counter"
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: nameField.forceActiveFocus()

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8
        Label { text: "Counter Name"; color: AppColors.secondaryText }
        TextField {
            id: nameField
            objectName: "counter-name-field"
            Accessible.name: "Counter Name"
            Layout.fillWidth: true
            selectByMouse: true
            onAccepted: dialog.submit()
        }
        Label { text: "Value"; color: AppColors.secondaryText }
        TextField {
            id: valueField
            objectName: "counter-value-field"
            Accessible.name: "Value"
            Layout.fillWidth: true
            placeholderText: "0"
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            selectByMouse: true
            onAccepted: dialog.submit()
        }
    }

    footer: DialogButtonBox {
        DialogButton { text: "Cancel"; flat: true; onClicked: dialog.close() }
        DialogButton { objectName: "counter-save"; text: "Save"; flat: true; onClicked: dialog.submit() }
    }
}
