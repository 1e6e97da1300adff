import QtQuick
import QtQuick.Controls
import varnhold

// The first tab's root page: the home screen once the data is ready, the
// loading view until then.
FramePage {
    id: root
    readonly property bool dataReady: pageState !== null && pageState.dataReady

    Loader {
        id: home
        anchors.fill: parent
        active: root.dataReady
        source: Screens.url("HomeScreen")
        onLoaded: {
            item.screenTitle = Screens.title("HomeScreen")
            item.navigator = root.navigator
            item.routeName = "/home"
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: !root.dataReady
        color: AppColors.primaryBackground

        Column {
            anchors.centerIn: parent
            spacing: 0
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/varnhold/ui/assets/varnhold_logo_highreswhite_2000x2000.png"
                width: 160
                height: 160
                sourceSize: Qt.size(320, 320)
                fillMode: Image.PreserveAspectFit
            }
            Item { width: 1; height: 24 }
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: !root.dataReady
                palette.dark: "white"
            }
            Item { width: 1; height: 16 }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Loading Varnhold..."
                color: AppColors.primaryText
                font.pixelSize: Math.round(16 * AppFrame.textScale)
            }
        }
    }
}
