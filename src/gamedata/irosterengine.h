#pragma once

// What model code asks of the roster engine. The engine registers its
// implementation at start-up; until then a plain stand-in answers by the
// records' own hidden flags and flattens modifier groups without evaluating.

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

// The process-wide accessor of the roster engine; never null. It answers with the
// engine given to setController, else one registered in the service container
// as IRosterEngine, else the plain stand-in.
IRosterEngine& controller();

// Installs the roster engine (the caller keeps ownership); null restores the stand-in.
void setController(IRosterEngine* engine);

} // namespace varnhold
