import QtQuick
import QtQuick.Controls
import varnhold

// A dialog's text button in the palette's text colour (the style would take
// the accent, too dark on the dark palettes), red for a destructive action.
Button {
    id: button
    property bool destructive: false
    flat: true
    hoverEnabled: true
    contentItem: Label {
        text: button.text
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: !button.enabled ? AppColors.mutedText
                               : button.destructive ? AppColors.errorText : AppColors.primaryText
    }
}
