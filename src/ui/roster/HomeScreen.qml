import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The roster tab's root: the title bar, the sections of rosters and folders,
// the create button and every dialog of the roster and folder actions. The
// logic is the HomeScreenState's; this view lays it out and asks.
FramePage {
    id: page
    objectName: "home-page"
    readonly property var homeState: RosterScreens ? RosterScreens.home : null
    readonly property bool cream: AppColors.currentThemeId === "cream"
    // The list's rows (see HomeScreenState::rows); read again whenever the sections change.
    readonly property var rows: homeState ? homeState.rows : []

    // The roster or folder a dialog is about.
    property string actionRosterId: ""
    property string actionFolderId: ""
    // A tile held by its handle: the list stays where it is until it is let go.
    property bool tileDragging: false
    // The held tile's folder and index, where it would land now, and the pitch
    // of a tile: the tiles between make room for it.
    property string heldFolderId: ""
    property int heldIndex: -1
    property int heldPlace: -1
    property real heldPitch: 0

    // How far the tile at `index` of `folderId` moves to make room for the held one.
    function roomShift(folderId, index) {
        if (page.heldFolderId === "" || folderId !== page.heldFolderId || index === page.heldIndex)
            return 0
        if (page.heldIndex < index && index <= page.heldPlace)
            return -page.heldPitch
        if (page.heldPlace <= index && index < page.heldIndex)
            return page.heldPitch
        return 0
    }
    function endHold() {
        page.tileDragging = false
        page.heldFolderId = ""
        page.heldIndex = -1
        page.heldPlace = -1
    }

    Component.onCompleted: if (homeState) homeState.setup()

    function openAddGameSystem() { page.openAddGameSystemWithLink("") }
    function openAddGameSystemWithLink(link) {
        addGameSystem.link = link
        addGameSystem.active = true
    }

    function pickFromMenu(value, rosterId, folderId) {
        page.actionRosterId = rosterId
        page.actionFolderId = folderId
        if (value === "duplicate") {
            duplicateDialog.text = homeState.duplicateProposal(rosterId)
            duplicateDialog.open()
        } else if (value === "rename") {
            renameDialog.text = homeState.rosterName(rosterId)
            renameDialog.open()
        } else if (value === "move") {
            moveDialog.open()
        } else if (value === "delete") {
            deleteDialog.open()
        } else {
            homeState.handleMenuSelection(value, rosterId, folderId)
        }
    }

    // The menus of the rows are the page's: a choice may rebuild the row that asked.
    function openRosterMenu(anchor, rosterId, folderId) {
        page.actionRosterId = rosterId
        page.actionFolderId = folderId
        rosterMenu.openBeside(anchor, homeState.menuEntries(folderId))
    }
    function openSortMenu(anchor) {
        sortMenu.openBeside(anchor, homeState.sortOptions.map(option => ({
            label: option.label, value: option.key, checked: homeState.allListsSortBy === option.key })))
    }
    function openFolderMenu(anchor, folderId) {
        page.actionFolderId = folderId
        folderMenu.openBeside(anchor, [{ label: "Rename", value: "rename" }, { label: "Delete", value: "delete" }])
    }

    EntryMenu {
        id: rosterMenu
        objectName: "roster-menu"
        title: "Roster options"
        onPicked: (value) => page.pickFromMenu(value, page.actionRosterId, page.actionFolderId)
    }
    EntryMenu {
        id: sortMenu
        objectName: "sort-menu"
        title: "Sort"
        onPicked: (value) => page.homeState.setSortBy(value)
    }
    EntryMenu {
        id: folderMenu
        objectName: "folder-menu"
        title: "Folder options"
        onPicked: (value) => {
            if (value === "rename") {
                renameFolderDialog.text = page.homeState.folderName(page.actionFolderId)
                renameFolderDialog.open()
            } else {
                deleteFolderDialog.open()
            }
        }
    }

    Connections {
        target: page.homeState ? page.homeState : null
        // Only the home screen in a window answers (another may wait on a stack).
        enabled: page.Window.window !== null
        ignoreUnknownSignals: true
        function onAddGameSystemRequested(link) { page.openAddGameSystemWithLink(link) }
        function onGameSystemRequired(name, link) {
            gameSystemRequired.gameSystemName = name
            gameSystemRequired.link = link
            gameSystemRequired.open()
        }
        function onUpdateConfirmationRequested() { checkUpdatesDialog.open() }
        function onDialogFinished(dialog) {
            const dialogs = { "duplicate": duplicateDialog, "rename": renameDialog, "move": moveDialog,
                              "addFolder": addFolderDialog, "renameFolder": renameFolderDialog }
            if (dialogs[dialog])
                dialogs[dialog].close()
        }
    }

    header: Rectangle {
        id: titleBar
        objectName: "home-title-bar"
        implicitHeight: 140
        color: page.cream ? AppColors.secondaryBackground : "black"

        IconButton {
            objectName: "settings-button"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 8
            iconName: "settings"
            iconSize: 28
            tip: "Settings"
            onClicked: page.homeState.openSettings()
        }
        Row {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            spacing: 8
            SyncStatusIcon {
                justSynced: page.homeState ? page.homeState.justSynced : false
            }
            IconButton {
                objectName: "add-game-system-button"
                iconName: "cloud-download"
                iconSize: 22
                tip: "Add Game System"
                onClicked: page.homeState.requestAddGameSystem("")
            }
            IconButton {
                objectName: "update-game-systems-button"
                iconName: "refresh"
                iconSize: 26
                enabled: page.homeState ? !page.homeState.updating : false
                tip: "Update Game Systems"
                onClicked: page.homeState.requestUpdate()
            }
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            objectName: "home-title"
            text: "VARNHOLD"
            color: AppColors.readableOn("white", titleBar.color)
            font.bold: true
            font.pixelSize: 35
        }
    }

    background: Rectangle { color: page.cream ? AppColors.primaryBackground : "black" }

    // One delegate per row: the list builds the rows that scroll into view,
    // never every tile of every open section at start.
    ListView {
        id: sectionList
        objectName: "home-sections"
        anchors.fill: parent
        anchors.margins: 12
        clip: true
        interactive: !page.tileDragging
        // Row by row: a change keeps the delegates, and the list its place.
        model: KeyedRows { rows: page.rows }
        ScrollBar.vertical: ScrollBar {}
        footer: Item { width: 1; height: 80 }

        delegate: Loader {
            id: row
            required property var modelData
            required property int index
            width: ListView.view.width
            // A dragged tile passes over the rows below it.
            z: item ? item.z : 0
            sourceComponent: modelData.kind === "section" ? sectionRow
                           : modelData.kind === "tile" ? tileRow
                           : modelData.kind === "empty" ? emptyRow : tournamentsRow
        }
    }

    Component {
        id: sectionRow
        Item {
            readonly property var modelData: parent ? parent.modelData : null
            width: parent ? parent.width : 0
            implicitHeight: section.implicitHeight + (parent && parent.index > 0 ? 10 : 0)
        CollapsibleSection {
            id: section
            readonly property var modelData: parent.modelData
            readonly property bool userFolder: modelData.section.kind === "user"
            anchors.bottom: parent.bottom
            width: parent.width
            objectName: "section-" + modelData.section.key
            title: modelData.section.title
            expanded: modelData.section.expanded
            // The tiles follow as rows of their own, on the card's colour.
            bottomOpen: expanded
            onToggled: function(open) { page.homeState.setExpanded(modelData.section.key, open) }

            headerItems: [
                IconButton {
                    id: sortButton
                    visible: section.modelData.section.kind === "all"
                    objectName: "sort-button"
                    iconName: "swap-vertical"
                    iconSize: 18
                    tip: "Sort"
                    onClicked: page.openSortMenu(sortButton)
                },
                Column {
                    visible: section.userFolder && (section.modelData.section.canMoveUp || section.modelData.section.canMoveDown)
                    IconButton {
                        objectName: "folder-up"
                        Accessible.name: "Move folder up"
                        visible: section.modelData.section.canMoveUp === true
                        iconName: "chevron-up"
                        iconSize: 10
                        implicitHeight: 24
                        onClicked: page.homeState.moveFolder(section.modelData.section.folderId, true)
                    }
                    IconButton {
                        objectName: "folder-down"
                        Accessible.name: "Move folder down"
                        visible: section.modelData.section.canMoveDown === true
                        iconName: "chevron-down"
                        iconSize: 10
                        implicitHeight: 24
                        onClicked: page.homeState.moveFolder(section.modelData.section.folderId, false)
                    }
                },
                IconButton {
                    id: folderMenuButton
                    visible: section.userFolder
                    objectName: "folder-menu-button"
                    Accessible.name: "Folder options"
                    iconName: "dots-vertical"
                    iconSize: 20
                    onClicked: page.openFolderMenu(folderMenuButton, section.modelData.section.folderId)
                }
            ]
        }
        }
    }

    Component {
        id: tileRow
        // The open section's card goes on behind its tiles.
        Rectangle {
            readonly property var modelData: parent ? parent.modelData : null
            readonly property var tileData: modelData ? modelData.tile : null
            readonly property bool userFolder: modelData ? modelData.section.kind === "user" : false
            width: parent ? parent.width : 0
            implicitHeight: tile.implicitHeight + 1 + (modelData && modelData.last ? 6 : 0)
            // A held tile's own place is left to the tile that moves into it.
            color: tile.dragging ? "transparent" : AppColors.cardBackground
            // Where a drag lifts its tile above the rows below.
            z: tile.z
            Rectangle { width: 1; height: parent.height; color: AppColors.cardBorder }
            Rectangle { x: parent.width - 1; width: 1; height: parent.height; color: AppColors.cardBorder }
            Rectangle {
                visible: modelData && modelData.last
                y: parent.height - 1; width: parent.width; height: 1; color: AppColors.cardBorder
            }
            RosterTile {
                id: tile
                x: 1
                y: userFolder && modelData ? page.roomShift(tileData.folderId, modelData.index) : 0
                Behavior on y {
                    enabled: page.heldFolderId !== ""
                    NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
                }
                width: parent.width - 2
                name: tileData.name
                pointsText: tileData.pointsText
                factionLine: tileData.factionLine
                reorderable: userFolder
                onOpened: page.homeState.open(tileData.id)
                onViewRequested: page.homeState.handleMenuSelection("view", tileData.id, tileData.folderId)
                onDeleteRequested: page.pickFromMenu("delete", tileData.id, tileData.folderId)
                onMenuRequested: function(anchor) { page.openRosterMenu(anchor, tileData.id, tileData.folderId) }
                onDragStarted: {
                    page.tileDragging = true
                    page.heldPitch = height + 1
                    page.heldIndex = modelData.index
                    page.heldPlace = modelData.index
                    page.heldFolderId = tileData.folderId
                }
                onLastDragOffsetChanged: if (dragging)
                    page.heldPlace = page.homeState.dropPlace(tileData.folderId, modelData.index, lastDragOffset, height + 1)
                onDragEnded: function(offset) {
                    const folderId = tileData.folderId
                    const index = modelData.index
                    page.endHold()
                    page.homeState.dropInFolder(folderId, index, offset, height + 1)
                }
                // A tile rebuilt away while held must not leave the list frozen.
                Component.onDestruction: if (dragging) page.endHold()
            }
        }
    }

    Component {
        id: emptyRow
        Rectangle {
            readonly property var modelData: parent ? parent.modelData : null
            width: parent ? parent.width : 0
            implicitHeight: note.implicitHeight + 6
            color: AppColors.cardBackground
            border.color: AppColors.cardBorder
            Label {
                id: note
                width: parent.width
                padding: 14
                text: modelData && modelData.section.kind === "all" ? "No rosters yet. Create one with the + button."
                                                                   : "No rosters in this folder."
                color: AppColors.mutedText
            }
        }
    }

    // Right after All Lists: the rosters submitted to tournaments.
    Component {
        id: tournamentsRow
        Item {
            width: parent ? parent.width : 0
            readonly property bool shown: !!page.homeState && !!page.homeState.tournaments
                                          && page.homeState.tournaments.visible
            implicitHeight: shown ? tournament.implicitHeight + 10 : 0
            visible: shown
            Loader {
                id: tournament
                y: 10
                width: parent.width
                active: parent.shown
                sourceComponent: TournamentSection {
                    sectionState: page.homeState.tournaments
                    homeState: page.homeState
                    onMenuRequested: function(anchor, rosterId) { page.openRosterMenu(anchor, rosterId, "tournaments") }
                }
            }
        }
    }

    RoundButton {
        objectName: "create-button"
        // Its "+" is a picture of what it does, not a name.
        Accessible.name: "Create"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: 64
        height: 64
        text: "+"
        font.pixelSize: 30
        hoverEnabled: true
        background: Rectangle {
            radius: width / 2
            color: parent.hovered ? Qt.lighter(AppColors.accentColor, 1.2) : AppColors.accentColor
            border.color: AppColors.primaryTextWithOpacity30
        }
        HoverTip {
            text: "Create"
        }
        onClicked: createSheet.open()
    }

    Drawer {
        id: createSheet
        focus: true
        objectName: "create-sheet"
        // The name a screen reader says for the sheet.
        property string title: "Create"
        edge: Qt.BottomEdge
        Overlay.modal: Rectangle { color: "#99000000" }
        background: Rectangle { color: AppColors.modalBackground; border.color: AppColors.tooltipBorder }
        width: page.width
        height: sheetColumn.implicitHeight + 16
        Column {
            id: sheetColumn
            width: parent.width
            topPadding: 8
            Repeater {
                model: [{ "label": "Create Roster", "icon": "plus", "action": "roster" },
                        { "label": "Create Folder", "icon": "folder", "action": "folder" },
                        { "label": "Import List", "icon": "download", "action": "import" }]
                ItemDelegate {
                    id: sheetEntry
                    required property var modelData
                    Accessible.name: text
                    width: sheetColumn.width
                    hoverEnabled: true
                    text: modelData.label
                    contentItem: Row {
                        spacing: 14
                        AppIcon { name: sheetEntry.modelData.icon; size: 20; anchors.verticalCenter: parent.verticalCenter }
                        Label {
                            text: sheetEntry.text
                            color: AppColors.primaryText
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    enabled: modelData.action !== "import" || importLoader.item !== null
                    onClicked: {
                        createSheet.close()
                        if (modelData.action === "roster")
                            page.homeState.createRoster()
                        else if (modelData.action === "folder") {
                            addFolderDialog.text = ""
                            addFolderDialog.open()
                        } else if (modelData.action === "import" && importLoader.item) {
                            importLoader.item.open()
                        }
                    }
                }
            }
        }
    }

    Loader {
        id: importLoader
        active: !!page.homeState && !!page.homeState.importDialog
        sourceComponent: ImportDialog { importState: page.homeState.importDialog }
    }

    // ---- Roster dialogs ----
    TextInputDialog {
        id: duplicateDialog
        objectName: "duplicate-dialog"
        title: "Duplicate List"
        hint: "Enter new list name"
        acceptText: "Duplicate"
        busyAcceptText: "Duplicating..."
        busyText: "Duplicating list..."
        busy: page.homeState ? page.homeState.duplicating : false
        onSubmitted: function(text) { page.homeState.duplicate(page.actionRosterId, text, page.actionFolderId) }
    }
    TextInputDialog {
        id: renameDialog
        objectName: "rename-dialog"
        title: "Rename List"
        hint: "Enter new list name"
        acceptText: "Rename"
        onSubmitted: function(text) { page.homeState.rename(page.actionRosterId, text) }
    }
    ChoiceListDialog {
        id: moveDialog
        objectName: "move-dialog"
        title: "Add to Folder"
        font.pixelSize: Math.round(14 * AppFrame.textScale)
        choices: page.homeState ? page.homeState.userFolders : []
        onChosen: function(id) { page.homeState.fileInFolder(page.actionRosterId, id) }
    }
    ConfirmDialog {
        id: deleteDialog
        objectName: "delete-dialog"
        title: "Delete Army List"
        // Read again whenever the sections change, so a rename shows at once.
        readonly property string rosterName: {
            page.rows
            return page.homeState ? page.homeState.rosterName(page.actionRosterId) : ""
        }
        text: "Are you sure you want to delete \"" + rosterName + "\"?"
        confirmText: "Delete"
        destructive: true
        onConfirmed: page.homeState.deleteRoster(page.actionRosterId)
    }
    ConfirmDialog {
        id: gameSystemRequired
        objectName: "game-system-required-dialog"
        property string gameSystemName: ""
        property string link: ""
        title: "Game System Required"
        text: "The game system \"" + gameSystemName + "\" is required to open this list. Would you like to download it now?"
        confirmText: "Download"
        onConfirmed: page.homeState.requestAddGameSystem(link)
    }

    // ---- Folder dialogs ----
    TextInputDialog {
        id: addFolderDialog
        objectName: "add-folder-dialog"
        title: "Add New Folder"
        hint: "Enter folder name"
        acceptText: "Add"
        onSubmitted: function(text) { page.homeState.addFolder(text) }
    }
    TextInputDialog {
        id: renameFolderDialog
        objectName: "rename-folder-dialog"
        title: "Rename Folder"
        hint: "Enter new folder name"
        acceptText: "Rename"
        onSubmitted: function(text) { page.homeState.renameFolder(page.actionFolderId, text) }
    }
    ConfirmDialog {
        id: deleteFolderDialog
        objectName: "delete-folder-dialog"
        readonly property string folderName: {
            page.rows
            return page.homeState ? page.homeState.folderName(page.actionFolderId) : ""
        }
        title: "Delete Folder"
        text: "Are you sure you want to delete \"" + folderName + "\"? All rosters in this folder will remain in \"All Lists\"."
        confirmText: "Delete"
        destructive: true
        onConfirmed: page.homeState.deleteFolder(page.actionFolderId)
    }

    // ---- Game systems ----
    ConfirmDialog {
        id: checkUpdatesDialog
        objectName: "check-updates-dialog"
        title: "Check for Updates"
        text: "This process may take a few minutes (depending on connection speed and number of updates). Would you like to continue?"
        confirmText: "Continue"
        onConfirmed: Qt.callLater(function() { page.homeState.startUpdate() })
    }
    AppDialog {
        id: updatingDialog
        objectName: "updating-dialog"
        title: "Updating Game Systems"
        visible: page.homeState ? page.homeState.updating : false
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: Overlay.overlay
        width: 350
        height: 180
        Column {
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: updatingDialog.visible }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                readonly property string progress: page.homeState ? page.homeState.updateProgressText : ""
                text: progress !== "" ? progress : "Updating game systems..."
                textFormat: Text.PlainText
                font.pixelSize: 12
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.homeState ? page.homeState.updateProgressText.indexOf("Updating") >= 0 : false
                text: "Please keep the app open during update"
                font.pixelSize: 11
                color: AppColors.mutedText
            }
        }
    }

    Loader {
        id: addGameSystem
        objectName: "add-game-system-loader"
        property string link: ""
        anchors.fill: parent
        active: false
        sourceComponent: AddGameSystemDialog {
            link: addGameSystem.link
            onSucceeded: page.homeState.gameSystemAdded()
            onFinished: addGameSystem.active = false
        }
    }
}
