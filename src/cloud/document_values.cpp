/*
 * Converts document values between the store's typed JSON, plain JSON, text and Qt variants, and
 * does the timestamp arithmetic they need. Decoding starts at decodeDocumentFields, picks the kind
 * by its key in decodeCommon and recurses into maps and lists; a malformed payload throws and
 * abandons the whole decode. Encoding runs the other way, from encodeDocumentFields through
 * encodeDocumentValue to encodeElement. In both directions list elements take a narrower path than
 * fields.
 */
#include "cloud/document_values.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace varnhold {

// ---- Timestamp ------------------------------------------------------------------------------

Timestamp Timestamp::fromMillisSinceEpoch(qint64 ms)
{
    Timestamp t;
    // Rounds down, not toward zero, so that nanoseconds never become negative. For -1 ms this
    // gives -((1 + 999) / 1000) = -1 second, and the next line gives (-1 + 1000) * 1,000,000 =
    // 999,000,000 nanoseconds.
    t.seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    t.nanoseconds = (ms - t.seconds * 1000) * 1'000'000;
    return t;
}

Timestamp Timestamp::fromDate(TimePoint time)
{
    const qint64 micros = toMicrosSinceEpoch(time);
    // The same rounding down from microseconds: -1500 becomes -(2499 / 1000) = -2 ms. Anything
    // finer than a millisecond is lost.
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    return fromMillisSinceEpoch(ms);
}

qint64 Timestamp::toMillisSinceEpoch() const
{
    // Because nanoseconds count forward from the second, plain addition also works before the
    // epoch: -1 second and 999,000,000 nanoseconds give -1000 + 999 = -1 ms.
    return seconds * 1000 + nanoseconds / 1'000'000;
}

QDateTime Timestamp::toDate() const
{
    // The result is in local time, Qt's default for this call; toUtcIsoString is the one that
    // gives UTC.
    return QDateTime::fromMSecsSinceEpoch(toMillisSinceEpoch());
}

QString Timestamp::toUtcIsoString() const
{
    return varnhold::toUtcIsoString(fromMicrosSinceEpoch(toMillisSinceEpoch() * 1000));
}

QString Timestamp::toString() const
{
    return QStringLiteral("Timestamp(seconds: %1, nanoseconds: %2)").arg(seconds).arg(nanoseconds);
}

std::size_t qHash(const Timestamp& t, std::size_t seed)
{
    return (::qHash(t.seconds) ^ ::qHash(t.nanoseconds)) ^ seed;
}

// ---- DocumentValue --------------------------------------------------------------------------

