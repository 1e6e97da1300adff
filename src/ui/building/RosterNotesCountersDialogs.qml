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
