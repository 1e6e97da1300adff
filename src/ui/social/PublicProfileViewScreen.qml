import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// Another player's profile: header with links, follow button and counts,
// then the lists they shared as post cards.
FramePage {
    id: page
    objectName: "public-profile-page"
    readonly property QtObject profileState: SocialScreens.createProfileView(page.routeProperties.userId || "", page)

    header: CommunityBar { title: "Profile" }

    BusyIndicator { anchors.centerIn: parent; visible: page.profileState.loading; running: visible }
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        visible: !page.profileState.loading && page.profileState.error !== ""
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.profileState.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.errorText
        }
        Button { Layout.alignment: Qt.AlignHCenter; text: "Retry"; onClicked: page.profileState.loadProfile() }
    }
    Label {
        anchors.centerIn: parent
        visible: !page.profileState.loading && page.profileState.error === "" && !page.profileState.hasProfile
        text: "Profile not found"
        color: AppColors.mutedText
    }

    Flickable {
        id: scroller
        objectName: "public-profile-scroll"
        anchors.fill: parent
        visible: !page.profileState.loading && page.profileState.error === "" && page.profileState.hasProfile
        contentHeight: content.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 12
            y: 12
            width: scroller.width - 24
            spacing: 12

            Rectangle {
                objectName: "profile-header"
                Layout.fillWidth: true
                implicitHeight: headerColumn.implicitHeight + 32
                radius: 12
                color: AppColors.cardBackground
                border.color: AppColors.cardBorder
                ColumnLayout {
                    id: headerColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 8
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 72
                        implicitHeight: 72
                        radius: 36
                        color: AppColors.accentColor
                        Label {
                            anchors.centerIn: parent
                            visible: text !== ""
                            text: page.profileState.initials
                            textFormat: Text.PlainText
                            color: AppColors.onAccentText
                            font.pixelSize: 28
                            font.bold: true
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            visible: page.profileState.initials === ""
                            name: "account"
                            size: 40
                            color: AppColors.onAccentText
                        }
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: page.profileState.displayName
                        textFormat: Text.PlainText
                        color: AppColors.primaryText
                        font.bold: true
                        font.pixelSize: 20
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "@" + page.profileState.username
                        textFormat: Text.PlainText
                        color: AppColors.mutedText
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: page.profileState.bio !== ""
                        horizontalAlignment: Text.AlignHCenter
                        text: page.profileState.bio
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.primaryText
                    }
                    ProfileLinksRow {
                        Layout.fillWidth: true
                        links: page.profileState.links
                    }
                    Button {
                        objectName: "follow-button"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 160
                        visible: page.profileState.followVisible
                        hoverEnabled: true
                        font.capitalization: Font.MixedCase
                        text: page.profileState.following ? "Following" : "Follow"
                        flat: page.profileState.following
                        highlighted: !page.profileState.following
                        onClicked: {
                            if (page.profileState.following) {
                                unfollowDialog.title = page.profileState.unfollowQuestion()
                                unfollowDialog.open()
                            } else {
                                page.profileState.toggleFollow(false)
                            }
                        }
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 12
                        ItemDelegate {
                            objectName: "followers-count"
                            Accessible.name: text
                            hoverEnabled: true
                            text: page.profileState.followerCount + "  Followers"
                            contentItem: IconText { iconName: "account-multiple"; text: page.profileState.followerCount + "  Followers" }
                            onClicked: page.profileState.openFollowList("followers")
                        }
                        Rectangle { implicitWidth: 1; implicitHeight: 24; color: AppColors.cardBorder }
                        ItemDelegate {
                            objectName: "following-count"
                            Accessible.name: text
                            hoverEnabled: true
                            text: page.profileState.followingCount + "  Following"
                            contentItem: IconText { iconName: "account-plus"; text: page.profileState.followingCount + "  Following" }
                            onClicked: page.profileState.openFollowList("following")
                        }
                    }
                }
            }

            Label { text: "Posts"; color: AppColors.primaryText; font.bold: true; font.pixelSize: 18 }
            Label { text: "Lists shared by this user."; color: AppColors.mutedText }

            Repeater {
                model: page.profileState.posts
                delegate: PostCard {
                    required property var postRecord
                    post: postRecord
                    Layout.fillWidth: true
                    currentUserId: page.profileState.viewerId
                }
            }
            Rectangle {
                Layout.fillWidth: true
                visible: page.profileState.postsHeadline !== ""
                implicitHeight: emptyColumn.implicitHeight + 32
                radius: 12
                color: AppColors.cardBackground
                border.color: AppColors.cardBorder
                ColumnLayout {
                    id: emptyColumn
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: page.profileState.postsFailed ? "alert" : "menu"
                        color: AppColors.mutedText
                        font.pixelSize: 36
                    }
                    Label { Layout.alignment: Qt.AlignHCenter; text: page.profileState.postsHeadline; color: AppColors.primaryText; font.bold: true }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        visible: text !== ""
                        text: page.profileState.postsLine
                        color: AppColors.mutedText
                    }
                }
            }
            Button {
                objectName: "open-in-browser"
                Layout.alignment: Qt.AlignHCenter
                visible: page.profileState.username !== ""
                text: "Open in browser"
                contentItem: Item {
                    implicitWidth: browserLabel.implicitWidth
                    implicitHeight: browserLabel.implicitHeight
                    IconText {
                        id: browserLabel
                        anchors.centerIn: parent
                        iconName: "open-in-new"
                        text: "Open in browser"
                    }
                }
                font.capitalization: Font.MixedCase
                flat: true
                onClicked: page.profileState.openProfilePage()
            }
            Item { implicitHeight: 24 }
        }
    }

    Connections {
        target: page.profileState
        function onFollowListRequested(userId, kind, count) { followSheet.show(userId, kind, count) }
    }
    FollowListSheet { id: followSheet }
    ConfirmDialog {
        id: unfollowDialog
        objectName: "unfollow-dialog"
        parent: Overlay.overlay
        confirmText: "Unfollow"
        destructive: true
        onConfirmed: page.profileState.toggleFollow(true)
    }
}
