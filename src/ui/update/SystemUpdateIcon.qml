import QtQuick
import QtQuick.Shapes

// The system-update icon: a circular arrow around a downward arrow.
Item {
    id: icon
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
            joinStyle: ShapePath.RoundJoin
            // Most of a circle, ending in an arrow head at the top right.
            startX: 19; startY: 7
            PathArc { x: 12; y: 3; radiusX: 9; radiusY: 9; useLargeArc: false; direction: PathArc.Counterclockwise }
            PathArc { x: 21; y: 12; radiusX: 9; radiusY: 9; useLargeArc: true; direction: PathArc.Counterclockwise }
        }
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            startX: 19; startY: 3
            PathLine { x: 19; y: 7 }
            PathLine { x: 15; y: 7 }
        }
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            startX: 12; startY: 8
            PathLine { x: 12; y: 15 }
            PathMove { x: 9; y: 12 }
            PathLine { x: 12; y: 15 }
            PathLine { x: 15; y: 12 }
        }
    }
}
