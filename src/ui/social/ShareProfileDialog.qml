import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// "Share Profile": the QR image of the profile link, the link with a copy
// button, and saving the image. "Close" deletes the image file.
AppDialog {
    id: dialog
    objectName: "share-profile-dialog"
    property var profile: null
    property string link: ""
    property url image
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    title: "Share Profile"

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 10
        Image {
            objectName: "share-qr"
            Layout.alignment: Qt.AlignHCenter
            source: dialog.image
            cache: false
            sourceSize.width: 200
            sourceSize.height: 200
            width: 200
            height: 200
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: linkRow.implicitHeight + 8
            radius: 6
            color: AppColors.secondaryCardBackground
            RowLayout {
                id: linkRow
                anchors.fill: parent
                anchors.margins: 4
                Label {
                    objectName: "share-link"
                    Layout.fillWidth: true
                    leftPadding: 6
                    text: dialog.link
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: AppColors.primaryText
                }
                IconButton {
                    iconName: "content-copy"
                    tip: "Copy link"
                    onClicked: dialog.profile.copyShareLink()
                }
            }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Anyone with this link can view your public profile"
            font.pixelSize: 11
            color: AppColors.secondaryText
        }
    }

    footer: DialogButtonBox {
        DialogButton { text: "Share"; onClicked: dialog.profile.saveShareImage() }
        DialogButton {
            objectName: "share-close"
            text: "Close"
            onClicked: {
                dialog.profile.closeShare()
                dialog.close()
            }
        }
    }
}
