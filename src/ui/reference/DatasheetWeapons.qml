import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A weapon table: the column labels, then per profile its title, its six
// values and its ability chips.
DatasheetSection {
    id: card
    property var table: ({ columns: [], rows: [] })

    Column {
        x: 12
        width: card.width - 24
        spacing: 4
        RowLayout {
            width: parent.width
            Item { Layout.fillWidth: true }
            Repeater {
                model: card.table.columns
                delegate: Label {
                    required property string modelData
                    Layout.preferredWidth: 48
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData
                    font.bold: true
                    font.pixelSize: Math.round(11 * AppFrame.textScale)
                    color: AppColors.secondaryText
                }
            }
        }
        Repeater {
            model: card.table.rows
            delegate: Column {
                id: profile
                required property var modelData
                width: parent.width
                spacing: 2
                bottomPadding: 6
                RowLayout {
                    width: parent.width
                    Label {
                        Layout.fillWidth: true
                        text: profile.modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.bold: true
                        color: AppColors.primaryText
                    }
                    Repeater {
                        model: profile.modelData.values
                        delegate: Label {
                            required property string modelData
                            Layout.preferredWidth: 48
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData
                            textFormat: Text.PlainText
                            font.bold: true
                            color: AppColors.primaryText
                        }
                    }
                }
                DatasheetChips {
                    width: parent.width
                    visible: profile.modelData.abilities.length > 0
                    chips: profile.modelData.abilities
                }
            }
        }
    }
}
