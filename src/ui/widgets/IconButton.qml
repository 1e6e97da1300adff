import QtQuick
import QtQuick.Controls
import varnhold

// A flat button showing one icon of the app's icon set, with its name as a
// tooltip on hover.
ToolButton {
    id: button
    property string iconName: ""
    property real iconSize: 20
    property color iconColor: AppColors.primaryText
    property string tip: ""

    hoverEnabled: true
    Accessible.name: button.tip
    HoverTip {
        text: button.tip
    }
    contentItem: AppIcon {
        name: button.iconName
        size: button.iconSize
        color: button.iconColor
        opacity: button.enabled ? 1 : 0.4
    }
}
