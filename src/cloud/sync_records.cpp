/*
 * Turns the sync backend's JSON answers into typed records, checking them on the way. Each
 * fromJson first insists on an object, then reads its keys through small helpers that differ in
 * strictness: some throw on a wrong type, others treat it as absent. Errors leave through bad as
 * std::runtime_error. Roster ids are checked for their shape in each record; the manifest skips
 * entries with a wrong one, while the single-roster records throw.
 */
#include "cloud/sync_records.h"

#include "cloud/cloud_ids.h"
#include "core/logging_service.h"

#include <stdexcept>

namespace varnhold {

namespace {

// Being noreturn, it lets callers use a checked pointer or optional right after the check without
// a further branch.
[[noreturn]] void bad(const std::string& what)
{
    throw std::runtime_error("Malformed sync answer: " + what);
}

// Treats a missing key and an explicit null alike. The pointer refers into j, so it is valid only
// while j lives unchanged.
const Json* member(const Json& j, const char* key)
{
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

TimePoint timeOf(const Json& v, const char* key)
{
    if (!v.is_string()) {
        bad(std::string(key) + " is not a date-time text");
    }
    const auto t = parseIsoString(QString::fromStdString(v.get<std::string>()));
    if (!t) {
        bad(std::string(key) + " is not a date-time");
    }
    return *t;
}

TimePoint requiredTime(const Json& j, const char* key)
{
    const Json* v = member(j, key);
    if (!v) {
        bad(std::string(key) + " is missing");
    }
    return timeOf(*v, key);
}

// A value that is not text counts as absent, but text that is no date-time still throws: 5 gives
// none, "soon" raises an error.
std::optional<TimePoint> optionalTime(const Json& j, const char* key)
{
    const Json* v = member(j, key);
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    return timeOf(*v, key);
}

std::optional<qint64> numberOf(const Json& j, const char* key)
{
    const Json* v = member(j, key);
    if (!v || !v->is_number()) {
        return std::nullopt;
    }
    return v->is_number_integer() ? v->get<qint64>() : static_cast<qint64>(v->get<double>());
}

QString requiredText(const Json& j, const char* key)
{
    const Json* v = member(j, key);
    if (!v || !v->is_string()) {
        bad(std::string(key) + " is missing or not text");
    }
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QString> optionalText(const Json& j, const char* key)
{
    const Json* v = member(j, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        bad(std::string(key) + " is not text");
    }
    return QString::fromStdString(v->get<std::string>());
}

// Keys that are not kept but must have their types.
void checkExtras(const Json& j, bool withTimes)
{
    // The results are dropped on purpose; the calls matter because optionalText throws on a value
    // that is not text.
    for (const char* key : {"gameSystemId", "gameSystemName", "detachment"}) {
        optionalText(j, key);
    }
    // A number with a fraction part is refused even when whole: 2000 passes, 2000.0 throws.
    if (const Json* p = member(j, "points"); p && !p->is_number_integer()) {
        bad("points is not an integer");
    }
    // Stricter than optionalTime and numberOf: here a clientModifiedAt that is not text, or a
    // listVersion that is not a number, fails the whole answer.
    if (withTimes) {
        if (const Json* c = member(j, "clientModifiedAt")) {
            timeOf(*c, "clientModifiedAt");
        }
        if (const Json* v = member(j, "listVersion"); v && !v->is_number()) {
            bad("listVersion is not a number");
        }
    }
}

void skipped(const QString& what, const QString& id)
{
    LoggingService::warning(QStringLiteral("[ListSyncApi] Skipped %1 with an invalid id: %2").arg(what, id.left(80)));
}

} // namespace

SyncManifest SyncManifest::fromJson(const Json& json)
{
    if (!json.is_object()) {
        bad("the manifest is not an object");
    }
    SyncManifest m;
    if (const Json* lists = member(json, "lists")) {
        if (!lists->is_object()) {
            bad("lists is not an object");
        }
        for (auto it = lists->begin(); it != lists->end(); ++it) {
            const QString id = QString::fromStdString(it.key());
            const Json& entry = it.value();
            if (!entry.is_object()) {
                bad("a list entry is not an object");
            }
            checkExtras(entry, true);
            // The entry is read before its id is checked, so a missing updatedAt fails the
            // manifest even for an entry that would be skipped. The default name replaces only a
            // missing or null name; an empty one stays empty.
            SyncListMeta meta{optionalText(entry, "name").value_or(QStringLiteral("Unnamed List")),
                              requiredTime(entry, "updatedAt")};
            if (!isRosterIdShape(id)) {
                skipped(QStringLiteral("list"), id);
                continue;
            }
            m.lists.emplace_back(id, std::move(meta));
        }
    }
    if (const Json* deleted = member(json, "deletedListIds")) {
        if (!deleted->is_array()) {
            bad("deletedListIds is not an array");
        }
        for (const Json& v : *deleted) {
            if (!v.is_string()) {
                bad("a deleted list id is not text");
            }
            const QString id = QString::fromStdString(v.get<std::string>());
            if (isRosterIdShape(id)) {
                m.deletedListIds.append(id);
            } else {
                skipped(QStringLiteral("deleted list"), id);
            }
        }
    }
    if (const Json* folders = member(json, "folders")) {
        if (!folders->is_array()) {
            bad("folders is not an array");
        }
        for (const Json& f : *folders) {
            // Folders are kept as raw JSON, without a check of their contents.
            m.folders.push_back(f);
        }
    }
    m.foldersUpdatedAt = optionalTime(json, "foldersUpdatedAt");
    m.foldersVersion = numberOf(json, "foldersVersion");
    // Versions are read leniently: a value that is not an object leaves listVersions none, as if
    // absent, and an entry that is not a number is dropped without a log line. An empty object
    // gives an empty map, which stays distinct from none.
    if (const Json* versions = member(json, "listVersions"); versions && versions->is_object()) {
        QMap<QString, qint64> out;
        for (auto it = versions->begin(); it != versions->end(); ++it) {
            const QString id = QString::fromStdString(it.key());
            if (!it.value().is_number()) {
                continue;
            }
            if (!isRosterIdShape(id)) {
                skipped(QStringLiteral("list version"), id);
                continue;
            }
            out.insert(id, it.value().is_number_integer() ? it.value().get<qint64>()
                                                           : static_cast<qint64>(it.value().get<double>()));
        }
        m.listVersions = std::move(out);
    }
    return m;
}

SyncUpsertResult SyncUpsertResult::fromJson(const Json& json)
{
    if (!json.is_object()) {
        bad("a result is not an object");
    }
    SyncUpsertResult r;
    r.id = requiredText(json, "id");
    r.updatedAt = requiredTime(json, "updatedAt");
    r.clientModifiedAt = optionalTime(json, "clientModifiedAt");
    r.r2Bytes = numberOf(json, "r2Bytes");
    r.listVersion = numberOf(json, "listVersion");
    // This record describes a single roster, so a wrong id leaves nothing to keep and throws
    // instead of being skipped.
    if (!isRosterIdShape(r.id)) {
        bad("a result id has not the shape of a list id");
    }
    return r;
}

ListUpsertConflict ListUpsertConflict::fromJson(const Json& json)
{
    if (!json.is_object()) {
        bad("a conflict is not an object");
    }
    ListUpsertConflict c;
    c.id = optionalText(json, "id");
    // A conflict may come without an id, but one that is present must have the right shape.
    if (c.id && !isRosterIdShape(*c.id)) {
        bad("a conflict id has not the shape of a list id");
    }
    // A missing or mistyped version reads as 0, so callers cannot tell it from a real 0.
    c.listVersion = numberOf(json, "listVersion").value_or(0);
    c.payloadUrl = optionalText(json, "payloadUrl");
    c.updatedAt = optionalTime(json, "updatedAt");
    c.clientModifiedAt = optionalTime(json, "clientModifiedAt");
    return c;
}

SyncedListDetail SyncedListDetail::fromJson(const Json& json)
{
    if (!json.is_object()) {
        bad("the detail is not an object");
    }
    // The times are not checked here because clientModifiedAt and listVersion are read below,
    // where a wrong type counts as absent.
    checkExtras(json, false);
    SyncedListDetail d;
    d.id = requiredText(json, "id");
    if (!isRosterIdShape(d.id)) {
        bad("the detail id has not the shape of a list id");
    }
    d.name = optionalText(json, "name").value_or(QStringLiteral("Unnamed List"));
    d.updatedAt = requiredTime(json, "updatedAt");
    d.clientModifiedAt = optionalTime(json, "clientModifiedAt");
    d.payloadUrl = optionalText(json, "payloadUrl");
    d.listVersion = numberOf(json, "listVersion");
    return d;
}

} // namespace varnhold
