import QtQuick
import varnhold

// A datasheet card: starts open, the user may close it.
CollapsibleSection {
    id: card
    expanded: true
    onToggled: (value) => card.expanded = value
}
