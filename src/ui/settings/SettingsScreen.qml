import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The settings page: account, player information, list sync, display,
// administrator tools and the downloaded game systems.
FramePage {
    id: page
    objectName: "settings-page"

    SettingsScreenState {
        id: settings
        objectName: "settings-state"
        userEmail: accountCard.loggedIn ? accountCard.email : ""
    }

    header: ToolBar {
        implicitHeight: 48
        background: Rectangle { color: AppColors.secondaryBackground }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            BackButton {
                visible: page.navigator !== null && page.navigator.depth > 1
                onClicked: {
                    if (page.navigator.navigatorId === 0)
                        page.navigator.popFromView()
                    else
                        Navigation.pop()
                }
            }
            Label {
                text: "Settings"
                color: AppColors.primaryText
                font.bold: true
                font.pixelSize: Math.round(18 * AppFrame.textScale)
                Layout.fillWidth: true
            }
            ToolButton {
                id: aboutButton
                objectName: "settings-about-button"
                hoverEnabled: true
                HoverTip {
                    text: "About"
                }
                onClicked: Navigation.push("/about")
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    Rectangle {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        radius: 11
                        color: "transparent"
                        border.width: 2
                        border.color: AppColors.primaryText
                        Text {
                            anchors.centerIn: parent
                            text: "i"
                            font.bold: true
                            font.pixelSize: 14
                            color: AppColors.primaryText
                        }
                    }
                }
            }
        }
    }

    component Card: Rectangle {
        default property alias content: cardColumn.data
        width: parent ? parent.width : 0
        implicitHeight: cardColumn.implicitHeight + 32
        radius: 8
        color: AppColors.cardBackground
        border.color: AppColors.cardBorder
        Column {
            id: cardColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10
        }
    }

    component CardTitle: Text {
        font.bold: true
        color: AppColors.primaryText
        font.pixelSize: Math.round(20 * AppFrame.textScale)
    }

    component Explanation: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.WordWrap
        color: AppColors.mutedText
        lineHeight: 1.4
        font.pixelSize: Math.round(12 * AppFrame.textScale)
    }

    component PreferenceSwitch: Column {
        id: row
        property string key
        property string label
        property string explanation
        property bool checked
        width: parent ? parent.width : 0
        spacing: 2
        RowLayout {
            width: row.width
            Text {
                Layout.fillWidth: true
                text: row.label
                font.bold: true
                color: AppColors.primaryText
                wrapMode: Text.WordWrap
                font.pixelSize: Math.round(14 * AppFrame.textScale)
            }
            AppSwitch {
                id: rowSwitch
                objectName: "switch-" + row.key
                Accessible.name: row.label
                checked: row.checked
                onToggled: settings.setPreference(row.key, checked)
                // A click undoes the binding; once the store has answered
                // (taken or refused) the switch shows the stored value again.
                Connections {
                    target: settings
                    function onPreferencesChanged() {
                        rowSwitch.checked = Qt.binding(() => row.checked)
                    }
                }
            }
        }
        Explanation { text: row.explanation }
    }

    component NameField: Column {
        id: field
        property string key
        property string label
        property string hint
        // The stored text; a cleaned or reloaded value replaces what is typed.
        property string stored
        readonly property alias text: input.text
        width: parent ? parent.width : 0
        spacing: 2
        onStoredChanged: if (input.text !== stored) input.text = stored
        Text {
            text: field.label
            color: AppColors.secondaryText
            font.pixelSize: Math.round(12 * AppFrame.textScale)
        }
        TextField {
            id: input
            objectName: "field-" + field.key
            Accessible.name: field.label
            width: parent.width
            placeholderText: field.hint
            maximumLength: 100
            selectByMouse: true
            color: AppColors.primaryText
            font.pixelSize: Math.round(14 * AppFrame.textScale)
            Component.onCompleted: text = field.stored
            onEditingFinished: settings.savePlayerField(field.key, text)
        }
        Text {
            anchors.right: parent.right
            text: input.length + "/100"
            color: AppColors.mutedText
            font.pixelSize: Math.round(11 * AppFrame.textScale)
        }
    }

    ScrollView {
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff // nothing here scrolls sideways; the bar would take clicks
        id: scroller
        objectName: "settings-scroll"
        anchors.fill: parent

        Column {
            x: 16
            y: 16
            width: page.width - 32
            spacing: 16
            bottomPadding: 32

            AccountSection {
                id: accountCard
                width: parent.width
            }

            Card {
                objectName: "player-information-card"
                CardTitle { text: "Player Information" }
                Explanation { text: "This information will be included in WTC text exports." }
                NameField {
                    id: playerField
                    key: "playerName"
                    label: "Player Name"
                    hint: "Enter your name"
                    stored: settings.playerName
                }
                NameField {
                    id: teamField
                    key: "teamName"
                    label: "Team Name"
                    hint: "Enter your team name"
                    stored: settings.teamName
                }
                Button {
                    objectName: "save-player-information"
                    text: "Save Player Information"
                    hoverEnabled: true
                    onClicked: settings.savePlayerInfo(playerField.text, teamField.text)
                }
            }

            SyncStatusSection {
                width: parent.width
                // Hidden while the account card checks who is signed in.
                loggedIn: accountCard.loggedIn && !accountCard.checking
            }

            Card {
                objectName: "display-settings-card"
                CardTitle { text: "Display Settings" }
                PreferenceSwitch {
                    key: "showFactionFolders"
                    label: "Show Faction Folders"
                    checked: settings.showFactionFolders
                    explanation: "When enabled, lists will be automatically organized into folders based on their faction."
                }
                PreferenceSwitch {
                    key: "unitCardsStartExpanded"
                    label: "Unit Cards Start Expanded"
                    checked: settings.unitCardsStartExpanded
                    explanation: "When enabled, the main unit card (includes unit statlines and abilities) will start expanded by default."
                }
                PreferenceSwitch {
                    key: "selectionGroupsStartExpanded"
                    label: "Selection Groups Start Expanded"
                    checked: settings.selectionGroupsStartExpanded
                    explanation: "When enabled, grouped options (such as model and wargear options) will start expanded by default."
                }
                PreferenceSwitch {
                    key: "swipeToCopyEnabled"
                    label: "Swipe to Duplicate"
                    checked: settings.swipeToCopyEnabled
                    explanation: "When enabled, swipe right on a unit or note in the roster editor to duplicate it. Disable if accidental swipes are problematic."
                }

                Column {
                    width: parent.width
                    spacing: 2
                    Text {
                        objectName: "font-size-label"
                        text: settings.fontSizeLabel
                        font.bold: true
                        color: AppColors.primaryText
                        font.pixelSize: Math.round(14 * AppFrame.textScale)
                    }
                    RowLayout {
                        width: parent.width
                        AppSlider {
                            id: fontSlider
                            objectName: "font-size-slider"
                            Accessible.name: "Font size"
                            Layout.fillWidth: true
                            from: 0.5
                            to: 2.0
                            stepSize: 0.05
                            snapMode: Slider.SnapAlways
                            hoverEnabled: true
                            value: settings.fontSizeMultiplier
                            onMoved: settings.fontSizeMultiplier = value
                        }
                        Text {
                            text: Math.round(settings.fontSizeMultiplier * 100) + "%"
                            color: AppColors.secondaryText
                            font.pixelSize: Math.round(12 * AppFrame.textScale)
                        }
                    }
                    Button {
                        objectName: "apply-font-size"
                        anchors.right: parent.right
                        text: "Apply"
                        hoverEnabled: true
                        onClicked: settings.applyFontSize()
                    }
                    Explanation {
                        text: "Adjust the font size for the entire app. This affects all text throughout the application. Use the Apply button to save your changes."
                    }
                }

                ThemeSelector {
                    width: parent.width
                    currentTheme: settings.selectedTheme
                    onThemeChanged: function(themeId) { settings.handleThemeChange(themeId) }
                }
            }

            OverlaySection {
                width: parent.width
            }

            Card {
                objectName: "admin-tools-card"
                visible: settings.adminToolsVisible
                CardTitle { text: "Admin Tools" }
                Button {
                    objectName: "update-generic-stratagems"
                    text: "Update Generic Stratagems"
                    hoverEnabled: true
                    onClicked: settings.updateGenericStratagems()
                }
            }

            Text {
                text: "Manage Game Systems"
                font.bold: true
                color: AppColors.primaryText
                font.pixelSize: Math.round(20 * AppFrame.textScale)
            }

            BusyIndicator {
                objectName: "game-systems-busy"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: settings.gameSystemsLoading
                running: visible
            }

            Column {
                objectName: "game-system-rows"
                width: parent.width
                visible: !settings.gameSystemsLoading
                spacing: 8
                Text {
                    visible: settings.gameSystems.length === 0
                    text: "No game systems downloaded."
                    color: AppColors.mutedText
                    font.pixelSize: Math.round(13 * AppFrame.textScale)
                }
                Repeater {
                    model: settings.gameSystems
                    delegate: Card {
                        id: systemRow
                        required property var modelData
                        implicitHeight: systemLine.implicitHeight + 24
                        RowLayout {
                            id: systemLine
                            width: parent.width
                            y: -4
                            Column {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: systemRow.modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: AppColors.primaryText
                                    font.bold: true
                                    font.pixelSize: Math.round(15 * AppFrame.textScale)
                                }
                                Text {
                                    visible: systemRow.modelData.lastUpdated !== ""
                                    text: "Last updated: " + systemRow.modelData.lastUpdated
                                    textFormat: Text.PlainText
                                    color: AppColors.mutedText
                                    font.pixelSize: Math.round(12 * AppFrame.textScale)
                                }
                            }
                            DialogButton {
                                objectName: "delete-game-system-" + systemRow.modelData.id
                                text: "Delete"
                                destructive: true
                                onClicked: page.askToDelete(systemRow.modelData.id)
                            }
                        }
                    }
                }
            }
        }
    }

    function askToDelete(systemId) {
        deleteDialog.systemId = systemId
        deleteDialog.open()
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "delete-game-system-dialog"
        property string systemId: ""
        title: "Delete Game System"
        text: "Are you sure you want to delete " + settings.gameSystemName(systemId) + "?"
        confirmText: "Delete"
        destructive: true
        onConfirmed: settings.deleteGameSystem(systemId)
    }
}
