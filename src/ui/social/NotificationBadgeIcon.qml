import QtQuick
import QtQuick.Controls
import varnhold

// The bell: hidden for a signed-out player; the unread count as a pill.
Item {
    id: badge
    readonly property QtObject badgeState: SocialScreens.createNotificationBadge(badge)
    visible: badgeState.signedIn
    implicitWidth: visible ? 40 : 0
    implicitHeight: visible ? 40 : 0

    ToolButton {
        id: bell
        anchors.fill: parent
        hoverEnabled: true
        HoverTip {
            text: "Notifications"
        }
        onClicked: sheet.open()
        // An outlined bell.
        Item {
            anchors.centerIn: parent
            width: 16
            height: 18
            Rectangle {
                x: 2; y: 1; width: 12; height: 13
                radius: 6
                color: "transparent"
                border.color: AppColors.primaryText
                border.width: 2
            }
            Rectangle { x: 0; y: 12; width: 16; height: 2; color: AppColors.primaryText }
            Rectangle { x: 6; y: 15; width: 4; height: 3; radius: 2; color: AppColors.primaryText }
        }
    }
    Rectangle {
        objectName: "bell-pill"
        visible: badge.badgeState.badgeText !== ""
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 2
        anchors.rightMargin: 2
        width: Math.max(16, pillText.implicitWidth + 8)
        height: 16
        radius: 10
        color: AppColors.accentColor
        Label {
            id: pillText
            anchors.centerIn: parent
            text: badge.badgeState.badgeText
            color: "white"
            font.pixelSize: 10
            font.weight: Font.DemiBold
        }
    }
    NotificationsSheet {
        id: sheet
        onNotificationsLoaded: badge.badgeState.notificationsLoaded()
    }
}
