import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A card with a bold title that opens and closes its content; items given to
// `headerItems` stand beside the title, the default children in the body.
Rectangle {
    id: section
    property string title: ""
    // An icon of the app's set before the title, when named.
    property string titleIcon: ""
    property bool expanded: false
    // The content follows outside, as rows of a list: the card stays open at
    // the bottom (square corners, no bottom edge) and shows no body.
    property bool bottomOpen: false
    property alias headerItems: headerExtras.data
    default property alias content: body.data
    signal toggled(bool expanded)

    implicitHeight: column.implicitHeight
    radius: 8
    color: AppColors.cardBackground
    border.color: AppColors.cardBorder

    Rectangle {
        visible: section.bottomOpen
        anchors.bottom: parent.bottom
        width: parent.width
        height: section.radius
        color: section.color
        Rectangle { width: 1; height: parent.height; color: section.border.color }
        Rectangle { x: parent.width - 1; width: 1; height: parent.height; color: section.border.color }
    }

    Column {
        id: column
        width: parent.width

        ItemDelegate {
            id: header
            objectName: "section-header"
            width: parent.width
            height: 52
            hoverEnabled: true
            // Its title is drawn by the row below, not by the control.
            Accessible.name: section.title
            // Whether the section is open, as a reader is told it.
            readonly property bool expanded: section.expanded
            onClicked: section.toggled(!section.expanded)
            contentItem: RowLayout {
                spacing: 8
                AppIcon {
                    name: section.expanded ? "chevron-down" : "chevron-right"
                    color: AppColors.secondaryText
                    font.pixelSize: Math.round(16 * AppFrame.textScale)
                }
                AppIcon {
                    visible: section.titleIcon !== ""
                    name: section.titleIcon
                    size: Math.round(18 * AppFrame.textScale)
                    color: AppColors.primaryText
                }
                Label {
                    Layout.fillWidth: true
                    text: section.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                    font.pixelSize: Math.round(16 * AppFrame.textScale)
                    color: AppColors.primaryText
                }
                RowLayout {
                    id: headerExtras
                    spacing: 0
                }
            }
        }

        Column {
            id: body
            width: parent.width
            visible: section.expanded && !section.bottomOpen
            spacing: 1
            bottomPadding: 6
        }
    }
}
