import QtQuick
import QtQuick.Controls
import varnhold

// Named texts: a bold (optionally highlighted) name over its text.
Column {
    id: blocks
    property var items: []
    property bool highlightNames: true
    spacing: 8
    Repeater {
        model: blocks.items
        delegate: Column {
            id: block
            required property var modelData
            width: blocks.width
            spacing: 2
            Rectangle {
                implicitWidth: nameLabel.implicitWidth + (blocks.highlightNames ? 12 : 0)
                implicitHeight: nameLabel.implicitHeight + (blocks.highlightNames ? 4 : 0)
                width: Math.min(implicitWidth, block.width)
                radius: 4
                color: blocks.highlightNames ? AppColors.secondaryCardBackground : "transparent"
                Label {
                    id: nameLabel
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, block.width - 12)
                    text: block.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                    color: AppColors.primaryText
                }
            }
            Label {
                width: block.width
                visible: block.modelData.text !== ""
                text: block.modelData.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppColors.secondaryText
                font.pixelSize: Math.round(13 * AppFrame.textScale)
            }
        }
    }
}
