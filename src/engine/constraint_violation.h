#pragma once

#include "gamedata/army_list.h"
#include "gamedata/common_models.h"

#include <QString>

namespace varnhold {

// One failed rule of a roster: the top-level selection it belongs to (absent only
// for the missing-Warlord violation of a force without top-level selections),
// the constraint that failed, and the message shown to the user.
struct ConstraintViolation {
    SelectionPtr selection;
    Constraint constraint;
    QString message;
};

} // namespace varnhold
