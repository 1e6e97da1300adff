#pragma once

// Saved unit defaults: a unit's number, notes and options kept as the default
// of its game-data entry, per game system and catalogue.

#include "core/json.h"
#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"

#include <QCoroTask>

#include <optional>

namespace varnhold {

class IUnitDefaults {
public:
    virtual ~IUnitDefaults() = default;

    virtual QCoro::Task<> loadAllUnitDefaults() = 0;
    virtual QCoro::Task<> saveUnitDefaultConfig(SelectionPtr unit) = 0; // rethrows
    virtual QCoro::Task<> clearUnitDefaultConfig(QString entryId) = 0;  // rethrows
    virtual QCoro::Task<std::optional<Json>> getUnitDefaultConfig(QString entryId) = 0;
    virtual QCoro::Task<bool> hasUnitDefaultConfig(QString entryId) = 0;
    // True when a non-empty saved record was applied to the new unit.
    virtual QCoro::Task<bool> applyUnitDefaultConfig(SelectionEntry entry, SelectionPtr unit) = 0;
};

} // namespace varnhold
