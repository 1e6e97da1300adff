import QtQuick
import varnhold

// Tappable keyword chips; the model holds {keyword, description} entries. A tap
// shows the keyword's description, or, with `searchReference` set, searches the
// reference tab for the keyword (with `factionName` as the preferred faction),
// or, with `ownTap` set, only emits `chipTapped` for the holder to act on.
Flow {
    id: chips
    property var keywords: []
    property bool searchReference: false
    property string factionName: ""
    property bool ownTap: false
    signal chipTapped(var entry)
    spacing: 4

    function tap(entry) {
        if (chips.ownTap) {
            chips.chipTapped(entry)
            return
        }
        if (!chips.searchReference) {
            UiUtils.showRuleDialog(entry.description, entry.keyword)
            return
        }
        ReferenceScreens.searchReference(entry.keyword, chips.factionName)
    }

    Repeater {
        model: chips.keywords
        delegate: Rectangle {
            required property var modelData
            Accessible.role: Accessible.Button
            Accessible.name: modelData.keyword
            Accessible.onPressAction: chips.tap(modelData)
            width: label.implicitWidth + 12
            height: label.implicitHeight + 8
            radius: 4
            color: AppColors.chipBackground
            Text {
                id: label
                anchors.centerIn: parent
                text: parent.modelData.keyword
                textFormat: Text.PlainText
                font.pixelSize: Math.round(12 * AppFrame.textScale)
                color: AppColors.darkText
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: chips.tap(parent.modelData)
            }
        }
    }
}
