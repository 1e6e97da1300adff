import QtQuick
import QtQuick.Controls
import varnhold

// The "List Sync Status" card: what the sync engine is doing, the
// automatic-sync switch and the manual sync; for a signed-in player only.
Rectangle {
    id: card
    property bool loggedIn: false
    // Signed out by a refused sign-in, the card stays to say what sync waits for.
    readonly property bool shown: loggedIn || sync.signInNeededText !== ""
    visible: shown
    implicitHeight: shown ? content.implicitHeight + 32 : 0
    radius: 8
    color: AppColors.cardBackground
    border.color: AppColors.cardBorder

    readonly property color statusColor: sync.statusKind === "syncing" ? "#ff9800"
                                       : sync.statusKind === "active" ? "#4caf50"
                                       : sync.statusKind === "error" ? AppColors.errorText : "#9e9e9e"

    SyncStatusState {
        id: sync
        objectName: "sync-status-state"
        onNotify: function(title, message, error) {
            if (error)
                Notifier.showError(title, message, 4000)
            else
                Notifier.show(title, message, 4000)
        }
    }
    // Each build of the section for a signed-in player starts the engine if needed.
    onLoggedInChanged: sync.sectionBuilt(loggedIn)
    Component.onCompleted: sync.sectionBuilt(loggedIn)

    Column {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        Text {
            text: "List Sync Status"
            font.bold: true
            color: AppColors.primaryText
            font.pixelSize: Math.round(20 * AppFrame.textScale)
        }

        // Sync waits for the player to sign in again.
        Row {
            visible: sync.signInNeededText !== ""
            width: parent.width
            spacing: 8
            AppIcon {
                name: "block-helper"
                color: AppColors.errorText
                font.bold: true
                font.pixelSize: Math.round(18 * AppFrame.textScale)
            }
            Text {
                objectName: "sync-sign-in-needed"
                width: parent.width - 34
                anchors.verticalCenter: parent.verticalCenter
                text: sync.signInNeededText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: AppColors.errorText
                font.bold: true
                font.pixelSize: Math.round(14 * AppFrame.textScale)
            }
        }

        // No engine yet: it is being made, or can be made by hand.
        Column {
            visible: !sync.engineReady && sync.signInNeededText === ""
            width: parent.width
            spacing: 8
            Row {
                spacing: 8
                BusyIndicator {
                    width: 28
                    height: 28
                    running: parent.visible
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Initializing sync service..."
                    color: AppColors.primaryText
                    font.pixelSize: Math.round(14 * AppFrame.textScale)
                }
            }
            Button {
                id: initializeButton
                objectName: "sync-initialize"
                text: "Initialize Sync"
                hoverEnabled: true
                enabled: !sync.initializing
                onClicked: sync.initializeSync()
                contentItem: Item {
                    implicitWidth: initializeLabel.implicitWidth
                    implicitHeight: initializeLabel.implicitHeight
                    IconText {
                        id: initializeLabel
                        anchors.centerIn: parent
                        iconName: "sync"
                        text: initializeButton.text
                        color: "white"
                        bold: true
                    }
                }
                background: Rectangle {
                    implicitWidth: 140
                    implicitHeight: 36
                    radius: 6
                    color: parent.hovered ? Qt.lighter(AppColors.accentColor, 1.2) : AppColors.accentColor
                    opacity: parent.enabled ? 1 : 0.4
                }
            }
        }

        Column {
            visible: sync.engineReady && sync.signInNeededText === ""
            width: parent.width
            spacing: 10
            Row {
                spacing: 8
                AppIcon {
                    objectName: "sync-status-icon"
                    name: sync.statusKind === "syncing" ? "sync" : sync.statusKind === "active" ? "check" : "block-helper"
                    color: card.statusColor
                    font.bold: true
                    font.pixelSize: Math.round(18 * AppFrame.textScale)
                }
                Text {
                    objectName: "sync-status-text"
                    anchors.verticalCenter: parent.verticalCenter
                    text: sync.statusText
                    color: card.statusColor
                    font.bold: true
                    font.pixelSize: Math.round(14 * AppFrame.textScale)
                }
            }
            Text {
                objectName: "sync-last-synced"
                visible: sync.lastSyncedText !== ""
                text: sync.lastSyncedText
                textFormat: Text.PlainText
                color: AppColors.primaryText
                font.pixelSize: Math.round(12 * AppFrame.textScale)
            }
            Item {
                width: parent.width
                height: autoSwitch.implicitHeight
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Enable Automatic Sync"
                    font.bold: true
                    color: AppColors.primaryText
                    font.pixelSize: Math.round(14 * AppFrame.textScale)
                }
                AppSwitch {
                    id: autoSwitch
                    objectName: "sync-automatic"
                    Accessible.name: "Enable Automatic Sync"
                    anchors.right: parent.right
                    checked: sync.automaticSync
                    onToggled: sync.setAutomaticSync(checked)
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                color: AppColors.mutedText
                lineHeight: 1.4
                font.pixelSize: Math.round(12 * AppFrame.textScale)
                text: "Automatic synchronization ensures your lists are always up to date:\n"
                      + "\u2022 Performs full synchronization upon application launch and every 5 minutes thereafter\n"
                      + "\u2022 Automatically saves changes to the active list (with a short delay)\n"
                      + "\u2022 If disabled, the manual sync button below will be the only sync trigger"
            }
            Button {
                objectName: "sync-now"
                text: "Sync Now"
                hoverEnabled: true
                enabled: !sync.syncing
                onClicked: sync.syncNow()
                contentItem: Text {
                    text: parent.text
                    color: "white"
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Math.round(14 * AppFrame.textScale)
                }
                background: Rectangle {
                    implicitWidth: 140
                    implicitHeight: 36
                    radius: 6
                    color: parent.hovered ? Qt.lighter(AppColors.accentColor, 1.2) : AppColors.accentColor
                    opacity: parent.enabled ? 1 : 0.4
                }
            }
        }
    }

    // The manual sync's progress, and the start of an engine by hand.
    AppDialog {
        objectName: "sync-progress-dialog"
        readonly property string spokenName: sync.manualSyncOpen ? "Sync in Progress" : "Initializing Sync"
        parent: Overlay.overlay
        anchors.centerIn: parent
        visible: sync.manualSyncOpen || sync.initializing
        closePolicy: Popup.NoAutoClose
        width: 320
        contentItem: Column {
            spacing: 12
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: sync.manualSyncOpen ? "Sync in Progress" : "Initializing Sync"
                font.bold: true
                color: AppColors.primaryText
                font.pixelSize: Math.round(18 * AppFrame.textScale)
            }
            Text {
                objectName: "sync-progress-status"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: sync.manualSyncOpen ? sync.manualSyncStatus : sync.initStatus
                color: AppColors.primaryText
                font.pixelSize: Math.round(14 * AppFrame.textScale)
            }
        }
    }
}
