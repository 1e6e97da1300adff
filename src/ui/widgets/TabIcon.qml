import QtQuick
import QtQuick.Shapes

// Outline icons of the tab bar: "wrench", "book" and "person".
Item {
    id: icon
    property string kind: "wrench"
    property color color: "white"
    implicitWidth: 24
    implicitHeight: 24

    Shape {
        anchors.fill: parent
        visible: icon.kind === "wrench"
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            // The handle, then the open jaw at the top right.
            startX: 4; startY: 20
            PathLine { x: 13; y: 11 }
            PathArc { x: 20; y: 4; radiusX: 5; radiusY: 5; useLargeArc: true; direction: PathArc.Clockwise }
            PathLine { x: 17; y: 8 }
            PathLine { x: 16; y: 8 }
            PathLine { x: 16; y: 7 }
            PathLine { x: 20; y: 4 }
        }
    }

    Shape {
        anchors.fill: parent
        visible: icon.kind === "book"
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: "transparent"
            joinStyle: ShapePath.RoundJoin
            startX: 12; startY: 6
            PathQuad { x: 3; y: 5; controlX: 8; controlY: 4 }
            PathLine { x: 3; y: 19 }
            PathQuad { x: 12; y: 20; controlX: 8; controlY: 18 }
            PathQuad { x: 21; y: 19; controlX: 16; controlY: 18 }
            PathLine { x: 21; y: 5 }
            PathQuad { x: 12; y: 6; controlX: 16; controlY: 4 }
            PathLine { x: 12; y: 20 }
        }
    }

    Shape {
        anchors.fill: parent
        visible: icon.kind === "person"
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: "transparent"
            startX: 16; startY: 8
            PathArc { x: 8; y: 8; radiusX: 4; radiusY: 4 }
            PathArc { x: 16; y: 8; radiusX: 4; radiusY: 4 }
        }
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            startX: 4; startY: 21
            PathQuad { x: 20; y: 21; controlX: 12; controlY: 9 }
        }
    }
}
