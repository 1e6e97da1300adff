import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One roster: its name and points, its faction line and its menu. A swipe to
// the right asks to view it, one to the left to delete it; the tile springs
// back and its owner decides.
SwipeDelegate {
    id: tile
    property string name: ""
    property string pointsText: ""
    property string factionLine: ""
    // An open tournament entry's tile: an open lock and the tournament's name.
    property string tournamentName: ""
    property bool reorderable: false
    property bool deletable: true
    signal opened()
    signal viewRequested()
    signal deleteRequested()
    // The ⋮ button: the page opens its menu beside `anchor`.
    signal menuRequested(Item anchor)
    signal dragStarted()
    // Where the handle let go, as a distance from the tile's own place.
    signal dragEnded(real offset)
    property real lastDragOffset: 0
    readonly property bool dragging: handleArea.pressed
    readonly property real dragOffset: dragging ? lastDragOffset : 0
    z: dragging ? 2 : 0
    transform: Translate { y: tile.dragOffset }

    width: parent ? parent.width : 300
    hoverEnabled: true
    // The tile's texts are drawn by its rows, not by the control.
    Accessible.name: tile.name
    Accessible.description: [tile.pointsText, tile.factionLine, tile.tournamentName].filter(t => t !== "").join(", ")
    padding: 10
    leftPadding: reorderable ? 4 : 14
    onClicked: tile.opened()

    swipe.left: Rectangle {
        width: parent.width
        height: parent.height
        color: AppColors.yourTurnStratagem
        IconText {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 16
            iconName: "eye"
            text: "View"
            color: "white"
            bold: true
        }
    }
    swipe.right: Rectangle {
        width: parent.width
        height: parent.height
        color: AppColors.opponentTurnStratagem
        visible: tile.deletable
        IconText {
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 16
            iconName: "delete"
            text: "Delete"
            color: "white"
            bold: true
        }
    }
    swipe.onCompleted: {
        const toRight = swipe.position > 0
        swipe.close()
        if (toRight)
            tile.viewRequested()
        else if (tile.deletable)
            tile.deleteRequested()
    }

    background: Rectangle {
        color: tile.hovered ? Qt.tint(AppColors.secondaryCardBackground, AppColors.primaryTextWithOpacity10)
                            : AppColors.secondaryCardBackground
    }

    contentItem: RowLayout {
        spacing: 8
        AppIcon {
            visible: tile.reorderable
            objectName: "drag-handle"
            name: "menu"
            color: handleArea.containsMouse || handleArea.pressed ? AppColors.primaryText : AppColors.secondaryText
            font.pixelSize: 20
            Layout.preferredWidth: 28
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            MouseArea {
                id: handleArea
                anchors.fill: parent
                enabled: tile.reorderable
                hoverEnabled: true
                cursorShape: pressed ? Qt.ClosedHandCursor : Qt.SizeVerCursor
                // The handle keeps the pointer: a list around the tile would
                // otherwise take the vertical move for a scroll.
                preventStealing: true
                property real startY: 0
                // Measured in the window, which the tile's own move leaves still.
                function sceneY(mouse) { return mapToItem(null, mouse.x, mouse.y).y }
                onPressed: function(mouse) {
                    startY = sceneY(mouse)
                    tile.lastDragOffset = 0
                    tile.dragStarted()
                }
                onPositionChanged: function(mouse) {
                    if (pressed)
                        tile.lastDragOffset = sceneY(mouse) - startY
                }
                onReleased: tile.dragEnded(tile.lastDragOffset)
                onCanceled: {
                    tile.lastDragOffset = 0
                    tile.dragEnded(0)
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: tile.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                    font.pixelSize: Math.round(16 * AppFrame.textScale)
                    color: AppColors.primaryText
                }
                Label {
                    objectName: "points-badge"
                    text: tile.pointsText
                    textFormat: Text.PlainText
                    font.pixelSize: Math.round(11 * AppFrame.textScale)
                    color: AppColors.darkText
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 2
                    bottomPadding: 2
                    background: Rectangle { radius: 10; color: AppColors.pointsBackground }
                }
            }
            Label {
                Layout.fillWidth: true
                text: tile.factionLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Math.round(14 * AppFrame.textScale)
                color: AppColors.secondaryText
            }
            RowLayout {
                objectName: "tournament-line"
                visible: tile.tournamentName !== ""
                spacing: 6
                AppIcon {
                    name: "lock-open"
                    size: Math.round(14 * AppFrame.textScale)
                    color: AppColors.secondaryText
                }
                Label {
                    Layout.fillWidth: true
                    text: tile.tournamentName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Math.round(13 * AppFrame.textScale)
                    color: AppColors.secondaryText
                }
            }
        }
        IconButton {
            id: menuButton
            objectName: "tile-menu-button"
            Accessible.name: "Roster options"
            iconName: "dots-vertical"
            iconSize: 20
            onClicked: tile.menuRequested(menuButton)
        }
    }
}
