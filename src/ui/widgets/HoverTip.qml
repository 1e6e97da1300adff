import QtQuick
import QtQuick.Controls
import varnhold

// The tool tip of the control it is declared in, shown while the pointer
// rests on it. A press hides it until the pointer leaves, and it goes with
// the control: what a press opens, or the page that replaced the control,
// is never drawn over by a tip of something no longer under the pointer.
// Nor does a control that a page change brought under a resting pointer show
// its tip over the new page: the tip waits for the pointer to move.
// A control with no name of its own (an icon, a badge) is named by its tip,
// so that a screen reader says what it does.
ToolTip {
    id: tip
    property Item control: parent
    // Pressed since the pointer came.
    property bool dismissed: false
    // The pointer moved onto the control, or over it since.
    property bool pointerMoved: false

    delay: 600
    visible: text !== "" && control !== null && control.visible && control.hovered && !control.pressed
             && !dismissed && pointerMoved

    // Whether the control had no name of its own when it was made. A button's
    // text becomes its name only once a screen reader is running, so a name
    // equal to the text is no name of its own: the tip names it either way.
    property bool namesControl: false
    property bool describesControl: false
    Component.onCompleted: {
        namesControl = control !== null
                       && (control.Accessible.name === ""
                           || (control.text !== undefined && control.Accessible.name === control.text))
        describesControl = namesControl && control.text !== undefined && control.Accessible.description === ""
    }
    Binding {
        target: tip.control ? tip.control.Accessible : null
        when: tip.namesControl
        property: "name"
        value: tip.text
    }
    // What the control's own text says beside its tip (a count, a value) is kept.
    Binding {
        target: tip.control ? tip.control.Accessible : null
        when: tip.describesControl && /[A-Za-z0-9]/.test(tip.control.text) && tip.control.text !== tip.text
        property: "description"
        value: tip.control ? tip.control.text : ""
    }

    Connections {
        target: tip.control
        function onPressedChanged() {
            if (tip.control.pressed)
                tip.dismissed = true
        }
        function onHoveredChanged() {
            if (!tip.control.hovered)
                tip.dismissed = false
            tip.pointerMoved = tip.control.hovered && PointerMoves.moving
        }
    }
    Connections {
        target: PointerMoves
        enabled: tip.control !== null && tip.control.hovered && !tip.pointerMoved
        function onMoved() { tip.pointerMoved = true }
    }
}
