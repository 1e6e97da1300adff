import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One post: author, caption, the posted roster, likes and comments, and the
// comment bar. Hosts give the post record and the signed-in player's id;
// edit and remove appear only when the host listens for them.
Rectangle {
    id: card
    objectName: "post-card"
    property var post
    property string currentUserId: ""
    property bool showCommentsInitially: false
    // A tap on the author opens their profile.
    property bool authorTappable: false
    property bool canEdit: false
    property bool canRemove: false
    // When set, a tap on the roster asks the host instead of opening the shared copy.
    property bool hostOpensList: false
    signal authorTapped()
    signal listTapped()
    signal editRequested()
    signal removeRequested()

    readonly property QtObject cardState: SocialScreens.createPostCard(post, currentUserId, showCommentsInitially, card)
    onPostChanged: cardState.setPost(post)

    implicitHeight: body.implicitHeight + 24
    radius: 10
    color: AppColors.cardBackground
    border.color: AppColors.cardBorder

    Connections {
        target: card.cardState
        function onInputReplaced(text) {
            input.text = text
            input.cursorPosition = text.length
            if (text !== "")
                input.forceActiveFocus()
        }
    }

    ColumnLayout {
        id: body
        x: 12
        y: 12
        width: card.width - 24
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            MouseArea {
                id: authorArea
                // The author's name opens their profile.
                Accessible.role: card.authorTappable ? Accessible.Button : Accessible.StaticText
                Accessible.name: card.cardState.username
                Accessible.onPressAction: if (card.authorTappable) { card.cardState.openAuthor(); card.authorTapped() }
                Layout.fillWidth: true
                implicitHeight: author.implicitHeight
                enabled: card.authorTappable
                hoverEnabled: true
                cursorShape: card.authorTappable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: {
                    card.cardState.openAuthor()
                    card.authorTapped()
                }
                RowLayout {
                    id: author
                    width: parent.width
                    spacing: 10
                    Rectangle {
                        implicitWidth: 38
                        implicitHeight: 38
                        radius: 19
                        color: AppColors.accentColor
                        Label {
                            anchors.centerIn: parent
                            text: card.cardState.initials
                            textFormat: Text.PlainText
                            color: AppColors.onAccentText
                            font.bold: true
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            objectName: "post-author"
                            Layout.fillWidth: true
                            text: card.cardState.username
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppColors.primaryText
                            font.bold: true
                            font.underline: card.authorTappable && authorArea.containsMouse
                        }
                        Label {
                            text: card.cardState.timeAgo
                            color: AppColors.mutedText
                            font.pixelSize: 12
                        }
                    }
                }
            }
            IconButton {
                objectName: "post-menu-button"
                visible: card.canEdit || card.canRemove
                iconName: "dots-vertical"
                tip: "More"
                onClicked: postMenu.open()
                AppMenu {
                    id: postMenu
                    title: "Post options"
                    MenuItem { text: "Edit post"; visible: card.canEdit; height: visible ? implicitHeight : 0; onTriggered: card.editRequested() }
                    MenuItem {
                        id: removeEntry
                        text: "Remove post"
                        visible: card.canRemove
                        height: visible ? implicitHeight : 0
                        onTriggered: card.removeRequested()
                        contentItem: Label {
                            text: removeEntry.text
                            verticalAlignment: Text.AlignVCenter
                            color: AppColors.errorText
                        }
                    }
                }
            }
        }

        Label {
            objectName: "post-caption"
            Layout.fillWidth: true
            visible: card.cardState.caption !== ""
            text: card.cardState.caption
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.primaryText
        }

        ItemDelegate {
            objectName: "post-roster"
            Layout.fillWidth: true
            hoverEnabled: true
            Accessible.name: card.cardState.listName
            onClicked: card.hostOpensList ? card.listTapped() : card.cardState.openRoster()
            background: Rectangle {
                radius: 8
                color: parent.hovered ? AppColors.primaryTextWithOpacity10 : AppColors.secondaryCardBackground
                border.color: AppColors.cardBorder
            }
            contentItem: ColumnLayout {
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: card.cardState.listName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.bold: true
                        color: AppColors.primaryText
                    }
                    Rectangle {
                        visible: card.cardState.pointsText !== ""
                        implicitWidth: pts.implicitWidth + 12
                        implicitHeight: pts.implicitHeight + 4
                        radius: 8
                        color: AppColors.pointsBackground
                        Label { id: pts; anchors.centerIn: parent; text: card.cardState.pointsText; color: AppColors.darkText; font.pixelSize: 12; font.bold: true }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: card.cardState.factionLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: AppColors.secondaryText
                    font.pixelSize: 13
                }
            }
        }

        RowLayout {
            spacing: 16
            ToolButton {
                objectName: "post-like"
                hoverEnabled: true
                font.capitalization: Font.MixedCase
                text: card.cardState.likesText
                contentItem: IconText {
                    iconName: card.cardState.liked ? "heart" : "heart-outline"
                    text: card.cardState.likesText
                    color: card.cardState.liked ? AppColors.readableOn(AppColors.accentColor, AppColors.cardBackground) : AppColors.primaryText
                }
                HoverTip {
                    text: card.cardState.liked ? "Unlike" : "Like"
                }
                onClicked: card.cardState.like()
            }
            ToolButton {
                objectName: "post-comments"
                readonly property bool expanded: card.cardState.showComments
                hoverEnabled: true
                font.capitalization: Font.MixedCase
                text: card.cardState.commentsText
                contentItem: IconText {
                    iconName: card.cardState.showComments ? "chevron-down" : "chevron-right"
                    text: card.cardState.commentsText
                    color: card.cardState.showComments ? AppColors.readableOn(AppColors.accentColor, AppColors.cardBackground) : AppColors.primaryText
                }
                HoverTip {
                    text: card.cardState.showComments ? "Hide comments" : "Show comments"
                }
                onClicked: card.cardState.toggleComments()
            }
        }

        Loader {
            Layout.fillWidth: true
            active: card.cardState.showComments
            visible: active
            sourceComponent: Item {
                implicitHeight: card.cardState.loadingComments ? 32 : (card.cardState.comments.length === 0 ? emptyLine.implicitHeight + 8 : Math.min(280, commentList.contentHeight + 16))
                BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; visible: card.cardState.loadingComments; running: visible }
                Label {
                    id: emptyLine
                    visible: !card.cardState.loadingComments && card.cardState.comments.length === 0
                    text: "No comments yet. Be the first to comment."
                    color: AppColors.mutedText
                    font.pixelSize: 13
                }
                Rectangle {
                    anchors.fill: parent
                    visible: !card.cardState.loadingComments && card.cardState.comments.length > 0
                    color: "transparent"
                    radius: 8
                    border.color: AppColors.cardBorder
                    ListView {
                        id: commentList
                        objectName: "post-comment-list"
                        anchors.fill: parent
                        anchors.margins: 8
                        clip: true
                        spacing: 10
                        model: card.cardState.comments
                        delegate: RowLayout {
                            id: comment
                            required property var modelData
                            required property int index
                            width: ListView.view.width
                            spacing: 8
                            Item { implicitWidth: comment.modelData.isReply ? 28 : 0 }
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: 28
                                implicitHeight: 28
                                radius: 14
                                color: AppColors.accentColor
                                Label { anchors.centerIn: parent; text: comment.modelData.initials; textFormat: Text.PlainText; color: AppColors.onAccentText; font.pixelSize: 11 }
                                MouseArea {
                                    Accessible.role: Accessible.Button
                                    Accessible.name: comment.modelData.username
                                    Accessible.onPressAction: card.cardState.openCommenter(comment.index)
                                    anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: card.cardState.openCommenter(comment.index)
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    Label {
                                        text: comment.modelData.username
                                        textFormat: Text.PlainText
                                        color: AppColors.primaryText
                                        font.bold: true
                                        font.pixelSize: 13
                                        MouseArea {
                                            Accessible.role: Accessible.Button
                                            Accessible.name: comment.modelData.username
                                            Accessible.onPressAction: card.cardState.openCommenter(comment.index)
                                            anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: card.cardState.openCommenter(comment.index)
                                        }
                                    }
                                    Label { text: comment.modelData.time; color: AppColors.mutedText; font.pixelSize: 11 }
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: comment.modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: AppColors.primaryText
                                    font.pixelSize: 13
                                }
                                Label {
                                    text: "Reply"
                                    color: AppColors.secondaryText
                                    font.bold: true
                                    font.pixelSize: 12
                                    MouseArea {
                                        Accessible.role: Accessible.Button
                                        Accessible.name: "Reply to " + comment.modelData.username
                                        Accessible.onPressAction: card.cardState.replyTo(comment.index)
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: card.cardState.replyTo(comment.index)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: bar.implicitHeight + 8
            radius: 8
            color: "transparent"
            border.color: card.cardState.replyingTo !== "" ? AppColors.accentColor : AppColors.cardBorder
            ColumnLayout {
                id: bar
                x: 8
                y: 4
                width: parent.width - 16
                spacing: 2
                RowLayout {
                    visible: card.cardState.replyingTo !== ""
                    Label {
                        Layout.fillWidth: true
                        text: "Replying to @" + card.cardState.replyingTo
                        textFormat: Text.PlainText
                        color: AppColors.accentColor
                        font.pixelSize: 12
                    }
                    IconButton {
                        iconName: "close"
                        implicitHeight: 24
                        tip: "Stop replying"
                        onClicked: card.cardState.clearReply()
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: input
                        objectName: "post-comment-input"
                        Accessible.name: card.cardState.replyingTo !== "" ? "Reply" : "Comment"
                        Layout.fillWidth: true
                        enabled: !card.cardState.submitting
                        placeholderText: card.cardState.inputHint
                        onAccepted: card.cardState.submitComment(text)
                    }
                    BusyIndicator { visible: card.cardState.submitting; running: visible; implicitWidth: 24; implicitHeight: 24 }
                    IconButton {
                        visible: !card.cardState.submitting
                        iconName: "send"
                        tip: "Send"
                        onClicked: card.cardState.submitComment(input.text)
                    }
                }
            }
        }
    }
}
