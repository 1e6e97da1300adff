import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The "Tournaments" card of the home screen: the player's own roster for an
// open submission that is stored here, else a read-only tile of the submission.
CollapsibleSection {
    id: card
    objectName: "section-tournaments"
    property var sectionState: null
    property var homeState: null
    signal menuRequested(Item anchor, string rosterId)
    titleIcon: "trophy"
    title: "Tournaments"
    expanded: false
    onToggled: function(open) {
        card.expanded = open
    }

    Repeater {
        model: card.expanded && card.sectionState ? card.sectionState.tiles : []
        delegate: Loader {
            required property var modelData
            width: card.width
            sourceComponent: modelData.own ? ownTile : submissionTile
            property var tile: modelData
        }
    }

    Component {
        id: ownTile
        RosterTile {
            objectName: "tournament-own-tile"
            name: parent.tile.listName
            pointsText: parent.tile.points + " pts"
            factionLine: parent.tile.factionLine
            tournamentName: parent.tile.tournamentName
            deletable: false
            onOpened: card.homeState.open(parent.tile.rosterId)
            onViewRequested: card.homeState.handleMenuSelection("view", parent.tile.rosterId, "tournaments")
            onMenuRequested: function(anchor) { card.menuRequested(anchor, parent.tile.rosterId) }
        }
    }

    Component {
        id: submissionTile
        ItemDelegate {
            id: submission
            objectName: "tournament-submission-tile"
            readonly property var tile: parent.tile
            hoverEnabled: true
            Accessible.name: tile ? tile.listName : ""
            Accessible.description: tile ? tile.points + " pts" : ""
            padding: 12
            onClicked: card.sectionState.open(tile.index)
            background: Rectangle {
                color: submission.hovered ? Qt.tint(AppColors.secondaryCardBackground, AppColors.primaryTextWithOpacity10)
                                          : AppColors.secondaryCardBackground
            }
            contentItem: ColumnLayout {
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: submission.tile.listName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.bold: true
                        font.pixelSize: 16
                        color: AppColors.primaryText
                    }
                    Label {
                        text: submission.tile.points + " pts"
                        font.pixelSize: 11
                        color: AppColors.primaryText
                        padding: 4
                        background: Rectangle { radius: 4; color: AppColors.primaryTextWithOpacity10 }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    visible: submission.tile.line !== ""
                    text: submission.tile.line
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: AppColors.secondaryText
                }
                RowLayout {
                    spacing: 6
                    LockIcon {
                        locked: submission.tile.locked
                        color: AppColors.secondaryText
                    }
                Label {
                    Layout.fillWidth: true
                    text: submission.tile.tournamentName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: AppColors.secondaryText
                }
                }
            }
        }
    }
}
