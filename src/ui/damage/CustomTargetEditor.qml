import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One custom target: its name and profile, its defensive options and keywords. Choices in
// the drop-downs and chips apply at once; the name and numbers on Save.
AppDialog {
    id: editor
    property QtObject calculator: null
    property int targetIndex: -1
    property var record: ({})

    title: record.title || ""
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, (parent ? parent.width : 560) - 24)
    focus: true

    readonly property var saveChoices: [2, 3, 4, 5, 6, 7].map(v => ({ text: v + "+", value: v }))
    readonly property var optionalSaves: [{ text: "None", value: 0 }].concat([2, 3, 4, 5, 6].map(v => ({ text: v + "+", value: v })))
    readonly property var damageChoices: [{ text: "None", value: 0 }, { text: "-1 Damage", value: -1 }, { text: "Half Damage", value: -2 }]
    readonly property var hitChoices: [{ text: "None", value: "none" }, { text: "Always", value: "always" },
                                       { text: "Melee Only", value: "melee_only" }, { text: "Ranged Only", value: "ranged_only" }]
    readonly property var woundChoices: [{ text: "None", value: "none" }, { text: "All Attacks", value: "all_always" },
        { text: "All Attacks (S > T)", value: "all_s_gt_t" }, { text: "All Attacks (S \u2265 T)", value: "all_s_gte_t" },
        { text: "Ranged Attacks", value: "ranged_always" }, { text: "Ranged Attacks (S > T)", value: "ranged_s_gt_t" },
        { text: "Ranged Attacks (S \u2265 T)", value: "ranged_s_gte_t" }, { text: "Melee Attacks", value: "melee_always" },
        { text: "Melee Attacks (S > T)", value: "melee_s_gt_t" }, { text: "Melee Attacks (S \u2265 T)", value: "melee_s_gte_t" }]

    function openFor(index) {
        targetIndex = index
        refresh()
        nameField.text = record.name
        numberField.text = String(record.number)
        toughnessField.text = String(record.toughness)
        woundsField.text = String(record.wounds)
        open()
    }
    function refresh() { record = calculator.customTarget(targetIndex) }
    function indexOf(items, value) {
        for (let i = 0; i < items.length; ++i)
            if (items[i].value === value) return i
        return 0
    }
    function choose(key, value) { calculator.setCustomTargetValue(targetIndex, key, value); refresh() }
    function save() {
        if (calculator.saveCustomTarget(targetIndex, nameField.text, numberField.text, toughnessField.text, woundsField.text) === "")
            close()
    }

    component Choice: ColumnLayout {
        property string label: ""
        property string key: ""
        property var choices: []
        Layout.fillWidth: true
        spacing: 2
        Label { text: parent.label; color: AppColors.secondaryText }
        AppComboBox {
            Accessible.name: parent.label
            Layout.fillWidth: true
            model: parent.choices
            textRole: "text"
            currentIndex: editor.indexOf(parent.choices, editor.record[parent.key])
            onActivated: (i) => editor.choose(parent.key, parent.choices[i].value)
        }
    }
    component NumberField: ColumnLayout {
        property alias text: input.text
        property string label: ""
        Layout.fillWidth: true
        spacing: 2
        Label { text: parent.label; color: AppColors.secondaryText }
        TextField {
            id: input
            Accessible.name: parent.label
            Layout.fillWidth: true
            selectByMouse: true
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,3}/ }
            onAccepted: editor.save()
        }
    }

    contentItem: ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        implicitHeight: Math.min(form.implicitHeight, (editor.parent ? editor.parent.height : 800) - 160)
        contentWidth: availableWidth
        ColumnLayout {
            id: form
            width: parent.width
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: "Target Name"; color: AppColors.secondaryText }
                TextField {
                    id: nameField
                    objectName: "custom-target-name"
                    Accessible.name: "Target Name"
                    Layout.fillWidth: true
                    maximumLength: 20
                    selectByMouse: true
                    onAccepted: editor.save()
                }
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 3
                NumberField { id: numberField; label: "Number of Models" }
                NumberField { id: toughnessField; label: "Toughness" }
                NumberField { id: woundsField; label: "Wounds per Model" }
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                Choice { label: "Save"; key: "save"; choices: editor.saveChoices }
                Choice { label: "Invulnerable Save"; key: "invul"; choices: editor.optionalSaves }
                Choice { label: "Feel No Pain"; key: "feelNoPain"; choices: editor.optionalSaves }
                Choice { label: "Damage Modification"; key: "damageModifier"; choices: editor.damageChoices }
                Choice { label: "-1 to Hit"; key: "hitModifierOption"; choices: editor.hitChoices }
                Choice { label: "-1 to Wound"; key: "woundModifierOption"; choices: editor.woundChoices }
                Choice { label: "-1 AP"; key: "apModifierOption"; choices: editor.hitChoices }
            }
            Label { text: "Keywords"; color: AppColors.primaryText; font.bold: true }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: editor.calculator ? editor.calculator.customTargetKeywords : []
                    delegate: Rectangle {
                        required property string modelData
                        readonly property bool selected: (editor.record.keywords || []).indexOf(modelData) >= 0
                        Accessible.role: Accessible.CheckBox
                        Accessible.name: modelData
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.onToggleAction: { editor.calculator.toggleCustomTargetKeyword(editor.targetIndex, modelData); editor.refresh() }
                        Accessible.onPressAction: { editor.calculator.toggleCustomTargetKeyword(editor.targetIndex, modelData); editor.refresh() }
                        implicitWidth: chipLabel.implicitWidth + 20
                        implicitHeight: 30
                        radius: 15
                        color: selected ? AppColors.eitherPlayerStratagem
                                        : (chipArea.containsMouse ? AppColors.secondaryCardBorder : AppColors.secondaryCardBackground)
                        Label {
                            id: chipLabel
                            anchors.centerIn: parent
                            text: parent.modelData
                            color: parent.selected ? AppColors.readableOn("white", AppColors.eitherPlayerStratagem) : AppColors.primaryText
                            font.bold: parent.selected
                        }
                        MouseArea {
                            id: chipArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: { editor.calculator.toggleCustomTargetKeyword(editor.targetIndex, parent.modelData); editor.refresh() }
                        }
                    }
                }
            }
            Label {
                visible: (editor.record.keywords || []).length > 0
                text: "Selected: " + (editor.record.keywords || []).join(", ")
                textFormat: Text.PlainText
                font.italic: true
                font.pixelSize: 12
                color: AppColors.secondaryText
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        DialogButton { text: "Remove Target"; destructive: true; onClicked: removeConfirm.open(); Layout.leftMargin: 12 }
        Item { Layout.fillWidth: true }
        DialogButton { text: "Cancel"; onClicked: editor.close() }
        DialogButton { text: "Save"; onClicked: editor.save(); Layout.rightMargin: 12 }
    }

    ConfirmDialog {
        id: removeConfirm
        title: "Remove Custom Target"
        text: "Are you sure you want to remove \"" + (editor.record.name || "") + "\"?"
        confirmText: "Remove"
        destructive: true
        onConfirmed: { editor.calculator.removeCustomTarget(editor.targetIndex); editor.close() }
    }
}
