import QtQuick
import QtQuick.Controls
import varnhold

// A menu of entries ({label, value} with an optional `checked` and `enabled`)
// held by a page and opened beside the row that asks for it. A row rebuilt by
// the choice would take a menu of its own down while it closes.
AppMenu {
    id: menu
    property var entries: []
    signal picked(string value)

    function openBeside(anchor, list) {
        openAt(anchor, 0, anchor.height, list)
    }
    // At a point of `item`, e.g. where a right click landed.
    function openAt(item, x, y, list) {
        entries = list
        const at = item.mapToItem(menu.parent, x, y)
        menu.x = at.x
        menu.y = at.y
        menu.open()
    }

    Repeater {
        model: menu.entries
        MenuItem {
            required property var modelData
            objectName: menu.objectName + "-" + modelData.value
            text: modelData.label
            enabled: modelData.enabled !== false
            checkable: modelData.checked !== undefined
            checked: modelData.checked === true
            // A menu made after the reader started is not named by its text.
            Accessible.name: text
            Accessible.checkable: checkable
            Accessible.checked: checked
            hoverEnabled: true
            // A click ticks a checkable item itself and undoes the binding:
            // the tick follows the entries again, whatever the choice did.
            onTriggered: {
                checked = Qt.binding(() => modelData.checked === true)
                menu.picked(modelData.value)
            }
        }
    }
}
