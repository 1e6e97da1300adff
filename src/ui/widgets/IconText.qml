import QtQuick
import QtQuick.Controls
import varnhold

// An icon of the app's set before a text: the content of a button or a
// swipe action that names what it does.
Row {
    id: row
    property string iconName: ""
    property string text: ""
    property color color: AppColors.primaryText
    property bool bold: false
    property real iconSize: 18
    spacing: 8
    AppIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: row.iconName
        size: row.iconSize
        color: row.color
    }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        textFormat: Text.PlainText
        color: row.color
        font.bold: row.bold
    }
}
