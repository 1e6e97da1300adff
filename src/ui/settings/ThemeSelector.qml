import QtQuick
import QtQuick.Controls

// The eight theme swatches; a tap hands the theme id to onThemeChanged.
Column {
    id: selector
    property string currentTheme: appColors.currentThemeId
    signal themeChanged(string themeId)
    spacing: 8

    Text {
        text: "Theme"
        font.bold: true
        color: appColors.primaryText
        font.pixelSize: Math.round(16 * frame.textScale)
    }

    Flow {
        width: selector.width
        spacing: 8
        Repeater {
            model: appColors.themeSwatches()
            delegate: Rectangle {
                id: swatch
                required property var modelData
                readonly property bool selected: modelData.id === selector.currentTheme
                width: 80
                height: 60 + label.implicitHeight + 8
                radius: 6
                color: selected ? appColors.primaryTextWithOpacity10 : appColors.cardBackground
                border.width: selected ? 2 : 1
                border.color: selected ? appColors.primaryText : appColors.cardBorder

                // The soft glow of the marked swatch.
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -3
                    z: -1
                    radius: 8
                    visible: swatch.selected
                    color: "transparent"
                    border.width: 3
                    border.color: appColors.primaryTextWithOpacity30
                }

                Row {
                    x: swatch.border.width
                    y: swatch.border.width
                    Repeater {
                        model: swatch.modelData.bars
                        delegate: Rectangle {
                            required property color modelData
                            width: (80 - 2 * swatch.border.width) / 3
                            height: 60 - swatch.border.width
                            color: modelData
                        }
                    }
                }
                Text {
                    id: label
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 64
                    text: swatch.modelData.label
                    font.pixelSize: 10
                    font.bold: swatch.selected
                    color: swatch.selected ? appColors.primaryText : appColors.secondaryText
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: selector.themeChanged(swatch.modelData.id)
                }
            }
        }
    }

    Text {
        text: "Choose your preferred color theme for the app."
        color: appColors.mutedText
        font.pixelSize: 12
    }
}
