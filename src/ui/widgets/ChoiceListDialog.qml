import QtQuick
import QtQuick.Controls
import varnhold

// A titled list of choices, each a box to tap; Cancel, a tap outside or Esc
// closes it without a choice.
AppDialog {
    id: dialog
    property var choices: [] // [{id, name}]
    signal chosen(string id)

    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    font.pixelSize: Math.round(14 * AppFrame.textScale)

    ListView {
        implicitHeight: Math.min(contentHeight, 320)
        width: dialog.availableWidth
        clip: true
        spacing: 6
        model: dialog.choices
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            required property var modelData
            Accessible.name: text
            width: ListView.view.width
            hoverEnabled: true
            text: modelData.name
            background: Rectangle {
                radius: 6
                color: parent.hovered ? AppColors.primaryTextWithOpacity10 : "transparent"
                border.color: AppColors.cardBorder
            }
            onClicked: dialog.chosen(modelData.id)
        }
    }

    footer: DialogButtonBox {
        DialogButton {
            objectName: "choice-list-cancel"
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        onRejected: dialog.close()
    }
}
