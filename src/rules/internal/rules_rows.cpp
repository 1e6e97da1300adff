/*
 * Gives the queries one way to read loosely typed JSON: table() finds a row list, column() finds a
 * cell, and the other helpers turn that cell into text, a number or a flag. Absent tables and
 * columns come back as references to static empty values, so calls can be chained without null
 * checks, while a document, table or row of the wrong kind throws RulesDataError. Other returned
 * references point into the caller's document and must not outlive it.
 */
#include "rules/internal/rules_rows.h"

#include "rules/internal/bundle_repair.h"

#include <cmath>

namespace varnhold::rules {

const Json& table(const Json& doc, std::string_view name)
{
    static const Json empty = Json::array();
    if (!doc.is_object()) {
        throw RulesDataError("rules database is not an object");
    }
    const auto it = doc.find(std::string(name));
    if (it == doc.end() || it->is_null()) {
        return empty;
    }
    if (!it->is_array()) {
        throw RulesDataError("table " + std::string(name) + " is not a list");
    }
    return *it;
}

const Json& column(const Json& row, std::string_view key)
{
    static const Json none;
    if (!row.is_object()) {
        throw RulesDataError("row is not a map: " + row.dump().substr(0, 80));
    }
    const auto it = row.find(std::string(key));
    return it == row.end() ? none : *it;
}

std::optional<std::string> stdText(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return std::nullopt;
    case Json::value_t::string:
        return value.get_ref<const std::string&>();
    case Json::value_t::number_integer:
        return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(value.get<std::uint64_t>());
    default:
        // Booleans, floats, lists and objects take their JSON form, so true becomes "true" and 1.5
        // becomes "1.5".
        return value.dump();
    }
}

std::optional<QString> text(const Json& value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get_ref<const std::string&>());
    }
    const auto s = stdText(value);
    if (!s) {
        return std::nullopt;
    }
    return QString::fromStdString(*s);
}

QString textOrEmpty(const Json& value) { return text(value).value_or(QString()); }

bool sameText(const Json& value, std::string_view expected)
{
    if (value.is_string()) {
        return value.get_ref<const std::string&>() == expected;
    }
    const auto s = stdText(value);
    return s && *s == expected;
}

bool isTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }

long long integerOf(const Json& value)
{
    if (value.is_null()) {
        return 0;
    }
    if (value.is_number_integer() || value.is_number_unsigned()) {
        return value.get<long long>();
    }
    if (value.is_number_float()) {
        // The cast follows a cut toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<long long>(std::trunc(value.get<double>()));
    }
    throw RulesDataError("expected a number, found " + value.dump());
}

std::optional<double> numberOf(const Json& value)
{
    if (!value.is_number()) {
        return std::nullopt;
    }
    return value.get<double>();
}

// The digits are checked by hand because toInt alone ignores surrounding spaces. "+2" gives 2,
// while " 5", "D6" and "1.0" give none.
std::optional<int> parseDecimal(const QString& text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        ++i;
    }
    // Empty text and a lone sign hold no digits.
    if (i == text.size()) {
        return std::nullopt;
    }
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Digits alone can still exceed an int, as "3000000000" does.
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

QString cleanedColumn(const Json& row, std::string_view key)
{
    return cleanText(textOrEmpty(column(row, key)));
}

} // namespace varnhold::rules
