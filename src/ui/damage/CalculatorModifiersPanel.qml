import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The 21 situational modifiers: steppers with arrows above and below their label (a tap
// on the label returns to neutral) and on/off pills.
Rectangle {
    id: panel
    property QtObject calculator: null

    implicitHeight: content.implicitHeight + 24
    radius: 8
    color: AppColors.cardBackground
    border.color: AppColors.cardBorder

    function toneColor(tone) {
        if (tone === "positive") return AppColors.eitherPlayerStratagem
        if (tone === "negative") return AppColors.opponentTurnStratagem
        return AppColors.secondaryCardBackground
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Modifiers"
                color: AppColors.primaryText
                font.bold: true
                font.pixelSize: Math.round(16 * AppFrame.textScale)
                Layout.fillWidth: true
            }
            CalculatorIconButton {
                objectName: "modifiers-reset"
                glyph: "Reset"
                size: 14
                textColor: "white"
                radius: 14
                implicitWidth: 72
                implicitHeight: 28
                color: AppColors.opponentTurnStratagem
                tip: "All modifiers back to their defaults"
                onClicked: panel.calculator.resetModifiers()
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: panel.calculator ? panel.calculator.modifierControls : []
                delegate: Loader {
                    required property var modelData
                    sourceComponent: modelData.kind === "stepper" ? stepperComponent : toggleComponent
                    property var control: modelData
                }
            }
        }
    }

    Component {
        id: stepperComponent
        Rectangle {
            readonly property var control: parent ? parent.control : ({})
            implicitWidth: Math.max(108, stepLabel.implicitWidth + 20)
            implicitHeight: 76
            radius: 8
            color: panel.toneColor(control.tone)
            border.color: panel.toneColor(control.tone)
            Column {
                anchors.centerIn: parent
                spacing: 0
                CalculatorIconButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    iconName: "chevron-up"
                    Accessible.name: "Increase " + (control.title || "")
                    size: 13
                    textColor: "white"
                    enabled: control.upEnabled === true
                    onClicked: panel.calculator.stepUp(control.name)
                }
                Label {
                    id: stepLabel
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: control.label || ""
                    font.bold: control.emphasised === true
                    color: control.emphasised ? "white" : AppColors.primaryText
                    MouseArea {
                        // A click sets the modifier back to its neutral value.
                        Accessible.role: Accessible.Button
                        Accessible.name: control.label || ""
                        Accessible.description: "Resets " + (control.title || "") + " to neutral"
                        Accessible.onPressAction: panel.calculator.setNeutral(control.name)
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: panel.calculator.setNeutral(control.name)
                    }
                }
                CalculatorIconButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    iconName: "chevron-down"
                    Accessible.name: "Decrease " + (control.title || "")
                    size: 13
                    textColor: "white"
                    enabled: control.downEnabled === true
                    onClicked: panel.calculator.stepDown(control.name)
                }
            }
        }
    }

    Component {
        id: toggleComponent
        Rectangle {
            readonly property var control: parent ? parent.control : ({})
            implicitWidth: toggleLabel.implicitWidth + 28
            implicitHeight: 36
            radius: 18
            color: control.on ? AppColors.eitherPlayerStratagem
                              : (toggleArea.containsMouse ? AppColors.secondaryCardBorder : AppColors.secondaryCardBackground)
            border.color: control.on ? AppColors.eitherPlayerStratagem : AppColors.secondaryCardBorder
            Accessible.role: Accessible.CheckBox
            Accessible.name: control.label || ""
            Accessible.checkable: true
            Accessible.checked: control.on === true
            Accessible.onToggleAction: panel.calculator.toggleModifier(control.name)
            Accessible.onPressAction: panel.calculator.toggleModifier(control.name)
            Label {
                id: toggleLabel
                anchors.centerIn: parent
                text: control.label || ""
                font.bold: control.on === true
                color: control.on ? AppColors.readableOn("white", AppColors.eitherPlayerStratagem) : AppColors.primaryText
            }
            MouseArea {
                id: toggleArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: panel.calculator.toggleModifier(control.name)
            }
        }
    }
}
