import QtQuick
import QtQuick.Controls
import varnhold

// The one back arrow of every screen's title bar.
IconButton {
    objectName: "back-button"
    iconName: "arrow-left"
    tip: "Back"
}
