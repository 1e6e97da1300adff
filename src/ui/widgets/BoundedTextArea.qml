import QtQuick
import QtQuick.Controls
import varnhold

// A text area that takes at most `maximumLength` characters. A paste is cut to
// the room left before it is inserted, so a paste of megabytes never reaches
// the layout; text that comes in any other way is cut once it is in.
TextArea {
    id: area
    property int maximumLength: -1

    // Every paste, by its key or called directly (a context menu's), goes
    // through the cut: the text area's own paste would lay the whole clipboard out first.
    function paste() {
        if (area.readOnly)
            return
        const selected = area.selectionEnd - area.selectionStart
        const room = area.maximumLength < 0 ? 2147483647 : Math.max(0, area.maximumLength - (area.length - selected))
        const pasted = Platform.clipboardText(room)
        if (selected > 0)
            area.remove(area.selectionStart, area.selectionEnd)
        if (pasted.length > 0)
            area.insert(area.cursorPosition, pasted)
    }

    Keys.onPressed: (event) => {
        if (area.maximumLength < 0 || area.readOnly || !event.matches(StandardKey.Paste))
            return
        event.accepted = true
        area.paste()
    }
    onTextChanged: if (area.maximumLength >= 0 && area.length > area.maximumLength) area.remove(area.maximumLength, area.length)
}
