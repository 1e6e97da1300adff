import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A themed empty page with its title, for screens not built yet.
FramePage {
    id: page

    header: ToolBar {
        implicitHeight: 48
        background: Rectangle { color: AppColors.secondaryBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            spacing: 8
            BackButton {
                visible: page.navigator !== null && page.navigator.depth > 1
                onClicked: {
                    if (page.navigator.navigatorId === 0)
                        page.navigator.popFromView()
                    else
                        Navigation.pop()
                }
            }
            Label {
                text: page.screenTitle
                textFormat: Text.PlainText
                color: AppColors.primaryText
                font.bold: true
                font.pixelSize: Math.round(18 * AppFrame.textScale)
                Layout.fillWidth: true
            }
        }
    }
}
