import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import varnhold

// The root window: the root navigator, the snackbars and the dialogs.
ApplicationWindow {
    id: window
    title: "Varnhold"
    width: 1280
    height: 720
    minimumWidth: 200
    minimumHeight: 300
    color: "transparent"
    font.pixelSize: Math.round(14 * AppFrame.textScale)

    readonly property bool cream: AppColors.currentThemeId === "cream"

    // The Material style in the active palette's colours, for every control
    // and popup of the window; light or dark by the palette's background.
    Material.theme: AppColors.primaryBackground.hslLightness > 0.5 ? Material.Light : Material.Dark
    Material.primary: AppColors.secondaryBackground
    Material.accent: AppColors.accentColor
    Material.background: AppColors.modalBackground
    Material.foreground: AppColors.primaryText

    palette {
        window: AppColors.primaryBackground
        windowText: AppColors.primaryText
        base: window.cream ? Qt.rgba(1, 1, 1, 0.8) : "#212121"
        text: AppColors.primaryText
        placeholderText: AppColors.mutedText
        button: AppColors.primaryText
        buttonText: window.cream ? "white" : AppColors.darkText
        highlight: AppColors.primaryText
        highlightedText: window.cream ? "white" : AppColors.darkText
        light: AppColors.cardBackground
        mid: AppColors.cardBorder
        dark: AppColors.primaryText
        shadow: AppColors.shadowColor
        toolTipBase: AppColors.modalBackground
        toolTipText: AppColors.primaryText
    }

    NavigatorView {
        id: rootView
        anchors.fill: parent
        navigator: AppFrame.rootNavigator
    }

    Snackbar {}
    FocusMark {}

    // The application update dialogs and the game-data "Update Status".
    UpdateDialogs {
        onCloseAllRequested: window.closeDialogs()
    }

    // The export flows' questions, notices, code and share dialogs.
    ExportDialogs {
        dialogs: ExportDialogsState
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
        target: UiUtils
        function onRuleDialogRequested(name, richText) {
            ruleDialog.active = true
            ruleDialog.item.showRule(name, richText)
        }
    }

    Connections {
        target: Platform
        function onTextShareRequested(text) {
            shareDialog.active = true
            shareDialog.item.showText(text)
        }
    }

    // The save-as dialog of the exports, built on first use too.
    Loader {
        id: saveDialog
        active: false
        sourceComponent: ChooseFileDialog {
            chooser: SaveDialogBridge.chooser
            onSaved: function(file) { SaveDialogBridge.finish(true, file) }
            onCancelled: SaveDialogBridge.finish(false, "")
        }
    }

    Connections {
        target: SaveDialogBridge
        function onRequested(suggestedName, nameFilters) {
            saveDialog.active = true
            saveDialog.item.open()
        }
    }
}
