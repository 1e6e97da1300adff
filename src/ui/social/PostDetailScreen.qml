import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One post with its comments open, kept fresh while shown.
FramePage {
    id: page
    objectName: "post-detail-page"
    readonly property QtObject detailState: SocialScreens.createPostDetail(page.routeProperties, page)

    header: CommunityBar { title: "Post" }

    BusyIndicator { anchors.centerIn: parent; visible: page.detailState.loading; running: visible }
    Label {
        anchors.centerIn: parent
        visible: !page.detailState.loading && (page.detailState.error !== "" || !page.detailState.hasPost)
        text: page.detailState.error !== "" ? page.detailState.error : "Post not found"
        color: AppColors.mutedText
    }
    Flickable {
        anchors.fill: parent
        visible: !page.detailState.loading && page.detailState.hasPost
        contentHeight: cardLoader.height + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}
        Loader {
            id: cardLoader
            x: 16
            y: 16
            width: parent.width - 32
            active: page.detailState.hasPost
            sourceComponent: PostCard {
                post: page.detailState.post
                currentUserId: page.detailState.viewerId
                showCommentsInitially: true
                authorTappable: true
            }
        }
    }
}
