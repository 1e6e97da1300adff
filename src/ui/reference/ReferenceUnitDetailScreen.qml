import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A unit's datasheet: a column of cards worked out once by the screen state.
FramePage {
    id: page
    objectName: "reference-unit-page"
    readonly property QtObject unitState: ReferenceScreens.createUnitDetail(page)
    readonly property var s: unitState.sections
    readonly property QtObject routeUnit: routeProperties.unit || null

    onRouteUnitChanged: if (routeUnit) unitState.setUnit(routeUnit)
    Component.onCompleted: if (routeUnit) unitState.setUnit(routeUnit)

    header: ReferenceHeader { title: page.routeUnit ? page.routeUnit.name : "" }

    ReferenceSearchableBody {
        id: body
        anchors.fill: parent
        initialQuery: page.routeProperties.initialQuery || ""
        factionName: page.unitState.factionName

        BusyIndicator {
            anchors.centerIn: parent
            visible: page.unitState.isLoading
            running: visible
        }

        ScrollView {
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
            id: scroll
            objectName: "datasheet-scroll"
            anchors.fill: parent
            visible: !page.unitState.isLoading
            contentWidth: availableWidth

            ColumnLayout {
                x: 8
                width: scroll.availableWidth - 16
                spacing: 10

                Item { implicitHeight: 2 }

                DatasheetSection {
                    id: characteristics
                    objectName: "datasheet-characteristics"
                    Layout.fillWidth: true
                    visible: page.s.characteristics !== undefined
                    title: "Characteristics"
                    Row {
                        x: 12
                        width: characteristics.width - 24
                        Repeater {
                            model: ["M", "T", "SV", "W", "LD", "OC"]
                            delegate: Label {
                                required property string modelData
                                width: Math.min(parent.width / 6, 90)
                                horizontalAlignment: Text.AlignHCenter
                                text: modelData
                                font.bold: true
                                font.pixelSize: Math.round(11 * AppFrame.textScale)
                                color: AppColors.secondaryText
                            }
                        }
                    }
                    Repeater {
                        model: page.s.characteristics || []
                        delegate: Column {
                            id: statRow
                            required property var modelData
                            x: 12
                            width: characteristics.width - 24
                            Label {
                                visible: statRow.modelData.heading !== ""
                                text: statRow.modelData.heading
                                textFormat: Text.PlainText
                                font.bold: true
                                color: AppColors.primaryText
                            }
                            Row {
                                width: parent.width
                                Repeater {
                                    model: statRow.modelData.values
                                    delegate: Label {
                                        required property string modelData
                                        width: Math.min(parent.width / 6, 90)
                                        horizontalAlignment: Text.AlignHCenter
                                        text: modelData
                                        textFormat: Text.PlainText
                                        font.bold: true
                                        font.pixelSize: Math.round(16 * AppFrame.textScale)
                                        color: AppColors.primaryText
                                    }
                                }
                            }
                        }
                    }
                }

                Loader {
                    Layout.fillWidth: true
                    active: page.s.invulnerableSave !== undefined
                    visible: active
                    sourceComponent: page.s.invulnerableSave && page.s.invulnerableSave.condition !== "" ? invulnCard : invulnLine
                }
                Component {
                    id: invulnCard
                    DatasheetSection {
                        id: invuln
                        objectName: "datasheet-invulnerable"
                        title: page.s.invulnerableSave.title
                        Label {
                            x: 12
                            width: invuln.width - 24
                            text: page.s.invulnerableSave.condition
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: AppColors.secondaryText
                        }
                    }
                }
                Component {
                    id: invulnLine
                    Rectangle {
                        objectName: "datasheet-invulnerable"
                        implicitHeight: 44
                        radius: 8
                        color: AppColors.cardBackground
                        border.color: AppColors.cardBorder
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 12
                            text: page.s.invulnerableSave.title
                            font.bold: true
                            color: AppColors.primaryText
                        }
                    }
                }

                DatasheetWeapons {
                    objectName: "datasheet-ranged"
                    Layout.fillWidth: true
                    visible: page.s.rangedWeapons !== undefined
                    title: "Ranged Weapons"
                    table: page.s.rangedWeapons || ({ columns: [], rows: [] })
                }
                DatasheetWeapons {
                    objectName: "datasheet-melee"
                    Layout.fillWidth: true
                    visible: page.s.meleeWeapons !== undefined
                    title: "Melee Weapons"
                    table: page.s.meleeWeapons || ({ columns: [], rows: [] })
                }

                DatasheetSection {
                    id: abilities
                    objectName: "datasheet-abilities"
                    Layout.fillWidth: true
                    visible: page.s.abilities !== undefined
                    title: "Abilities"
                    Column {
                        x: 12
                        width: abilities.width - 24
                        spacing: 10
                        DatasheetBlocks {
                            width: parent.width
                            visible: items.length > 0
                            items: page.s.abilities ? page.s.abilities.blocks : []
                        }
                        DatasheetChips {
                            width: parent.width
                            visible: chips.length > 0
                            chips: page.s.abilities ? page.s.abilities.chips : []
                        }
                        DatasheetBlocks {
                            width: parent.width
                            visible: items.length > 0
                            highlightNames: false
                            items: page.s.abilities ? page.s.abilities.standalone : []
                        }
                    }
                }

                DatasheetSection {
                    id: transport
                    objectName: "datasheet-transport"
                    Layout.fillWidth: true
                    visible: page.s.transport !== undefined
                    title: "Transport"
                    Repeater {
                        model: page.s.transport || []
                        delegate: Label {
                            required property string modelData
                            x: 12
                            width: transport.width - 24
                            text: modelData
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: AppColors.secondaryText
                        }
                    }
                }

                Repeater {
                    model: page.s.groupedAbilities || []
                    delegate: DatasheetSection {
                        id: grouped
                        required property var modelData
                        Layout.fillWidth: true
                        title: modelData.title
                        DatasheetBlocks {
                            x: 12
                            width: grouped.width - 24
                            items: grouped.modelData.items
                        }
                    }
                }

                DatasheetSection {
                    id: wargearAbilities
                    objectName: "datasheet-wargear-abilities"
                    Layout.fillWidth: true
                    visible: page.s.wargearAbilities !== undefined
                    title: "Wargear Abilities"
                    DatasheetBlocks {
                        x: 12
                        width: wargearAbilities.width - 24
                        items: page.s.wargearAbilities || []
                    }
                }

                DatasheetSection {
                    id: wargearOptions
                    objectName: "datasheet-wargear-options"
                    Layout.fillWidth: true
                    visible: page.s.wargearOptions !== undefined
                    title: "Wargear Options"
                    Repeater {
                        model: page.s.wargearOptions || []
                        delegate: Column {
                            id: option
                            required property var modelData
                            x: 12
                            width: wargearOptions.width - 24
                            spacing: 2
                            bottomPadding: modelData.choices.length > 0 ? 10 : 4
                            Text {
                                width: parent.width
                                text: option.modelData.lead
                                textFormat: Text.RichText
                                wrapMode: Text.Wrap
                                color: AppColors.primaryText
                                font.pixelSize: Math.round(14 * AppFrame.textScale)
                            }
                            Repeater {
                                model: option.modelData.choices
                                delegate: Text {
                                    required property string modelData
                                    x: 16
                                    width: option.width - 16
                                    text: "\u2022 " + modelData
                                    textFormat: Text.RichText
                                    wrapMode: Text.Wrap
                                    color: AppColors.secondaryText
                                    font.pixelSize: Math.round(13 * AppFrame.textScale)
                                }
                            }
                        }
                    }
                }

                DatasheetSection {
                    id: composition
                    objectName: "datasheet-composition"
                    Layout.fillWidth: true
                    visible: page.s.composition !== undefined
                    title: "Unit Composition"
                    Column {
                        x: 12
                        width: composition.width - 24
                        spacing: 4
                        Repeater {
                            model: page.s.composition ? page.s.composition.lines : []
                            delegate: Text {
                                required property var modelData
                                x: modelData.indent ? 16 : 0
                                topPadding: modelData.gapBefore ? 8 : 0
                                width: parent.width - x
                                text: modelData.text
                                textFormat: Text.RichText
                                wrapMode: Text.Wrap
                                color: AppColors.primaryText
                                font.pixelSize: Math.round(14 * AppFrame.textScale)
                            }
                        }
                        GridLayout {
                            width: parent.width
                            visible: page.s.composition !== undefined && page.s.composition.table.length > 0
                            columns: 3
                            columnSpacing: 0
                            rowSpacing: 0
                            Repeater {
                                model: {
                                    const cells = [{ text: "Model Name", header: true }, { text: "Count", header: true },
                                                   { text: "Points", header: true }]
                                    const rows = page.s.composition ? page.s.composition.table : []
                                    for (const r of rows)
                                        cells.push({ text: r.names, header: false }, { text: r.counts, header: false },
                                                   { text: r.points, header: false })
                                    return cells
                                }
                                delegate: Rectangle {
                                    required property var modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    Layout.preferredWidth: index % 3 === 0 ? 2 : 1
                                    implicitHeight: cell.implicitHeight + 8
                                    color: modelData.header ? AppColors.secondaryCardBackground : "transparent"
                                    border.color: AppColors.cardBorder
                                    Label {
                                        id: cell
                                        x: 6
                                        width: parent.width - 12
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: parent.modelData.text
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.bold: parent.modelData.header
                                        font.pixelSize: Math.round(12 * AppFrame.textScale)
                                        color: AppColors.primaryText
                                    }
                                }
                            }
                        }
                        Repeater {
                            model: page.s.composition ? page.s.composition.baseSizes : []
                            delegate: Label {
                                required property string modelData
                                topPadding: 4
                                text: modelData
                                textFormat: Text.PlainText
                                color: AppColors.secondaryText
                            }
                        }
                    }
                }

                DatasheetSection {
                    id: leaders
                    objectName: "datasheet-leaders"
                    Layout.fillWidth: true
                    visible: page.s.leaders !== undefined
                    title: page.s.leaders ? page.s.leaders.title : ""
                    Flow {
                        x: 12
                        width: leaders.width - 24
                        spacing: 6
                        Repeater {
                            model: page.s.leaders ? page.s.leaders.chips : []
                            delegate: Rectangle {
                                id: leaderChip
                                required property var modelData
                                readonly property bool linked: modelData.id !== ""
                                objectName: "leader-chip-" + modelData.name
                                // A linked leader opens its datasheet.
                                Accessible.role: linked ? Accessible.Button : Accessible.StaticText
                                Accessible.name: modelData.name
                                Accessible.onPressAction: if (linked) page.unitState.openLinkedUnit(modelData.id, modelData.name)
                                implicitWidth: leaderLabel.implicitWidth + 16
                                implicitHeight: leaderLabel.implicitHeight + 8
                                radius: 12
                                color: linked ? (leaderMouse.containsMouse ? AppColors.secondaryCardBackground : "transparent")
                                              : AppColors.chipBackground
                                border.color: linked ? AppColors.accentColor : "transparent"
                                Text {
                                    id: leaderLabel
                                    anchors.centerIn: parent
                                    text: leaderChip.modelData.name
                                    textFormat: Text.PlainText
                                    font.bold: leaderChip.linked
                                    color: leaderChip.linked ? AppColors.primaryText : AppColors.darkText
                                    font.pixelSize: Math.round(12 * AppFrame.textScale)
                                }
                                MouseArea {
                                    id: leaderMouse
                                    anchors.fill: parent
                                    enabled: leaderChip.linked
                                    hoverEnabled: true
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: page.unitState.openLinkedUnit(leaderChip.modelData.id, leaderChip.modelData.name)
                                }
                            }
                        }
                    }
                }

                DatasheetSection {
                    id: attached
                    objectName: "datasheet-attached"
                    Layout.fillWidth: true
                    visible: page.s.attachedUnit !== undefined
                    title: page.s.attachedUnit ? page.s.attachedUnit.title : ""
                    Label {
                        x: 12
                        width: attached.width - 24
                        text: page.s.attachedUnit ? page.s.attachedUnit.text : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.secondaryText
                    }
                }

                DatasheetSection {
                    id: keywords
                    objectName: "datasheet-keywords"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    visible: page.s.keywords !== undefined
                    title: "Keywords"
                    Flow {
                        x: 12
                        width: keywords.width - 24
                        spacing: 6
                        Repeater {
                            model: page.s.keywords || []
                            delegate: KeywordChip {
                                required property string modelData
                                keyword: modelData
                                factionName: page.unitState.factionName
                                searchBody: body
                            }
                        }
                    }
                }
            }
        }
    }
}
