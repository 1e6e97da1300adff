import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The home screen until its own view is built: its title and the way into the
// "Add Game System" dialog, which is made anew each time it opens.
PlaceholderPage {
    id: home
    objectName: "home-page"

    function openAddGameSystem() {
        addGameSystem.active = true
    }

    ColumnLayout {
        objectName: "home-actions"
        anchors.centerIn: parent
        spacing: 12

        Button {
            objectName: "add-game-system-button"
            Layout.alignment: Qt.AlignHCenter
            text: "Add Game System"
            onClicked: home.openAddGameSystem()
        }

        Button {
            objectName: "update-game-systems-button"
            Layout.alignment: Qt.AlignHCenter
            text: "Update Game Systems"
            enabled: !UpdateDialogsState.gameDataUpdateRunning
            onClicked: UpdateDialogsState.runGameDataUpdate(home)
        }
    }

    Loader {
        id: addGameSystem
        objectName: "add-game-system-loader"
        anchors.fill: parent
        active: false
        source: "qrc:/varnhold/ui/gamedata/AddGameSystemDialog.qml"
    }

    Connections {
        target: addGameSystem.item
        function onFinished() { addGameSystem.active = false }
    }
}
