import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The signed-in player's own public profile: the profile card, the posts,
// and the sheets that edit them. The state (OwnProfile) outlives this view.
FramePage {
    id: page
    objectName: "own-profile-page"
    readonly property var profile: OwnProfile
    readonly property bool firstRoute: !page.navigator || page.navigator.depth <= 1

    Component.onCompleted: if (profile) profile.start()
    // Another tab and back, or back from a page above: posts made elsewhere show.
    onVisibleChanged: if (visible && profile) profile.shown()
    Component.onDestruction: if (profile) profile.setPolling(false)

    function openEdit() { editSheet.open() }
    function openCompose(compose) {
        composeSheet.compose = compose
        composeSheet.open()
    }
    function openPicker() { picker.open() }
    // What goes is fixed now: posts arriving while the question is open do not change it.
    function askRemovePost(postIndex) {
        removeDialog.removal = page.profile.removalFor(postIndex)
        removeDialog.text = removeDialog.removal.question || ""
        removeDialog.open()
    }

    Connections {
        target: page.profile
        ignoreUnknownSignals: true
        function onShareReady(link, image) {
            shareDialog.link = link
            shareDialog.image = image
            shareDialog.open()
        }
        function onComposeClosed() { composeSheet.close() }
        function onPickerClosed() { picker.close() }
        function onFollowListRequested(userId, kind, count) { followSheet.show(userId, kind, count) }
        function onGameSystemRequired(message) {
            gameSystemDialog.text = message
            gameSystemDialog.open()
        }
    }

    header: ToolBar {
        implicitHeight: 48
        background: Rectangle { color: AppColors.secondaryBackground }
        IconButton {
            id: leading
            objectName: "profile-leading-button"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            iconName: page.firstRoute ? "compass" : "arrow-left"
            tip: page.firstRoute ? "Community feed" : "Back"
            onClicked: page.firstRoute ? Navigation.push("/profile") : Navigation.pop()
        }
        Label {
            anchors.centerIn: parent
            text: "Profile"
            color: AppColors.primaryText
            font.bold: true
            font.pixelSize: Math.round(18 * AppFrame.textScale)
        }
        IconButton {
            id: bell
            objectName: "notifications-button"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            iconName: "bell-outline"
            iconSize: Math.round(20 * AppFrame.textScale)
            tip: "Notifications"
            onClicked: notificationsSheet.open()
            Rectangle {
                objectName: "unread-badge"
                visible: !!page.profile && page.profile.badgeText !== ""
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 4
                height: 16
                width: Math.max(16, badgeLabel.implicitWidth + 8)
                radius: 8
                color: AppColors.accentColor
                Label {
                    id: badgeLabel
                    anchors.centerIn: parent
                    text: page.profile ? page.profile.badgeText : ""
                    color: AppColors.onAccentText
                    font.pixelSize: 10
                    font.bold: true
                }
            }
        }
    }

    // The badge goes once the sheet has loaded what it counted.
    NotificationsSheet {
        id: notificationsSheet
        onNotificationsLoaded: if (page.profile) page.profile.notificationsSeen()
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: !page.profile || page.profile.loading
        running: visible
    }

    ColumnLayout {
        objectName: "profile-signed-out"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !!page.profile && !page.profile.loading && page.profile.notSignedIn
        spacing: 16
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: AppColors.primaryText
            text: "Sign into your Varnhold account to manage and publish your profile. You can still visit the feed to see trending lists while not signed in via the explore icon in the top left corner."
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Sign In"
            hoverEnabled: true
            onClicked: page.profile.signIn()
        }
    }

    ColumnLayout {
        objectName: "profile-error"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !!page.profile && !page.profile.loading && !page.profile.notSignedIn && page.profile.error !== ""
        spacing: 16
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: AppColors.errorText
            text: page.profile ? page.profile.error : ""
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Retry"
            hoverEnabled: true
            onClicked: page.profile.load()
        }
    }

    ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        id: scroller
        objectName: "profile-content"
        anchors.fill: parent
        visible: !!page.profile && !page.profile.loading && !page.profile.notSignedIn && page.profile.error === ""
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 12

            // The profile card.
            Rectangle {
                objectName: "profile-card"
                Layout.fillWidth: true
                Layout.margins: 12
                Layout.bottomMargin: 0
                implicitHeight: card.implicitHeight + 32
                radius: 8
                color: AppColors.cardBackground
                border.color: AppColors.cardBorder

                ColumnLayout {
                    id: card
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 16
                    spacing: 6

                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        width: 72
                        height: 72
                        radius: 36
                        color: AppColors.accentColor
                        Label {
                            anchors.centerIn: parent
                            visible: text !== ""
                            text: page.profile ? page.profile.initials : ""
                            textFormat: Text.PlainText
                            color: AppColors.onAccentText
                            font.pixelSize: 26
                            font.bold: true
                        }
                        // No name to take initials from: the account icon.
                        AppIcon {
                            anchors.centerIn: parent
                            visible: !page.profile || page.profile.initials === ""
                            name: "account"
                            size: 40
                            color: AppColors.onAccentText
                        }
                    }
                    Label {
                        objectName: "profile-display-name"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: page.profile ? page.profile.shownDisplayName : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        readonly property bool prompt: !!page.profile && page.profile.displayNameMissing
                        font.bold: !prompt
                        font.italic: prompt
                        font.pixelSize: Math.round(20 * AppFrame.textScale)
                        color: prompt ? AppColors.mutedText : AppColors.primaryText
                    }
                    Label {
                        objectName: "profile-username"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: page.profile ? page.profile.shownUsername : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppColors.secondaryText
                    }
                    Label {
                        objectName: "profile-bio"
                        Layout.fillWidth: true
                        visible: !!page.profile && page.profile.bio.trim() !== ""
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: page.profile ? page.profile.bio.trim() : ""
                        textFormat: Text.PlainText
                        color: AppColors.primaryText
                    }
                    ProfileLinksRow {
                        Layout.fillWidth: true
                        links: page.profile ? page.profile.links : []
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 12
                        ItemDelegate {
                            id: followersButton
                            objectName: "own-followers-count"
                            Accessible.name: text
                            enabled: !!page.profile && page.profile.canOpenFollowLists
                            hoverEnabled: true
                            text: (page.profile ? page.profile.followers : 0) + " Followers"
                            contentItem: IconText { iconName: "account-multiple"; text: followersButton.text }
                            onClicked: page.profile.openFollowList("followers")
                        }
                        Rectangle { implicitWidth: 1; implicitHeight: 24; color: AppColors.cardBorder }
                        ItemDelegate {
                            id: followingButton
                            objectName: "own-following-count"
                            Accessible.name: text
                            enabled: !!page.profile && page.profile.canOpenFollowLists
                            hoverEnabled: true
                            text: (page.profile ? page.profile.following : 0) + " Following"
                            contentItem: IconText { iconName: "account-plus"; text: followingButton.text }
                            onClicked: page.profile.openFollowList("following")
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        spacing: 12
                        Button {
                            objectName: "profile-edit-button"
                            Layout.fillWidth: true
                            text: "Edit"
                            contentItem: Item {
                                implicitWidth: editLabel.implicitWidth
                                implicitHeight: editLabel.implicitHeight
                                IconText {
                                    id: editLabel
                                    anchors.centerIn: parent
                                    iconName: "pencil"
                                    text: "Edit"
                                }
                            }
                            hoverEnabled: true
                            onClicked: page.openEdit()
                        }
                        Button {
                            objectName: "profile-share-button"
                            Layout.fillWidth: true
                            text: "Share"
                            contentItem: Item {
                                implicitWidth: shareLabel.implicitWidth
                                implicitHeight: shareLabel.implicitHeight
                                IconText {
                                    id: shareLabel
                                    anchors.centerIn: parent
                                    iconName: "share"
                                    text: "Share"
                                }
                            }
                            hoverEnabled: true
                            onClicked: page.profile.share()
                        }
                    }
                }
            }

            // The posts card.
            Rectangle {
                objectName: "posts-card"
                Layout.fillWidth: true
                Layout.margins: 12
                Layout.topMargin: 0
                implicitHeight: postsColumn.implicitHeight + 24
                radius: 8
                color: AppColors.cardBackground
                border.color: AppColors.cardBorder

                ColumnLayout {
                    id: postsColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 12
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: "Posts"
                            font.bold: true
                            font.pixelSize: Math.round(17 * AppFrame.textScale)
                            color: AppColors.primaryText
                        }
                        IconButton {
                            objectName: "add-public-list"
                            iconName: "plus"
                            iconSize: 22
                            tip: "Add public list"
                            onClicked: page.openPicker()
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: "Share lists with a message. They appear here and on your public profile."
                        color: AppColors.secondaryText
                    }
                    Repeater {
                        model: page.profile ? page.profile.postsModel : null
                        delegate: PostCard {
                            required property var postRecord
                            required property bool hostOpens
                            required property int index
                            Layout.fillWidth: true
                            post: postRecord
                            currentUserId: page.profile.userId
                            canEdit: true
                            canRemove: true
                            // A roster kept here opens from the library; any other the card fetches.
                            hostOpensList: hostOpens
                            onListTapped: page.profile.openPost(index)
                            onEditRequested: page.openCompose(page.profile.composeForPost(index))
                            onRemoveRequested: page.askRemovePost(index)
                        }
                    }
                    ItemDelegate {
                        objectName: "empty-posts"
                        Layout.fillWidth: true
                        visible: !!page.profile && page.profile.showEmptyPosts
                        hoverEnabled: true
                        Accessible.name: "No posts yet"
                        Accessible.description: "Post your first list"
                        onClicked: page.openPicker()
                        background: Rectangle {
                            radius: 6
                            color: parent.hovered ? AppColors.primaryTextWithOpacity10 : "transparent"
                            border.color: AppColors.cardBorder
                        }
                        contentItem: ColumnLayout {
                            spacing: 4
                            AppIcon {
                                Layout.alignment: Qt.AlignHCenter
                                name: "menu"
                                font.pixelSize: 28
                                color: AppColors.secondaryText
                            }
                            Label {
                                Layout.alignment: Qt.AlignHCenter
                                text: "No posts yet"
                                font.bold: true
                                color: AppColors.primaryText
                            }
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                                text: "Tap here or use \"Add public list\" to post your first list"
                                color: AppColors.secondaryText
                            }
                        }
                    }
                    // The posts could not be fetched: not the same as having none.
                    Rectangle {
                        objectName: "posts-failed"
                        Layout.fillWidth: true
                        visible: !!page.profile && page.profile.showPostsFailed
                        implicitHeight: failedColumn.implicitHeight + 24
                        radius: 6
                        color: "transparent"
                        border.color: AppColors.cardBorder
                        ColumnLayout {
                            id: failedColumn
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.margins: 12
                            spacing: 4
                            AppIcon {
                                Layout.alignment: Qt.AlignHCenter
                                name: "alert"
                                font.pixelSize: 28
                                color: AppColors.secondaryText
                            }
                            Label {
                                Layout.alignment: Qt.AlignHCenter
                                text: "Failed to load lists"
                                font.bold: true
                                color: AppColors.primaryText
                            }
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                                text: "Unable to load lists at this time."
                                color: AppColors.secondaryText
                            }
                            Button {
                                objectName: "posts-retry"
                                Layout.alignment: Qt.AlignHCenter
                                text: "Retry"
                                hoverEnabled: true
                                onClicked: page.profile.retryPosts()
                            }
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 12 }
        }
    }

    EditProfileSheet {
        id: editSheet
        profile: page.profile
    }

    ComposePostSheet {
        id: composeSheet
        profile: page.profile
    }

    AddToProfilePopup {
        id: picker
        profile: page.profile
        onComposeRequested: function(rosterId) {
            picker.close()
            page.openCompose(page.profile.composeForRoster(rosterId))
        }
    }

    ShareProfileDialog {
        id: shareDialog
        profile: page.profile
    }

    ConfirmDialog {
        id: removeDialog
        objectName: "remove-post-dialog"
        property var removal: ({})
        title: "Remove post?"
        confirmText: "Remove"
        destructive: true
        onConfirmed: page.profile.removePost(removal)
    }

    FollowListSheet { id: followSheet }

    NoticeDialog {
        id: gameSystemDialog
        objectName: "game-system-required-dialog"
        title: "Game system required"
    }
}
