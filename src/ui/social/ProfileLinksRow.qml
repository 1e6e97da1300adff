import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A profile's links as centred chips; a link opens in the browser only after
// the player confirmed, and only a web address with a host.
Item {
    id: row
    property var links: []
    readonly property QtObject linksState: SocialScreens.createLinks(row)
    onLinksChanged: linksState.setLinks(links)
    Component.onCompleted: linksState.setLinks(links)
    implicitWidth: flow.implicitWidth
    implicitHeight: links.length > 0 ? flow.implicitHeight : 0
    visible: links.length > 0

    Flow {
        id: flow
        width: row.width
        // Centred while the chips fit on one line; x does not change the layout.
        x: Math.max(0, (row.width - childrenRect.width) / 2)
        spacing: 8
        Repeater {
            id: repeater
            model: row.linksState.chips
            delegate: ItemDelegate {
                id: chip
                required property var modelData
                required property int index
                objectName: "link-chip-" + index
                Accessible.name: chip.modelData.label || chip.modelData.url
                hoverEnabled: true
                leftPadding: 10
                rightPadding: 12
                topPadding: 6
                bottomPadding: 6
                HoverTip {
                    text: chip.modelData.url
                }
                background: Rectangle {
                    radius: 20
                    color: Qt.rgba(Qt.color(chip.modelData.color).r, Qt.color(chip.modelData.color).g, Qt.color(chip.modelData.color).b, chip.hovered ? 0.22 : 0.12)
                }
                contentItem: RowLayout {
                    spacing: 6
                    Item {
                        id: iconBox
                        readonly property QtObject icon: SocialScreens.createFavicon(chip.modelData.url, iconBox)
                        implicitWidth: 16
                        implicitHeight: 16
                        Image {
                            id: siteIcon
                            anchors.fill: parent
                            source: iconBox.icon.source
                            sourceSize: Qt.size(16, 16)
                            fillMode: Image.PreserveAspectFit
                            visible: status === Image.Ready
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            visible: !siteIcon.visible
                            name: chip.modelData.icon
                            color: chip.modelData.color
                            size: 16
                        }
                    }
                    Label {
                        text: chip.modelData.label
                        textFormat: Text.PlainText
                        color: AppColors.primaryText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                }
                onClicked: {
                    const question = row.linksState.confirmText(chip.index)
                    if (question === "")
                        return
                    confirm.linkRow = chip.index
                    confirm.text = question
                    confirm.open()
                }
            }
        }
    }

    ConfirmDialog {
        id: confirm
        objectName: "open-link-dialog"
        property int linkRow: -1
        parent: Overlay.overlay
        title: "Open link?"
        confirmText: "Open"
        onConfirmed: row.linksState.open(confirm.linkRow)
    }
}
