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

// The unit's own rules, then the rules its models carry themselves or through
// links to the shared rules (`sharedRules`); a model's rule is left out when
// the unit has one of that name, and named after its model otherwise.
QList<Rule> unitAndModelRules(const Selection& unit, const QList<Rule>& sharedRules);

// A category chip: its label, and the category name a tap searches for.
struct CategoryChip {
    QString label;
    QString name;
    bool operator==(const CategoryChip&) const = default;
};
// The unit's own categories, then its models' other categories as
// "<category> (<model>)"; configuration and order of battle left out.
QList<CategoryChip> unitAndModelCategories(const Selection& unit);

} // namespace varnhold
