import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// Stratagem cards coloured by the turn they are used in; the viewer keeps which are open.
CollapsibleSection {
    id: stratagemSection
    property var stratagems: []
    property QtObject viewer: null
    onToggled: (value) => stratagemSection.expanded = value
    Repeater {
        model: stratagemSection.stratagems
        delegate: Rectangle {
            id: scard
            required property var modelData
            objectName: "stratagem_" + modelData.id
            x: 8
            width: stratagemSection.width - 16
            implicitHeight: scol.implicitHeight + 8
            radius: 6
            color: modelData.turn === "opponent" ? AppColors.opponentTurnStratagem
                 : modelData.turn === "either" ? AppColors.eitherPlayerStratagem
                 : modelData.turn === "your" ? AppColors.yourTurnStratagem : AppColors.listItemBackground
            border.width: modelData.turn === "" ? 1 : 0
            border.color: AppColors.listItemBorder
            Column {
                id: scol
                x: 4
                y: 4
                width: parent.width - 8
                ItemDelegate {
                    id: sheader
                    width: parent.width
                    padding: 6
                    hoverEnabled: true
                    Accessible.name: scard.modelData.name
                    Accessible.description: scard.modelData.cp + " CP"
                    readonly property bool expanded: scard.modelData.open
                    onClicked: stratagemSection.viewer.toggleRuleCard("stratagem", scard.modelData.id)
                    background: Rectangle { radius: 4; color: sheader.hovered ? AppColors.primaryTextWithOpacity10 : "transparent" }
                    contentItem: RowLayout {
                        AppIcon {
                            name: scard.modelData.open ? "chevron-down" : "chevron-right"
                            color: AppColors.primaryText
                        }
                        Label {
                            Layout.fillWidth: true
                            text: scard.modelData.name
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.bold: true
                            font.pixelSize: Math.round(13 * AppFrame.textScale)
                            color: AppColors.primaryText
                        }
                        Rectangle {
                            radius: 4
                            color: AppColors.pointsBackgroundAlt
                            implicitWidth: cpLabel.implicitWidth + 10
                            implicitHeight: cpLabel.implicitHeight + 4
                            Label {
                                id: cpLabel
                                anchors.centerIn: parent
                                text: scard.modelData.cp + " CP"
                                color: AppColors.darkText
                                font.pixelSize: Math.round(11 * AppFrame.textScale)
                            }
                        }
                    }
                }
                Rectangle {
                    visible: scard.modelData.open
                    width: parent.width
                    implicitHeight: scard.modelData.open ? lines.implicitHeight + 24 : 0
                    radius: 8
                    color: AppColors.secondaryBackground
                    Column {
                        id: lines
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        Repeater {
                            model: [["When: ", scard.modelData.when], ["Target: ", scard.modelData.target],
                                    ["Effect: ", scard.modelData.effect], ["Restrictions: ", scard.modelData.restrictions]]
                            delegate: Label {
                                required property var modelData
                                visible: modelData[1] !== ""
                                width: lines.width
                                text: "<b>" + modelData[0] + "</b>" + escaped(modelData[1])
                                textFormat: Text.StyledText
                                wrapMode: Text.Wrap
                                color: AppColors.primaryText
                                font.pixelSize: Math.round(14 * AppFrame.textScale)
                                function escaped(t) {
                                    return t.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\n/g, "<br>")
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
