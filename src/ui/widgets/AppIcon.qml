import QtQuick
import QtQuick.Controls
import varnhold
import "icons.js" as Icons

// One icon of the app's single icon set (Material Design Icons, bundled with
// the app), by its name in that set; coloured like text.
Label {
    id: icon
    property string name: ""
    property real size: 24

    FontLoader {
        id: iconFont
        source: "qrc:/varnhold/icons/materialdesignicons-webfont.ttf"
    }
    text: Icons.glyph(icon.name)
    textFormat: Text.PlainText
    font.family: iconFont.font.family
    font.pixelSize: icon.size
    color: AppColors.primaryText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
