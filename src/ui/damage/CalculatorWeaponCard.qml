import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The unit's weapons of the current mode: variant groups with their choice, single
// weapons, a tap on a value to override it, and the removal mark.
Rectangle {
    id: card
    property QtObject calculator: null
    signal editCharacteristic(int profileIndex, string name)

    implicitHeight: content.implicitHeight + 24
    radius: 8
    color: AppColors.cardBackground
    border.color: AppColors.cardBorder

    function columnWeight(name) { return name === "Range" ? 1.0 : 0.8 }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6

        Label {
            visible: card.calculator && card.calculator.noWeaponsText !== ""
            text: card.calculator ? card.calculator.noWeaponsText : ""
            color: AppColors.secondaryText
            Layout.alignment: Qt.AlignHCenter
        }

        ColumnLayout {
            visible: card.calculator && card.calculator.noWeaponsText === ""
            Layout.fillWidth: true
            spacing: 6

            Label {
                text: card.calculator ? card.calculator.weaponTitle : ""
                color: AppColors.primaryText
                font.bold: true
                font.pixelSize: Math.round(16 * AppFrame.textScale)
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Repeater {
                    model: card.calculator ? card.calculator.weaponHeader : []
                    delegate: Label {
                        required property string modelData
                        text: modelData
                        font.bold: true
                        color: AppColors.secondaryText
                        Layout.fillWidth: true
                        Layout.preferredWidth: card.columnWeight(modelData) * 100
                    }
                }
            }

            Repeater {
                model: card.calculator ? card.calculator.weaponRows : []
                delegate: ColumnLayout {
                    id: weaponRow
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 4

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            text: weaponRow.modelData.title
                            textFormat: Text.PlainText
                            font.bold: true
                            color: AppColors.primaryText
                            elide: Text.ElideRight
                            Layout.maximumWidth: card.width * 0.45
                        }
                        Repeater {
                            model: weaponRow.modelData.variants
                            delegate: RadioButton {
                                id: variant
                                required property var modelData
                                required property int index
                                text: modelData.label
                                checked: modelData.chosen
                                hoverEnabled: true
                                contentItem: Label {
                                    leftPadding: variant.indicator.width + variant.spacing
                                    text: variant.text
                                    textFormat: Text.PlainText
                                    font.bold: variant.modelData.chosen
                                    color: AppColors.primaryText
                                    verticalAlignment: Text.AlignVCenter
                                }
                                onClicked: card.calculator.chooseVariant(weaponRow.modelData.groupIndex, index)
                            }
                        }
                        Item { Layout.fillWidth: true }
                        CalculatorIconButton {
                            iconName: "close"
                            textColor: AppColors.errorText
                            tip: "Remove from the calculation"
                            onClicked: card.calculator.removeWeaponRow(weaponRow.index)
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Repeater {
                            model: weaponRow.modelData.cells
                            delegate: Rectangle {
                                id: cell
                                required property var modelData
                                // An editable characteristic opens its editor.
                                Accessible.role: modelData.editable ? Accessible.Button : Accessible.StaticText
                                Accessible.name: modelData.column + " " + modelData.lines.join(" ")
                                Accessible.onPressAction: if (modelData.editable) card.editCharacteristic(weaponRow.modelData.profileIndex, modelData.column)
                                Layout.fillWidth: true
                                Layout.preferredWidth: card.columnWeight(modelData.column) * 100
                                implicitHeight: lines.implicitHeight + 8
                                radius: 4
                                color: !modelData.editable ? "transparent"
                                       : (cellArea.containsMouse ? AppColors.secondaryCardBorder : AppColors.secondaryCardBackground)
                                Column {
                                    id: lines
                                    anchors.left: parent.left
                                    anchors.leftMargin: 4
                                    anchors.verticalCenter: parent.verticalCenter
                                    Repeater {
                                        model: cell.modelData.lines
                                        delegate: Label {
                                            required property string modelData
                                            text: modelData
                                            textFormat: Text.PlainText
                                            color: AppColors.primaryText
                                        }
                                    }
                                }
                                MouseArea {
                                    id: cellArea
                                    anchors.fill: parent
                                    enabled: cell.modelData.editable
                                    hoverEnabled: true
                                    cursorShape: cell.modelData.editable ? Qt.PointingHandCursor : Qt.ArrowCursor
                                    onClicked: card.editCharacteristic(weaponRow.modelData.profileIndex, cell.modelData.column)
                                }
                            }
                        }
                    }

                    Flow {
                        Layout.fillWidth: true
                        spacing: 4
                        visible: weaponRow.modelData.keywords.length > 0
                        Repeater {
                            model: weaponRow.modelData.keywords
                            delegate: Rectangle {
                                required property string modelData
                                implicitWidth: chipText.implicitWidth + 12
                                implicitHeight: chipText.implicitHeight + 6
                                radius: 10
                                color: AppColors.chipBackground
                                Label {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: parent.modelData
                                    textFormat: Text.PlainText
                                    color: AppColors.darkText
                                    font.pixelSize: 12
                                }
                            }
                        }
                    }
                    Item { implicitHeight: 6 }
                }
            }
        }
    }
}
