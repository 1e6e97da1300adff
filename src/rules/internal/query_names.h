#pragma once

// The names the rules database's query files (core rules, factions, stratagems) read rows
// and log with; included by those files only.

#include "rules/internal/rules_rows.h"

namespace varnhold {

using rules::column;
using rules::isTrue;
using rules::messageOf;
using rules::sameText;
using rules::stdText;
using rules::table;
using rules::text;
using rules::textOrEmpty;

namespace rules {

inline const QString& kPrefix = kLogPrefix;

// A text column of a row, cleaned for display (empty when absent).
inline QString cleaned(const Json& row, std::string_view key) { return cleanedColumn(row, key); }

} // namespace rules

using rules::cleaned;
using rules::kPrefix;

} // namespace varnhold
