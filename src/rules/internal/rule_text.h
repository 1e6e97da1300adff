#pragma once

// Detachment lookup by a forgiving name key, and assembly of rule texts from
// their ordered components ("**bold**", "_italic_", lines joined by "\n").

#include "core/json.h"

#include <QString>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnhold::rules {

QString normalizeDetachmentName(const std::optional<QString>& name);
QString normalizeDiacritics(const QString& text);

// The first detachment row whose name key matches; null when there is none.
const Json* findDetachmentByName(const Json& doc, const QString& name);

// The component rows whose owner column holds one of the owner ids and whose
// type is one of the given types, ordered by displayOrder (rows without it last).
std::vector<const Json*> ruleComponents(const Json& doc, std::string_view ownerColumn,
                                        const std::vector<std::string>& ownerIds,
                                        std::initializer_list<std::string_view> types);

QString buildDescriptionFromComponents(const std::vector<const Json*>& components);

// Drops empty parts, joins with "\n", keeps at most one empty line, no final "\n".
QString joinRuleParts(const QStringList& parts);

} // namespace varnhold::rules
