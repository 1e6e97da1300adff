/*
 * Writes some of the game-data records as JSON and makes changed copies of others. A copy starts
 * as the whole record, then the macro overwrites those members for which Changes holds a value.
 * The JSON writers put members under fixed keys and leave the record as it was.
 */
#include "gamedata/common_models.h"

namespace varnhold {

// Tests whether a value is present, not whether it is true, so `hidden` changed to false is
// applied. No value means keep, so an optional member cannot be reset to "no value" this way.
#define VARNHOLD_TAKE(field)                                                                      \
    if (changes.field) {                                                                          \
        out.field = *changes.field;                                                               \
    }

Json Cost::toJson() const
{
    Json j = Json::object();
    j["name"] = name;
    j["typeId"] = typeId;
    j["value"] = value;
    return j;
}

Constraint Constraint::copyWith(const Changes& changes) const
{
    Constraint out = *this;
    VARNHOLD_TAKE(type)
    VARNHOLD_TAKE(value)
    VARNHOLD_TAKE(field)
    VARNHOLD_TAKE(scope)
    VARNHOLD_TAKE(shared)
    VARNHOLD_TAKE(id)
    VARNHOLD_TAKE(includeChildSelections)
    return out;
}

Json CategoryLink::toJson() const
{
    Json j = Json::object();
    j["targetId"] = targetId;
    j["id"] = id;
    j["primary"] = primary;
    j["name"] = name;
    return j;
}

// Constraints and modifiers are left out of the JSON.
Json CategoryEntry::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["hidden"] = hidden;
    return j;
}

Rule Rule::copyWith(const Changes& changes) const
{
    Rule out = *this;
    VARNHOLD_TAKE(id)
    VARNHOLD_TAKE(name)
    VARNHOLD_TAKE(description)
    VARNHOLD_TAKE(hidden)
    VARNHOLD_TAKE(modifiers)
    VARNHOLD_TAKE(modifierGroups)
    return out;
}

#undef VARNHOLD_TAKE

} // namespace varnhold

namespace varnhold {
Constraint Constraint::copyWith() const { return *this; }
Rule Rule::copyWith() const { return *this; }
} // namespace varnhold
