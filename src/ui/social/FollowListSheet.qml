import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The followers of a profile, or the profiles it follows; a tap opens one.
// Each opening loads again; the title shows the count the caller showed.
Drawer {
    focus: true
    id: sheet
    objectName: "follow-list-sheet"
    property string userId: ""
    property string kind: "followers"
    property int count: 0
    // The name a screen reader says for the sheet.
    readonly property string title: kind === "followers" ? "Followers" : "Following"
    edge: Qt.BottomEdge
    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: parent ? parent.height * 0.55 : 400
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle { color: AppColors.modalBackground; radius: 16; border.color: AppColors.tooltipBorder }

    function show(userId, kind, count) {
        sheet.userId = userId
        sheet.kind = kind
        sheet.count = count
        sheet.open()
    }

    Loader {
        anchors.fill: parent
        active: sheet.visible
        sourceComponent: ColumnLayout {
            id: column
            readonly property QtObject listState: SocialScreens.createFollowList(sheet.userId, sheet.kind, sheet.count, column)
            spacing: 8
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                implicitWidth: 36
                implicitHeight: 4
                radius: 2
                color: AppColors.cardBorder
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: column.listState.title
                color: AppColors.primaryText
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: AppColors.cardBorder }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                BusyIndicator { anchors.centerIn: parent; running: column.listState.loading; visible: running }
                Label {
                    anchors.centerIn: parent
                    visible: column.listState.message !== ""
                    text: column.listState.message
                    color: AppColors.mutedText
                }
                ListView {
                    objectName: "follow-list"
                    anchors.fill: parent
                    anchors.margins: 8
                    clip: true
                    model: column.listState.users
                    delegate: ItemDelegate {
                        id: entry
                        required property var modelData
                        required property int index
                        width: ListView.view.width
                        hoverEnabled: true
                        Accessible.name: entry.modelData.name
                        onClicked: {
                            sheet.close()
                            column.listState.open(entry.index)
                        }
                        contentItem: RowLayout {
                            spacing: 12
                            Rectangle {
                                implicitWidth: 40
                                implicitHeight: 40
                                radius: 20
                                color: AppColors.accentColor
                                Label { anchors.centerIn: parent; text: entry.modelData.initials; textFormat: Text.PlainText; color: AppColors.onAccentText; font.pixelSize: 14; font.weight: Font.DemiBold }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label { text: entry.modelData.name; textFormat: Text.PlainText; color: AppColors.primaryText; font.pixelSize: 15; font.weight: Font.Medium }
                                Label { text: entry.modelData.subtitle; textFormat: Text.PlainText; color: AppColors.mutedText; font.pixelSize: 13 }
                            }
                        }
                    }
                }
            }
        }
    }
}
