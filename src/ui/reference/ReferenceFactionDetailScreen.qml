import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One faction: its army rules, detachments and units.
FramePage {
    id: page
    objectName: "reference-faction-page"
    readonly property string factionName: routeProperties.factionName || ""
    readonly property QtObject factionState: ReferenceScreens.createFactionDetail(factionName, page)
    readonly property bool loaded: !factionState.isLoading && factionState.error === ""

    header: ReferenceHeader { title: page.factionName }

    ReferenceSearchableBody {
        anchors.fill: parent
        factionName: page.factionName

        ReferenceLoadView { anchors.fill: parent; loadState: page.factionState }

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
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: page.factionState.armyRules.length > 0
                    title: "Army Rules"
                    rules: page.factionState.armyRules
                }

                CollapsibleSection {
                    id: detachments
                    objectName: "reference-detachments"
                    Layout.fillWidth: true
                    title: "Detachments"
                    expanded: true
                    onToggled: (value) => detachments.expanded = value
                    Label {
                        x: 12
                        visible: page.factionState.detachments.length === 0
                        text: "No detachments found"
                        color: AppColors.secondaryText
                    }
                    Repeater {
                        model: page.factionState.detachments
                        delegate: ReferenceNavRow {
                            required property string modelData
                            objectName: "reference-detachment-" + modelData
                            x: 8
                            width: detachments.width - 16
                            title: modelData
                            onClicked: page.factionState.openDetachment(modelData)
                        }
                    }
                }

                CollapsibleSection {
                    id: units
                    objectName: "reference-units"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    title: "Units"
                    expanded: true
                    onToggled: (value) => units.expanded = value
                    Label {
                        x: 12
                        visible: page.factionState.units.length === 0
                        text: "No units found"
                        color: AppColors.secondaryText
                    }
                    Repeater {
                        model: page.factionState.units
                        delegate: ReferenceNavRow {
                            required property var modelData
                            required property int index
                            objectName: "reference-unit-" + modelData.name
                            x: 8
                            width: units.width - 16
                            title: modelData.name
                            onClicked: page.factionState.openUnit(index)
                        }
                    }
                }
            }
        }
    }
}
