import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// Another value for one characteristic of one weapon, for this session only.
AppDialog {
    id: dialog
    property QtObject calculator: null
    property int profileIndex: -1
    property string characteristic: ""
    property var info: ({})

    title: info.title || ""
    anchors.centerIn: Overlay.overlay
    width: 340
    focus: true

    function openFor(index, name) {
        profileIndex = index
        characteristic = name
        info = calculator.characteristicInfo(index, name)
        field.text = info.current || ""
        open()
        field.forceActiveFocus()
        field.selectAll()
    }

    function save() {
        if (calculator.saveCharacteristic(profileIndex, characteristic, field.text) === "")
            close()
    }

    contentItem: ColumnLayout {
        spacing: 8
        Label { text: "Profile: " + (dialog.info.profileName || ""); textFormat: Text.PlainText; color: AppColors.primaryText; wrapMode: Text.WordWrap; Layout.fillWidth: true }
        Label { text: "Original value: " + (dialog.info.original || ""); textFormat: Text.PlainText; color: AppColors.secondaryText }
        TextField {
            id: field
            objectName: "characteristic-field"
            Accessible.name: "New value"
            placeholderText: "New value"
            selectByMouse: true
            Layout.fillWidth: true
            onAccepted: dialog.save()
        }
    }
    footer: DialogButtonBox {
        background: null
        DialogButton { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        DialogButton { text: "Save"; DialogButtonBox.buttonRole: DialogButtonBox.ApplyRole; onClicked: dialog.save() }
        onRejected: dialog.close()
    }
}
