import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A unit's profile cards: characteristics, weapons with their counts and
// one-shot uses, abilities with once-per-battle uses, and its rules.
ColumnLayout {
    id: cards
    required property var unit
    required property QtObject viewer
    spacing: 6

    component UseControls: RowLayout {
        id: controls
        required property var row
        required property bool weapon
        spacing: 2
        Label {
            text: controls.row.used + "/" + controls.row.max + " used"
            color: controls.row.used >= controls.row.max ? AppColors.errorText : AppColors.secondaryText
            font.pixelSize: Math.round(12 * AppFrame.textScale)
        }
        IconButton {
            objectName: "use-give-back"
            visible: controls.row.used > 0
            iconName: "undo"
            tip: "Give a use back"
            onClicked: cards.viewer.giveBackUse(controls.weapon, controls.row.trackingId)
        }
        IconButton {
            objectName: "use-record"
            visible: controls.row.used < controls.row.max
            iconName: "check"
            tip: "Mark as used"
            onClicked: cards.viewer.recordUse(controls.weapon, controls.row.trackingId, controls.row.max)
        }
    }

    component StatLine: Flow {
        required property var characteristics
        Layout.fillWidth: true
        spacing: 10
        Repeater {
            model: parent.characteristics
            delegate: Label {
                required property var modelData
                text: modelData.name + " " + modelData.value
                textFormat: Text.PlainText
                color: AppColors.primaryText
                font.pixelSize: Math.round(13 * AppFrame.textScale)
            }
        }
    }

    Repeater {
        model: cards.unit.unitProfiles || []
        delegate: ColumnLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: (modelData.count > 1 ? modelData.count + "\u00d7 " : "") + modelData.name
                textFormat: Text.PlainText
                color: AppColors.primaryText
                font.bold: true
                font.pixelSize: Math.round(13 * AppFrame.textScale)
            }
            StatLine { characteristics: modelData.characteristics }
        }
    }

    Label {
        visible: (cards.unit.weapons || []).length > 0
        text: "Weapons"
        color: AppColors.secondaryText
        font.bold: true
        font.pixelSize: Math.round(12 * AppFrame.textScale)
    }
    Repeater {
        model: cards.unit.weapons || []
        delegate: Rectangle {
            required property var modelData
            Layout.fillWidth: true
            implicitHeight: weaponColumn.implicitHeight + 8
            radius: 4
            color: modelData.tracked && modelData.used >= modelData.max ? AppColors.primaryTextWithOpacity10 : "transparent"
            border.color: AppColors.cardBorder
            ColumnLayout {
                id: weaponColumn
                x: 6
                y: 4
                width: parent.width - 12
                spacing: 2
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: (modelData.count > 1 ? modelData.count + "\u00d7 " : "") + modelData.name
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.primaryText
                        font.pixelSize: Math.round(13 * AppFrame.textScale)
                    }
                    UseControls { visible: modelData.tracked; row: modelData; weapon: true }
                }
                StatLine { characteristics: modelData.characteristics }
                Label {
                    visible: modelData.keywords !== "" && modelData.keywords !== "-"
                    Layout.fillWidth: true
                    text: modelData.keywords
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.secondaryText
                    font.italic: true
                    font.pixelSize: Math.round(12 * AppFrame.textScale)
                }
            }
        }
    }

    Repeater {
        model: cards.unit.other || []
        delegate: ColumnLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: modelData.name
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.primaryText
                    font.bold: true
                    font.pixelSize: Math.round(13 * AppFrame.textScale)
                }
                UseControls { visible: modelData.tracked; row: modelData; weapon: false }
            }
            Label {
                visible: modelData.description !== ""
                Layout.fillWidth: true
                text: modelData.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppColors.secondaryText
                font.pixelSize: Math.round(12 * AppFrame.textScale)
            }
        }
    }

    Label {
        visible: (cards.unit.rules || []).length > 0
        Layout.fillWidth: true
        text: "Rules: " + (cards.unit.rules || []).join(", ")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppColors.secondaryText
        font.pixelSize: Math.round(12 * AppFrame.textScale)
    }
}
