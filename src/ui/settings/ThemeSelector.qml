import QtQuick
import QtQuick.Controls
import varnhold

// The eight theme swatches; a tap hands the theme id to onThemeChanged.
Column {
    id: selector
    property string currentTheme: AppColors.currentThemeId
    signal themeChanged(string themeId)
    spacing: 8

    Text {
        text: "Theme"
        font.bold: true
        color: AppColors.primaryText
        font.pixelSize: Math.round(16 * AppFrame.textScale)
    }

    Flow {
        width: selector.width
        spacing: 8
        Repeater {
            model: AppColors.themeSwatches()
            delegate: Rectangle {
                id: swatch
                required property var modelData
                readonly property bool selected: modelData.id === selector.currentTheme
                width: 80
                height: 60 + label.implicitHeight + 8
                radius: 6
                color: selected ? AppColors.primaryTextWithOpacity10 : AppColors.cardBackground
                border.width: selected ? 2 : 1
                border.color: selected ? AppColors.primaryText : AppColors.cardBorder
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: selector.themeChanged(modelData.id)

                // The soft glow of the marked swatch.
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -3
                    z: -1
                    radius: 8
                    visible: swatch.selected
                    color: "transparent"
                    border.width: 3
                    border.color: AppColors.primaryTextWithOpacity30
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
                    color: swatch.selected ? AppColors.primaryText : AppColors.secondaryText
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
        color: AppColors.mutedText
        font.pixelSize: 12
    }
}
