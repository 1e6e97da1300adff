import QtQuick
import QtQuick.Controls
import varnhold

// The ring around the control that took the keyboard focus by a key (Tab,
// Backtab, arrows), drawn in the window's overlay above every dialog.
Rectangle {
    id: mark
    objectName: "focus-mark"
    parent: Overlay.overlay
    z: 2000
    color: "transparent"
    radius: 4
    // Two rings, light and dark, so that one of them shows on any background.
    border.width: 2
    border.color: AppColors.primaryText
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 3
        color: "transparent"
        border.width: 2
        border.color: AppColors.primaryBackground
    }
    readonly property Item target: Window.activeFocusItem
    readonly property bool shown: target !== null && target.visualFocus === true
    visible: shown
    onTargetChanged: place()
    onShownChanged: place()

    function place() {
        if (!mark.shown || !mark.parent)
            return
        const at = mark.target.mapToItem(mark.parent, 0, 0)
        mark.x = at.x - 4
        mark.y = at.y - 4
        mark.width = mark.target.width + 8
        mark.height = mark.target.height + 8
    }

    // The control may move (a list scrolls, a dialog opens): follow it each frame.
    Connections {
        target: mark.Window.window
        enabled: mark.shown
        function onAfterAnimating() { mark.place() }
    }
}
