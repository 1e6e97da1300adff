import QtQuick
import QtQuick.Controls
import varnhold

// A message the player acknowledges with "OK".
AppDialog {
    id: dialog
    property string text: ""

    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 420, 420)

    Label {
        width: dialog.availableWidth
        text: dialog.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        DialogButton {
            objectName: "notice-ok"
            text: "OK"
            onClicked: dialog.close()
        }
    }
}
