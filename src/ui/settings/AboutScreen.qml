import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The about page: what the app is, the community and the makers' other game,
// the installed version and the log tools for support.
FramePage {
    id: page
    objectName: "about-page"

    AboutScreenState {
        id: about
        objectName: "about-state"
    }

    header: Rectangle {
        implicitHeight: 100
        objectName: "about-title-bar"
        color: AppColors.titleBar
        BackButton {
            objectName: "about-back-button"
            iconColor: AppColors.titleBarText
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            onClicked: {
                if (page.navigator && page.navigator.navigatorId === 0)
                    page.navigator.popFromView()
                else
                    Navigation.pop()
            }
        }
        Text {
            anchors.centerIn: parent
            text: "About"
            color: AppColors.titleBarText
            font.bold: true
            font.pixelSize: 25
        }
    }

    component Heading: Text {
        width: parent ? parent.width : 0
        font.bold: true
        color: AppColors.primaryText
        wrapMode: Text.WordWrap
        font.pixelSize: Math.round(18 * AppFrame.textScale)
    }

    component Paragraph: Text {
        width: parent ? parent.width : 0
        color: AppColors.secondaryText
        wrapMode: Text.WordWrap
        lineHeight: 1.5
        font.pixelSize: Math.round(16 * AppFrame.textScale)
    }

    ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        id: scroller
        objectName: "about-scroll"
        anchors.fill: parent

        Column {
            x: Math.max(24, (page.width - width) / 2)
            y: 24
            width: Math.min(page.width - 48, 720)
            spacing: 16
            bottomPadding: 48

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "About Varnhold"
                font.bold: true
                color: AppColors.primaryText
                font.pixelSize: Math.round(24 * AppFrame.textScale)
            }
            Paragraph {
                text: "Varnhold is a list-building app developed and maintained by fellow wargame players and "
                      + "enthusiasts. Join our Discord server to chat and share lists with the developers and other "
                      + "users. All feedback, suggestions and problem reports are welcome!"
            }
            Button {
                id: discord
                objectName: "join-discord-button"
                Accessible.name: "Join Our Discord Server"
                width: parent.width
                implicitHeight: 48
                hoverEnabled: true
                onClicked: about.launchDiscord()
                background: Rectangle {
                    radius: 6
                    color: discord.hovered ? Qt.lighter("#5865F2", 1.1) : "#5865F2"
                }
                contentItem: Row {
                    spacing: 10
                    leftPadding: (discord.availableWidth - implicitWidth) / 2
                    // A white speech bubble stands in for the chat service's logo.
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 18
                        radius: 6
                        color: "white"
                        Text {
                            anchors.centerIn: parent
                            text: "\u2022\u2022\u2022"
                            color: "#5865F2"
                            font.bold: true
                            font.pixelSize: 10
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Join Our Discord Server"
                        color: "white"
                        font.bold: true
                        font.pixelSize: Math.round(15 * AppFrame.textScale)
                    }
                }
            }

            Heading { text: "Quellmoor"; topPadding: 8 }
            Paragraph {
                text: "Quellmoor is a deep list-building and hex-tactics game from the makers of Varnhold: build "
                      + "your roster, deploy it across a hex grid and out-think your opponent. If you enjoy "
                      + "building lists in Varnhold, give it a try."
            }
            Button {
                objectName: "learn-more-quellmoor-button"
                width: parent.width
                text: "Learn More About Quellmoor"
                hoverEnabled: true
                onClicked: about.launchQuellmoor()
            }

            Heading { text: "Version Information"; topPadding: 8 }
            RowLayout {
                width: parent.width
                spacing: 12
                Text {
                    objectName: "about-version"
                    Layout.fillWidth: true
                    text: "Varnhold v" + about.version
                    textFormat: Text.PlainText
                    color: AppColors.primaryText
                    font.pixelSize: Math.round(16 * AppFrame.textScale)
                }
                Button {
                    objectName: "check-for-updates-button"
                    text: "Check for Updates"
                    hoverEnabled: true
                    onClicked: UpdateDialogsState.checkFromPage(page)
                }
            }

            Heading { text: "Debugging & Support"; topPadding: 8 }
            Button {
                objectName: "export-logs-button"
                text: "Export Logs"
                hoverEnabled: true
                enabled: !about.busy
                onClicked: about.exportLogs()
            }
            Button {
                objectName: "clear-logs-button"
                text: "Clear Logs"
                hoverEnabled: true
                enabled: !about.busy
                onClicked: about.clearLogs()
            }
        }
    }
}
