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
            spacing: 6
            BackButton {
                tip: locked ? "Screen is locked - unlock to navigate back" : "Go back"
                objectName: "view-roster-back"
                readonly property bool locked: page.viewer && page.viewer.locked
                enabled: !locked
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
                    visible: text !== ""
                    text: page.viewer ? page.viewer.subtitle : ""
                    textFormat: Text.PlainText
                    color: AppColors.secondaryText
                    font.pixelSize: Math.round(12 * AppFrame.textScale)
                    elide: Text.ElideRight
                }
            }
            IconButton {
                objectName: "view-roster-import"
                visible: page.viewer && page.viewer.profileView
                iconName: "download"
                tip: "Import to my lists"
                onClicked: page.viewer.importProfileList()
            }
            ToolButton {
                id: vsButton
                objectName: "view-roster-vs"
                visible: page.viewer && !page.viewer.profileView
                readonly property color tint: page.viewer && page.viewer.viewingOpponent ? "orange" : AppColors.primaryText
                hoverEnabled: true
                HoverTip {
                    text: page.viewer ? page.viewer.vsToolTip : ""
                }
                // A rounded tint behind the badge: the style's ripple circle is
                // drawn beside the button by the software renderer.
                background: Rectangle {
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 6
                    color: vsButton.down ? AppColors.primaryTextWithOpacity30
                         : vsButton.hovered ? AppColors.primaryTextWithOpacity10 : "transparent"
                }
                contentItem: Item {
                    implicitWidth: 34
                    implicitHeight: 24
                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: "transparent"
                        border.width: 2
                        border.color: vsButton.tint
                        Label {
                            anchors.centerIn: parent
                            text: "VS"
                            font.bold: true
                            font.pixelSize: 12
                            color: vsButton.tint
                        }
                    }
                }
                onClicked: page.viewer.vsPressed()
            }
            IconButton {
                objectName: "view-roster-reset"
                visible: page.viewer && !page.viewer.profileView
                iconName: "backup-restore"
                iconSize: Math.round(18 * AppFrame.textScale)
                tip: "Reset in-game tracking"
                onClicked: resetDialog.open()
            }
            ToolButton {
                objectName: "view-roster-lock"
                visible: page.viewer && !page.viewer.profileView
                readonly property bool locked: page.viewer && page.viewer.locked
                Accessible.name: locked ? "Unlock screen" : "Lock screen"
                hoverEnabled: true
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    PlayLockIcon {
                        anchors.centerIn: parent
                        locked: parent.parent.locked
                        color: parent.parent.locked ? "#4caf50" : AppColors.primaryText
                    }
                }
                onClicked: page.viewer.toggleLock()
            }
        }
    }

    Connections {
        target: page.viewer
        function onOpponentDialogRequested() {
            opponentDialog.state = page.viewer.opponentDialog
            opponentDialog.open()
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: page.loading
        visible: running
    }

    // A locked screen takes every horizontal drag, so no swipe leaves it.
    DragHandler {
        enabled: page.viewer && page.viewer.locked
        xAxis.enabled: true
        yAxis.enabled: false
        target: null
    }

    ShownPlaceKeeper { page: page; flickable: scroll.contentItem }

    ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        id: scroll
        objectName: "view-roster-scroll"
        anchors.fill: parent
        visible: !page.loading
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 8

            Item { implicitHeight: 2 }

            Button {
                objectName: "view-roster-clear-opponent"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                visible: page.viewer && page.viewer.viewingOpponent
                enabled: !(page.viewer && page.viewer.locked)
                hoverEnabled: true
                text: "Clear Opponent List"
                contentItem: Item {
                    implicitWidth: clearLabel.implicitWidth
                    implicitHeight: clearLabel.implicitHeight
                    IconText {
                        id: clearLabel
                        anchors.centerIn: parent
                        iconName: "delete"
                        text: "Clear Opponent List"
                        color: AppColors.primaryText
                    }
                }
                background: Rectangle { radius: 6; color: Qt.rgba(0.85, 0.2, 0.2, parent.hovered ? 0.95 : 0.8) }
                onClicked: page.viewer.clearOpponent()
            }

            CollapsibleSection {
                id: notesSection
                objectName: "list_notes_section"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                visible: page.viewer && page.viewer.listNotes.length > 0
                title: "Notes"
                expanded: true
                onToggled: (value) => notesSection.expanded = value
                Repeater {
                    model: page.viewer ? page.viewer.listNotes : []
                    delegate: Rectangle {
                        required property var modelData
                        x: 12
                        width: notesSection.width - 24
                        implicitHeight: noteCol.implicitHeight + 24
                        radius: 6
                        color: AppColors.secondaryCardBackground
                        border.color: AppColors.secondaryCardBorder
                        Column {
                            id: noteCol
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 4
                            Label { text: modelData.title; textFormat: Text.PlainText; font.bold: true; color: AppColors.primaryText }
                            Label { width: parent.width; text: modelData.text; textFormat: Text.PlainText; wrapMode: Text.Wrap; color: AppColors.primaryText }
                        }
                    }
                }
            }

            CollapsibleSection {
                id: countersSection
                objectName: "list_counters_section"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                visible: page.viewer && page.viewer.listCounters.length > 0
                title: "Counters"
                expanded: true
                onToggled: (value) => countersSection.expanded = value
                Repeater {
                    model: page.viewer ? page.viewer.listCounters : []
                    delegate: Rectangle {
                        required property var modelData
                        x: 12
                        width: countersSection.width - 24
                        implicitHeight: counterRow.implicitHeight + 8
                        radius: 6
                        color: AppColors.secondaryCardBackground
                        border.color: AppColors.secondaryCardBorder
                        RowLayout {
                            id: counterRow
                            x: 12
                            width: parent.width - 24
                            anchors.verticalCenter: parent.verticalCenter
                            Label {
                                Layout.fillWidth: true
                                text: modelData.name
                                textFormat: Text.PlainText
                                font.bold: true
                                color: AppColors.primaryText
                            }
                            IconButton { iconName: "minus"; Accessible.name: "Decrease"; onClicked: page.viewer.stepListCounter(modelData.name, -1) }
                            Label { text: modelData.value; color: AppColors.primaryText; font.bold: true }
                            IconButton { iconName: "plus"; Accessible.name: "Increase"; onClicked: page.viewer.stepListCounter(modelData.name, 1) }
                        }
                    }
                }
            }

            Loader {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                active: page.viewer !== null
                visible: active
                sourceComponent: Component { PlayRulesSections { viewer: page.viewer } }
            }

            // One force: its tiles directly; several (or none): a card per force.
            PlayForceContent {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                visible: page.viewer && page.viewer.showsForces && page.viewer.forceLayout.length === 1
                viewer: page.viewer
                onKillChoiceRequested: (unitKey, members) => killMenu.openFor(unitKey, members)
                onNotesRequested: (member) => unitNotesDialog.openFor(member)
                onCounterRequested: (member) => unitCounterDialog.openFor(member)
                force: page.viewer && page.viewer.forceLayout.length === 1 ? page.viewer.forceLayout[0]
                                                                      : ({ tiles: [], killedUnits: [], killedPoints: 0 })
            }
            CollapsibleSection {
                id: forcesSection
                objectName: "forces_section"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                visible: page.viewer && page.viewer.showsForces && page.viewer.forceLayout.length !== 1
                title: "Forces"
                expanded: true
                onToggled: (value) => forcesSection.expanded = value
                Repeater {
                    model: page.viewer && page.viewer.forceLayout.length !== 1 ? page.viewer.forceLayout : []
                    delegate: CollapsibleSection {
                        id: forceCard
                        required property var modelData
                        objectName: "force_" + modelData.id
                        x: 8
                        width: forcesSection.width - 16
                        color: AppColors.secondaryCardBackground
                        border.color: AppColors.secondaryCardBorder
                        title: modelData.name
                        expanded: true
                        onToggled: (value) => forceCard.expanded = value
                        PlayForceContent {
                            x: 6
                            width: forceCard.width - 12
                            force: forceCard.modelData
                            viewer: page.viewer
                            onKillChoiceRequested: (unitKey, members) => killMenu.openFor(unitKey, members)
                            onNotesRequested: (member) => unitNotesDialog.openFor(member)
                            onCounterRequested: (member) => unitCounterDialog.openFor(member)
                        }
                    }
                }
                Label {
                    x: 12
                    visible: page.viewer && page.viewer.forceLayout.length === 0
                    text: "This list has no forces."
                    color: AppColors.mutedText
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

    // A unit's notes and a new counter: the tile that asks is rebuilt by the change.
    TextInputDialog {
        id: unitNotesDialog
        objectName: "unit-notes-dialog"
        property string memberId: ""
        hint: "Notes"
        acceptText: "Save"
        function openFor(member) {
            memberId = member.id
            title = "Notes: " + member.name
            text = member.notes
            open()
        }
        onSubmitted: (text) => {
            page.viewer.setUnitNotes(memberId, text)
            close()
        }
    }

    TextInputDialog {
        id: unitCounterDialog
        objectName: "unit-counter-dialog"
        property string memberId: ""
        hint: "Counter name"
        acceptText: "Add"
        function openFor(member) {
            memberId = member.id
            title = "New counter: " + member.name
            text = ""
            open()
        }
        onSubmitted: (text) => {
            if (page.viewer.addUnitCounter(memberId, text))
                close()
        }
    }

    SetOpponentDialog {
        id: opponentDialog
    }

    ConfirmDialog {
        id: resetDialog
        title: "Reset in-game tracking?"
        text: "This will clear all killed unit markers and one-use weapon/ability tracking for this list. Saved list contents (units, wargear, counters, notes) are not affected. This cannot be undone."
        confirmText: "Reset"
        destructive: true
        onConfirmed: page.viewer.resetTracking()
    }
}
