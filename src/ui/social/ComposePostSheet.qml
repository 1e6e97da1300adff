import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "New post" or "Edit post": the roster and its caption.
Drawer {
    focus: true
    id: sheet
    objectName: "compose-sheet"
    // What the sheet is called: its header, and the name a screen reader says.
    readonly property string title: compose.title || "New post"
    property var profile: null
    property var compose: ({})
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    height: column.implicitHeight + 32
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle { color: AppColors.modalBackground; border.color: AppColors.tooltipBorder }

    onOpened: {
        caption.text = compose.caption || ""
        caption.forceActiveFocus()
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: sheet.title
                font.bold: true
                font.pixelSize: 18
                color: AppColors.primaryText
            }
            IconButton {
                iconName: "close"
                tip: "Close"
                onClicked: sheet.close()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: rosterBox.implicitHeight + 20
            radius: 6
            color: AppColors.secondaryCardBackground
            ColumnLayout {
                id: rosterBox
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 10
                Label {
                    Layout.fillWidth: true
                    text: sheet.compose.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                    color: AppColors.primaryText
                }
                Label {
                    text: sheet.compose.line || ""
                    textFormat: Text.PlainText
                    color: AppColors.secondaryText
                }
            }
        }
        ScrollView {
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
            Layout.fillWidth: true
            Layout.preferredHeight: 100
            TextArea {
                id: caption
                objectName: "compose-caption"
                Accessible.name: "Caption"
                wrapMode: TextEdit.Wrap
                placeholderText: "Tell us about this list"
            }
        }
        Button {
            objectName: "compose-main-button"
            Layout.fillWidth: true
            text: sheet.compose.button || "Post"
            highlighted: true
            hoverEnabled: true
            onClicked: sheet.profile.submitCompose(sheet.compose, caption.text)
        }
    }
}
