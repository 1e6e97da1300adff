import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One category of a force: its name and points, "+" to add units, and the
// unit rows beneath, expanded at first.
Rectangle {
    id: block
    required property string categoryId
    required property string name
    required property string costText
    required property QtObject units
    property string forceId: ""
    property QtObject editor: null
    // The roster's own notes and counters close the "Configuration" block.
    property QtObject notesCounters: null
    property var rosterDialogs: null
    property bool expanded: true
    signal addRequested(string forceId, string categoryId)
    signal menuRequested(string unitId, Item anchor)
    signal removeRequested(string unitId, var swipe)

    objectName: "category-" + name
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: column.implicitHeight
    radius: 8
    color: AppColors.cardBackground
    border.color: AppColors.cardBorder

    Column {
        id: column
        width: parent.width

        ItemDelegate {
            objectName: "category-header"
            width: parent.width
            height: 48
            hoverEnabled: true
            Accessible.name: block.name
            Accessible.description: block.costText
            // Whether its units show, as a reader is told it.
            readonly property bool expanded: block.expanded
            onClicked: block.expanded = !block.expanded
            // A tint of the header itself: the style's ripple is a circle that the
            // software renderer neither clips nor places.
            background: Rectangle {
                radius: block.radius
                color: parent.down ? AppColors.primaryTextWithOpacity30
                     : parent.hovered ? AppColors.primaryTextWithOpacity10 : "transparent"
            }
            contentItem: RowLayout {
                spacing: 8
                AppIcon {
                    name: block.expanded ? "chevron-down" : "chevron-right"
                    color: AppColors.secondaryText
                    font.pixelSize: Math.round(16 * AppFrame.textScale)
                }
                Label {
                    text: block.name
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: Math.round(16 * AppFrame.textScale)
                    color: AppColors.primaryText
                }
                Rectangle {
                    visible: block.costText.length > 0
                    color: AppColors.pointsBackground
                    radius: 4
                    implicitWidth: badge.implicitWidth + 10
                    implicitHeight: badge.implicitHeight + 4
                    Label {
                        id: badge
                        anchors.centerIn: parent
                        text: block.costText
                        textFormat: Text.PlainText
                        color: AppColors.darkText
                        font.pixelSize: Math.round(11 * AppFrame.textScale)
                    }
                }
                Item { Layout.fillWidth: true }
                Label {
                    visible: !block.expanded && block.units && block.units.count > 0
                    text: block.units ? block.units.count : ""
                    color: AppColors.secondaryText
                }
                IconButton {
                    objectName: "add-unit-button"
                    iconName: "plus"
                    iconSize: 22
                    tip: "Add " + block.name
                    onClicked: block.addRequested(block.forceId, block.categoryId)
                }
            }
        }

        ListView {
            id: unitList
            objectName: "unit-rows"
            width: parent.width - 16
            x: 8
            // Heights from the conditions, not from `visible`: a page hidden under
            // another would fold to nothing and lose its place.
            visible: block.expanded && count > 0
            height: block.expanded && count > 0 ? contentHeight + 8 : 0
            interactive: false
            spacing: 4
            model: block.units
            delegate: UnitRow {
                editor: block.editor
                onMenuRequested: function(unitId, anchor) { block.menuRequested(unitId, anchor) }
                onRemoveRequested: function(unitId, swipe) { block.removeRequested(unitId, swipe) }
            }
        }

        Loader {
            width: parent.width - 16
            x: 8
            active: block.name === "Configuration" && block.notesCounters !== null
            visible: active && block.expanded
            height: active && block.expanded && item ? item.implicitHeight + 8 : 0
            sourceComponent: RosterNotesCountersRows {
                notesCounters: block.notesCounters
                dialogs: block.rosterDialogs
            }
        }
    }
}
