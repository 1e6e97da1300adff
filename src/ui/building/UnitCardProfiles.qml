import QtQuick
import varnhold

// A profile block: each profile's heading, its stat lines and descriptions,
// laid out from the maps the selection editor's state prepares.
Column {
    id: block
    property var profiles: []
    spacing: 0

    Repeater {
        model: block.profiles
        Column {
            required property var modelData
            required property int index
            width: block.width
            topPadding: index > 0 ? 16 : 0
            spacing: 8

            Text {
                width: parent.width
                visible: modelData.heading.length > 0
                text: modelData.heading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.bold: true
                font.pixelSize: Math.round(14 * AppFrame.textScale)
                color: AppColors.primaryText
            }
            Text {
                width: parent.width
                visible: !modelData.textOnly && modelData.line1.length > 0
                text: modelData.line1
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Math.round(13 * AppFrame.textScale)
                color: AppColors.secondaryText
            }
            Text {
                width: parent.width
                visible: !modelData.textOnly && modelData.line2.length > 0
                // Rich text from our own renderer; the game text in it is escaped.
                text: modelData.line2
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                font.pixelSize: Math.round(14 * AppFrame.textScale)
                color: AppColors.primaryText
            }
            Repeater {
                model: modelData.descriptions
                Text {
                    required property string modelData
                    width: block.width
                    topPadding: 4
                    bottomPadding: 4
                    text: modelData
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    font.pixelSize: Math.round(14 * AppFrame.textScale)
                    color: AppColors.primaryText
                }
            }
        }
    }
}
