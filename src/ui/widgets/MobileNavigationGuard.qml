import QtQuick

// Wraps a screen's root view and shows it unchanged.
Item {
    id: guard
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }
}
