import QtQuick
import QtQuick.Controls
import varnhold

// The roster's "Notes" and "Counter" dialogs and the removal questions, opened
// by the state (`editNote`, `editCounter`) or by the rows (`askRemoveNote`,
// `askRemoveCounter`).
Item {
    id: root
    property QtObject notesCounters: null

    function askRemoveNote(title) {
        removeNote.subject = title
        removeNote.open()
    }
    function askRemoveCounter(name) {
        removeCounter.subject = name
        removeCounter.open()
    }

    // A row's menu: "Duplicate" rebuilds the rows, so the menu is not a row's own.
    function openRowMenu(anchor, kind, subject, value) {
        rowMenu.kind = kind
        rowMenu.subject = subject
        rowMenu.value = value
        rowMenu.openBeside(anchor, [{ label: "Edit", value: "edit" }, { label: "Duplicate", value: "duplicate" },
                                    { label: "Remove", value: "remove" }])
    }

    EntryMenu {
        id: rowMenu
        objectName: "notes-counters-menu"
        title: kind === "note" ? "Note options" : "Counter options"
        property string kind: "note"
        property string subject: ""
        property string value: ""
        onPicked: (choice) => {
            const note = kind === "note"
            if (choice === "edit") {
                if (note)
                    root.notesCounters.editNote(subject, value)
                else
                    root.notesCounters.editCounter(subject, value)
            } else if (choice === "duplicate") {
                if (note)
                    root.notesCounters.duplicateNote(subject)
                else
                    root.notesCounters.duplicateCounter(subject)
            } else if (note) {
                root.askRemoveNote(subject)
            } else {
                root.askRemoveCounter(subject)
            }
        }
    }

    Connections {
        target: root.notesCounters
        function onNoteDialogRequested(title, text) { noteDialog.openWith(title, text) }
        function onCounterDialogRequested(name, value) { counterDialog.openWith(name, value) }
    }

    RosterNotesCountersNoteDialog {
        id: noteDialog
        parent: Overlay.overlay
        onSubmitted: (originalTitle, title, text) => {
            if (root.notesCounters.saveNote(originalTitle, title, text))
                noteDialog.close()
        }
    }
    RosterNotesCountersCounterDialog {
        id: counterDialog
        parent: Overlay.overlay
        onSubmitted: (originalName, name, value) => {
            if (root.notesCounters.saveCounter(originalName, name, value))
                counterDialog.close()
        }
    }
    ConfirmDialog {
        id: removeNote
        parent: Overlay.overlay
        objectName: "remove-note-dialog"
        property string subject: ""
        title: "Remove Note"
        text: "Are you sure you want to remove \"" + subject + "\"?"
        confirmText: "Remove"
        destructive: true
        onConfirmed: root.notesCounters.removeNote(subject)
    }
    ConfirmDialog {
        id: removeCounter
        parent: Overlay.overlay
        objectName: "remove-counter-dialog"
        property string subject: ""
        title: "Remove Counter"
        text: "Are you sure you want to remove \"" + subject + "\"?"
        confirmText: "Remove"
        destructive: true
        onConfirmed: root.notesCounters.removeCounter(subject)
    }
}
