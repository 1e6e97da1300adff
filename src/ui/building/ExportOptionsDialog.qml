import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "Export Options": the five export categories, one open at a time; a tile
// closes the dialog and runs its export. The state opens it (`open()`) once the
// outside tools' switches are read.
AppDialog {
    id: dialog
    objectName: "export-options-dialog"
    property QtObject exportOptions: null

    title: "Export Options"
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 32 : 460, 460)
    height: Math.min(implicitHeight, (parent ? parent.height : 700) - 48)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Connections {
        target: dialog.exportOptions
        function onOpenRequested() { dialog.open() }
        function onCloseRequested() { dialog.close() }
    }

    contentItem: ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        id: scroller
        implicitHeight: column.implicitHeight
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: column
            width: scroller.availableWidth
            spacing: 8
            Repeater {
                model: dialog.exportOptions ? dialog.exportOptions.categories : []
                delegate: CollapsibleSection {
                    id: category
                    required property var modelData
                    objectName: "export-category-" + modelData.title
                    Layout.fillWidth: true
                    title: modelData.title
                    expanded: modelData.expanded
                    onToggled: (open) => dialog.exportOptions.setExpanded(modelData.index, open)

                    Repeater {
                        model: category.modelData.tiles
                        delegate: ItemDelegate {
                            id: tile
                            required property var modelData
                            objectName: "export-tile-" + modelData.action
                            Accessible.name: text
                            x: 8
                            width: category.width - 16
                            hoverEnabled: true
                            text: modelData.title
                            onClicked: dialog.exportOptions.choose(modelData.action)
                            background: Rectangle {
                                radius: 6
                                color: tile.hovered ? AppColors.primaryTextWithOpacity10 : "transparent"
                                border.color: AppColors.cardBorder
                            }
                            contentItem: Label {
                                text: tile.modelData.title
                                textFormat: Text.PlainText
                                color: AppColors.primaryText
                            }
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        DialogButton { text: "Cancel"; flat: true; onClicked: dialog.close() }
    }
}
