#pragma once

// Reading the rows of the rules database: tables are lists of string-keyed rows,
// columns are compared by their text form, flags count only when boolean true.

#include "core/json.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnhold::rules {

class RulesDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The named table; an absent table is an empty list, a table of another kind fails.
const Json& table(const Json& doc, std::string_view name);

// The column of a row, null when absent; a row that is no object fails.
const Json& column(const Json& row, std::string_view key);

// The text form of a value: texts as they are, numbers in decimal; none for null.
std::optional<std::string> stdText(const Json& value);
std::optional<QString> text(const Json& value);
QString textOrEmpty(const Json& value);

// Whether a value's text form equals the given text (null never does).
bool sameText(const Json& value, std::string_view expected);

// True only for the boolean true.
bool isTrue(const Json& value);

// A number cut toward zero; null counts 0; any other value fails.
long long integerOf(const Json& value);

// A number, or none when the value is no number.
std::optional<double> numberOf(const Json& value);

// A decimal integer written as text, with an optional sign.
std::optional<int> parseDecimal(const QString& text);

// The prefix of every log line of the rules database.
inline const QString kLogPrefix = QStringLiteral("[StratagemService] ");

// An exception's text for a log line.
inline QString messageOf(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A text column of a row, cleaned for display (empty when absent).
QString cleanedColumn(const Json& row, std::string_view key);

} // namespace varnhold::rules
