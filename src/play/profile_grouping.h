#pragma once

// A unit as the play view shows it: its profiles grouped for display with the
// number of each distinct profile, its models and its rules. Nothing here
// changes the roster; sorts work on copies.

#include "gamedata/army_list.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace varnhold {

struct GroupedProfiles {
    QList<Profile> unit;
    QList<Profile> weapons;
    QList<Profile> other;
    // How many of each "Unit" and weapon profile the unit has, by playProfileKey.
    QHash<QString, qint64> counts;

    qint64 countOf(const Profile& profile) const;
};

// Name, then every characteristic but keywords and description as name:value.
QString playProfileKey(const Profile& profile);

GroupedProfiles groupProfiles(const Selection& unit);
// Model name to number, in first-seen order; later entries overwrite earlier ones.
QList<QPair<QString, qint64>> modelCountBreakdown(const Selection& selection);
qint64 totalModelCount(const Selection& selection);
QList<Rule> nestedRules(const Selection& selection);

} // namespace varnhold
