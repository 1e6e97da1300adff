#pragma once

// The leader links of a datasheet, read from the free text of "Leader" rules.

#include "core/json.h"

#include <QString>

#include <optional>
#include <string>
#include <unordered_set>

namespace varnhold::rules {

// Adds unitsCanLead, leadersCanLeadThis, attachedUnitRule and attachedUnitRuleName,
// each only when it has something, to the details map under construction.
void resolveLeaders(const Json& doc, const Json& datasheet, const QString& cleanedName,
                    const std::unordered_set<std::string>& factionKeywordIds, Json& details);

} // namespace varnhold::rules
