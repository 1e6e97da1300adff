import QtQuick
import QtQuick.Controls

// The tool tip of the control it is declared in, shown while the pointer
// rests on it. A press hides it until the pointer leaves, and it goes with
// the control: what a press opens, or the page that replaced the control,
// is never drawn over by a tip of something no longer under the pointer.
ToolTip {
    id: tip
    property Item control: parent
    // Pressed since the pointer came.
    property bool dismissed: false

    delay: 600
    visible: text !== "" && control !== null && control.visible && control.hovered && !control.pressed
             && !dismissed

    Connections {
        target: tip.control
        function onPressedChanged() {
            if (tip.control.pressed)
                tip.dismissed = true
        }
        function onHoveredChanged() {
            if (!tip.control.hovered)
                tip.dismissed = false
        }
    }
}