const DocumentValue* DocumentValue::find(const QString& key) const
{
    if (!is<DocumentMap>()) {
        return nullptr;
    }
    // A map is a sequence of pairs, so this is a linear search and the first of two equal names
    // wins. The pointer leads into this value and must not be kept once the map changes.
    for (const auto& [name, value] : as<DocumentMap>()) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

namespace {

Json toJson(const DocumentValue& v)
{
    struct Visit {
        Json operator()(std::monostate) const { return nullptr; }
        Json operator()(const QString& s) const { return s.toStdString(); }
        Json operator()(qint64 n) const { return n; }
        Json operator()(double d) const { return d; }
        Json operator()(bool b) const { return b; }
        Json operator()(const DocumentMap& m) const
        {
            Json out = Json::object();
            for (const auto& [k, value] : m) {
                // Assignment by key means that the last of two equal names wins, unlike in find().
                out[k.toStdString()] = toJson(value);
            }
            return out;
        }
        Json operator()(const DocumentList& l) const
        {
            Json out = Json::array();
            for (const auto& value : l) {
                out.push_back(toJson(value));
            }
            return out;
        }
        // JSON has no date type, so a timestamp inside a map or list becomes its descriptive text.
        Json operator()(const Timestamp& t) const { return t.toString().toStdString(); }
    };
    return std::visit(Visit{}, v.storage());
}

} // namespace

QString DocumentValue::toText() const
{
    struct Visit {
        QString operator()(std::monostate) const { return QStringLiteral("null"); }
        QString operator()(const QString& s) const { return s; }
        QString operator()(qint64 n) const { return QString::number(n); }
        // Goes through the JSON writer so that a double looks the same alone as inside a map: 1.0
        // gives "1.0", where QString::number would give "1".
        QString operator()(double d) const { return QString::fromStdString(Json(d).dump()); }
        QString operator()(bool b) const { return b ? QStringLiteral("true") : QStringLiteral("false"); }
        QString operator()(const Timestamp& t) const { return t.toString(); }
        // Strings inside the result are quoted and escaped as JSON, while a string on its own is
        // returned bare.
        QString operator()(const DocumentMap& m) const { return QString::fromStdString(toJson(m).dump()); }
        QString operator()(const DocumentList& l) const { return QString::fromStdString(toJson(l).dump()); }
    };
    return std::visit(Visit{}, m_value);
}

QVariant DocumentValue::toVariant() const
{
    struct Visit {
        // This is a valid variant that holds a null pointer, not an invalid QVariant, so isValid()
        // is true for a null field.
        QVariant operator()(std::monostate) const { return QVariant::fromValue(nullptr); }
        QVariant operator()(const QString& s) const { return s; }
        QVariant operator()(qint64 n) const { return n; }
        QVariant operator()(double d) const { return d; }
        QVariant operator()(bool b) const { return b; }
        QVariant operator()(const Timestamp& t) const { return t.toDate(); }
        QVariant operator()(const DocumentMap& m) const { return toVariantMap(m); }
        QVariant operator()(const DocumentList& l) const
        {
            QVariantList out;
            for (const auto& v : l) {
                out.append(v.toVariant());
            }
            return out;
        }
    };
    return std::visit(Visit{}, m_value);
}

QVariantMap toVariantMap(const DocumentMap& map)
{
    QVariantMap out;
    for (const auto& [k, v] : map) {
        // The variant map sorts by key, so the order of the fields is lost, and the last of two
        // equal names wins.
        out.insert(k, v.toVariant());
    }
    return out;
}

DocumentValue documentValueFromJson(const Json& json)
{
    if (json.is_string()) {
        return QString::fromStdString(json.get<std::string>());
    }
    if (json.is_boolean()) {
        return json.get<bool>();
    }
    // Must come before is_number(), which is also true for integers; in the other order 3 would
    // turn into the double 3.0.
    if (json.is_number_integer()) {
        return json.get<qint64>();
    }
    if (json.is_number()) {
        return json.get<double>();
    }
    if (json.is_object()) {
        DocumentMap map;
        for (auto it = json.begin(); it != json.end(); ++it) {
            map.emplace_back(QString::fromStdString(it.key()), documentValueFromJson(it.value()));
        }
        return map;
    }
    if (json.is_array()) {
        DocumentList list;
        for (const Json& e : json) {
            list.push_back(documentValueFromJson(e));
        }
        return list;
    }
    // JSON null, and whatever matched no test above, becomes the null value.
    return DocumentValue();
}

// ---- Decoding -------------------------------------------------------------------------------

namespace {

[[noreturn]] void malformed(const std::string& what)
{
    throw std::runtime_error("Malformed document value: " + what);
}

qint64 parseInteger(const Json& v)
{
    if (!v.is_string()) {
        malformed("integerValue is not text");
    }
    bool ok = false;
    // Integers travel as decimal text. The conversion fails on empty text, on a fraction and on a
    // number outside 64 bits, and each of these throws below.
    const qint64 n = QString::fromStdString(v.get<std::string>()).toLongLong(&ok, 10);
    if (!ok) {
        malformed("integerValue is not an integer");
    }
    return n;
}

Timestamp parseTimestamp(const Json& v)
{
    if (!v.is_string()) {
        malformed("timestampValue is not text");
    }
    const QString text = QString::fromStdString(v.get<std::string>());
    // A time without a zone would be read as local time: the store always sends one.
    static const QRegularExpression zone(QStringLiteral("(?:[Zz]|[+-]\\d\\d(?::?\\d\\d)?)\\z"));
    // Both tests must pass. A time ending in "Z", "+02", "+0200" or "+02:00" has a zone; one
    // ending in "T10:00:00" parses but is rejected.
    const auto time = parseIsoString(text);
    if (!time || !zone.match(text).hasMatch()) {
        malformed("timestampValue is not a date-time");
    }
    return Timestamp::fromDate(*time);
}

double parseDouble(const Json& v)
{
    // An integer in the JSON also counts as a number, so 3 is accepted and read as 3.0.
    if (!v.is_number()) {
        malformed("doubleValue is not a number");
    }
    return v.get<double>();
}

bool parseBool(const Json& v)
{
    if (!v.is_boolean()) {
        malformed("booleanValue is not a flag");
    }
    return v.get<bool>();
}

QString parseString(const Json& v)
{
    if (!v.is_string()) {
        malformed("stringValue is not text");
    }
    return QString::fromStdString(v.get<std::string>());
}

// The shared tests of a field and of a list element; nothing when none applies.
std::optional<DocumentValue> decodeCommon(const Json& value, bool allowArray)
{
    if (!value.is_object()) {
        malformed("a value is not an object");
    }
    // The presence of the key is enough; what it holds is not looked at. Since the tests run in
    // order, the first kind found decides.
    if (value.contains("nullValue")) {
        return DocumentValue();
    }
    if (auto it = value.find("stringValue"); it != value.end()) {
        return DocumentValue(parseString(*it));
    }
    if (auto it = value.find("integerValue"); it != value.end()) {
        return DocumentValue(parseInteger(*it));
    }
    if (auto it = value.find("doubleValue"); it != value.end()) {
        return DocumentValue(parseDouble(*it));
    }
    if (auto it = value.find("booleanValue"); it != value.end()) {
        return DocumentValue(parseBool(*it));
    }
    // A mapValue without "fields" is not an error: it falls through the remaining tests and, if
    // none applies, ends as "nothing", which the two callers treat differently.
    if (auto it = value.find("mapValue"); it != value.end() && it->is_object() && it->contains("fields")) {
        return DocumentValue(decodeDocumentFields((*it)["fields"]));
    }
    if (allowArray) {
        if (auto it = value.find("arrayValue"); it != value.end() && it->is_object() && it->contains("values")) {
            const Json& values = (*it)["values"];
            if (!values.is_array()) {
                malformed("arrayValue values is not an array");
            }
            DocumentList list;
            for (const Json& element : values) {
                // Elements are decoded with arrays switched off, so a list directly inside a list
                // comes out as null. A map inside the list may again hold lists, because its
                // fields start afresh.
                list.push_back(decodeDocumentValue(element));
            }
            return DocumentValue(std::move(list));
        }
    }
    if (auto it = value.find("timestampValue"); it != value.end()) {
        return DocumentValue(parseTimestamp(*it));
    }
    return std::nullopt;
}

} // namespace

DocumentMap decodeDocumentFields(const Json& fields)
{
    if (!fields.is_object()) {
        malformed("fields is not an object");
    }
    DocumentMap out;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // A field of an unrecognised kind is left out, while one that is explicitly null is kept
        // with a null value.
        if (auto value = decodeCommon(it.value(), true)) {
            out.emplace_back(QString::fromStdString(it.key()), std::move(*value));
        }
    }
    return out;
}

