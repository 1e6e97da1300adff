import QtQuick

// A small padlock, its shackle lifted when open.
Item {
    id: icon
    property bool locked: true
    property color color: "white"
    implicitWidth: 12
    implicitHeight: 14
    Rectangle {
        x: 2
        y: icon.locked ? 0 : -3
        width: 8
        height: 9
        radius: 4
        color: "transparent"
        border.color: icon.color
        border.width: 1.5
    }
    Rectangle {
        y: 6
        width: 12
        height: 8
        radius: 1.5
        color: icon.color
    }
}
