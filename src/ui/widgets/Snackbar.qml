import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// Draws the head of the app-wide snackbar queue at the bottom of the window,
// in the window's overlay above every open dialog and its dimming. Where an
// open dialog (or menu) reaches down under that place, the bar stands at the
// window's top instead, so that it never hides a dialog's buttons.
Rectangle {
    id: bar
    objectName: "snackbar"
    parent: Overlay.overlay
    anchors.horizontalCenter: parent.horizontalCenter
    y: bar.atTop ? 16 : parent.height - height - 72
    width: Math.min(parent.width - 32, 560)
    height: content.implicitHeight + 20
    radius: 8
    color: Notifier.error ? AppColors.errorBackground : AppColors.modalBackground
    border.color: AppColors.tooltipBorder
    visible: Notifier.showing
    z: 1000

    property bool atTop: false

    // Whether a popup of the overlay (not this bar, the focus mark or a
    // dimming layer over the whole window) covers the bar's place at the bottom.
    function bottomCovered() {
        const overlay = bar.parent
        if (!overlay)
            return false
        const top = overlay.height - bar.height - 72
        const bottom = top + bar.height
        const left = (overlay.width - bar.width) / 2
        const right = left + bar.width
        const items = overlay.children
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            if (item === bar || !item.visible || item.opacity <= 0 || item.objectName === "focus-mark")
                continue
            if (item.width >= overlay.width && item.height >= overlay.height)
                continue
            if (item.y < bottom && item.y + item.height > top && item.x < right && item.x + item.width > left)
                return true
        }
        return false
    }
    function place() {
        bar.atTop = bar.bottomCovered()
    }
    onVisibleChanged: if (visible) place()
    onHeightChanged: place()
    Connections {
        target: Notifier
        function onCurrentChanged() { bar.place() }
    }
    // Dialogs open, close and move while the bar shows: follow them each frame.
    Connections {
        target: bar.Window.window
        enabled: bar.visible
        function onAfterAnimating() { bar.place() }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 2
        Text {
            text: Notifier.title
            textFormat: Text.PlainText
            font.bold: true
            color: Notifier.error ? AppColors.errorText : AppColors.primaryText
            font.pixelSize: Math.round(14 * AppFrame.textScale)
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Text {
            text: Notifier.message
            textFormat: Text.PlainText
            color: Notifier.error ? AppColors.errorText : AppColors.secondaryText
            font.pixelSize: Math.round(13 * AppFrame.textScale)
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
