import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import "../widgets"
import "../update"

// The root window: the root navigator, the snackbars and the dialogs.
ApplicationWindow {
    id: window
    title: "Varnhold"
    width: 1280
    height: 720
    minimumWidth: 200
    minimumHeight: 300
    color: "transparent"
    font.pixelSize: Math.round(14 * frame.textScale)

    readonly property bool cream: appColors.currentThemeId === "cream"

    palette {
        window: appColors.primaryBackground
        windowText: appColors.primaryText
        base: window.cream ? Qt.rgba(1, 1, 1, 0.8) : "#212121"
        text: appColors.primaryText
        placeholderText: appColors.mutedText
        button: appColors.primaryText
        buttonText: window.cream ? "white" : appColors.darkText
        highlight: appColors.primaryText
        highlightedText: window.cream ? "white" : appColors.darkText
        light: appColors.cardBackground
        mid: appColors.cardBorder
        dark: appColors.primaryText
        shadow: appColors.shadowColor
        toolTipBase: appColors.modalBackground
        toolTipText: appColors.primaryText
    }

    NavigatorView {
        id: rootView
        anchors.fill: parent
        navigator: frame.rootNavigator
    }

    Snackbar {}

    // The application update dialogs and the game-data "Update Status".
    UpdateDialogs {
        onCloseAllRequested: window.closeDialogs()
    }

    // The dialogs are built on first use, so that they cost nothing at start.
    Loader {
        id: shareDialog
        active: false
        sourceComponent: ShareTextDialog {}
    }

    function closeDialogs() {
        if (shareDialog.item)
            shareDialog.item.close()
        if (ruleDialog.item)
            ruleDialog.item.close()
    }

    Loader {
        id: ruleDialog
        active: false
        sourceComponent: RuleDialog {}
    }

    Connections {
        target: uiUtils
        function onRuleDialogRequested(name, richText) {
            ruleDialog.active = true
            ruleDialog.item.showRule(name, richText)
        }
    }

    Connections {
        target: platform
        function onTextShareRequested(text) {
            shareDialog.active = true
            shareDialog.item.showText(text)
        }
    }

    Loader {
        id: saveDialog
        active: false
        sourceComponent: FileDialog {
            fileMode: FileDialog.SaveFile
            onAccepted: saveDialogBridge.finish(true, selectedFile)
            onRejected: saveDialogBridge.finish(false, "")
        }
    }

    Connections {
        target: saveDialogBridge
        function onRequested(suggestedName, nameFilters) {
            saveDialog.active = true
            const dialog = saveDialog.item
            dialog.nameFilters = nameFilters
            dialog.selectedFile = dialog.currentFolder + "/" + suggestedName
            dialog.open()
        }
    }
}
