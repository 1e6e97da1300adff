import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The play view: the roster on screen (one's own or the opponent's) by
// category tiles, the units marked destroyed, and the list counters. The
// logic is the ViewRosterState's.
FramePage {
    id: page
    objectName: "view-roster-page"
    property QtObject viewer: null
    readonly property bool loading: viewer ? viewer.loading : true
    background: Rectangle { color: AppColors.rosterEditorBackground }

    Component.onCompleted: {
        if (RosterScreens) {
            page.viewer = RosterScreens.makeViewer(page)
            if (page.viewer)
                page.viewer.start()
        }
    }

    function goBack() {
        if (!page.navigator)
            return
        if (page.navigator.navigatorId === 0)
            page.navigator.popFromView()
        else
            Navigation.pop()
    }

    header: ToolBar {
        implicitHeight: 56
        background: Rectangle { color: AppColors.secondaryBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            ToolButton {
                objectName: "view-roster-back"
                text: "\u2039"
                font.pixelSize: Math.round(22 * AppFrame.textScale)
                hoverEnabled: true
                onClicked: page.goBack()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "view-roster-title"
                    Layout.fillWidth: true
                    text: page.viewer ? page.viewer.title : ""
                    textFormat: Text.PlainText
                    color: AppColors.primaryText
                    font.bold: true
                    font.pixelSize: Math.round(17 * AppFrame.textScale)
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: page.viewer ? page.viewer.subtitle : ""
                    textFormat: Text.PlainText
                    color: AppColors.secondaryText
                    font.pixelSize: Math.round(12 * AppFrame.textScale)
                    elide: Text.ElideRight
                }
            }
            Button {
                objectName: "view-roster-vs"
                visible: page.viewer && page.viewer.hasOpponent
                text: page.viewer && page.viewer.viewingOpponent ? "My list" : "VS"
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: page.viewer && page.viewer.viewingOpponent ? "Show my list" : "Show the opponent's list"
                onClicked: page.viewer.showOpponent(!page.viewer.viewingOpponent)
            }
            Button {
                objectName: "view-roster-choose-opponent"
                visible: page.viewer && !page.viewer.viewingOpponent
                text: page.viewer && page.viewer.hasOpponent ? "Change opponent" : "Opponent…"
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: "Pick the opponent's list from your lists"
                onClicked: {
                    opponentDialog.choices = page.viewer.opponentChoices()
                    opponentDialog.open()
                }
            }
            ToolButton {
                objectName: "view-roster-reset"
                text: "\u21ba"
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: "Reset in-game tracking"
                onClicked: resetDialog.open()
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: page.loading
        visible: running
    }

    ScrollView {
        id: scroll
        objectName: "view-roster-scroll"
        anchors.fill: parent
        visible: !page.loading
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 8

            Item { implicitHeight: 2 }

            // List counters.
            Flow {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                spacing: 8
                visible: page.viewer && page.viewer.listCounters.length > 0
                Repeater {
                    model: page.viewer ? page.viewer.listCounters : []
                    delegate: Rectangle {
                        required property var modelData
                        radius: 6
                        color: AppColors.cardBackground
                        border.color: AppColors.cardBorder
                        implicitWidth: counterRow.implicitWidth + 12
                        implicitHeight: counterRow.implicitHeight + 4
                        RowLayout {
                            id: counterRow
                            anchors.centerIn: parent
                            Label {
                                text: modelData.name
                                textFormat: Text.PlainText
                                color: AppColors.primaryText
                            }
                            ToolButton { text: "\u2212"; hoverEnabled: true; onClicked: page.viewer.stepListCounter(modelData.name, -1) }
                            Label { text: modelData.value; color: AppColors.primaryText; font.bold: true }
                            ToolButton { text: "+"; hoverEnabled: true; onClicked: page.viewer.stepListCounter(modelData.name, 1) }
                        }
                    }
                }
            }

            Repeater {
                model: page.viewer ? page.viewer.tiles : []
                delegate: CollapsibleSection {
                    required property var modelData
                    objectName: "category_" + modelData.id
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    title: modelData.name
                    expanded: true
                    headerItems: Label {
                        visible: modelData.points > 0
                        text: modelData.points + " pts"
                        color: AppColors.secondaryText
                        font.pixelSize: Math.round(13 * AppFrame.textScale)
                    }
                    Column {
                        width: parent ? parent.width : 400
                        spacing: 6
                        padding: 6
                        Repeater {
                            model: modelData.units
                            delegate: PlayUnitTile {
                                required property var modelData
                                width: parent ? parent.width - 12 : 400
                                unit: modelData
                                viewer: page.viewer
                                onKillChoiceRequested: (unitKey, members) => killMenu.openFor(unitKey, members)
                            }
                        }
                        Label {
                            visible: modelData.units.length === 0
                            text: "No units left"
                            color: AppColors.mutedText
                            font.pixelSize: Math.round(13 * AppFrame.textScale)
                        }
                    }
                }
            }

            CollapsibleSection {
                objectName: "killed_units_section"
                visible: page.viewer && page.viewer.killedUnits.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                title: "\u2298  Killed Units"
                expanded: false
                headerItems: Label {
                    text: (page.viewer ? page.viewer.killedPoints : 0) + " pts destroyed"
                    color: AppColors.secondaryText
                    font.pixelSize: Math.round(13 * AppFrame.textScale)
                }
                Column {
                    width: parent ? parent.width : 400
                    spacing: 6
                    padding: 6
                    Repeater {
                        model: page.viewer ? page.viewer.killedUnits : []
                        delegate: PlayUnitTile {
                            required property var modelData
                            width: parent ? parent.width - 12 : 400
                            unit: modelData
                            viewer: page.viewer
                        }
                    }
                }
            }

            Item { implicitHeight: 16 }
        }
    }

    ChoiceListDialog {
        id: killMenu
        objectName: "kill-menu"
        property string unitKey: ""
        title: "Kill which unit?"
        function openFor(key, members) {
            unitKey = key
            const list = []
            for (const m of members)
                list.push({ id: m.id, name: "Kill " + m.name })
            list.push({ id: "", name: "Kill all" })
            choices = list
            open()
        }
        onChosen: (id) => {
            if (id === "")
                page.viewer.killAll(unitKey)
            else
                page.viewer.killMember(id)
            close()
        }
    }

    ChoiceListDialog {
        id: opponentDialog
        objectName: "opponent-dialog"
        title: "Opponent's list"
        onChosen: (id) => {
            close()
            page.viewer.chooseOpponent(id)
        }
    }

    ConfirmDialog {
        id: resetDialog
        title: "Reset in-game tracking"
        text: "Forget every used weapon and ability and every destroyed unit of this list?"
        confirmText: "Reset"
        destructive: true
        onConfirmed: page.viewer.resetTracking()
    }
}
