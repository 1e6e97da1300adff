import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The expected damage against every shown target; a row opens into its per-weapon
// breakdown, a custom target's name opens its editor, and each row can be simulated,
// hidden or moved.
Rectangle {
    id: results
    property QtObject calculator: null
    signal editTarget(int index)

    implicitHeight: content.implicitHeight + 24
    radius: 8
    color: AppColors.cardBackground
    border.color: AppColors.cardBorder

    readonly property var weights: [8, 20, 8, 8, 8, 8, 12, 12]
    // A row held down is dragged to a new place; the rows take their order on release.
    property int dragFrom: -1
    property int dragTo: -1

    function rowIndexAt(y) {
        for (let i = 0; i < rowsRepeater.count; ++i) {
            const item = rowsRepeater.itemAt(i)
            if (item && y < item.y + item.height)
                return i
        }
        return rowsRepeater.count - 1
    }
    // A row's menu is the card's: moving or hiding the target rebuilds the rows.
    // Only the moves a row can make are offered.
    function openRowMenu(item, x, y, index, orderId) {
        rowMenu.index = index
        rowMenu.orderId = orderId
        const entries = []
        if (index > 0)
            entries.push({ label: "Move up", value: "up" })
        if (index < rowsRepeater.count - 1)
            entries.push({ label: "Move down", value: "down" })
        entries.push({ label: "Monte Carlo Simulation", value: "simulate" }, { label: "Hide target", value: "hide" })
        rowMenu.openAt(item, x, y, entries)
    }
    EntryMenu {
        id: rowMenu
        objectName: "target-row-menu"
        title: "Target options"
        property int index: -1
        property string orderId: ""
        onPicked: (choice) => {
            if (choice === "up")
                results.calculator.moveTarget(index, index - 1)
            else if (choice === "down")
                results.calculator.moveTarget(index, index + 2)
            else if (choice === "simulate")
                results.calculator.openMonteCarlo(orderId)
            else
                results.calculator.toggleTargetHide(orderId)
        }
    }

    readonly property var headers: ["Number", "Target", "T", "W", "Sv", "Invul", "Average Damage", "Average Models Killed"]

    component Pill: CalculatorIconButton {
        id: pill
        glyph: pill.text
        tip: pill.text
        size: 14
        textColor: "white"
        radius: 20
        implicitHeight: 30
        // Wide enough for its label at any text size.
        implicitWidth: Math.max(implicitHeight + 120, Math.ceil(pillText.width) + 32)
        Layout.minimumWidth: implicitWidth
        color: AppColors.yourTurnStratagem
        TextMetrics {
            id: pillText
            text: pill.text
            font.pixelSize: pill.size
            font.bold: true
        }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        GridLayout {
            Layout.fillWidth: true
            readonly property bool narrow: results.width < 400 && results.calculator && results.calculator.hasHiddenTargets
            columns: narrow ? 1 : 4
            Label {
                text: "Results"
                color: AppColors.primaryText
                font.bold: true
                font.pixelSize: 16
                Layout.fillWidth: true
            }
            Pill {
                objectName: "add-custom-target"
                text: "Add Custom Target"
                visible: results.calculator && results.calculator.canAddCustomTarget
                onClicked: results.calculator.addCustomTarget()
            }
            Pill {
                objectName: "unhide-targets"
                text: "Unhide Targets"
                visible: results.calculator && results.calculator.hasHiddenTargets
                onClicked: results.calculator.unhideAllTargets()
            }
        }

        Label {
            visible: results.calculator && results.calculator.resultsMessage !== ""
            text: results.calculator ? results.calculator.resultsMessage : ""
            color: AppColors.secondaryText
        }

        RowLayout {
            visible: results.calculator && results.calculator.resultsMessage === ""
            Layout.fillWidth: true
            spacing: 2
            Repeater {
                model: results.headers
                delegate: Label {
                    required property string modelData
                    required property int index
                    text: modelData
                    font.bold: true
                    font.pixelSize: 14
                    color: AppColors.primaryText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                    Layout.preferredWidth: results.weights[index] * 10
                }
            }
            Item { Layout.preferredWidth: 140 }
        }

        Repeater {
            id: rowsRepeater
            // Row by row by target: an edit, a move or new numbers keep each row
            // (its weapons open or shut) and the page where it was.
            model: KeyedRows {
                keyName: "orderId"
                rows: results.calculator && results.calculator.resultsMessage === "" ? results.calculator.targetRows : []
            }
            delegate: ColumnLayout {
                id: targetRow
                required property var modelData
                required property int index
                property bool expanded: false
                Layout.fillWidth: true
                spacing: 2

                Rectangle {
                    objectName: "target-row"
                    Layout.fillWidth: true
                    implicitHeight: 40
                    radius: 6
                    readonly property bool dragged: results.dragFrom === targetRow.index
                    // A click opens the target's details, or a custom target's editor.
                    Accessible.role: Accessible.Button
                    Accessible.name: targetRow.modelData.name
                    // Whether its weapons show, as a reader is told it; a custom target's row opens its editor.
                    readonly property var expanded: targetRow.modelData.isCustom ? undefined : targetRow.expanded
                    Accessible.onPressAction: {
                        if (targetRow.modelData.isCustom)
                            results.editTarget(targetRow.modelData.customIndex)
                        else
                            targetRow.expanded = !targetRow.expanded
                    }
                    color: dragged ? AppColors.secondaryCardBorder
                                   : (rowArea.containsMouse ? AppColors.secondaryCardBackground : "transparent")
                    Rectangle {
                        // Where the dragged row will land.
                        visible: results.dragFrom >= 0 && results.dragTo === targetRow.index && !parent.dragged
                        width: parent.width
                        height: 2
                        y: results.dragTo < results.dragFrom ? 0 : parent.height - 2
                        color: AppColors.accentColor
                    }
                    MouseArea {
                        id: rowArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: results.dragFrom >= 0 ? Qt.ClosedHandCursor : Qt.PointingHandCursor
                        // The page scrolls under a plain press; a held row is the drag's alone.
                        preventStealing: results.dragFrom >= 0
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: (mouse) => {
                            if (mouse.button === Qt.RightButton)
                                results.openRowMenu(rowArea, mouse.x, mouse.y, targetRow.index, targetRow.modelData.orderId)
                            else if (targetRow.modelData.isCustom)
                                results.editTarget(targetRow.modelData.customIndex)
                            else
                                targetRow.expanded = !targetRow.expanded
                        }
                        onPressAndHold: (mouse) => {
                            if (mouse.button !== Qt.LeftButton)
                                return
                            results.dragFrom = targetRow.index
                            results.dragTo = targetRow.index
                        }
                        onPositionChanged: (mouse) => {
                            if (results.dragFrom >= 0)
                                results.dragTo = results.rowIndexAt(mapToItem(content, mouse.x, mouse.y).y)
                        }
                        onReleased: {
                            const from = results.dragFrom
                            const to = results.dragTo
                            results.dragFrom = -1
                            results.dragTo = -1
                            if (from >= 0 && to >= 0 && to !== from)
                                results.calculator.moveTarget(from, to > from ? to + 1 : to)
                        }
                        onCanceled: { results.dragFrom = -1; results.dragTo = -1 }
                    }
                    RowLayout {
                        anchors.fill: parent
                        spacing: 2
                        Repeater {
                            model: [targetRow.modelData.number, targetRow.modelData.name, targetRow.modelData.toughness,
                                    targetRow.modelData.wounds, targetRow.modelData.save, targetRow.modelData.invul,
                                    targetRow.modelData.averageDamage, targetRow.modelData.averageKills]
                            delegate: Item {
                                required property string modelData
                                required property int index
                                Layout.fillWidth: true
                                Layout.preferredWidth: results.weights[index] * 10
                                implicitHeight: 32
                                Rectangle {
                                    anchors.centerIn: parent
                                    visible: parent.index === 1 && targetRow.modelData.isCustom
                                    width: Math.min(parent.width, cellText.implicitWidth + 16)
                                    height: cellText.implicitHeight + 8
                                    radius: 4
                                    color: AppColors.yourTurnStratagem
                                }
                                Label {
                                    id: cellText
                                    anchors.fill: parent
                                    anchors.leftMargin: 6
                                    anchors.rightMargin: 6
                                    text: parent.modelData
                                    textFormat: Text.PlainText
                                    font.pixelSize: 14
                                    color: parent.index === 1 && targetRow.modelData.isCustom ? "white" : AppColors.primaryText
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                            }
                        }
                        CalculatorIconButton {
                            glyph: "Simulate"
                            size: 12
                            tip: "Monte Carlo Simulation"
                            onClicked: results.calculator.openMonteCarlo(targetRow.modelData.orderId)
                        }
                        CalculatorIconButton {
                            glyph: "Hide"
                            size: 12
                            tip: "Hide target"
                            onClicked: results.calculator.toggleTargetHide(targetRow.modelData.orderId)
                        }
                        CalculatorIconButton {
                            objectName: "target-expand"
                            iconName: targetRow.expanded ? "chevron-up" : "chevron-down"
                            tip: (targetRow.expanded ? "Hide the weapons of " : "Show the weapons of ") + targetRow.modelData.name
                            readonly property bool expanded: targetRow.expanded
                            onClicked: targetRow.expanded = !targetRow.expanded
                        }
                    }
                }

                Rectangle {
                    visible: targetRow.expanded
                    Layout.fillWidth: true
                    implicitHeight: breakdown.implicitHeight + 12
                    radius: 6
                    color: AppColors.secondaryBackground
                    ColumnLayout {
                        id: breakdown
                        anchors.fill: parent
                        anchors.margins: 6
                        spacing: 2
                        readonly property var columns: ["weapon", "count", "attacks", "hits", "wounds", "failedSaves", "damage", "modelsKilled"]
                        readonly property var titles: ["Weapon", "Count", "Attacks", "Hits", "Wounds", "Failed Saves", "Damage", "Models Killed"]
                        readonly property var flex: [2.0, 0.8, 1, 1, 1, 1, 1, 1]
                        Label {
                            visible: targetRow.modelData.breakdown.length === 0
                            text: "No weapons available for calculation"
                            color: AppColors.secondaryText
                        }
                        Repeater {
                            model: targetRow.modelData.breakdown.length > 0 ? [null].concat(targetRow.modelData.breakdown) : []
                            delegate: RowLayout {
                                required property var modelData
                                Layout.fillWidth: true
                                Repeater {
                                    model: breakdown.columns
                                    delegate: Label {
                                        required property string modelData
                                        required property int index
                                        readonly property var line: parent.modelData
                                        text: line === null ? breakdown.titles[index] : line[modelData]
                                        textFormat: Text.PlainText
                                        font.bold: line === null
                                        color: AppColors.primaryText
                                        horizontalAlignment: Text.AlignHCenter
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                        Layout.preferredWidth: breakdown.flex[index] * 60
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
