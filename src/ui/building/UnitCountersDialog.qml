import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A unit's "Counters": one boxed row per counter with its steps and menu, then
// "Add Counter"; edits go through the "Counter" dialog. The state opens it
// (`openFor(unitId)`) and shows it again after every change.
Item {
    id: root
    property QtObject unitCounters: null

    function openFor(unitId) {
        return root.unitCounters ? root.unitCounters.openFor(unitId) : false
    }

    Connections {
        target: root.unitCounters
        function onCountersDialogRequested() { counters.open() }
        function onCounterDialogRequested(name, value) {
            counters.close()
            editor.openWith(name, value)
        }
    }

    AppDialog {
        id: counters
        parent: Overlay.overlay
        objectName: "unit-counters-dialog"
        title: "Counters"
        anchors.centerIn: Overlay.overlay
        width: Math.min(parent ? parent.width - 48 : 440, 440)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        ColumnLayout {
            width: counters.availableWidth
            spacing: 6
            Repeater {
                model: root.unitCounters ? root.unitCounters.counterRows : []
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    objectName: "unit-counter-row"
                    Layout.fillWidth: true
                    implicitHeight: line.implicitHeight + 8
                    radius: 6
                    color: AppColors.secondaryCardBackground
                    border.color: AppColors.cardBorder
                    RowLayout {
                        id: line
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 4
                        Label {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.bold: true
                            color: AppColors.primaryText
                        }
                        IconButton { iconName: "minus"; Accessible.name: "Decrease"; onClicked: root.unitCounters.decrementCounter(row.modelData.name) }
                        Label { text: row.modelData.value; font.bold: true; color: AppColors.primaryText }
                        IconButton { iconName: "plus"; Accessible.name: "Increase"; onClicked: root.unitCounters.incrementCounter(row.modelData.name) }
                        IconButton {
                            id: menuButton
                            objectName: "unit-counter-menu-button"
                            iconName: "dots-vertical"
                            Accessible.name: "More options"
                            onClicked: {
                                rowMenu.name = row.modelData.name
                                rowMenu.value = row.modelData.value
                                rowMenu.openBeside(menuButton, [{ label: "Edit", value: "edit" }, { label: "Duplicate", value: "duplicate" },
                                                          { label: "Remove", value: "remove" }])
                            }
                        }
                    }
                }
            }
            Button {
                objectName: "add-counter-button"
                Layout.topMargin: root.unitCounters && root.unitCounters.counterRows.length > 0 ? 8 : 0
                text: "+ Add Counter"
                hoverEnabled: true
                onClicked: root.unitCounters.editCounter("", "0")
            }
        }

        footer: DialogButtonBox {
            DialogButton { text: "Close"; flat: true; onClicked: counters.close() }
        }
    }

    // A row's menu: "Duplicate" rebuilds the rows, so the menu is not a row's own.
    EntryMenu {
        id: rowMenu
        objectName: "unit-counter-menu"
        title: "Counter options"
        parent: Overlay.overlay
        property string name: ""
        property string value: ""
        onPicked: (choice) => {
            if (choice === "edit") {
                root.unitCounters.editCounter(name, value)
            } else if (choice === "duplicate") {
                root.unitCounters.duplicateCounter(name)
            } else {
                remove.subject = name
                remove.open()
            }
        }
    }

    RosterNotesCountersCounterDialog {
        id: editor
        parent: Overlay.overlay
        onSubmitted: (originalName, name, value) => {
            if (root.unitCounters.saveCounter(originalName, name, value))
                editor.close()
        }
    }

    ConfirmDialog {
        id: remove
        parent: Overlay.overlay
        objectName: "remove-unit-counter-dialog"
        property string subject: ""
        title: "Remove Counter"
        text: "Are you sure you want to remove \"" + subject + "\"?"
        confirmText: "Remove"
        destructive: true
        onConfirmed: root.unitCounters.removeCounter(subject)
    }
}
