#pragma once

// The document store's typed values and the plain values they stand for.
//
// A document's field is a JSON object whose one key names the kind:
// {"integerValue": "42"}. The decoder turns a `fields` object into plain
// values in field order; the encoder does the reverse. Their asymmetries are
// deliberate and relied on: inside a list, only text, numbers, flags and maps
// keep their kind, everything else travels as text.

#include "cloud/timestamp.h"
#include "core/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <variant>
#include <vector>

namespace varnhold {

class DocumentValue;
// Fields in their document order.
using DocumentMap = std::vector<std::pair<QString, DocumentValue>>;
using DocumentList = std::vector<DocumentValue>;

class DocumentValue {
public:
    using Storage = std::variant<std::monostate, QString, qint64, double, bool, DocumentMap, DocumentList, Timestamp>;

    DocumentValue() = default;
    DocumentValue(std::nullptr_t) {}
    DocumentValue(QString text) : m_value(std::move(text)) {}
    DocumentValue(const char* text) : m_value(QString::fromUtf8(text)) {}
    DocumentValue(qint64 n) : m_value(n) {}
    DocumentValue(int n) : m_value(qint64(n)) {}
    DocumentValue(double d) : m_value(d) {}
    DocumentValue(bool b) : m_value(b) {}
    DocumentValue(DocumentMap map) : m_value(std::move(map)) {}
    DocumentValue(DocumentList list) : m_value(std::move(list)) {}
    DocumentValue(Timestamp t) : m_value(t) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    template <typename T>
    bool is() const { return std::holds_alternative<T>(m_value); }
    template <typename T>
    const T& as() const { return std::get<T>(m_value); }
    const Storage& storage() const { return m_value; }

    // A field of a map, or null when absent or this is no map.
    const DocumentValue* find(const QString& key) const;

    // The text form used where a value travels as text: "null", "true",
    // decimal numbers, Timestamp's own text; maps and lists as JSON.
    QString toText() const;
    // For QML and the current-user map (maps lose their order).
    QVariant toVariant() const;

    friend bool operator==(const DocumentValue&, const DocumentValue&) = default;

private:
    Storage m_value;
};

// Throws std::runtime_error on a malformed value; nothing partial is returned.
DocumentMap decodeDocumentFields(const Json& fields);
// One element of an arrayValue: nested arrays and unknown kinds give null.
DocumentValue decodeDocumentValue(const Json& value);

Json encodeDocumentFields(const DocumentMap& fields);
Json encodeDocumentValue(const DocumentValue& value);

QVariantMap toVariantMap(const DocumentMap& map);
// Plain JSON as document values: objects keep their key order.
DocumentValue documentValueFromJson(const Json& json);

} // namespace varnhold
