import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One unit of a category: name and cost, what it contains, its menu. Swiping
// right duplicates (while the preference allows), swiping left asks to remove.
SwipeDelegate {
    id: row
    required property string rowKey
    required property string unitId
    required property string title
    required property string costText
    required property var lines
    property QtObject editor: null
    signal menuRequested(string unitId, Item anchor)
    signal removeRequested(string unitId, var swipe)

    objectName: rowKey
    width: ListView.view ? ListView.view.width : implicitWidth
    hoverEnabled: true
    Accessible.name: row.title
    Accessible.description: [row.costText].concat(Array.from(row.lines || [])).filter(t => t !== "").join(", ")
    padding: 0
    topPadding: 6
    bottomPadding: 6
    leftPadding: 12
    rightPadding: 4

    background: Rectangle {
        color: row.hovered ? Qt.darker(AppColors.listItemBackground, 1.08) : AppColors.listItemBackground
        border.color: AppColors.listItemBorder
        radius: 6
    }

    onClicked: if (row.editor) row.editor.editUnit(row.unitId)

    swipe.left: (row.editor && row.editor.swipeToCopyEnabled) ? copySide : null
    swipe.right: removeSide
    swipe.onCompleted: {
        if (row.swipe.position > 0) {
            row.editor.duplicateUnit(row.unitId)
            row.swipe.close()
        } else {
            row.removeRequested(row.unitId, row.swipe)
        }
    }

    Component {
        id: copySide
        Rectangle {
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0
            radius: 6
            color: AppColors.yourTurnStratagem
            IconText {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                iconName: "content-duplicate"
                text: "Duplicate"
                color: "white"
                bold: true
            }
        }
    }
    Component {
        id: removeSide
        Rectangle {
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0
            radius: 6
            color: AppColors.opponentTurnStratagem
            IconText {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                iconName: "delete"
                text: "Remove"
                color: "white"
                bold: true
            }
        }
    }

    contentItem: RowLayout {
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Label {
                    objectName: "unit-title"
                    text: row.title
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: Math.round(15 * AppFrame.textScale)
                    color: AppColors.darkText
                    elide: Text.ElideRight
                    Layout.maximumWidth: row.availableWidth - 140
                }
                Rectangle {
                    visible: row.costText.length > 0
                    color: AppColors.pointsBackgroundAlt
                    radius: 4
                    implicitWidth: costLabel.implicitWidth + 10
                    implicitHeight: costLabel.implicitHeight + 4
                    Label {
                        id: costLabel
                        anchors.centerIn: parent
                        text: row.costText
                        textFormat: Text.PlainText
                        color: AppColors.darkText
                        font.pixelSize: Math.round(11 * AppFrame.textScale)
                    }
                }
                Item { Layout.fillWidth: true }
            }
            Repeater {
                model: row.lines
                Label {
                    required property string modelData
                    Layout.fillWidth: true
                    leftPadding: 8
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.darkText
                    opacity: 0.75
                    font.pixelSize: Math.round(12 * AppFrame.textScale)
                }
            }
        }
        IconButton {
            id: menuButton
            objectName: "unit-menu-button"
            Layout.alignment: Qt.AlignTop
            iconName: "dots-vertical"
            iconSize: 20
            iconColor: AppColors.darkText
            tip: "Unit actions: " + row.title
            onClicked: row.menuRequested(row.unitId, menuButton)
        }
    }
}
