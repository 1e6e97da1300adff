import QtQuick
import QtQuick.Controls
import varnhold
import "icons.js" as Icons

// One icon of the app's single icon set (Material Design Icons, bundled with
// the app), by its name in that set; coloured like text. Its glyph is a
// private character that means nothing read aloud: screen readers skip it,
// and the button around it carries the name.
Label {
    id: icon
    property string name: ""
    property real size: 24
    Accessible.ignored: true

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
