import QtQuick
import QtQuick.Controls
import varnhold

// A rule's name and its text, rendered from the rule markup.
AppDialog {
    id: dialog
    objectName: "rule-dialog"
    property string ruleName: ""
    property string richText: ""
    // Its heading is the rule's name, not a title.
    readonly property string spokenName: ruleName

    function showRule(name, text) {
        dialog.ruleName = name
        dialog.richText = text
        dialog.open()
    }

    // Shown over the whole window wherever the dialog was created.
    parent: Overlay.overlay
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 600, 560)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : 480)

    header: Text {
        text: dialog.ruleName
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: Math.round(16 * AppFrame.textScale)
        color: AppColors.primaryText
        wrapMode: Text.Wrap
        padding: 16
    }

    contentItem: ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        clip: true
        Text {
            width: dialog.availableWidth
            text: dialog.richText
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(14 * AppFrame.textScale)
            color: AppColors.primaryText
        }
    }

    footer: DialogButtonBox {
        background: Item {}
        DialogButton {
            text: "Close"
            font.pixelSize: Math.round(14 * AppFrame.textScale)
            onClicked: dialog.close()
        }
    }
}
