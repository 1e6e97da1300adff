#pragma once

// The cards of an open unit tile in the play view, as plain lists for QML:
// the unit card, the weapon card and the card of other profiles, each with
// its rows, value cells, keyword chips and use controls; the last also with
// the unit's rule and category chips.

#include "play/profile_grouping.h"
#include "play/tracking.h"

#include <QVariantList>

namespace varnhold {

struct ProfileCardInputs {
    const Selection* tile = nullptr;
    const GroupedProfiles* grouped = nullptr;
    qint64 modelCount = 1;
    const UseCounts* weaponUses = nullptr;
    const UseCounts* abilityUses = nullptr;
    const QList<Rule>* sharedRules = nullptr;
};

// {kind ("unit", "weapons", "other"), header [{name, width}], rows, ruleChips,
// categoryChips [{label, name}]}; a card only for a group with profiles.
QVariantList profileCards(const ProfileCardInputs& in);

// A characteristic's value as its cell shows it: one rich-text line per piece
// between square bullets, later pieces led by "■ ", each marked "*" when changed.
QStringList valueLines(const Characteristic& characteristic);

} // namespace varnhold
