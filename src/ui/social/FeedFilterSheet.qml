import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// Picks several factions or detachments: a working copy that only "Apply"
// hands back; closing otherwise drops it.
Drawer {
    focus: true
    id: sheet
    objectName: "feed-filter-sheet"
    property QtObject feedState
    property string kind: "faction"
    property string title: ""
    property var working: []
    property string query: ""
    signal applied(var names)
    edge: Qt.BottomEdge
    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: column.implicitHeight + 24
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle { color: AppColors.modalBackground; radius: 16; border.color: AppColors.tooltipBorder }

    function show(kind, title, selection) {
        sheet.kind = kind
        sheet.title = title
        sheet.working = selection.slice()
        sheet.query = ""
        search.text = ""
        sheet.open()
    }
    function toggle(name) {
        const copy = sheet.working.slice()
        const at = copy.indexOf(name)
        if (at >= 0)
            copy.splice(at, 1)
        else
            copy.push(name)
        sheet.working = copy
    }

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: sheet.width - 24
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Label { Layout.fillWidth: true; text: sheet.title; color: AppColors.primaryText; font.pixelSize: 17; font.weight: Font.DemiBold }
            Button {
                visible: sheet.working.length > 0
                flat: true
                font.capitalization: Font.MixedCase
                text: "Clear"
                onClicked: sheet.working = []
            }
        }
        TextField {
            id: search
            objectName: "feed-filter-search"
            Accessible.name: "Search"
            Layout.fillWidth: true
            placeholderText: "Search..."
            onTextChanged: sheet.query = text
            Keys.onEscapePressed: sheet.close()
        }
        Item {
            Layout.fillWidth: true
            // Read the lists too, so the area follows options that arrive while it is open.
            readonly property var options: sheet.feedState && (sheet.feedState.factions, sheet.feedState.detachments, true)
                                           ? sheet.feedState.matchingOptions(sheet.kind, sheet.query) : []
            readonly property string message: sheet.feedState && (sheet.feedState.factionsLoaded, sheet.feedState.detachmentsLoaded, sheet.feedState.factions, true)
                                              ? sheet.feedState.optionsMessage(sheet.kind, sheet.query) : ""
            id: area
            implicitHeight: Math.min(area.message !== "" ? 48 : optionList.contentHeight, (sheet.parent ? sheet.parent.height : 600) * 0.38)
            Label {
                anchors.centerIn: parent
                visible: area.message !== ""
                text: area.message
                textFormat: Text.PlainText
                color: AppColors.mutedText
            }
            ListView {
                id: optionList
                objectName: "feed-filter-options"
                anchors.fill: parent
                clip: true
                visible: area.message === ""
                model: area.options
                delegate: CheckDelegate {
                    id: option
                    required property string modelData
                    width: ListView.view.width
                    hoverEnabled: true
                    text: option.modelData
                    checked: sheet.working.indexOf(option.modelData) >= 0
                    Accessible.checkable: true
                    Accessible.checked: checked
                    onClicked: sheet.toggle(option.modelData)
                }
            }
        }
        Button {
            objectName: "feed-filter-apply"
            Layout.fillWidth: true
            text: "Apply"
            font.capitalization: Font.MixedCase
            highlighted: true
            onClicked: {
                sheet.close()
                sheet.applied(sheet.working.slice())
            }
        }
    }
}
