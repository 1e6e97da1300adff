import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The selection editor: one unit of the roster, its card and its options.
// Every change is recalculated and saved at once, so there is no save action.
FramePage {
    id: page
    objectName: "selection-editor-page"
    property QtObject editor: null
    readonly property bool loading: editor ? editor.loading : true

    Component.onCompleted: {
        if (RosterScreens) {
            page.editor = RosterScreens.makeSelectionEditor(page)
            if (page.editor)
                page.editor.start()
        }
    }
    Component.onDestruction: if (page.editor) page.editor.close()

    Connections {
        target: page.editor
        function onViolationsDialogRequested(lines) {
            violationsDialog.lines = lines
            violationsDialog.open()
        }
    }

    header: ToolBar {
        objectName: "selection-editor-app-bar"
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
            ToolButton {
                objectName: "reference-button"
                visible: page.editor ? page.editor.referenceVisible : false
                hoverEnabled: true
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    TabIcon {
                        anchors.centerIn: parent
                        kind: "book"
                        color: AppColors.primaryText
                    }
                }
                HoverTip {
                    text: "Open the unit's reference"
                }
                onClicked: page.editor.openReference()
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
        }
    }

    background: Rectangle { color: AppColors.rosterEditorBackground }

    BusyIndicator {
        objectName: "selection-editor-spinner"
        anchors.centerIn: parent
        running: visible
        visible: page.loading
    }

    Flickable {
        id: body
        objectName: "selection-editor-body"
        anchors.fill: parent
        anchors.margins: 10
        visible: !page.loading && page.editor !== null
        clip: true
        contentHeight: content.implicitHeight + 40
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            width: body.width
            spacing: 14

            UnitCardView {
                width: content.width
                visible: page.editor ? page.editor.cardVisible : false
                editor: page.editor
            }
            // Rows are delegates of the state's model; an edit updates only the rows that changed.
            ListView {
                id: options
                objectName: "option-tree"
                width: content.width
                height: contentHeight
                interactive: false
                spacing: 2
                model: page.editor ? page.editor.options : null
                delegate: OptionTreeRow {
                    width: options.width
                    editor: page.editor
                }
            }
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
}
