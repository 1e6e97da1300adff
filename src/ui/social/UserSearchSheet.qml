import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// Finds a player by username as one types (after a pause); a tap opens them.
Drawer {
    focus: true
    id: sheet
    objectName: "user-search-sheet"
    // What the sheet is called: its header, and the name a screen reader says.
    property string title: "Search Users"
    edge: Qt.BottomEdge
    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: Math.min(parent ? parent.height * 0.8 : 500, content.item ? content.item.implicitHeight + 24 : 200)
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle { color: AppColors.modalBackground; radius: 16; border.color: AppColors.tooltipBorder }

    Loader {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        active: sheet.visible
        sourceComponent: ColumnLayout {
            id: column
            readonly property QtObject searchState: SocialScreens.createUserSearch(column)
            spacing: 10
            Label { text: sheet.title; color: AppColors.primaryText; font.pixelSize: 18; font.weight: Font.DemiBold }
            TextField {
                id: field
                objectName: "user-search-field"
                Accessible.name: "Search by username"
                Layout.fillWidth: true
                placeholderText: "Search by username..."
                leftPadding: 36
                AppIcon {
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnify"
                    size: 20
                    color: AppColors.mutedText
                }
                focus: true
                Component.onCompleted: forceActiveFocus()
                onTextChanged: column.searchState.setQuery(text)
                Keys.onEscapePressed: sheet.close()
            }
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; visible: column.searchState.searching; running: visible }
            Label {
                Layout.alignment: Qt.AlignHCenter
                visible: column.searchState.noneFound
                text: "No users found"
                color: AppColors.mutedText
            }
            ListView {
                objectName: "user-search-results"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, sheet.parent ? sheet.parent.height * 0.35 : 300)
                visible: !column.searchState.searching
                clip: true
                model: column.searchState.results
                delegate: ItemDelegate {
                    id: hit
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    hoverEnabled: true
                    Accessible.name: hit.modelData.title
                    Accessible.description: hit.modelData.subtitle
                    onClicked: {
                        sheet.close()
                        column.searchState.open(hit.index)
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            implicitWidth: 36
                            implicitHeight: 36
                            radius: 18
                            clip: true
                            color: AppColors.chipBackground
                            Image { anchors.fill: parent; source: hit.modelData.avatarUrl; visible: hit.modelData.avatarUrl !== "" && status === Image.Ready }
                            AppIcon { anchors.centerIn: parent; visible: hit.modelData.avatarUrl === ""; name: "account"; size: 24 }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { text: hit.modelData.title; textFormat: Text.PlainText; color: AppColors.primaryText; font.bold: true }
                            Label { text: hit.modelData.subtitle; textFormat: Text.PlainText; color: AppColors.mutedText; font.pixelSize: 13 }
                        }
                    }
                }
            }
        }
    }
}
