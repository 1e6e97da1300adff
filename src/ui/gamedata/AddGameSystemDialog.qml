import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The "Add Game System" dialog and its follow-up messages, centred over the
// item the opener gives it (a Loader filling the page). Made anew each time
// it opens; `finished` tells the opener that it may be unloaded.
Item {
    id: root
    signal succeeded()
    signal finished()
    // A repository address to start from (the download offer of a roster's game system).
    property string link: ""

    AddGameSystemController {
        id: controller
        objectName: "add-game-system-controller"
        onCloseRequested: addDialog.close()
        onDownloadSucceeded: root.succeeded()
        onMessageRequested: function(title, text) {
            messageDialog.title = title
            messageDialog.text = text
            messageDialog.open()
        }
    }

    // A Loader puts its item into the window only after completing it, and a
    // popup opens only in a window: start once there is one.
    readonly property var hostWindow: root.Window.window
    property bool started: false
    onHostWindowChanged: root.start()
    Component.onCompleted: root.start()

    function start() {
        if (root.started || !root.hostWindow)
            return
        root.started = true
        if (root.link !== "")
            address.text = root.link
        addDialog.open()
        controller.loadPredefinedSystems()
    }

    function finishIfIdle() {
        if (!addDialog.visible && !messageDialog.visible && !controller.loading)
            root.finished()
    }

    Connections {
        target: controller
        function onLoadingChanged() { root.finishIfIdle() }
    }

    AppDialog {
        id: addDialog
        objectName: "add-game-system-dialog"
        title: "Add Game System"
        // A press outside keeps it; Esc closes it unless a download runs.
        closePolicy: controller.loading ? Popup.NoAutoClose : Popup.CloseOnEscape
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 480, 480)
        onClosed: root.finishIfIdle()


        contentItem: ScrollView {
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
            clip: true
            implicitHeight: Math.min(form.implicitHeight, 350)
            ColumnLayout {
                id: form
                width: addDialog.availableWidth
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: address
                        objectName: "add-game-system-address"
                        Accessible.name: "GitHub Link"
                        Layout.fillWidth: true
                        enabled: !controller.loading
                        placeholderText: "GitHub Link (select from dropdown)"
                        color: AppColors.primaryText
                    }
                    IconButton {
                        iconName: "chevron-down"
                        iconColor: AppColors.primaryText
                        enabled: !controller.loading
                        tip: "Select predefined system"
                        onClicked: systemsMenu.open()
                        AppMenu {
                            id: systemsMenu
                            objectName: "predefined-systems-menu"
                            title: "Predefined systems"
                            // Opened leftwards, inside the dialog, below the button.
                            x: parent.width - width
                            y: parent.height
                            width: 300
                            Repeater {
                                model: controller.predefinedSystems
                                MenuItem {
                                    required property var modelData
                                    height: 48
                                    text: modelData.name
                                    onTriggered: address.text = modelData.url
                                }
                            }
                        }
                    }
                }
                RowLayout {
                    visible: controller.predefinedError !== ""
                    Layout.fillWidth: true
                    Text {
                        objectName: "predefined-systems-error"
                        text: controller.predefinedError
                        textFormat: Text.PlainText
                        color: AppColors.errorText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                    DialogButton {
                        objectName: "predefined-systems-retry"
                        text: "Retry"
                        onClicked: controller.loadPredefinedSystems()
                    }
                }
                Text {
                    visible: controller.validationMessage !== ""
                    text: controller.validationMessage
                    textFormat: Text.PlainText
                    color: AppColors.errorText
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                Text {
                    text: "\nPlease keep the app open during download to prevent errors."
                    textFormat: Text.PlainText
                    font.pointSize: 12
                    color: AppColors.secondaryText
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                BusyIndicator {
                    visible: controller.loading
                    running: controller.loading
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    visible: controller.loading && controller.statusText !== ""
                    text: controller.statusText
                    textFormat: Text.PlainText
                    font.pointSize: 12
                    color: AppColors.primaryText
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                }
            }
        }

        footer: DialogButtonBox {
            DialogButton {
                text: "Cancel"
                enabled: !controller.loading
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            DialogButton {
                text: "Add"
                enabled: !controller.loading
                onClicked: controller.add(address.text)
            }
            onRejected: addDialog.close()
        }
    }

    AppDialog {
        id: messageDialog
        objectName: "add-game-system-message"
        property string text: ""
        closePolicy: Popup.CloseOnEscape
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 420, 420)
        contentItem: Text {
            text: messageDialog.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.primaryText
        }
        footer: DialogButtonBox {
            DialogButton {
                text: "OK"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            onAccepted: messageDialog.close()
        }
        onClosed: {
            controller.acknowledgeMessage()
            root.finishIfIdle()
        }
    }
}
