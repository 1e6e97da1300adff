import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One row of the option tree: an option or a group's entry with its checkbox
// or stepper, or a group with its count. Opening a row shows its details; its
// own options follow as rows of their own.
Rectangle {
    id: row
    property QtObject editor: null
    required property int index
    required property string kind
    required property int depth
    required property string name
    required property bool checkbox
    required property bool checked
    required property var count
    required property bool expandable
    required property bool expanded
    required property string costText
    required property var profiles
    required property var rules
    required property bool detachmentRules
    required property var keywords

    readonly property bool isGroup: kind === "group"
    readonly property real indent: depth * 16
    readonly property real rowWidth: width - indent - 24
    // The control moves under the name when the row is too narrow for both.
    readonly property bool narrow: !isGroup && editor !== null && editor.narrowRow(rowWidth, checkbox)

    implicitHeight: column.implicitHeight + 4
    color: "transparent"

    Rectangle {
        x: row.indent
        y: 2
        width: row.width - row.indent
        height: column.implicitHeight
        radius: 6
        color: row.isGroup ? AppColors.secondaryCardBackground : AppColors.cardBackground
        border.color: row.isGroup ? AppColors.secondaryCardBorder : AppColors.cardBorder

        Column {
            id: column
            width: parent.width

            Item {
                id: titleRow
                width: parent.width
                // The row opens and closes its details.
                Accessible.role: Accessible.Button
                Accessible.name: row.name
                Accessible.onPressAction: row.editor.toggleRow(row.index)
                // Whether its details are open, as a reader is told it; a row without any says nothing.
                readonly property var expanded: row.expandable ? row.expanded : undefined
                implicitHeight: Math.max(44, titleLayout.implicitHeight + 12)

                MouseArea {
                    id: titleArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.editor.toggleRow(row.index)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 6
                    color: AppColors.primaryText
                    opacity: titleArea.containsMouse ? 0.05 : 0
                }

                GridLayout {
                    id: titleLayout
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 4
                    anchors.rightMargin: 8
                    columns: row.narrow ? 2 : 3
                    rowSpacing: 4
                    columnSpacing: 4

                    AppIcon {
                        Layout.preferredWidth: 24
                        Layout.alignment: Qt.AlignVCenter | Qt.AlignHCenter
                        horizontalAlignment: Text.AlignHCenter
                        name: row.expandable ? (row.expanded ? "chevron-down" : "chevron-right") : ""
                        color: AppColors.secondaryText
                        font.pixelSize: Math.round(16 * AppFrame.textScale)
                    }
                    Column {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 2
                        Label {
                            objectName: "option-name"
                            width: parent.width
                            text: row.name
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.bold: row.isGroup
                            font.pixelSize: Math.round((row.isGroup ? 15 : 14) * AppFrame.textScale)
                            color: AppColors.primaryText
                        }
                        Label {
                            width: parent.width
                            visible: row.costText.length > 0
                            text: row.costText
                            textFormat: Text.PlainText
                            font.pixelSize: Math.round(12 * AppFrame.textScale)
                            color: AppColors.secondaryText
                        }
                    }
                    Item {
                        visible: row.narrow
                        Layout.preferredWidth: 24
                    }
                    Loader {
                        Layout.alignment: row.narrow ? Qt.AlignLeft : Qt.AlignRight | Qt.AlignVCenter
                        sourceComponent: row.isGroup ? groupCount : (row.checkbox ? checkControl : stepper)
                    }
                }
            }

            UnitCardDetails {
                x: 32
                width: parent.width - 44
                visible: row.expanded && (row.profiles.length > 0 || row.rules.length > 0 || row.keywords.length > 0)
                bottomPadding: 10
                profiles: row.expanded ? row.profiles : []
                rules: row.expanded ? row.rules : []
                detachmentRules: row.detachmentRules
                keywords: row.expanded ? row.keywords : []
                onKeywordClicked: function(keyword) { row.editor.openKeyword(keyword) }
            }
        }
    }

    Component {
        id: groupCount
        Label {
            objectName: "group-count"
            text: String(row.count)
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: Math.round(14 * AppFrame.textScale)
            color: AppColors.secondaryText
        }
    }
    Component {
        id: checkControl
        CheckBox {
            objectName: "option-checkbox"
            Accessible.name: row.name
            Accessible.checkable: true
            Accessible.checked: checked
            checked: row.checked
            hoverEnabled: true
            onToggled: row.editor.setChecked(row.index, checked)
        }
    }
    Component {
        id: stepper
        RowLayout {
            objectName: "option-stepper"
            spacing: 0
            RoundButton {
                objectName: "minus-button"
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                flat: true
                hoverEnabled: true
                text: "\u2212"
                Accessible.name: "Decrease " + row.name
                font.pixelSize: 18
                onClicked: row.editor.minus(row.index)
            }
            Label {
                objectName: "option-count"
                Layout.minimumWidth: 24
                horizontalAlignment: Text.AlignHCenter
                text: String(row.count)
                textFormat: Text.PlainText
                font.pixelSize: Math.round(14 * AppFrame.textScale)
                color: AppColors.primaryText
            }
            RoundButton {
                objectName: "plus-button"
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                flat: true
                hoverEnabled: true
                text: "+"
                Accessible.name: "Increase " + row.name
                font.pixelSize: 18
                onClicked: row.editor.plus(row.index)
            }
        }
    }
}
