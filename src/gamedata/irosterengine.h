#pragma once

// What model code asks of the roster engine. Callers hand the engine in; where
// no roster is being edited the plain stand-in answers by the records' own
// hidden flags and flattens modifier groups without evaluating.

#include "gamedata/common_models.h"

namespace varnhold {

class InfoGroup;
class Profile;

class IRosterEngine {
public:
    virtual ~IRosterEngine() = default;

    // True when the thing counts as hidden in the current roster.
    virtual bool isEntryHidden(const InfoLink& link) = 0;
    virtual bool isEntryHidden(const InfoGroup& group) = 0;
    virtual bool isEntryHidden(const Profile& profile) = 0;

    // The modifiers followed by the modifiers of the groups, each group
    // modifier carrying its group's conditions and condition groups.
    virtual QList<Modifier> processModifiers(const OptList<Modifier>& modifiers,
                                             const OptList<ModifierGroup>& modifierGroups) = 0;
};

// The stand-in: hidden flags as recorded, every modifier group flattened. Stateless.
IRosterEngine& plainRosterEngine();

} // namespace varnhold
