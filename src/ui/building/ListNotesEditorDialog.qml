import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "List Notes": every note of the roster as a card with its name and text, on
// a working copy that reaches the roster only on "Confirm". The state opens it
// (`open()`, or the engine adding the list-notes entry).
AppDialog {
    id: dialog
    objectName: "list-notes-dialog"
    property QtObject listNotes: null

    title: "List Notes"
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 32 : 520, 520)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Connections {
        target: dialog.listNotes
        function onOpenRequested() { dialog.open() }
        function onCloseRequested() { dialog.close() }
    }

    ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        id: scroller
        width: dialog.availableWidth
        implicitHeight: 400
        contentWidth: availableWidth

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 10
            Repeater {
                // Rebuilt only when a note comes or goes: the fields keep what is typed.
                model: dialog.listNotes ? dialog.listNotes.count : 0
                delegate: Rectangle {
                    id: card
                    required property int index
                    readonly property var note: dialog.listNotes.notes[index] || ({ name: "", text: "", error: "" })
                    objectName: "list-note-card"
                    Layout.fillWidth: true
                    implicitHeight: cardColumn.implicitHeight + 16
                    radius: 8
                    color: AppColors.cardBackground
                    border.color: AppColors.cardBorder

                    ColumnLayout {
                        id: cardColumn
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            TextField {
                                id: nameField
                                objectName: "list-note-name"
                                Accessible.name: "Note name"
                                Layout.fillWidth: true
                                placeholderText: "Note name"
                                font.bold: true
                                selectByMouse: true
                                background: Item {}
                                Component.onCompleted: text = card.note.name
                                onTextEdited: dialog.listNotes.setName(card.index, text)
                                onAccepted: dialog.listNotes.confirm()
                            }
                            IconButton {
                                objectName: "list-note-delete"
                                visible: dialog.listNotes.canRemove
                                iconName: "close"
                                iconColor: AppColors.errorText
                                tip: "Delete note"
                                onClicked: dialog.listNotes.removeNote(card.index)
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: card.note.error !== ""
                            text: card.note.error
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: AppColors.errorText
                            font.pixelSize: Math.round(12 * AppFrame.textScale)
                        }
                        TextArea {
                            objectName: "list-note-text"
                            Accessible.name: "Note content"
                            Layout.fillWidth: true
                            Layout.maximumHeight: font.pixelSize * 1.4 * 4 + topPadding + bottomPadding
                            placeholderText: "Enter note content"
                            wrapMode: TextEdit.Wrap
                            selectByMouse: true
                            Component.onCompleted: text = card.note.text
                            onTextChanged: dialog.listNotes.setText(card.index, text)
                        }
                    }
                }
            }
            Button {
                objectName: "list-note-add"
                text: "+ Add Note"
                hoverEnabled: true
                onClicked: dialog.listNotes.addNote()
            }
        }
    }

    footer: DialogButtonBox {
        DialogButton { text: "Cancel"; flat: true; onClicked: dialog.close() }
        DialogButton { objectName: "list-notes-confirm"; text: "Confirm"; flat: true; onClicked: dialog.listNotes.confirm() }
    }
}
