import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import varnhold

// The rules a player needs at the table for the detachment on screen: army
// rules, detachment rules, its stratagems and the generic ones. Open cards are
// kept by the viewer, so they stay open across the sides.
ColumnLayout {
    id: sections
    required property QtObject viewer
    spacing: 8

    CollapsibleSection {
        objectName: "army_rules_section"
        Layout.fillWidth: true
        visible: sections.viewer.armyRules.length > 0
        title: "Army Rules"
        expanded: sections.viewer.armyRulesOpen
        onToggled: (value) => sections.viewer.armyRulesOpen = value
        PlayRuleCards { kind: "army"; viewer: sections.viewer; model: sections.viewer.armyRules }
    }
    CollapsibleSection {
        objectName: "detachment_rules_section"
        Layout.fillWidth: true
        visible: sections.viewer.detachmentRules.length > 0
        title: "Detachment Rules"
        expanded: sections.viewer.detachmentRulesOpen
        onToggled: (value) => sections.viewer.detachmentRulesOpen = value
        PlayRuleCards { kind: "detachment"; viewer: sections.viewer; model: sections.viewer.detachmentRules }
    }
    PlayStratagemSection {
        objectName: "stratagems_section"
        Layout.fillWidth: true
        visible: stratagems.length > 0
        title: "Stratagems"
        expanded: true
        viewer: sections.viewer
        stratagems: sections.viewer.stratagems
    }
    PlayStratagemSection {
        objectName: "generic_stratagems_section"
        Layout.fillWidth: true
        visible: stratagems.length > 0
        title: "Generic Stratagems"
        expanded: false
        viewer: sections.viewer
        stratagems: sections.viewer.genericStratagems
    }
}
