import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The copy-text dialog: the text, selectable, with a copy and a close action.
AppDialog {
    id: dialog
    objectName: "share-text-dialog"
    property string text: ""

    function showText(value) {
        dialog.text = value
        dialog.open()
    }

    title: "Share Content"
    // Shown over the whole window wherever the dialog was created.
    parent: Overlay.overlay
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 600, 640)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : 480)

    contentItem: ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        clip: true
        Rectangle {
            width: dialog.availableWidth
            implicitHeight: shown.implicitHeight + 16
            color: "#212121"
            radius: 4
            TextEdit {
                id: shown
                // In the accessibility tree even when a screen reader starts after the dialog was made.
                Accessible.name: dialog.text
                x: 8
                y: 8
                width: parent.width - 16
                text: dialog.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: "white"
                font.family: "monospace"
                font.pixelSize: 12
            }
        }
    }

    footer: DialogButtonBox {
        DialogButton {
            text: "Copy to Clipboard"
            onClicked: Platform.copyToClipboard(dialog.text)
        }
        DialogButton {
            text: "Close"
            onClicked: dialog.close()
        }
    }
}
