import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The bar of the community pages: the way back, the centred title, then the
// page's own buttons and the notification bell.
ToolBar {
    id: bar
    property string title: ""
    property bool showSearch: false
    signal searchClicked()
    implicitHeight: 48
    background: Rectangle { color: AppColors.secondaryBackground }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 4
        BackButton {
            objectName: "community-back"
            onClicked: Navigation.pop()
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: bar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppColors.primaryText
            font.bold: true
            font.pixelSize: Math.round(18 * AppFrame.textScale)
        }
        IconButton {
            objectName: "community-search"
            visible: bar.showSearch
            iconName: "magnify"
            iconSize: Math.round(20 * AppFrame.textScale)
            tip: "Search users"
            onClicked: bar.searchClicked()
        }
        NotificationBadgeIcon { objectName: "community-bell" }
    }
}
