#pragma once

// Ordered JSON: stored and exchanged documents keep their key order.
#include <nlohmann/json.hpp>

#include <QString>

namespace varnhold {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& s) { return s.toStdString(); }
inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// Reads a string member, or the fallback when it is missing or not a string.
inline QString jsonString(const Json& obj, const char* key, const QString& fallback = {})
{
    if (!obj.is_object()) {
        return fallback;
    }
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) {
        return fallback;
    }
    return QString::fromStdString(it->get_ref<const std::string&>());
}

} // namespace varnhold

// Lets QString flow into and out of Json directly.
inline void to_json(varnhold::Json& j, const QString& s) { j = s.toStdString(); }
inline void from_json(const varnhold::Json& j, QString& s)
{
    s = QString::fromStdString(j.get<std::string>());
}
