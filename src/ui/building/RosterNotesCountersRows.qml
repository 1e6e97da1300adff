import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The roster's notes, then its counters, as rows for the end of a
// "Configuration" block. A swipe to the right copies (notes only while the
// preference allows it), one to the left asks to remove; both are also in each
// row's menu. `dialogs` is the RosterNotesCountersDialogs that asks.
Column {
    id: rows
    property QtObject notesCounters: null
    property var dialogs: null

    Component {
        id: copySide
        Rectangle {
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0
            color: AppColors.yourTurnStratagem
            Label { anchors.verticalCenter: parent.verticalCenter; x: 16; text: "Duplicate"; color: "white"; font.bold: true }
        }
    }
    Component {
        id: removeSide
        Rectangle {
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0
            color: AppColors.opponentTurnStratagem
            Label {
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 16
                text: "Remove"
                color: "white"
                font.bold: true
            }
        }
    }

    Repeater {
        model: rows.notesCounters ? rows.notesCounters.noteRows : []
        delegate: SwipeDelegate {
            id: noteRow
            required property var modelData
            objectName: "note-row"
            width: rows.width
            hoverEnabled: true
            Accessible.name: modelData.title
            Accessible.description: modelData.text
            onClicked: rows.notesCounters.editNote(modelData.title, modelData.text)
            // Without the copy side a note row cannot be swiped rightwards.
            swipe.left: rows.notesCounters && rows.notesCounters.swipeToCopy ? copySide : null
            swipe.right: removeSide
            swipe.onCompleted: {
                const toRight = swipe.position > 0
                swipe.close()
                if (toRight && rows.notesCounters.swipeToCopy)
                    rows.notesCounters.duplicateNote(modelData.title)
                else if (!toRight)
                    rows.dialogs.askRemoveNote(modelData.title)
            }
            background: Rectangle {
                color: noteRow.hovered ? Qt.tint(AppColors.secondaryCardBackground, AppColors.primaryTextWithOpacity10)
                                       : AppColors.secondaryCardBackground
            }
            contentItem: RowLayout {
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: noteRow.modelData.title
                        textFormat: Text.PlainText
                        font.bold: true
                        elide: Text.ElideRight
                        color: AppColors.primaryText
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: noteRow.modelData.text !== ""
                        text: noteRow.modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: AppColors.secondaryText
                        font.pixelSize: Math.round(13 * AppFrame.textScale)
                    }
                }
                IconButton {
                    id: noteMenuButton
                    objectName: "note-menu-button"
                    iconName: "dots-vertical"
                    Accessible.name: "More options"
                    onClicked: rows.dialogs.openRowMenu(noteMenuButton, "note", noteRow.modelData.title, noteRow.modelData.text)
                }
            }
        }
    }

    Repeater {
        model: rows.notesCounters ? rows.notesCounters.counterRows : []
        delegate: SwipeDelegate {
            id: counterRow
            required property var modelData
            objectName: "counter-row"
            width: rows.width
            hoverEnabled: true
            Accessible.name: modelData.name
            Accessible.description: String(modelData.value)
            onClicked: rows.notesCounters.editCounter(modelData.name, modelData.value)
            swipe.left: copySide
            swipe.right: removeSide
            swipe.onCompleted: {
                const toRight = swipe.position > 0
                swipe.close()
                if (toRight)
                    rows.notesCounters.duplicateCounter(modelData.name)
                else
                    rows.dialogs.askRemoveCounter(modelData.name)
            }
            background: Rectangle {
                color: counterRow.hovered ? Qt.tint(AppColors.secondaryCardBackground, AppColors.primaryTextWithOpacity10)
                                          : AppColors.secondaryCardBackground
            }
            contentItem: RowLayout {
                Label {
                    Layout.fillWidth: true
                    text: counterRow.modelData.name
                    textFormat: Text.PlainText
                    font.bold: true
                    elide: Text.ElideRight
                    color: AppColors.primaryText
                }
                IconButton { iconName: "minus"; Accessible.name: "Decrease " + counterRow.modelData.name; onClicked: rows.notesCounters.decrementCounter(counterRow.modelData.name) }
                Label { text: counterRow.modelData.value; color: AppColors.primaryText; font.bold: true }
                IconButton { iconName: "plus"; Accessible.name: "Increase " + counterRow.modelData.name; onClicked: rows.notesCounters.incrementCounter(counterRow.modelData.name) }
                IconButton {
                    id: counterMenuButton
                    objectName: "counter-menu-button"
                    iconName: "dots-vertical"
                    Accessible.name: "More options"
                    onClicked: rows.dialogs.openRowMenu(counterMenuButton, "counter", counterRow.modelData.name, counterRow.modelData.value)
                }
            }
        }
    }
}
