import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One unit of the play view: its name, models and points, the kill and
// calculator actions, and, when open, its profile cards with use tracking.
Rectangle {
    id: tile
    required property string unitKey
    required property QtObject viewer
    // The unit as the view has it now, read again on each change in place of a
    // new tile; a tile whose unit has gone keeps the last until its list drops it.
    property var unit: viewer.unitData(unitKey)
    signal killChoiceRequested(string unitKey, var members)
    // The page holds the dialogs: a change they make rebuilds this tile.
    signal notesRequested(var member)
    signal counterRequested(var member)

    objectName: "play-unit-" + unitKey
    width: parent ? parent.width : 400
    implicitHeight: column.implicitHeight + 12
    radius: 6
    color: AppColors.secondaryCardBackground
    border.color: AppColors.secondaryCardBorder
    opacity: unit.killed ? 0.75 : 1
    readonly property bool wide: viewer.wideHeader(Window.width)

    Connections {
        target: tile.viewer
        function onChanged() {
            const row = tile.viewer.unitData(tile.unitKey)
            if (row.key !== undefined)
                tile.unit = row
        }
    }

    // What the unit holds and what it has used, readable without opening it.
    component UnitLines: Column {
        objectName: "unit-lines"
        Layout.fillWidth: true
        Layout.leftMargin: 30
        Repeater {
            model: tile.unit.lines
            delegate: Label {
                required property var modelData
                width: parent ? parent.width : 200
                text: modelData
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppColors.secondaryText
                font.pixelSize: Math.round(12 * AppFrame.textScale)
            }
        }
    }

    ColumnLayout {
        id: column
        x: 8
        y: 6
        width: parent.width - 16
        spacing: 6

        // Wide windows: name, buttons and badge in one row, the lines below; narrow
        // ones: name and lines on the left, badge and buttons stacked on the right.
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 2
                ItemDelegate {
                    id: expander
                    objectName: "unit-expand"
                    Layout.fillWidth: true
                    hoverEnabled: true
                    Accessible.name: tile.unit.name
                    // Whether the tile is open, as a reader is told it.
                    readonly property bool expanded: tile.unit.expanded
                    Accessible.description: tile.unit.models > 0 ? tile.unit.models + (tile.unit.models === 1 ? " model" : " models") : ""
                    padding: 4
                    onClicked: tile.viewer.toggleExpanded(tile.unit.key)
                    background: Rectangle { radius: 4; color: expander.hovered ? AppColors.primaryTextWithOpacity10 : "transparent" }
                    contentItem: RowLayout {
                        spacing: 8
                        AppIcon {
                            name: tile.unit.expanded ? "chevron-down" : "chevron-right"
                            color: AppColors.secondaryText
                            font.pixelSize: Math.round(16 * AppFrame.textScale)
                        }
                        Label {
                            Layout.fillWidth: true
                            text: tile.unit.name
                            textFormat: Text.PlainText
                            elide: tile.wide ? Text.ElideRight : Text.ElideNone
                            wrapMode: tile.wide ? Text.NoWrap : Text.Wrap
                            color: AppColors.primaryText
                            font.bold: true
                            font.pixelSize: Math.round(15 * AppFrame.textScale)
                            font.strikeout: tile.unit.killed
                        }
                        Label {
                            visible: tile.wide && tile.unit.models > 0
                            text: tile.unit.models + (tile.unit.models === 1 ? " model" : " models")
                            color: AppColors.secondaryText
                            font.pixelSize: Math.round(12 * AppFrame.textScale)
                        }
                    }
                }
                UnitLines { visible: !tile.wide && tile.unit.lines.length > 0 }
            }
            GridLayout {
                objectName: "unit-header-actions"
                Layout.alignment: Qt.AlignTop | Qt.AlignRight
                rowSpacing: 0
                columnSpacing: 0
                IconButton {
                    objectName: "unit-datasheet"
                    Layout.row: tile.wide ? 0 : 1
                    Layout.column: 0
                    Layout.alignment: Qt.AlignRight
                    iconName: "information-outline"
                    iconSize: Math.round(16 * AppFrame.textScale)
                    tip: "Datasheet"
                    onClicked: tile.viewer.openDatasheet(tile.unit.key)
                }
                ToolButton {
                    objectName: "unit-calculator"
                    Layout.row: tile.wide ? 0 : 2
                    Layout.column: tile.wide ? 1 : 0
                    Layout.alignment: Qt.AlignRight
                    visible: tile.unit.hasWeapons && tile.unit.hasId
                    text: "Dmg"
                    font.pixelSize: Math.round(12 * AppFrame.textScale)
                    hoverEnabled: true
                    HoverTip {
                        text: "Damage calculator"
                    }
                    onClicked: tile.viewer.openCalculator(tile.unit.key)
                }
                IconButton {
                    objectName: "unit-kill"
                    Layout.row: tile.wide ? 0 : 3
                    Layout.column: tile.wide ? 2 : 0
                    Layout.alignment: Qt.AlignRight
                    iconName: tile.unit.killed ? "heart" : "block-helper"
                    tip: tile.unit.killed ? "Revive" : "Mark as destroyed"
                    onClicked: {
                        const members = tile.viewer.killTap(tile.unit.key)
                        if (members.length > 0)
                            tile.killChoiceRequested(tile.unit.key, members)
                    }
                }
                Rectangle {
                    objectName: "unit-points"
                    Layout.row: 0
                    Layout.column: tile.wide ? 3 : 0
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    visible: tile.unit.costText !== ""
                    radius: 4
                    color: AppColors.pointsBackground
                    implicitWidth: pts.implicitWidth + 12
                    implicitHeight: pts.implicitHeight + 4
                    Label {
                        id: pts
                        anchors.centerIn: parent
                        text: tile.unit.costText
                        textFormat: Text.PlainText
                        color: AppColors.darkText
                        font.pixelSize: Math.round(12 * AppFrame.textScale)
                    }
                }
            }
        }

        UnitLines { visible: tile.wide && tile.unit.lines.length > 0 }

        Loader {
            Layout.fillWidth: true
            active: tile.unit.expanded
            visible: active
            sourceComponent: Component { PlayProfileCards { unit: tile.unit; viewer: tile.viewer } }
        }

        ColumnLayout {
            objectName: "unit-notes"
            Layout.fillWidth: true
            visible: tile.unit.expanded && tile.unit.notes !== ""
            spacing: 2
            Label { text: "Notes"; font.bold: true; color: AppColors.primaryText }
            Label {
                Layout.fillWidth: true
                text: tile.unit.notes
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppColors.primaryText
                font.pixelSize: Math.round(13 * AppFrame.textScale)
            }
        }

        ColumnLayout {
            objectName: "unit-counters"
            Layout.fillWidth: true
            visible: tile.unit.expanded && tile.unit.counters.length > 0
            spacing: 0
            Label { text: "Counters"; font.bold: true; color: AppColors.primaryText }
            Repeater {
                model: tile.unit.counters
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 0
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: modelData.name
                            textFormat: Text.PlainText
                            font.bold: true
                            color: AppColors.primaryText
                            font.pixelSize: Math.round(13 * AppFrame.textScale)
                        }
                        ToolButton { text: "\u2212"; hoverEnabled: true; onClicked: tile.viewer.stepUnitCounter(modelData.memberId, modelData.name, -1) }
                        Label { text: modelData.value; color: AppColors.primaryText; font.bold: true }
                        ToolButton { text: "+"; hoverEnabled: true; onClicked: tile.viewer.stepUnitCounter(modelData.memberId, modelData.name, 1) }
                    }
                    Label {
                        visible: modelData.source !== ""
                        text: "From: " + modelData.source
                        textFormat: Text.PlainText
                        font.italic: true
                        color: AppColors.mutedText
                        font.pixelSize: Math.round(11 * AppFrame.textScale)
                    }
                }
            }
        }

        // Notes and counters kept during the game, on the unit's first real member.
        RowLayout {
            Layout.fillWidth: true
            visible: tile.unit.expanded && tile.unit.members.length > 0
            spacing: 6
            Item { Layout.fillWidth: true }
            Button {
                objectName: "unit-edit-notes"
                flat: true
                hoverEnabled: true
                text: tile.unit.notes === "" ? "Add note" : "Edit note"
                onClicked: tile.notesRequested(tile.unit.members[0])
            }
            Button {
                objectName: "unit-add-counter"
                flat: true
                hoverEnabled: true
                text: "Add counter"
                onClicked: tile.counterRequested(tile.unit.members[0])
            }
        }
    }
}
