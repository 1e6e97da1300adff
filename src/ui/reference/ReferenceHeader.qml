import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A reference screen's bar: the way back (when there is one) and the title.
ToolBar {
    id: bar
    property string title: ""
    property bool showBack: true
    implicitHeight: 48
    background: Rectangle { color: AppColors.secondaryBackground }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 8
        BackButton {
            objectName: "reference-back"
            visible: bar.showBack
            onClicked: Navigation.pop()
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: bar.showBack ? Text.AlignHCenter : Text.AlignLeft
            text: bar.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppColors.primaryText
            font.bold: true
            font.pixelSize: Math.round(18 * AppFrame.textScale)
        }
        Item { visible: bar.showBack; implicitWidth: 40 }
    }
}
