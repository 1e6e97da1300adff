import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A screen state's spinner or its failure with "Retry"; hidden once loaded.
Item {
    id: view
    property QtObject loadState: null
    readonly property bool ready: loadState !== null && !loadState.isLoading && loadState.error === ""
    visible: !ready

    BusyIndicator {
        anchors.centerIn: parent
        visible: view.loadState !== null && view.loadState.isLoading
        running: visible
    }
    ColumnLayout {
        anchors.centerIn: parent
        visible: view.loadState !== null && !view.loadState.isLoading && view.loadState.error !== ""
        Label {
            Layout.maximumWidth: view.width - 32
            text: view.loadState ? view.loadState.error : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.errorText
        }
        DialogButton {
            Layout.alignment: Qt.AlignHCenter
            text: "Retry"
            onClicked: view.loadState.load()
        }
    }
}
