import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The search box of every reference screen over either the screen's own
// content or, while the box holds two characters or more, the search hits.
Item {
    id: body
    property string initialQuery: ""
    property string factionName: ""
    default property alias content: contentHolder.data
    readonly property QtObject searchState: ReferenceScreens.createSearchBody("", factionName, body)
    readonly property bool searchActive: searchState && searchState.hasActiveSearch

    onFactionNameChanged: if (searchState) searchState.setFactionName(factionName)
    Component.onCompleted: searchState.startWith(initialQuery)

    // A chip's search or an opened hit changes the text from outside the box.
    Connections {
        target: body.searchState
        function onQueryChanged() {
            if (box.text !== body.searchState.query)
                box.text = body.searchState.query
        }
    }

    // A keyword chip's search: into this box, at once.
    function setSearch(query, priorityFaction) {
        searchState.setSearch(query, priorityFaction === undefined ? "" : priorityFaction)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TextField {
            id: box
            objectName: "reference-search-box"
            Accessible.name: "Search rules, units, stratagems"
            Layout.fillWidth: true
            Layout.margins: 8
            placeholderText: "Search rules, units, stratagems..."
            Component.onCompleted: text = body.searchState.query
            leftPadding: 34
            rightPadding: clear.visible ? 40 : 12
            color: AppColors.primaryText
            placeholderTextColor: AppColors.secondaryText
            font.pixelSize: Math.round(15 * AppFrame.textScale)
            background: Rectangle {
                radius: 8
                color: AppColors.currentThemeId === "cream" ? AppColors.listItemBackground : AppColors.secondaryBackground
                border.width: box.activeFocus ? 2 : 1
                border.color: box.activeFocus ? AppColors.accentColor : AppColors.listItemBorder
            }
            onTextEdited: body.searchState.setQuery(text)
            // Esc first empties the box; on an empty box it goes back as everywhere.
            Keys.onShortcutOverride: (event) => event.accepted = (event.key === Qt.Key_Escape && box.text !== "")
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Escape) {
                    body.searchState.setQuery("")
                    box.focus = false
                    event.accepted = true
                }
            }
            AppIcon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "magnify"
                color: AppColors.secondaryText
                font.pixelSize: Math.round(18 * AppFrame.textScale)
            }
            IconButton {
                id: clear
                objectName: "reference-search-clear"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: box.text.length > 0
                iconName: "close"
                tip: "Clear the search"
                onClicked: { body.searchState.setQuery(""); box.focus = false }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                id: contentHolder
                anchors.fill: parent
                visible: !body.searchActive
            }

            BusyIndicator {
                anchors.centerIn: parent
                visible: body.searchActive && body.searchState.isSearching
                running: visible
            }

            Label {
                anchors.centerIn: parent
                visible: body.searchActive && !body.searchState.isSearching && body.searchState.groups.length === 0
                text: "No results found"
                color: AppColors.secondaryText
            }

            ListView {
                id: hits
                objectName: "reference-search-results"
                anchors.fill: parent
                clip: true
                visible: body.searchActive && !body.searchState.isSearching
                model: body.searchState ? body.searchState.groups : []
                spacing: 4
                delegate: Column {
                    id: group
                    required property var modelData
                    width: hits.width
                    spacing: 4
                    Label {
                        leftPadding: 12
                        topPadding: 8
                        text: group.modelData.title
                        font.bold: true
                        color: AppColors.secondaryText
                        font.pixelSize: Math.round(13 * AppFrame.textScale)
                    }
                    Repeater {
                        model: group.modelData.hits
                        delegate: ItemDelegate {
                            id: hit
                            required property var modelData
                            objectName: "reference-hit-" + modelData.name
                            x: 8
                            width: group.width - 16
                            hoverEnabled: true
                            Accessible.name: hit.modelData.name
                            Accessible.description: hit.modelData.subtitle || ""
                            background: Rectangle {
                                radius: 6
                                color: hit.hovered ? AppColors.secondaryCardBackground : AppColors.cardBackground
                                border.color: AppColors.cardBorder
                            }
                            onClicked: { box.focus = false; body.searchState.openResult(hit.modelData.index) }
                            contentItem: RowLayout {
                                spacing: 10
                                AppIcon {
                                    Layout.preferredWidth: 20
                                    horizontalAlignment: Text.AlignHCenter
                                    name: group.modelData.kind === "faction" ? "flag"
                                        : group.modelData.kind === "detachment" ? "star"
                                        : group.modelData.kind === "unit" ? "sword"
                                        : group.modelData.kind === "coreRule" ? "book-open" : "flash"
                                    font.pixelSize: Math.round(16 * AppFrame.textScale)
                                    color: AppColors.primaryText
                                }
                                Column {
                                    Layout.fillWidth: true
                                    Label {
                                        width: parent.width
                                        text: hit.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.bold: true
                                        color: AppColors.primaryText
                                    }
                                    Label {
                                        width: parent.width
                                        visible: text.length > 0
                                        text: hit.modelData.subtitle
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: AppColors.secondaryText
                                        font.pixelSize: Math.round(12 * AppFrame.textScale)
                                    }
                                }
                                AppIcon { name: "chevron-right"; color: AppColors.secondaryText; font.pixelSize: 20 }
                            }
                        }
                    }
                }
            }
        }
    }
}
