import QtQuick
import QtQuick.Controls
import varnhold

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
        color: AppColors.cardBackground
        radius: 8
        border.color: AppColors.tooltipBorder
    }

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
        Button {
            text: "Close"
            flat: true
            palette.buttonText: AppColors.accentColor
            contentItem: Text {
                text: "Close"
                color: AppColors.accentColor
                font.pixelSize: Math.round(14 * AppFrame.textScale)
            }
            onClicked: dialog.close()
        }
    }
}
