import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The latest notifications, marked read once shown; a tap opens the
// follower's profile or the post. Each opening loads again.
Drawer {
    focus: true
    id: sheet
    objectName: "notifications-sheet"
    // What the sheet is called: its header, and the name a screen reader says.
    property string title: "Notifications"
    signal notificationsLoaded()
    edge: Qt.BottomEdge
    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: parent ? parent.height * 0.6 : 400
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle { color: AppColors.modalBackground; radius: 16; border.color: AppColors.tooltipBorder }

    Loader {
        id: content
        anchors.fill: parent
        active: sheet.visible
        sourceComponent: ColumnLayout {
            id: column
            readonly property QtObject sheetState: SocialScreens.createNotificationsSheet(column)
            spacing: 6
            Connections {
                target: column.sheetState
                function onLoaded() { sheet.notificationsLoaded() }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                Label {
                    Layout.fillWidth: true
                    text: sheet.title
                    color: AppColors.primaryText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                IconButton {
                    iconName: "close"
                    tip: "Close"
                    onClicked: sheet.close()
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                BusyIndicator { anchors.centerIn: parent; running: column.sheetState.loading; visible: running }
                Label {
                    anchors.centerIn: parent
                    visible: !column.sheetState.loading && column.sheetState.failed
                    text: "Could not load notifications"
                    color: AppColors.mutedText
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    visible: !column.sheetState.loading && !column.sheetState.failed
                             && column.sheetState.notifications.length === 0
                    AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "bell-outline"; size: 48; color: AppColors.primaryTextWithOpacity30 }
                    Label { text: "No notifications yet"; color: AppColors.mutedText }
                }
                ListView {
                    objectName: "notifications-list"
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    clip: true
                    spacing: 4
                    model: column.sheetState.notifications
                    delegate: ItemDelegate {
                        id: tile
                        required property var modelData
                        required property int index
                        width: ListView.view.width
                        hoverEnabled: true
                        Accessible.name: tile.modelData.text
                        Accessible.description: tile.modelData.time
                        background: Rectangle {
                            radius: 10
                            color: tile.modelData.unread ? Qt.rgba(AppColors.accentColor.r, AppColors.accentColor.g, AppColors.accentColor.b, 0.08)
                                                         : (tile.hovered ? AppColors.primaryTextWithOpacity10 : "transparent")
                        }
                        onClicked: {
                            sheet.close()
                            column.sheetState.open(tile.index)
                        }
                        contentItem: RowLayout {
                            spacing: 10
                            AppIcon {
                                Layout.preferredWidth: 24
                                name: ({ "like": "heart", "follow": "account-plus", "reply": "reply", "mention": "at" })[tile.modelData.kind] || "email-outline"
                                color: tile.modelData.kind === "like" ? "#E53935" : AppColors.accentColor
                                size: 20
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: tile.modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: AppColors.primaryText
                                    font.pixelSize: 14
                                    font.weight: tile.modelData.unread ? Font.DemiBold : Font.Normal
                                }
                                Label { text: tile.modelData.time; color: AppColors.mutedText; font.pixelSize: 12 }
                            }
                        }
                    }
                }
            }
        }
    }
}
