import QtQuick
import QtQuick.Controls
import varnhold

// The title bar's sync mark: takes its place always, shows only while the
// player's sync engine works (orange) and while its host's just-synced flag
// is on (green); the host takes the engine's completion pulse.
AppIcon {
    id: icon
    objectName: "sync-icon"
    property bool justSynced: false
    readonly property string mark: sync.iconState
    name: "sync"
    font.pixelSize: 28
    color: mark === "synced" ? "#4caf50" : mark === "syncing" ? "#ff9800" : "transparent"

    SyncStatusState {
        id: sync
        objectName: "sync-icon-state"
        justSynced: icon.justSynced
    }
}
