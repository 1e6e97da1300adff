import QtQuick
import QtQuick.Controls
import varnhold

// A flat button showing one icon of the app's icon set, with its name as a
// tooltip on hover. A press hides the tip until the pointer leaves: what the
// press opens or moves (a dialog, a list growing under the pointer) is not
// drawn over by a tip the button no longer stands under.
ToolButton {
    id: button
    property string iconName: ""
    property real iconSize: 20
    property color iconColor: AppColors.primaryText
    property string tip: ""

    // Pressed since the pointer came: the tip stays hidden.
    property bool tipDismissed: false

    hoverEnabled: true
    Accessible.name: button.tip
    ToolTip.visible: button.tip !== "" && button.hovered && !button.tipDismissed && !button.pressed
    onPressedChanged: if (pressed) tipDismissed = true
    onHoveredChanged: if (!hovered) tipDismissed = false
    ToolTip.delay: 600
    ToolTip.text: button.tip
    contentItem: AppIcon {
        name: button.iconName
        size: button.iconSize
        color: button.iconColor
        opacity: button.enabled ? 1 : 0.4
    }
}
