import QtQuick
import QtQuick.Shapes

// A padlock: closed while locked, its shackle swung open otherwise.
Item {
    id: icon
    property bool locked: false
    property color color: "white"
    implicitWidth: 24
    implicitHeight: 24

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            // The shackle; open, its right leg lifts out of the body.
            startX: 8; startY: 11
            PathLine { x: 8; y: 7 }
            PathArc { x: 16; y: 7; radiusX: 4; radiusY: 4; direction: PathArc.Clockwise }
            PathLine { x: 16; y: icon.locked ? 11 : 5 }
        }
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: icon.locked ? icon.color : "transparent"
            joinStyle: ShapePath.RoundJoin
            startX: 5; startY: 11
            PathLine { x: 19; y: 11 }
            PathLine { x: 19; y: 21 }
            PathLine { x: 5; y: 21 }
            PathLine { x: 5; y: 11 }
        }
    }
}
