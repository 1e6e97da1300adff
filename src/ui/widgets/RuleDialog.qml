import QtQuick
import QtQuick.Controls

// A rule's name and its text, rendered from the rule markup.
Dialog {
    id: dialog
    property string ruleName: ""
    property string richText: ""

    function showRule(name, text) {
        dialog.ruleName = name
        dialog.richText = text
        dialog.open()
    }

    // Shown over the whole window wherever the dialog was created.
    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 600, 560)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : 480)

    background: Rectangle {
        color: appColors.cardBackground
        radius: 8
        border.color: appColors.tooltipBorder
    }

    header: Text {
        text: dialog.ruleName
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: Math.round(16 * frame.textScale)
        color: appColors.primaryText
        wrapMode: Text.Wrap
        padding: 16
    }

    contentItem: ScrollView {
        clip: true
        Text {
            width: dialog.availableWidth
            text: dialog.richText
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(14 * frame.textScale)
            color: appColors.primaryText
        }
    }

    footer: DialogButtonBox {
        background: Item {}
        Button {
            text: "Close"
            flat: true
            palette.buttonText: appColors.accentColor
            contentItem: Text {
                text: "Close"
                color: appColors.accentColor
                font.pixelSize: Math.round(14 * frame.textScale)
            }
            onClicked: dialog.close()
        }
    }
}
