import QtQuick

// Keeps the place a page's flickable had while the page was shown. Hidden
// under another screen, a page lays out without its header and the flickable
// grows by the header's height, which pulls one scrolled to its end up by as
// much; shown again, the flickable goes back where the player left it.
Item {
    id: keeper
    property Item page: null
    property Item flickable: null
    property real shownContentY: 0

    visible: false

    Connections {
        target: keeper.flickable
        function onContentYChanged() {
            // The page's own visibility changes before its header's, so a pull
            // made while hiding is never taken for the player's place.
            if (keeper.page && keeper.page.visible)
                keeper.shownContentY = keeper.flickable.contentY
        }
    }
    Connections {
        target: keeper.page
        function onVisibleChanged() {
            if (keeper.page.visible)
                keeper.restore()
        }
    }

    function restore() {
        const f = keeper.flickable
        if (!f)
            return
        const end = Math.max(f.originY, f.originY + f.contentHeight - f.height)
        f.contentY = Math.min(Math.max(keeper.shownContentY, f.originY), end)
    }
}
