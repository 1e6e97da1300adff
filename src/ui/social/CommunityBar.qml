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
        ToolButton {
            objectName: "community-back"
            text: "\u2039"
            font.pixelSize: Math.round(22 * AppFrame.textScale)
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Back"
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
        ToolButton {
            objectName: "community-search"
            visible: bar.showSearch
            text: "\u2315"
            font.pixelSize: Math.round(20 * AppFrame.textScale)
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Search users"
            onClicked: bar.searchClicked()
        }
        NotificationBadgeIcon { objectName: "community-bell" }
    }
}