DocumentValue decodeDocumentValue(const Json& value)
{
    // An unrecognised element becomes null instead of being dropped, so the elements after it keep
    // their positions.
    return decodeCommon(value, false).value_or(DocumentValue());
}

// ---- Encoding -------------------------------------------------------------------------------

namespace {

Json typed(const char* kind, Json value)
{
    Json out = Json::object();
    out[kind] = std::move(value);
    return out;
}

Json encodeMap(const DocumentMap& map)
{
    // The inner braces are a pair that starts with a string, which the JSON library reads as an
    // object with one key and not as an array.
    return typed("mapValue", Json{{"fields", encodeDocumentFields(map)}});
}

Json encodeElement(const DocumentValue& value)
{
    if (value.is<QString>()) {
        return typed("stringValue", value.as<QString>().toStdString());
    }
    if (value.is<qint64>()) {
        // Written as text, the form parseInteger requires when the value is read back.
        return typed("integerValue", std::to_string(value.as<qint64>()));
    }
    if (value.is<double>()) {
        return typed("doubleValue", value.as<double>());
    }
    if (value.is<bool>()) {
        return typed("booleanValue", value.as<bool>());
    }
    if (value.is<DocumentMap>()) {
        return encodeMap(value.as<DocumentMap>());
    }
    // The remaining kinds, null, timestamp and nested list, are written as their text when they
    // stand in a list: a null element becomes the string "null".
    return typed("stringValue", value.toText().toStdString());
}

} // namespace

Json encodeDocumentValue(const DocumentValue& value)
{
    // Null, lists and timestamps have to be handled before encodeElement, which would write them
    // as strings.
    if (value.isNull()) {
        return typed("nullValue", nullptr);
    }
    if (value.is<DocumentList>()) {
        Json values = Json::array();
        for (const auto& element : value.as<DocumentList>()) {
            values.push_back(encodeElement(element));
        }
        return typed("arrayValue", Json{{"values", std::move(values)}});
    }
    if (value.is<Timestamp>()) {
        // The time is written in UTC with the precision of a millisecond, so finer nanoseconds do
        // not survive.
        return typed("timestampValue", value.as<Timestamp>().toUtcIsoString().toStdString());
    }
    return encodeElement(value);
}

Json encodeDocumentFields(const DocumentMap& fields)
{
    Json out = Json::object();
    for (const auto& [name, value] : fields) {
        // Equal names collapse into one key, and the last value is kept.
        out[name.toStdString()] = encodeDocumentValue(value);
    }
    return out;
}

} // namespace varnhold
