import QtQuick
import QtQuick.Controls
import varnhold

// The "Account" card: who is signed in, or the sign-in form.
Rectangle {
    id: card
    implicitHeight: content.implicitHeight + 32
    radius: 8
    color: AppColors.cardBackground
    border.color: AppColors.cardBorder
    readonly property alias loggedIn: account.loggedIn
    readonly property alias email: account.email
    readonly property alias checking: account.checking

    AccountSectionState {
        id: account
        objectName: "account-state"
        Component.onCompleted: checkLoginStatus()
        onNotify: function(title, message) { Notifier.show(title, message) }
        onNotifyError: function(title, message) { Notifier.showError(title, message) }
        onSignInAccepted: {
            email.clear()
            password.clear()
        }
        onSyncModalChanged: {
            if (syncModalTitle !== "")
                syncModal.open()
            else
                syncModal.close()
        }
    }

    // Blocks the window while the first sync after a sign-in runs.
    Popup {
        id: syncModal
        objectName: "account-sync-modal"
        readonly property string spokenName: account.syncModalTitle
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 360, 360)
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 24
        Column {
            width: parent.width
            spacing: 12
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: syncModal.visible
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: account.syncModalTitle
                font.bold: true
                color: AppColors.primaryText
                font.pixelSize: Math.round(16 * AppFrame.textScale)
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: account.syncModalText
                color: AppColors.secondaryText
                font.pixelSize: Math.round(13 * AppFrame.textScale)
            }
        }
    }

    Column {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        Text {
            text: "Account"
            font.bold: true
            color: AppColors.primaryText
            font.pixelSize: Math.round(16 * AppFrame.textScale)
        }

        BusyIndicator {
            objectName: "account-checking"
            visible: account.checking
            running: account.checking
            anchors.horizontalCenter: parent.horizontalCenter
        }

        // Signed in.
        Column {
            visible: account.loggedIn && !account.checking
            width: parent.width
            spacing: 6
            Text {
                objectName: "account-signed-in"
                text: "Logged in as: " + account.displayName
                textFormat: Text.PlainText
                color: AppColors.primaryText
                font.pixelSize: Math.round(14 * AppFrame.textScale)
            }
            Text {
                visible: account.username !== "" && account.email !== ""
                text: "Email: " + account.email
                textFormat: Text.PlainText
                color: AppColors.primaryText
                opacity: 0.7
                font.pixelSize: Math.round(12 * AppFrame.textScale)
            }
            Row {
                spacing: 8
                Button {
                    objectName: "account-log-out"
                    text: "Log Out"
                    onClicked: account.logOut()
                }
                Button {
                    text: "Visit Website"
                    flat: true
                    onClicked: account.visitWebsite()
                }
            }
        }

        // Signed out: the sign-in form.
        Column {
            visible: !account.loggedIn && !account.checking
            width: parent.width
            spacing: 8
            Text {
                objectName: "account-sign-in-again"
                visible: account.signInAgainText !== ""
                text: account.signInAgainText
                textFormat: Text.PlainText
                color: AppColors.errorText
                wrapMode: Text.WordWrap
                width: parent.width
                font.pixelSize: Math.round(14 * AppFrame.textScale)
            }
            TextField {
                id: email
                objectName: "account-email"
                Accessible.name: "Email"
                width: Math.min(parent.width, 360)
                placeholderText: "Email"
                inputMethodHints: Qt.ImhEmailCharactersOnly
                enabled: account.available && !account.signingIn
            }
            TextField {
                id: password
                objectName: "account-password"
                Accessible.name: "Password"
                width: Math.min(parent.width, 360)
                placeholderText: "Password"
                echoMode: TextInput.Password
                passwordCharacter: "•"
                enabled: account.available && !account.signingIn
                onAccepted: account.logIn(email.text, password.text)
            }
            Row {
                spacing: 8
                Button {
                    objectName: "account-log-in"
                    // Its label gives way to a spinner while signing in.
                    Accessible.name: "Log In"
                    text: account.signingIn ? "" : "Log In"
                    enabled: account.available && !account.signingIn
                    onClicked: account.logIn(email.text, password.text)
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        running: account.signingIn
                        visible: account.signingIn
                    }
                }
                Button {
                    objectName: "account-visit-website"
                    text: "Visit Website"
                    flat: true
                    onClicked: account.visitWebsite()
                }
            }
            Text {
                id: signInError
                objectName: "account-error"
                visible: account.errorMessage !== ""
                // Read where it stands; the snackbar that comes with it is what is read out.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: account.errorMessage
                textFormat: Text.PlainText
                color: AppColors.errorText
                wrapMode: Text.WordWrap
                width: parent.width
                font.pixelSize: Math.round(12 * AppFrame.textScale)
            }
            Text {
                text: account.available ? "Please visit our website to create an account"
                                        : "Accounts are not available on this device"
                color: AppColors.primaryText
                opacity: 0.6
                font.pixelSize: Math.round(12 * AppFrame.textScale)
            }
        }
    }
}
