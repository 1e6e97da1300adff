import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// One post of the own profile: the roster, its caption and its actions.
ItemDelegate {
    id: item
    objectName: "own-post"
    property var post: ({})
    signal openRequested()
    signal editRequested()
    signal removeRequested()

    hoverEnabled: true
    padding: 10
    onClicked: if (item.post.canOpen) item.openRequested()
    background: Rectangle {
        radius: 6
        color: item.hovered && item.post.canOpen ? Qt.tint(AppColors.secondaryCardBackground, AppColors.primaryTextWithOpacity10)
                                                 : AppColors.secondaryCardBackground
    }
    contentItem: ColumnLayout {
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: item.post.listName || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: true
                font.pixelSize: 16
                color: AppColors.primaryText
            }
            Label {
                text: (item.post.points || 0) + " pts"
                font.pixelSize: 11
                padding: 4
                color: AppColors.primaryText
                background: Rectangle { radius: 4; color: AppColors.primaryTextWithOpacity10 }
            }
            IconButton {
                objectName: "post-menu-button"
                iconName: "dots-vertical"
                iconSize: 18
                tip: "Post actions"
                onClicked: postMenu.open()
                AppMenu {
                    id: postMenu
                    MenuItem { text: "Edit caption"; onTriggered: item.editRequested() }
                    MenuItem { text: "Remove"; onTriggered: item.removeRequested() }
                }
            }
        }
        Label {
            Layout.fillWidth: true
            visible: (item.post.line || "") !== ""
            text: item.post.line || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppColors.secondaryText
        }
        Label {
            objectName: "post-caption"
            Layout.fillWidth: true
            visible: (item.post.caption || "") !== ""
            text: item.post.caption || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.primaryText
        }
    }
}
