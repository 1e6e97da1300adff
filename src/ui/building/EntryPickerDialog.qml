import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The entries a force can take under one category, each with its price, its
// datasheet button and its quick-add button; a tap adds the entry and closes.
// In "Configuration" the roster's notes and counters follow the entries.
// Opened by `openFor(forceId, categoryId)`; the picker state fills it.
AppDialog {
    id: dialog
    objectName: "entry-picker-dialog"
    property QtObject picker: null

    function openFor(forceId, categoryId) {
        return dialog.picker ? dialog.picker.openFor(forceId, categoryId) : false
    }

    readonly property real windowWidth: parent ? parent.width : 500
    anchors.centerIn: Overlay.overlay
    width: windowWidth < 400 ? windowWidth - 16 : Math.min(windowWidth - 32, 500)
    height: Math.min(implicitHeight, (parent ? parent.height : 700) - 48)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: dialog.picker ? dialog.picker.title : ""

    Connections {
        target: dialog.picker
        function onOpened() { dialog.open() }
        function onCloseRequested() { dialog.close() }
    }

    contentItem: ListView {
        id: list
        objectName: "entry-picker-list"
        clip: true
        implicitHeight: contentHeight
        boundsBehavior: Flickable.StopAtBounds
        model: dialog.picker ? dialog.picker.entries : null
        ScrollBar.vertical: ScrollBar {}

        delegate: ItemDelegate {
            id: tile
            required property int index
            required property string name
            required property string costText
            required property bool justAdded
            width: ListView.view.width
            hoverEnabled: true
            Accessible.name: tile.name
            Accessible.description: tile.costText
            onClicked: dialog.picker.add(tile.index)
            contentItem: RowLayout {
                spacing: 4
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: tile.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppColors.primaryText
                        font.pixelSize: Math.round(15 * AppFrame.textScale)
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: tile.costText !== ""
                        text: tile.costText
                        textFormat: Text.PlainText
                        color: AppColors.secondaryText
                        font.pixelSize: Math.round(13 * AppFrame.textScale)
                    }
                }
                IconButton {
                    objectName: "reference-button"
                    visible: !!dialog.picker && !dialog.picker.configuration
                    iconName: "information-outline"
                    tip: "Datasheet"
                    onClicked: dialog.picker.lookUpReference(tile.index)
                }
                IconButton {
                    objectName: "quick-add-button"
                    iconName: tile.justAdded ? "check" : "plus"
                    font.bold: true
                    iconSize: Math.round(18 * AppFrame.textScale)
                    tip: "Add and keep this list open"
                    onClicked: dialog.picker.quickAdd(tile.index)
                }
            }
        }

        footer: Column {
            width: ListView.view.width
            visible: !!dialog.picker && dialog.picker.configuration
            height: visible ? implicitHeight : 0
            Repeater {
                model: [
                    { key: "notes", title: "Notes", subtitle: "Add custom notes on playstyle, matchups, or anything else" },
                    { key: "counters", title: "Counters", subtitle: "Add custom counters to track anything" }
                ]
                delegate: ItemDelegate {
                    id: extra
                    required property var modelData
                    objectName: "configuration-" + modelData.key
                    width: parent ? parent.width : 0
                    hoverEnabled: true
                    Accessible.name: extra.modelData.title
                    Accessible.description: extra.modelData.subtitle
                    onClicked: extra.modelData.key === "notes" ? dialog.picker.addNote() : dialog.picker.addCounter()
                    contentItem: ColumnLayout {
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: extra.modelData.title
                            color: AppColors.primaryText
                            font.pixelSize: Math.round(15 * AppFrame.textScale)
                        }
                        Label {
                            Layout.fillWidth: true
                            text: extra.modelData.subtitle
                            wrapMode: Text.Wrap
                            color: AppColors.secondaryText
                            font.pixelSize: Math.round(13 * AppFrame.textScale)
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        DialogButton {
            text: "Close"
            flat: true
            onClicked: dialog.close()
        }
    }
}
