import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import varnhold

// The app's modal dialog: the screen beneath darkened whatever the palette
// (the style dims with a light grey on the dark palettes), and a box drawn
// here, since the style's own background is a shadowed layer that the
// software renderer leaves blank. The style's title and button rows stay
// unfilled so that they do not cover the box's rounded border.
//
// Wherever it is declared (a page, a delegate, a Loader of no size), it sits
// in the window's overlay, so that `parent` is the window and sizes taken from
// it fit the window. It takes the keyboard when it opens: Esc closes it where
// its close policy allows, and Enter presses its last enabled button in the
// footer, the confirming one (or closes a dialog that has none).
Dialog {
    id: dialog
    modal: true
    focus: true
    parent: Overlay.overlay
    Material.background: "transparent"
    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle {
        color: AppColors.modalBackground
        radius: 8
        border.color: AppColors.tooltipBorder
    }

    // False where Enter belongs to the content (a list picked from by keys).
    property bool enterConfirms: true

    function defaultButton() {
        if (!dialog.footer)
            return null
        const buttons = dialog.footer.contentChildren !== undefined ? dialog.footer.contentChildren
                                                                    : dialog.footer.children
        for (let i = buttons.length - 1; i >= 0; --i) {
            const button = buttons[i]
            if (button && button.visible && button.enabled && typeof button.clicked === "function")
                return button
        }
        return null
    }

    function confirmByKey() {
        const button = dialog.defaultButton()
        if (button)
            button.clicked()
        else if (dialog.closePolicy & Popup.CloseOnEscape)
            dialog.close()
    }

    // A multi-line text field keeps its own Enter, for new lines.
    readonly property Item focusedItem: ApplicationWindow.window ? ApplicationWindow.window.activeFocusItem : null
    readonly property bool focusInTextArea: focusedItem !== null && focusedItem.textDocument !== undefined

    // A shortcut of the popup itself: live only while the dialog is the
    // top-most one.
    readonly property Shortcut enterKey: Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.opened && dialog.enterConfirms && !dialog.focusInTextArea
        onActivated: dialog.confirmByKey()
    }
}
