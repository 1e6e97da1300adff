import QtQuick
import QtQuick.Controls
import varnhold

// A keyword that searches for itself: in the enclosing reference search box
// when there is one, else on the reference tab's home; an own action wins.
Rectangle {
    id: chip
    property string keyword: ""
    property string factionName: ""
    // The enclosing ReferenceSearchableBody, when there is one.
    property Item searchBody: null
    property var onTap: null
    objectName: "keyword-chip-" + keyword
    Accessible.role: Accessible.Button
    Accessible.name: keyword
    Accessible.onPressAction: chip.tap()
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 8
    radius: 10
    color: mouse.containsMouse ? AppColors.secondaryCardBackground : AppColors.chipBackground

    Text {
        id: label
        anchors.centerIn: parent
        text: chip.keyword
        textFormat: Text.PlainText
        color: AppColors.darkText
        font.pixelSize: Math.round(12 * AppFrame.textScale)
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.tap()
    }

    function tap() {
        if (typeof chip.onTap === "function") {
            chip.onTap()
        } else if (chip.searchBody) {
            chip.searchBody.setSearch(chip.keyword, chip.factionName)
        } else {
            ReferenceScreens.searchReference(chip.keyword, chip.factionName)
        }
    }
}
