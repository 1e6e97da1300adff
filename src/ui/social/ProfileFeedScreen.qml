import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The community feed: sort chips, faction and detachment filters, and posts
// that page in as the player scrolls near the end.
FramePage {
    id: page
    objectName: "profile-feed-page"
    readonly property QtObject feedState: SocialScreens.createFeed(page)

    header: CommunityBar {
        title: "Feed"
        showSearch: true
        onSearchClicked: searchSheet.open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flow {
            id: filterBar
            objectName: "feed-filter-bar"
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 6
            Repeater {
                model: [{ "label": "Following", "key": "following" }, { "label": "New", "key": "new" }, { "label": "Hot", "key": "hot" }]
                delegate: FeedChip {
                    required property var modelData
                    objectName: "feed-sort-" + modelData.key
                    text: modelData.label
                    highlighted: page.feedState.sort === modelData.key
                    onClicked: page.feedState.chooseSort(modelData.key)
                }
            }
            FeedChip {
                objectName: "feed-faction-chip"
                iconName: "chevron-down"
                text: page.feedState.factionChipLabel
                highlighted: page.feedState.selectedFactions.length > 0
                onClicked: filterSheet.show("faction", "Filter by faction", page.feedState.selectedFactions)
            }
            FeedChip {
                objectName: "feed-detachment-chip"
                iconName: "chevron-down"
                text: page.feedState.detachmentChipLabel
                highlighted: page.feedState.selectedDetachments.length > 0
                onClicked: filterSheet.show("detachment", "Filter by detachment", page.feedState.selectedDetachments)
            }
            FeedChip {
                objectName: "feed-clear"
                Accessible.name: "Clear sort and filters"
                Accessible.selectable: false
                visible: page.feedState.clearVisible
                iconName: "close"
                HoverTip {
                    text: "Clear sort and filters"
                }
                onClicked: page.feedState.clearFilters()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "feed-list"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                clip: true
                spacing: 10
                model: page.feedState.posts
                boundsBehavior: Flickable.DragOverBounds
                // Pulled down past the top: load the first page again.
                onDragEnded: if (contentY < originY - 64) page.feedState.loadFeed()
                onContentYChanged: page.feedState.scrolled(contentY - originY, Math.max(0, contentHeight - height))
                delegate: PostCard {
                    required property var postRecord
                    post: postRecord
                    width: ListView.view.width
                    currentUserId: page.feedState.currentUserId
                    authorTappable: true
                }
                footer: Item {
                    width: list.width
                    height: page.feedState.loadingMore ? 48 : 8
                    BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; visible: page.feedState.loadingMore; running: visible }
                }
            }

            BusyIndicator { anchors.centerIn: parent; visible: page.feedState.loading; running: visible }
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 420)
                visible: !page.feedState.loading && page.feedState.error !== ""
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: page.feedState.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.errorText
                }
                Button { Layout.alignment: Qt.AlignHCenter; text: "Retry"; onClicked: page.feedState.loadFeed() }
            }
            Label {
                anchors.centerIn: parent
                visible: !page.feedState.loading && page.feedState.error === "" && list.count === 0
                horizontalAlignment: Text.AlignHCenter
                text: page.feedState.emptyText
                color: AppColors.mutedText
            }
        }
    }

    FeedFilterSheet {
        id: filterSheet
        feedState: page.feedState
        onApplied: function(names) {
            if (filterSheet.kind === "faction")
                page.feedState.applyFactions(names)
            else
                page.feedState.applyDetachments(names)
        }
    }
    UserSearchSheet { id: searchSheet }
}
