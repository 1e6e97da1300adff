import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The reference tab's home: "Core Rules" and every faction of the rules database.
FramePage {
    id: page
    objectName: "reference-faction-list-page"
    readonly property QtObject listState: ReferenceScreens.createFactionList(page)

    header: ReferenceHeader { title: "Reference"; showBack: false }

    // Coming back to the tab loads a list that was empty or failed.
    onVisibleChanged: if (visible) page.listState.tabShown()

    ReferenceSearchableBody {
        anchors.fill: parent
        initialQuery: page.routeProperties.initialQuery || ""
        factionName: page.routeProperties.priorityFaction || ""

        ReferenceLoadView { anchors.fill: parent; loadState: page.listState }

        Label {
            anchors.centerIn: parent
            visible: !page.listState.isLoading && page.listState.error === "" && page.listState.factions.length === 0
            text: "No factions found"
            color: AppColors.secondaryText
        }

        ListView {
            id: list
            objectName: "reference-factions"
            anchors.fill: parent
            anchors.margins: 8
            clip: true
            spacing: 6
            visible: !page.listState.isLoading && page.listState.error === "" && page.listState.factions.length > 0
            model: page.listState.factions
            header: Item {
                width: list.width
                height: coreRules.height + 6
                ReferenceNavRow {
                    id: coreRules
                    objectName: "reference-core-rules-card"
                    width: parent.width
                    iconName: "book-open"
                    title: "Core Rules"
                    onClicked: Navigation.push("/reference-core-rules")
                }
            }
            delegate: ReferenceNavRow {
                required property string modelData
                objectName: "reference-faction-" + modelData
                width: list.width
                title: modelData
                onClicked: Navigation.push("/reference-faction", modelData)
            }
        }
    }
}
