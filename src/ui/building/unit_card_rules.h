#pragma once

// How a unit's profiles are laid out on its card and in option details: the
// order (invulnerable saves first, leader and damaged profiles last, children
// right after the profile they belong to, the unit's own profile on top) and
// the lines each one shows.

#include "gamedata/army_list.h"

#include <QVariantList>

namespace varnhold::unitcard {

// The profiles in display order, each id once; `namedFirst` tells whether one
// named like the entry leads.
QList<Profile> orderProfiles(const QList<Profile>& profiles, const QString& entryName, bool* namedFirst);

// One map per profile: heading ("" when none), textOnly, line1 (plain text), and
// line2 and descriptions as rich text from the rule-text markup (content escaped).
QVariantList profileViews(const QList<Profile>& ordered, bool namedFirst);

} // namespace varnhold::unitcard
