import QtQuick
import QtQuick.Controls
import varnhold

// The details shared by the unit card and the option tiles: profiles, rules
// (chips, or written out for a detachment) and keyword chips that open the
// reference browser.
Column {
    id: details
    property var profiles: []
    property var rules: []
    property bool detachmentRules: false
    property var keywords: []
    signal keywordClicked(string keyword)
    spacing: 10

    UnitCardProfiles {
        width: details.width
        visible: details.profiles.length > 0
        profiles: details.profiles
    }
    RuleChips {
        width: details.width
        visible: !details.detachmentRules && details.rules.length > 0
        rules: details.detachmentRules ? [] : details.rules
    }
    Repeater {
        model: details.detachmentRules ? details.rules : []
        Column {
            required property var modelData
            width: details.width
            spacing: 2
            Text {
                width: parent.width
                text: modelData.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.bold: true
                font.pixelSize: Math.round(14 * AppFrame.textScale)
                color: AppColors.primaryText
            }
            Text {
                width: parent.width
                text: modelData.rich
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                font.pixelSize: Math.round(14 * AppFrame.textScale)
                color: AppColors.primaryText
            }
        }
    }
    Column {
        width: details.width
        visible: details.keywords.length > 0
        spacing: 6
        Text {
            text: "Keywords"
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: Math.round(13 * AppFrame.textScale)
            color: AppColors.secondaryText
        }
        Flow {
            width: details.width
            spacing: 8
            Repeater {
                model: details.keywords
                Rectangle {
                    id: chip
                    required property string modelData
                    objectName: "keyword-chip"
                    Accessible.role: Accessible.Button
                    Accessible.name: chip.modelData
                    Accessible.onPressAction: details.keywordClicked(chip.modelData)
                    width: label.implicitWidth + 16
                    height: label.implicitHeight + 10
                    radius: 4
                    color: chipArea.containsMouse ? Qt.darker(AppColors.chipBackground, 1.1) : AppColors.chipBackground
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: chip.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: Math.round(12 * AppFrame.textScale)
                        color: AppColors.darkText
                    }
                    MouseArea {
                        id: chipArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: details.keywordClicked(chip.modelData)
                    }
                }
            }
        }
    }
}
