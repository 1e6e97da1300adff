import QtQuick
import QtQuick.Controls
import varnhold

// The about screen until its own view is built: its title and the
// application update check.
PlaceholderPage {
    id: about
    objectName: "about-page"

    Button {
        objectName: "check-for-updates-button"
        anchors.centerIn: parent
        text: "Check for Updates"
        onClicked: UpdateDialogsState.checkFromPage(about)
    }
}
