import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The core rules as a tree: sections leading on, a section's rules opening in
// place, and at the root the stratagems every army can use.
FramePage {
    id: page
    objectName: "reference-core-rules-page"
    readonly property QtObject rulesState: ReferenceScreens.createCoreRules(
        routeProperties.sectionId || "", routeProperties.sectionName || "",
        routeProperties.highlightContainerTitle || "", routeProperties.highlightStratagemName || "", page)
    readonly property bool loaded: !rulesState.isLoading && rulesState.error === ""
    property var openIds: ({})
    property Item highlightedItem: null

    header: ReferenceHeader { title: page.rulesState.title }

    ReferenceSearchableBody {
        anchors.fill: parent

        ReferenceLoadView { anchors.fill: parent; loadState: page.rulesState }

        ScrollView {
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
            id: scroll
            anchors.fill: parent
            visible: page.loaded
            contentWidth: availableWidth

            ColumnLayout {
                id: column
                x: 8
                width: scroll.availableWidth - 16
                spacing: 6

                Item { implicitHeight: 2 }
                Repeater {
                    model: page.rulesState.sections
                    delegate: ReferenceNavRow {
                        required property var modelData
                        required property int index
                        objectName: "reference-section-" + modelData.name
                        Layout.fillWidth: true
                        title: modelData.name
                        onClicked: page.rulesState.openSection(index)
                    }
                }
                Repeater {
                    model: page.rulesState.containers
                    delegate: Column {
                        id: tile
                        required property var modelData
                        readonly property bool open: page.openIds[modelData.id] !== undefined ? page.openIds[modelData.id]
                                                                                              : modelData.highlighted
                        objectName: "rule-container-" + modelData.id
                        Layout.fillWidth: true
                        Component.onCompleted: if (modelData.highlighted && page.highlightedItem === null) page.highlightedItem = tile
                        ItemDelegate {
                            width: parent.width
                            hoverEnabled: true
                            Accessible.name: tile.modelData.title
                            readonly property bool expanded: tile.open
                            background: Rectangle {
                                radius: 6
                                color: parent.hovered ? AppColors.secondaryCardBackground : AppColors.cardBackground
                                border.color: AppColors.cardBorder
                            }
                            onClicked: {
                                const ids = Object.assign({}, page.openIds)
                                ids[tile.modelData.id] = !tile.open
                                page.openIds = ids
                            }
                            contentItem: RowLayout {
                                Label {
                                    Layout.fillWidth: true
                                    text: tile.modelData.title
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.bold: true
                                    color: AppColors.primaryText
                                }
                                AppIcon { name: tile.open ? "chevron-down" : "chevron-right"; color: AppColors.secondaryText }
                            }
                        }
                        Rectangle {
                            visible: tile.open && tile.modelData.text !== ""
                            width: parent.width
                            implicitHeight: containerText.implicitHeight + 16
                            color: AppColors.secondaryBackground
                            Text {
                                id: containerText
                                x: 8
                                y: 8
                                width: parent.width - 16
                                text: tile.modelData.text
                                textFormat: Text.RichText
                                wrapMode: Text.Wrap
                                color: AppColors.primaryText
                                font.pixelSize: Math.round(14 * AppFrame.textScale)
                            }
                        }
                    }
                }
                Item {
                    visible: page.rulesState.stratagems.length > 0 && page.rulesState.sections.length > 0
                    implicitHeight: 10
                }
                ReferenceStratagemCards {
                    id: stratagems
                    objectName: "reference-generic-stratagems"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    visible: page.rulesState.stratagems.length > 0
                    stratagems: page.rulesState.stratagems
                    onHighlightedItemChanged: if (highlightedItem) { page.highlightedItem = highlightedItem }
                }
            }
        }
        Timer {
            id: scrollTimer
            interval: 0
            onTriggered: {
                const flick = scroll.contentItem
                const y = page.highlightedItem.mapToItem(flick.contentItem, 0, 0).y
                flick.contentY = Math.max(0, Math.min(y - scroll.height / 10, flick.contentHeight - flick.height))
            }
        }
    }
    onHighlightedItemChanged: if (highlightedItem) scrollTimer.start()
}
