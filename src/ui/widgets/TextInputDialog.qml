import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// A modal dialog with one text field: Enter or the accept button hands the
// text on; Esc, "Cancel" or a tap outside close it doing nothing. The dialog
// stays open until its owner closes it, so a refused text can be corrected.
AppDialog {
    id: dialog
    property alias text: field.text
    property string hint: ""
    property string acceptText: "OK"
    property bool busy: false
    property string busyText: ""
    property string busyAcceptText: acceptText
    signal submitted(string text)

    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    closePolicy: dialog.busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }

    function submit() {
        if (!dialog.busy)
            dialog.submitted(field.text)
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 12
        TextField {
            id: field
            objectName: "text-input-field"
            Accessible.name: dialog.hint !== "" ? dialog.hint : dialog.title
            Layout.fillWidth: true
            placeholderText: dialog.hint
            enabled: !dialog.busy
            selectByMouse: true
            onAccepted: dialog.submit()
        }
        RowLayout {
            visible: dialog.busy
            spacing: 8
            BusyIndicator { running: dialog.busy; implicitWidth: 24; implicitHeight: 24 }
            Label { text: dialog.busyText; color: AppColors.secondaryText }
        }
    }

    footer: DialogButtonBox {
        DialogButton {
            text: "Cancel"
            flat: true
            enabled: !dialog.busy
            onClicked: dialog.close()
        }
        DialogButton {
            objectName: "text-input-accept"
            text: dialog.busy ? dialog.busyAcceptText : dialog.acceptText
            flat: true
            enabled: !dialog.busy
            onClicked: dialog.submit()
        }
    }
}
