import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The roster editor: the app bar (back, sync, play view, violations, share),
// then the roster's forces with their categories and unit rows, and the
// dialogs of the unit actions. The logic is the EditRosterState's.
FramePage {
    id: page
    objectName: "edit-roster-page"
    property QtObject editor: null
    readonly property bool loading: editor ? editor.loading : true
    // The unit a dialog or menu is about.
    property string actionUnitId: ""
    readonly property var notesDialogs: rosterDialogs

    // Screens built elsewhere, wired by the composition root.
    signal entryPickerRequested(string forceId, string categoryId)
    signal unitCountersRequested(string unitId)
    signal exportDialogRequested()

    Component.onCompleted: {
        if (RosterScreens) {
            page.editor = RosterScreens.makeEditor(page)
            if (page.editor)
                page.editor.start()
        }
    }
    Component.onDestruction: if (page.editor) page.editor.close()
    StackView.onActivated: if (page.editor) page.editor.returnedFromSelectionEditor()
    ShownPlaceKeeper { page: page; flickable: body }

    function openUnitMenu(unitId, anchor) {
        page.actionUnitId = unitId
        unitMenu.entries = page.editor.menuEntries(unitId)
        unitMenu.popup(anchor, 0, anchor.height)
    }
    function pickMenuItem(key) { page.editor.menuAction(page.actionUnitId, key) }
    function askRemove(unitId, swipe) {
        page.actionUnitId = unitId
        removeDialog.swipe = swipe
        removeDialog.text = "Are you sure you want to remove \"" + page.editor.unitName(unitId) + "\"?"
        removeDialog.open()
    }
    function openLeaderSheet(leaderId) {
        page.actionUnitId = leaderId
        leaderSheet.cards = page.editor.attachCandidates(leaderId)
        leaderSheet.open()
    }

    Connections {
        target: page.editor
        function onGameSystemNotFound(title, message) {
            gameSystemMissing.title = title
            gameSystemMissing.message = message
            gameSystemMissing.open()
        }
        function onViolationsDialogRequested(lines) {
            violationsDialog.lines = lines
            violationsDialog.open()
        }
        function onRenameRequested(unitId, name) {
            page.actionUnitId = unitId
            renameDialog.text = name
            renameDialog.open()
        }
        function onUnitNotesRequested(unitId, notes) {
            page.actionUnitId = unitId
            notesDialog.text = notes
            notesDialog.open()
        }
        function onAttachRequested(leaderId) { page.openLeaderSheet(leaderId) }
        function onResetDefaultConfirmationRequested(unitId, message) {
            page.actionUnitId = unitId
            resetDialog.text = message
            resetDialog.open()
        }
        function onEntryPickerRequested(forceId, categoryId) {
            if (page.editor.picker)
                page.editor.picker.openFor(forceId, categoryId)
            page.entryPickerRequested(forceId, categoryId)
        }
        function onUnitCountersRequested(unitId) {
            if (page.editor.unitCounters)
                page.editor.unitCounters.openFor(unitId)
            page.unitCountersRequested(unitId)
        }
        function onExportDialogRequested() {
            if (page.editor.exportOptions)
                page.editor.exportOptions.open()
            page.exportDialogRequested()
        }
    }

    header: ToolBar {
        objectName: "editor-app-bar"
        visible: !page.loading
        implicitHeight: 56
        background: Rectangle { color: AppColors.secondaryBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            spacing: 2
            BackButton {
                objectName: "back-button"
                onClicked: page.editor.back()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "roster-title"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: page.editor ? page.editor.title : page.screenTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                    font.pixelSize: Math.round(17 * AppFrame.textScale)
                    color: AppColors.primaryText
                }
                Label {
                    objectName: "roster-total"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    visible: text.length > 0
                    text: page.editor ? page.editor.totalText : ""
                    textFormat: Text.PlainText
                    font.pixelSize: Math.round(13 * AppFrame.textScale)
                    color: AppColors.secondaryText
                }
            }
            SyncStatusIcon {
                visible: page.editor ? page.editor.syncIconVisible : false
                justSynced: page.editor ? page.editor.justSynced : false
            }
            IconButton {
                objectName: "play-view-button"
                iconName: "play"
                iconSize: 18
                tip: "Play view"
                onClicked: page.editor.openPlayView()
            }
            IconButton {
                objectName: "violations-button"
                readonly property bool clean: page.editor ? !page.editor.hasViolations : true
                iconName: clean ? "check" : "alert"
                iconSize: 20
                iconColor: clean ? "#4caf50" : "#e53935"
                tip: clean ? "No rule violations" : "Show rule violations"
                onClicked: page.editor.showViolations()
            }
            IconButton {
                objectName: "share-button"
                iconName: "share-variant"
                iconSize: 22
                tip: "Export and share"
                onClicked: page.editor.share()
            }
        }
    }

    background: Rectangle { color: AppColors.rosterEditorBackground }

    BusyIndicator {
        objectName: "editor-spinner"
        anchors.centerIn: parent
        running: visible
        visible: page.loading || !(page.editor && page.editor.gameDataReady)
    }

    // One force: its categories directly. Otherwise a "Forces" card with a card per force.
    Component {
        id: blockDelegate
        CategoryBlock {
            editor: page.editor
            notesCounters: page.editor ? page.editor.notesCounters : null
            rosterDialogs: page.notesDialogs
            forceId: ListView.view ? ListView.view.forceId : ""
            onAddRequested: function(forceId, categoryId) { page.editor.openEntryPicker(forceId, categoryId) }
            onMenuRequested: function(unitId, anchor) { page.openUnitMenu(unitId, anchor) }
            onRemoveRequested: function(unitId, swipe) { page.askRemove(unitId, swipe) }
        }
    }

    Flickable {
        id: body
        objectName: "editor-body"
        anchors.fill: parent
        anchors.margins: 10
        visible: !page.loading && page.editor !== null && page.editor.gameDataReady
        clip: true
        contentHeight: forcesColumn.implicitHeight + 40
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: forcesColumn
            width: body.width
            spacing: 8

            Repeater {
                model: page.editor && page.editor.singleForce ? page.editor.forces : []
                ListView {
                    required property var modelData
                    readonly property string forceId: modelData.forceId
                    objectName: "force-blocks"
                    width: forcesColumn.width
                    height: contentHeight
                    interactive: false
                    spacing: 8
                    model: modelData.blocks
                    delegate: blockDelegate
                }
            }

            CollapsibleSection {
                objectName: "forces-card"
                visible: page.editor !== null && !page.editor.singleForce
                width: forcesColumn.width
                title: "Forces"
                expanded: true
                onToggled: function(open) { expanded = open }
                Repeater {
                    model: page.editor && !page.editor.singleForce ? page.editor.forces : []
                    CollapsibleSection {
                        required property var modelData
                        x: 8
                        width: forcesColumn.width - 16
                        title: modelData.name
                        expanded: true
                        onToggled: function(open) { expanded = open }
                        ListView {
                            readonly property string forceId: modelData.forceId
                            objectName: "force-blocks"
                            width: parent.width - 16
                            x: 8
                            height: contentHeight
                            interactive: false
                            spacing: 8
                            model: modelData.blocks
                            delegate: blockDelegate
                        }
                    }
                }
            }
        }
    }

    AppMenu {
        id: unitMenu
        objectName: "unit-menu"
        title: "Unit actions"
        property var entries: []
        Repeater {
            model: unitMenu.entries
            MenuItem {
                required property var modelData
                objectName: "unit-menu-" + modelData.key
                text: modelData.label
                hoverEnabled: true
                onTriggered: page.pickMenuItem(modelData.key)
            }
        }
    }

    ConfirmDialog {
        id: removeDialog
        objectName: "remove-unit-dialog"
        property var swipe: null
        title: "Remove Unit"
        confirmText: "Remove"
        destructive: true
        onConfirmed: {
            page.editor.removeUnit(page.actionUnitId)
            removeDialog.swipe = null
        }
        onDeclined: {
            if (removeDialog.swipe)
                removeDialog.swipe.close()
            removeDialog.swipe = null
        }
    }

    ConfirmDialog {
        id: resetDialog
        objectName: "reset-default-dialog"
        title: "Reset Default Configuration"
        confirmText: "Reset"
        destructive: true
        onConfirmed: page.editor.confirmResetUnitDefault(page.actionUnitId)
    }

    AppDialog {
        id: renameDialog
        objectName: "rename-dialog"
        property alias text: nameField.text
        title: "Rename Selection"
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 48, 420)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: { nameField.forceActiveFocus(); nameField.selectAll() }
        function submit() {
            if (page.editor.renameUnit(page.actionUnitId, nameField.text))
                renameDialog.close()
        }
        ColumnLayout {
            width: renameDialog.availableWidth
            TextField {
                id: nameField
                Accessible.name: "Name"
                Layout.fillWidth: true
                placeholderText: "Enter new name"
                maximumLength: 50
                selectByMouse: true
                onAccepted: renameDialog.submit()
            }
            Label {
                Layout.alignment: Qt.AlignRight
                text: nameField.length + "/50"
                color: AppColors.secondaryText
                font.pixelSize: 11
            }
        }
        footer: DialogButtonBox {
            DialogButton { text: "Cancel"; onClicked: renameDialog.close() }
            DialogButton { text: "Rename"; onClicked: renameDialog.submit() }
        }
    }

    AppDialog {
        id: notesDialog
        objectName: "notes-dialog"
        property alias text: notesArea.text
        title: "Notes"
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 48, 480)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: notesArea.forceActiveFocus()
        ColumnLayout {
            width: notesDialog.availableWidth
            ScrollView {
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(notesArea.implicitHeight, notesArea.font.pixelSize * 1.4 * 10 + 16)
                TextArea {
                    id: notesArea
                    Accessible.name: "Notes"
                    placeholderText: "Enter notes"
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    onTextChanged: if (length > 1000) remove(1000, length)
                }
            }
            Label {
                Layout.alignment: Qt.AlignRight
                text: notesArea.length + "/1000"
                color: AppColors.secondaryText
                font.pixelSize: 11
            }
        }
        footer: DialogButtonBox {
            DialogButton { text: "Cancel"; onClicked: notesDialog.close() }
            DialogButton {
                text: "Save"
                onClicked: {
                    page.editor.saveUnitNotes(page.actionUnitId, notesArea.text)
                    notesDialog.close()
                }
            }
        }
    }

    AppDialog {
        id: leaderSheet
        objectName: "leader-sheet"
        property var cards: []
        title: "Attach to Unit"
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 48, 440)
        height: Math.min(page.height - 48, implicitHeight)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        ListView {
            objectName: "leader-cards"
            implicitHeight: contentHeight
            width: leaderSheet.availableWidth
            height: Math.min(contentHeight, page.height - 200)
            clip: true
            spacing: 6
            model: leaderSheet.cards
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                required property var modelData
                width: ListView.view.width
                hoverEnabled: true
                Accessible.name: modelData.name
                Accessible.description: modelData.leaders
                background: Rectangle {
                    radius: 6
                    color: parent.hovered ? Qt.darker(AppColors.listItemBackground, 1.08) : AppColors.listItemBackground
                    border.color: AppColors.listItemBorder
                }
                contentItem: ColumnLayout {
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: modelData.name
                        textFormat: Text.PlainText
                        font.bold: true
                        color: AppColors.darkText
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: modelData.leaders
                        textFormat: Text.PlainText
                        font.italic: true
                        color: AppColors.darkText
                        opacity: 0.7
                        wrapMode: Text.Wrap
                    }
                }
                onClicked: {
                    page.editor.attachTo(page.actionUnitId, modelData.unitId)
                    leaderSheet.close()
                }
            }
        }
        footer: DialogButtonBox {
            DialogButton { text: "Cancel"; onClicked: leaderSheet.close() }
        }
    }

    AppDialog {
        id: violationsDialog
        objectName: "violations-dialog"
        property var lines: []
        title: "Constraint Violations"
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 48, 520)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        ScrollView {
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
            width: violationsDialog.availableWidth
            implicitHeight: Math.min(violationLines.implicitHeight, page.height - 220)
            Column {
                id: violationLines
                width: violationsDialog.availableWidth
                spacing: 6
                Repeater {
                    model: violationsDialog.lines
                    Label {
                        required property string modelData
                        width: violationLines.width
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.primaryText
                    }
                }
            }
        }
        footer: DialogButtonBox {
            DialogButton { text: "Close"; onClicked: violationsDialog.close() }
        }
    }

    AppDialog {
        id: gameSystemMissing
        objectName: "game-system-missing-dialog"
        // A message alone, read as such.
        readonly property string spokenName: gameSystemMissing.message
        property string message: ""
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 48, 420)
        closePolicy: Popup.CloseOnEscape
        onClosed: page.editor.acknowledgeGameSystemMissing()
        Label {
            width: gameSystemMissing.availableWidth
            text: gameSystemMissing.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.primaryText
        }
        footer: DialogButtonBox {
            DialogButton {
                text: "OK"
                onClicked: gameSystemMissing.close()
            }
        }
    }

    // The picker's "Notes" and "Counters" tiles open the roster's own dialogs.
    Connections {
        target: page.editor ? page.editor.picker : null
        ignoreUnknownSignals: true
        function onNoteRequested() { page.editor.notesCounters.editNote() }
        function onCounterRequested() { page.editor.notesCounters.editCounter() }
    }
    EntryPickerDialog {
        picker: page.editor ? page.editor.picker : null
    }
    RosterNotesCountersDialogs {
        id: rosterDialogs
        notesCounters: page.editor ? page.editor.notesCounters : null
    }
    UnitCountersDialog { unitCounters: page.editor ? page.editor.unitCounters : null }
    ListNotesEditorDialog { listNotes: page.editor ? page.editor.listNotes : null }
    ExportOptionsDialog { exportOptions: page.editor ? page.editor.exportOptions : null }
}
