import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The outcome of a game-data update run: one section per heading that has
// lines, in the order of the result. "Close" closes every open dialog.
AppDialog {
    id: modal
    objectName: "update-status-modal"
    property var sections: []
    signal closeAllRequested()

    title: "Update Status"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 480, 480)


    header: Label {
        text: modal.title
        color: AppColors.primaryText
        font.bold: true
        font.pixelSize: Math.round(20 * AppFrame.textScale)
        padding: 16
    }

    contentItem: ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        id: scroller
        clip: true
        implicitHeight: Math.min(list.implicitHeight, 400)
        contentWidth: availableWidth

        ColumnLayout {
            id: list
            width: scroller.availableWidth
            spacing: 0

            Repeater {
                model: modal.sections
                delegate: ColumnLayout {
                    required property var modelData
                    objectName: "update-status-section"
                    Layout.fillWidth: true
                    spacing: 0

                    Label {
                        text: modelData.heading
                        textFormat: Text.PlainText
                        color: AppColors.primaryText
                        font.bold: true
                        font.pixelSize: Math.round(16 * AppFrame.textScale)
                        Layout.topMargin: 8
                    }
                    Repeater {
                        model: modelData.lines
                        delegate: Rectangle {
                            required property string modelData
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            Layout.bottomMargin: 6
                            implicitHeight: line.implicitHeight + 32
                            color: AppColors.cardBackground
                            border.color: AppColors.cardBorder
                            radius: 4
                            Label {
                                id: line
                                anchors.fill: parent
                                anchors.margins: 16
                                text: modelData
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: AppColors.primaryText
                                font.pixelSize: Math.round(18 * AppFrame.textScale)
                            }
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        background: Item {}
        DialogButton {
            text: "Close"
            onClicked: modal.closeAllRequested()
        }
    }
}
