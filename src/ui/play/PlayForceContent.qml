import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One force of the play view: its category tiles with their unit tiles, then
// its killed units.
ColumnLayout {
    id: forceContent
    property var force: ({ tiles: [], killedUnits: [], killedPoints: 0 })
    property QtObject viewer: null
    signal killChoiceRequested(string unitKey, var members)
    signal notesRequested(var member)
    signal counterRequested(var member)
    spacing: 8
    Repeater {
        model: forceContent.force.tiles
        delegate: CollapsibleSection {
            id: categoryTile
            required property var modelData
            objectName: "category_" + modelData.id
            Layout.fillWidth: true
            title: modelData.name
            expanded: true
            onToggled: (value) => categoryTile.expanded = value
            headerItems: Rectangle {
                visible: categoryTile.modelData.points > 0
                radius: 4
                color: AppColors.pointsBackground
                implicitWidth: catPts.implicitWidth + 12
                implicitHeight: catPts.implicitHeight + 4
                Label {
                    id: catPts
                    anchors.centerIn: parent
                    text: categoryTile.modelData.points + " pts"
                    color: AppColors.darkText
                    font.pixelSize: Math.round(13 * AppFrame.textScale)
                }
            }
            Column {
                width: parent ? parent.width : 400
                spacing: 6
                padding: 6
                Repeater {
                    model: categoryTile.modelData.units
                    // A detachment gets the reduced tile of its rules.
                    delegate: Loader {
                        id: tileLoader
                        required property var modelData
                        width: parent ? parent.width - 12 : 400
                        sourceComponent: modelData.detachment ? detachmentTile : unitTile
                        Component {
                            id: unitTile
                            PlayUnitTile {
                                width: tileLoader.width
                                unitKey: tileLoader.modelData.key
                                viewer: forceContent.viewer
                                onKillChoiceRequested: (unitKey, members) => forceContent.killChoiceRequested(unitKey, members)
                                onNotesRequested: (member) => forceContent.notesRequested(member)
                                onCounterRequested: (member) => forceContent.counterRequested(member)
                            }
                        }
                        Component {
                            id: detachmentTile
                            PlayDetachmentTile {
                                width: tileLoader.width
                                unit: tileLoader.modelData
                            }
                        }
                    }
                }
                Label {
                    visible: categoryTile.modelData.units.length === 0
                    text: "No units left"
                    color: AppColors.mutedText
                    font.pixelSize: Math.round(13 * AppFrame.textScale)
                }
            }
        }
    }
    CollapsibleSection {
        id: killedSection
        objectName: "killed_units_section"
        visible: forceContent.force.killedUnits.length > 0
        Layout.fillWidth: true
        titleIcon: "block-helper"
        title: "Killed Units"
        expanded: false
        onToggled: (value) => killedSection.expanded = value
        headerItems: Label {
            text: forceContent.force.killedPoints + " pts destroyed"
            color: AppColors.secondaryText
            font.pixelSize: Math.round(13 * AppFrame.textScale)
        }
        Column {
            width: parent ? parent.width : 400
            spacing: 6
            padding: 6
            Repeater {
                model: forceContent.force.killedUnits
                delegate: PlayUnitTile {
                    required property var modelData
                    width: parent ? parent.width - 12 : 400
                    unitKey: modelData.key
                    viewer: forceContent.viewer
                    onNotesRequested: (member) => forceContent.notesRequested(member)
                    onCounterRequested: (member) => forceContent.counterRequested(member)
                }
            }
        }
    }
}
