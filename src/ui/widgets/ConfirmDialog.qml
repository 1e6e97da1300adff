import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A yes-or-no question: `confirmed` from the confirming button only; Esc,
// "Cancel" or a tap outside count as no.
AppDialog {
    id: dialog
    property string text: ""
    property string confirmText: "OK"
    property bool destructive: false
    property bool dismissible: true
    signal confirmed()
    signal declined()

    property bool answered: false
    onAboutToShow: answered = false
    onClosed: if (!answered) dialog.declined()

    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    closePolicy: dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape

    ColumnLayout {
        width: dialog.availableWidth
        Label {
            Layout.fillWidth: true
            text: dialog.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }

    footer: DialogButtonBox {
        DialogButton {
            text: "Cancel"
            flat: true
            onClicked: dialog.close()
        }
        DialogButton {
            objectName: "confirm-button"
            text: dialog.confirmText
            flat: true
            destructive: dialog.destructive
            onClicked: {
                dialog.answered = true
                dialog.close()
                dialog.confirmed()
            }
        }
    }
}
