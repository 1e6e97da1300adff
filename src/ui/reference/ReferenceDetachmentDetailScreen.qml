import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One detachment: its rules, enhancements and stratagems.
FramePage {
    id: page
    objectName: "reference-detachment-page"
    readonly property string detachmentName: routeProperties.detachmentName || ""
    readonly property QtObject detachmentState:
        ReferenceScreens.createDetachment(detachmentName, routeProperties.highlightStratagemName || "", page)
    readonly property bool loaded: !detachmentState.isLoading && detachmentState.error === ""

    header: ReferenceHeader { title: page.detachmentName }

    ReferenceSearchableBody {
        anchors.fill: parent
        factionName: page.routeProperties.factionName || ""

        ReferenceLoadView { anchors.fill: parent; loadState: page.detachmentState }

        ScrollView {
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
            id: scroll
            anchors.fill: parent
            visible: page.loaded
            contentWidth: availableWidth

            ColumnLayout {
                x: 8
                width: scroll.availableWidth - 16
                spacing: 10

                ReferenceRuleCards {
                    objectName: "reference-detachment-rules"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: page.detachmentState.detachmentRules.length > 0
                    title: "Detachment Rules"
                    rules: page.detachmentState.detachmentRules
                }
                ReferenceRuleCards {
                    objectName: "reference-enhancements"
                    Layout.fillWidth: true
                    visible: page.detachmentState.enhancements.length > 0
                    title: "Enhancements"
                    withPoints: true
                    rules: page.detachmentState.enhancements
                }
                ReferenceStratagemCards {
                    id: stratagems
                    objectName: "reference-stratagems"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    visible: page.detachmentState.stratagems.length > 0
                    stratagems: page.detachmentState.stratagems
                    onHighlightedItemChanged: if (highlightedItem) scrollTimer.start()
                }
            }
        }
        // After the frame that shows the cards: the highlighted one a tenth down.
        Timer {
            id: scrollTimer
            interval: 0
            onTriggered: {
                const item = stratagems.highlightedItem
                const flick = scroll.contentItem
                const y = item.mapToItem(flick.contentItem, 0, 0).y
                flick.contentY = Math.max(0, Math.min(y - scroll.height / 10, flick.contentHeight - flick.height))
            }
        }
    }
}
