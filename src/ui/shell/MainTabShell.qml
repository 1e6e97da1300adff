import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The page of route "/": three tab navigators, all alive, one shown, over a
// bottom bar of three tabs.
FramePage {
    id: shell
    readonly property QtObject controller: pageState ? pageState.controller : null
    readonly property int currentIndex: controller ? controller.currentIndex : 0

    StackLayout {
        anchors.fill: parent
        currentIndex: shell.currentIndex
        NavigatorView { navigator: shell.pageState ? shell.pageState.buildNavigator : null }
        NavigatorView { navigator: shell.pageState ? shell.pageState.referenceNavigator : null }
        NavigatorView { navigator: shell.pageState ? shell.pageState.profileNavigator : null }
    }

    Shortcut {
        sequences: [StandardKey.Back, "Esc"]
        onActivated: if (shell.pageState) shell.pageState.handleSystemBack()
    }

    footer: Rectangle {
        implicitHeight: 60
        color: AppColors.cardBackground
        RowLayout {
            anchors.fill: parent
            spacing: 0
            Repeater {
                model: [
                    { label: "Ostrel", icon: "wrench" },
                    { label: "Reference", icon: "book" },
                    { label: "Profile", icon: "person" }
                ]
                delegate: AbstractButton {
                    id: tabItem
                    required property var modelData
                    required property int index
                    readonly property color tint: shell.currentIndex === index ? AppColors.primaryText
                                                                             : AppColors.mutedText
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    text: modelData.label
                    Accessible.name: modelData.label
                    Accessible.role: Accessible.PageTab
                    Accessible.selectable: true
                    Accessible.selected: shell.currentIndex === index
                    onClicked: if (shell.controller) shell.controller.setIndex(index)
                    contentItem: Column {
                        spacing: 2
                        topPadding: 8
                        TabIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            kind: tabItem.modelData.icon
                            color: tabItem.tint
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tabItem.modelData.label
                            color: tabItem.tint
                            font.pixelSize: Math.round(12 * AppFrame.textScale)
                        }
                    }
                    background: Item {}
                }
            }
        }
    }
}
