import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// Draws the head of the app-wide snackbar queue at the bottom of the window,
// in the window's overlay above every open dialog and its dimming. Where an
// open dialog (or menu) reaches down under that place, the bar stands at the
// window's top instead, so that it never hides a dialog's buttons; so it does
// where a page's own button (Create Roster, Check for Updates) sits there and
// the top is free of buttons. At the top it stands below the page's header
// and the open dialog's title, which it would hide.
Rectangle {
    id: bar
    objectName: "snackbar"
    parent: Overlay.overlay
    anchors.horizontalCenter: parent.horizontalCenter
    y: bar.atTop ? bar.topY : parent.height - height - 72
    width: Math.min(parent.width - 32, 560)
    height: content.implicitHeight + 20
    radius: 8
    color: Notifier.error ? AppColors.errorBackground : AppColors.modalBackground
    border.color: AppColors.tooltipBorder
    visible: Notifier.showing
    z: 1000
    // Read out as it comes: the player's focus stays where it was.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: !Notifier.showing ? "" : Notifier.title === "" ? Notifier.message : Notifier.title + ": " + Notifier.message

    property bool atTop: false
    // Where the bar stands at the top: below the headers found there.
    property real topY: 16
    // The headers of the pages shown, in the overlay's coordinates; found
    // when a message comes.
    property var pageHeaders: []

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
    // The raised (not flat) buttons shown and enabled under `item`, this
    // bar's layer left out.
    function raisedButtons(item, found) {
        if (item === bar.parent || !item.visible || item.opacity <= 0)
            return
        if (item.enabled && item.flat === false && typeof item.clicked === "function")
            found.push(item)
        const children = item.children
        for (let i = 0; i < children.length; ++i)
            bar.raisedButtons(children[i], found)
    }
    // Whether the bar at `top` would hide one of the page's buttons, as far
    // as the lists and pages that clip them let them show.
    function hidesButtonAt(top, buttons, root) {
        const left = (bar.parent.width - bar.width) / 2
        const place = bar.parent.mapToItem(root, left, top, bar.width, bar.height)
        for (let i = 0; i < buttons.length; ++i) {
            const button = buttons[i]
            let r = button.mapToItem(root, 0, 0, button.width, button.height)
            let x1 = r.x, y1 = r.y, x2 = r.x + r.width, y2 = r.y + r.height
            for (let p = button.parent; p && p !== root; p = p.parent) {
                if (!p.clip)
                    continue
                const c = p.mapToItem(root, 0, 0, p.width, p.height)
                x1 = Math.max(x1, c.x); y1 = Math.max(y1, c.y)
                x2 = Math.min(x2, c.x + c.width); y2 = Math.min(y2, c.y + c.height)
            }
            if (x1 < place.x + place.width && x2 > place.x && y1 < place.y + place.height && y2 > place.y)
                return true
        }
        return false
    }
    // The header of each shown page under `item` (and of each open dialog,
    // whose frame is a page too), as boxes in the overlay's coordinates.
    function headersUnder(item, found) {
        if (!item.visible || item.opacity <= 0 || item === bar)
            return
        const header = item.header
        if (header && header.visible && header.height > 0 && item.title !== undefined)
            found.push(header.mapToItem(bar.parent, 0, 0, header.width, header.height))
        const children = item.children
        for (let i = 0; i < children.length; ++i)
            bar.headersUnder(children[i], found)
    }
    function dialogHeaders() {
        const found = []
        const items = bar.parent ? bar.parent.children : []
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            if (item === bar || !item.visible || item.opacity <= 0)
                continue
            const header = item.header
            if (header && header.visible && header.height > 0)
                found.push(header.mapToItem(bar.parent, 0, 0, header.width, header.height))
        }
        return found
    }
    // The highest place from the top down where the bar hides none of `boxes`.
    function clearTop(boxes) {
        const left = (bar.parent.width - bar.width) / 2
        const sorted = boxes.slice().sort((a, b) => a.y - b.y)
        let top = 16
        for (let i = 0; i < sorted.length; ++i) {
            const b = sorted[i]
            if (b.y < top + bar.height && b.y + b.height > top && b.x < left + bar.width && b.x + b.width > left)
                top = b.y + b.height + 8
        }
        return Math.max(16, Math.min(top, bar.parent.height - bar.height - 16))
    }

    // Where a page's button sits under the bar's place at the bottom and the
    // top is free of them, the bar shows at the top. Asked when a message
    // comes, not every frame: pages keep still under a message.
    property bool buttonBelow: false
    function findButtonBelow() {
        const root = bar.parent ? bar.parent.parent : null
        if (!root || !bar.visible) {
            bar.buttonBelow = false
            return
        }
        const buttons = []
        bar.raisedButtons(root, buttons)
        const headers = []
        bar.headersUnder(root, headers)
        bar.pageHeaders = headers
        const bottom = bar.parent.height - bar.height - 72
        bar.buttonBelow = bar.hidesButtonAt(bottom, buttons, root)
                          && !bar.hidesButtonAt(bar.clearTop(headers), buttons, root)
    }
    function place() {
        bar.atTop = bar.bottomCovered() || bar.buttonBelow
        if (bar.atTop && bar.parent)
            bar.topY = bar.clearTop(bar.pageHeaders.concat(bar.dialogHeaders()))
    }
    function placeAnew() {
        bar.findButtonBelow()
        bar.place()
    }
    onVisibleChanged: if (visible) placeAnew()
    onHeightChanged: placeAnew()
    Connections {
        target: Notifier
        function onCurrentChanged() {
            bar.placeAnew()
            // Once the name has taken the new message.
            if (Notifier.showing)
                Qt.callLater(bar.announce)
        }
    }
    function announce() {
        if (bar.visible)
            Announcer.announce(bar)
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
