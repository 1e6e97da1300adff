import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The create-roster form: a name, a game system, a catalogue, a force entry
// and an optional folder. The choices and the creation are the
// CreateRosterState's.
FramePage {
    id: page
    objectName: "create-roster-page"
    readonly property var form: RosterScreens ? RosterScreens.createRoster : null

    Component.onCompleted: if (form) form.open()
    Component.onDestruction: if (form) form.close()

    header: ToolBar {
        implicitHeight: 48
        background: Rectangle { color: AppColors.secondaryBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            spacing: 8
            BackButton {
                objectName: "create-roster-back"
                onClicked: page.form.cancel()
            }
            Label {
                text: "Create Roster"
                color: AppColors.primaryText
                font.bold: true
                font.pixelSize: Math.round(18 * AppFrame.textScale)
                Layout.fillWidth: true
            }
        }
    }

    // The index of the item whose `key` field holds `value`, -1 when none.
    function indexOf(items, key, value) {
        for (let i = 0; i < items.length; ++i) {
            if (items[i][key] === value)
                return i
        }
        return -1
    }

    ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        id: scroll
        anchors.fill: parent
        implicitWidth: 480
        implicitHeight: 640
        contentWidth: availableWidth
        contentHeight: column.implicitHeight + 24

        ColumnLayout {
            id: column
            width: Math.min(scroll.availableWidth - 32, 560)
            x: (scroll.availableWidth - width) / 2
            spacing: 14

            Item { implicitHeight: 8 }

            Label { text: "Roster Name *"; color: AppColors.primaryText }
            TextField {
                id: nameField
                objectName: "roster-name-field"
                Accessible.name: "Roster Name"
                Layout.fillWidth: true
                placeholderText: "Enter your roster name"
                selectByMouse: true
                onAccepted: if (page.form) page.form.create(text)
            }

            Label { text: "Game System"; color: AppColors.primaryText }
            AppComboBox {
                objectName: "game-system-combo"
                Accessible.name: "Game System"
                Layout.fillWidth: true
                readonly property var items: page.form ? page.form.gameSystems : []
                model: items
                textRole: "label"
                valueRole: "id"
                currentIndex: page.form ? page.indexOf(items, "id", page.form.gameSystemId) : -1
                displayText: currentIndex < 0 ? "" : currentText
                onActivated: function(index) { page.form.chooseGameSystem(items[index].id) }
            }
            Label {
                objectName: "game-system-hint"
                visible: text.length > 0
                text: page.form ? page.form.gameSystemHint : ""
                color: AppColors.errorText
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }

            Label { text: "Catalogue"; color: AppColors.primaryText }
            AppComboBox {
                objectName: "catalogue-combo"
                Accessible.name: "Catalogue"
                Layout.fillWidth: true
                readonly property var items: page.form ? page.form.catalogues : []
                model: items
                currentIndex: page.form ? items.indexOf(page.form.catalogue) : -1
                displayText: currentIndex < 0 ? "" : currentText
                onActivated: function(index) { page.form.chooseCatalogue(items[index]) }
            }

            Label { text: "Force Entry"; color: AppColors.primaryText }
            AppComboBox {
                objectName: "force-entry-combo"
                Accessible.name: "Force Entry"
                Layout.fillWidth: true
                readonly property var items: page.form ? page.form.forceEntries : []
                model: items
                textRole: "name"
                valueRole: "id"
                currentIndex: page.form ? page.indexOf(items, "id", page.form.forceEntryId) : -1
                displayText: currentIndex < 0 ? "" : currentText
                onActivated: function(index) { page.form.chooseForceEntry(items[index].id) }
            }

            Label { text: "Folder (Optional)"; color: AppColors.primaryText }
            AppComboBox {
                objectName: "folder-combo"
                Accessible.name: "Folder"
                Layout.fillWidth: true
                readonly property var items: page.form ? page.form.folders : []
                model: items
                textRole: "name"
                valueRole: "id"
                currentIndex: page.form ? Math.max(0, page.indexOf(items, "id", page.form.folderId)) : 0
                onActivated: function(index) { page.form.chooseFolder(items[index].id) }
            }

            Button {
                objectName: "create-roster-button"
                Accessible.name: "Create Roster"
                Layout.fillWidth: true
                Layout.topMargin: 8
                enabled: page.form ? !page.form.creating : false
                hoverEnabled: true
                implicitHeight: 48
                background: Rectangle {
                    radius: 6
                    color: parent.hovered ? Qt.lighter(AppColors.accentColor, 1.2) : AppColors.accentColor
                    opacity: parent.enabled ? 1 : 0.6
                }
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    BusyIndicator {
                        visible: page.form ? page.form.creating : false
                        running: visible
                        implicitWidth: 20
                        implicitHeight: 20
                    }
                    Label {
                        text: page.form && page.form.creating ? "Creating..." : "Create Roster"
                        font.bold: true
                        color: AppColors.primaryText
                    }
                    Item { Layout.fillWidth: true }
                }
                onClicked: page.form.create(nameField.text)
            }
        }
    }
}
