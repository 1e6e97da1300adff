// Saved unit defaults in the device settings, and their application to new units.

#include "engine/internal/unit_default_configs.h"

#include "engine/internal/entry_links.h"
#include "engine/entry_pools.h"
#include "engine/idevicesettingsstore.h"
#include "engine/irostersession.h"
#include "engine/internal/engine_log.h"

namespace varnhold {

namespace {

// Keeps each saved unit setup as a JSON record and replays it onto new units. The records share
// one device setting, a map keyed by game system, catalogue and entry id, with a copy in memory
// that lookups try first. Saving turns a unit into a record, then reads, changes and rewrites the
// whole map under a lock. Applying looks the record up, sets number and notes, and adds the
// children back through the selection builder, level by level. Coroutines hold the shared state
// themselves and test its alive flag after waiting, since this object may be gone by then.
const QString kSettingKey = QStringLiteral("unit_default_configs");
const QString kSep = QStringLiteral("::");

// Gives the part after the last separator, so "a::b::c" becomes "c"; a path without a separator
// comes back whole.
QString lastSection(const QString& path)
{
    const qsizetype at = path.lastIndexOf(kSep);
    return at < 0 ? path : path.mid(at + kSep.size());
}

} // namespace

// The store may be null. Reads then find nothing, and saved records live in memory alone, as long
// as this object does.
UnitDefaultConfigs::UnitDefaultConfigs(IDeviceSettingsStore* store, const IRosterSession& session,
                                       SelectionBuilder& builder, const EntryPools& pools)
    : m_store(store)
    , m_session(session)
    , m_builder(builder)
    , m_pools(pools)
{
}

// Tells suspended coroutines to stop. They hold their own pointer to the shared state, so the flag
// can still be read after this object is gone, whereas its members cannot.
UnitDefaultConfigs::~UnitDefaultConfigs()
{
    m_shared->alive = false;
}

// First two parts of a storage key. A missing roster, or one without a game system name or
// catalogue, gives the fixed "unknown::unknown", so such rosters share their defaults.
QString UnitDefaultConfigs::getCatalogContext(const ArmyList* roster)
{
    if (!roster || roster->gameSystemName.isEmpty() || roster->catalogue.isEmpty()) {
        kEngineLog.warning(QStringLiteral("Missing catalog context for unit defaults"));
        return QStringLiteral("unknown::unknown");
    }
    return roster->gameSystemName + kSep + roster->catalogue;
}

// For game system "G", catalogue "C" and entry "e1" the key is "G::C::e1". Saving, clearing and
// looking up must build it alike, or a record is not found again.
QString UnitDefaultConfigs::buildStorageKey(const ArmyList* roster, const QString& entryId)
{
    return getCatalogContext(roster) + kSep + entryId;
}

QString UnitDefaultConfigs::getCatalogContext() const
{
    return getCatalogContext(m_session.currentArmyList().get());
}

// Uses the session's current roster at the time of the call, so the callers build their key before
// they first wait; a roster switch meanwhile cannot redirect the operation.
QString UnitDefaultConfigs::buildStorageKey(const QString& entryId) const
{
    return getCatalogContext() + kSep + entryId;
}

// A selection's entry id can be a path through links; its last section is what a lookup by the
// plain entry id will match.
QString UnitDefaultConfigs::getBaseEntryId(const Selection& selection)
{
    return lastSection(selection.entryId);
}

// Calls itself for each child, so the record mirrors the selection tree. Number and notes at the
// top level belong to the root and are written only when they differ from 1 and from empty. A
// plain unit without children therefore gives an empty object, which readers treat as no default.
Json UnitDefaultConfigs::serializeSelectionConfig(const Selection& selection, bool isRoot)
{
    Json record = Json::object();
    const auto& children = orEmpty(selection.selections);
    if (!children.isEmpty()) {
        Json list = Json::array();
        for (const auto& child : children) {
            Json c = Json::object();
            c["entryId"] = child->entryId;
            c["number"] = child->number;
            c["entryGroupId"] = child->entryGroupId.value_or(QString());
            // As a non-root call this returns at most a child list, which is moved up into the
            // child's own record; the child's number is already set above.
            Json nested = serializeSelectionConfig(*child, false);
            if (nested.contains("childSelections")) {
                c["childSelections"] = nested["childSelections"];
            }
            list.push_back(std::move(c));
        }
        record["childSelections"] = std::move(list);
    }
    if (isRoot) {
        if (selection.number != 1) {
            record["number"] = selection.number;
        }
        if (selection.notes && !selection.notes->isEmpty()) {
            record["notes"] = *selection.notes;
        }
    }
    return record;
}

// Works from the store pointer passed in and touches no member, so a caller may await it without
// relying on this object. A null store, an absent setting or a value that is not an object gives
// an empty map.
QCoro::Task<std::map<QString, Json>> UnitDefaultConfigs::readStoredMap(IDeviceSettingsStore* store)
{
    std::map<QString, Json> result;
    if (!store) {
        co_return result;
    }
    const std::optional<Json> stored = co_await store->readDeviceSetting(kSettingKey);
    if (!stored || stored->is_null()) {
        co_return result;
    }
    Json object = *stored;
    // The setting may also hold the JSON as text. Text that does not parse throws, and the callers
    // await this inside their try blocks; a save then stops before writing anything over it.
    if (object.is_string()) {
        object = Json::parse(object.get<std::string>());
    }
    if (!object.is_object()) {
        co_return result;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        result[QString::fromStdString(it.key())] = it.value();
    }
    co_return result;
}

// Replaces the memory copy as a whole. An absent setting empties it, and so does any error, after
// which lookups fall back to reading the store.
QCoro::Task<> UnitDefaultConfigs::loadAllUnitDefaults()
{
    const std::shared_ptr<Shared> shared = m_shared;
    IDeviceSettingsStore* const store = m_store;
    try {
        if (!store) {
            shared->memory.clear();
            co_return;
        }
        const std::optional<Json> stored = co_await store->readDeviceSetting(kSettingKey);
        if (!shared->alive) {
            co_return;
        }
        if (!stored || stored->is_null()) {
            shared->memory.clear();
            co_return;
        }
        std::map<QString, Json> loaded = co_await readStoredMap(store);
        if (!shared->alive) {
            co_return;
        }
        // Checks every record before the swap below: one that is not an object rejects the whole
        // load, so memory never takes over a half-checked map.
        for (const auto& [key, record] : loaded) {
            if (!record.is_object()) {
                throw std::runtime_error("stored unit default is not an object: " + key.toStdString());
            }
        }
        shared->memory = std::move(loaded);
        kEngineLog.info(QStringLiteral("Loaded %1 unit default configurations").arg(shared->memory.size()));
    } catch (const std::exception& e) {
        shared->memory.clear();
        kEngineLog.error(QStringLiteral("Error loading unit defaults: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Stores the unit's present state under its key, replacing an earlier record. A failure is logged
// and thrown on to the caller.
QCoro::Task<> UnitDefaultConfigs::saveUnitDefaultConfig(SelectionPtr unit)
{
    const QString entryId = getBaseEntryId(*unit);
    if (entryId.isEmpty()) {
        kEngineLog.warning(QStringLiteral("Cannot save default config: empty entryId"));
        co_return;
    }
    const QString key = buildStorageKey(entryId);
    kEngineLog.info(QStringLiteral("Saving default config for unit: %1 (entryId: %2, storageKey: %3)")
                        .arg(unit->name, entryId, key));
    // Taken before waiting for the lock, so edits made to the unit while this save is queued do
    // not end up in the record.
    const Json record = serializeSelectionConfig(*unit);
    const std::shared_ptr<Shared> shared = m_shared;
    IDeviceSettingsStore* const store = m_store;
    // The setting is rewritten as a whole, so reading and writing must not overlap with another
    // save or clear. Without the lock two saves could both read the old map, and the later write
    // would drop the other's record.
    auto lock = shared->writeLock.lock();
    AsyncMutex::Locker held = co_await lock;
    if (!shared->alive) {
        co_return;
    }
    try {
        std::map<QString, Json> stored = co_await readStoredMap(store);
        if (!shared->alive) {
            co_return;
        }
        stored[key] = record;
        Json object = Json::object();
        for (const auto& [k, v] : stored) {
            object[k.toStdString()] = v;
        }
        if (store) {
            co_await store->writeDeviceSetting(kSettingKey, object);
        }
        // Comes after the write, so a failed write leaves memory as it was. It goes through the
        // shared state, which is still valid if this object was destroyed during the write.
        shared->memory[key] = record;
        kEngineLog.info(QStringLiteral("Default config saved successfully for %1").arg(key));
    } catch (const std::exception& e) {
        kEngineLog.error(QStringLiteral("Error saving unit default config: %1").arg(QString::fromUtf8(e.what())));
        throw;
    }
}

// Expects the plain entry id, as it is not cut down from a path here. Clearing a key that has no
// record still rewrites the map, otherwise unchanged.
QCoro::Task<> UnitDefaultConfigs::clearUnitDefaultConfig(QString entryId)
{
    const QString key = buildStorageKey(entryId);
    kEngineLog.info(QStringLiteral("Clearing default config for entryId: %1 (storageKey: %2)").arg(entryId, key));
    const std::shared_ptr<Shared> shared = m_shared;
    IDeviceSettingsStore* const store = m_store;
    auto lock = shared->writeLock.lock();
    AsyncMutex::Locker held = co_await lock;
    if (!shared->alive) {
        co_return;
    }
    try {
        std::map<QString, Json> stored = co_await readStoredMap(store);
        if (!shared->alive) {
            co_return;
        }
        stored.erase(key);
        Json object = Json::object();
        for (const auto& [k, v] : stored) {
            object[k.toStdString()] = v;
        }
        if (store) {
            co_await store->writeDeviceSetting(kSettingKey, object);
        }
        // Memory must forget the record too, since lookups try it first and would go on returning
        // the cleared default.
        shared->memory.erase(key);
        kEngineLog.info(QStringLiteral("Default config cleared for %1").arg(key));
    } catch (const std::exception& e) {
        kEngineLog.error(QStringLiteral("Error clearing unit default config: %1").arg(QString::fromUtf8(e.what())));
        throw;
    }
}

QCoro::Task<std::optional<Json>> UnitDefaultConfigs::getUnitDefaultConfig(QString entryId)
{
    return getByKey(buildStorageKey(entryId));
}

// Answers from memory if it can, otherwise reads the store and keeps what it finds for the next
// call. Errors are logged and come back as no record, so callers cannot tell them from a missing
// one.
QCoro::Task<std::optional<Json>> UnitDefaultConfigs::getByKey(QString key)
{
    const std::shared_ptr<Shared> shared = m_shared;
    IDeviceSettingsStore* const store = m_store;
    if (auto it = shared->memory.find(key); it != shared->memory.end()) {
        co_return std::optional<Json>(it->second);
    }
    try {
        if (!store) {
            co_return std::nullopt;
        }
        const std::optional<Json> stored = co_await store->readDeviceSetting(kSettingKey);
        if (!shared->alive || !stored || stored->is_null()) {
            co_return std::nullopt;
        }
        std::map<QString, Json> map = co_await readStoredMap(store);
        if (!shared->alive) {
            co_return std::nullopt;
        }
        auto it = map.find(key);
        // A null record counts as missing, while any other value that is not an object is treated
        // as an error.
        if (it == map.end() || it->second.is_null()) {
            co_return std::nullopt;
        }
        if (!it->second.is_object()) {
            throw std::runtime_error("stored unit default is not an object");
        }
        shared->memory[key] = it->second;
        co_return std::optional<Json>(it->second);
    } catch (const std::exception& e) {
        kEngineLog.error(QStringLiteral("Error getting unit default config: %1").arg(QString::fromUtf8(e.what())));
        co_return std::nullopt;
    }
}

// An empty object counts as no default, matching the test made before a record is applied.
QCoro::Task<bool> UnitDefaultConfigs::hasUnitDefaultConfig(QString entryId)
{
    const std::optional<Json> record = co_await getUnitDefaultConfig(entryId);
    co_return record && record->is_object() && !record->empty();
}

// Looks at the first level only. An empty nested list counts as well, because it still states what
// the child contains.
bool UnitDefaultConfigs::anyChildHasNestedConfig(const Json& children)
{
    if (!children.is_array()) {
        return false;
    }
    for (const auto& child : children) {
        if (child.is_object() && child.contains("childSelections") && child["childSelections"].is_array()) {
            return true;
        }
    }
    return false;
}

// Turns a saved group id into one relative to the parent: saved "g1::g2" under a parent in group
// "g1" leaves "::g2", then "g2". Without a parent group only leading separators are removed.
QString UnitDefaultConfigs::localGroupIdForAdd(const QString& savedGroupId,
                                               const std::optional<QString>& parentGroupId)
{
    QString id = savedGroupId;
    if (parentGroupId && !parentGroupId->isEmpty() && id.startsWith(*parentGroupId)) {
        id = id.mid(parentGroupId->size());
    }
    while (id.startsWith(kSep)) {
        id = id.mid(kSep.size());
    }
    return id;
}

// Searches from the newest child back to the count taken before the add, so an older child with
// the same entry is never mistaken for the new one. Returns null if the list did not grow.
SelectionPtr UnitDefaultConfigs::findJustAddedChild(const Selection& parent, qsizetype countBefore,
                                                    const QString& childEntryId)
{
    const auto& children = orEmpty(parent.selections);
    if (children.size() <= countBefore) {
        return nullptr;
    }
    for (qsizetype i = children.size() - 1; i >= countBefore; --i) {
        if (lastSection(children[i]->entryId) == childEntryId) {
            return children[i];
        }
    }
    return nullptr;
}

// Tries the cheapest source first: the pools, then the parent's own entry links, then a search
// through everything below the parent. Returns a copy, or nothing if the id is not found.
std::optional<SelectionEntry> UnitDefaultConfigs::resolveChildEntry(SelectionBuilder& builder,
                                                                    const EntryPools& pools,
                                                                    const SelectionEntry& parentEntry,
                                                                    const QString& childId)
{
    if (const SelectionEntry* pooled = pools.firstEntryWithId(childId)) {
        return *pooled;
    }
    EntryLinkResolver resolver(pools);
    for (const auto& link : orEmpty(parentEntry.entryLinks)) {
        const ResolvedEntry resolved = resolver.getSelectionEntryFromEntryLink(link, false, false);
        if (const auto* e = std::get_if<SelectionEntry>(&resolved); e && e->id == childId) {
            kEngineLog.debug(QStringLiteral("Found child entry %1 via EntryLink: %2").arg(childId, link.name));
            return *e;
        }
    }
    Q_UNUSED(builder);
    kEngineLog.debug(QStringLiteral("Child %1 not in shared or direct EntryLinks of %2; searching recursively.")
                         .arg(childId, parentEntry.name));
    std::optional<SelectionEntry> found = resolver.findChildEntryRecursively(parentEntry, childId);
    if (found && !found->id.isEmpty()) {
        return found;
    }
    return std::nullopt;
}

// Adds one level of saved children to the parent and calls itself for their nested lists. A child
// that is malformed, no longer found or refused by the builder is skipped with its nested
// children, and its siblings still go in.
void UnitDefaultConfigs::applySavedChildSelections(SelectionBuilder& builder, const EntryPools& pools,
                                                   const SelectionEntry& parentEntry, Selection& parent,
                                                   const Json& saved, const Selection& top,
                                                   bool skipDefaults)
{
    for (const auto& element : saved) {
        if (!element.is_object()) {
            continue;
        }
        const QString path = element.contains("entryId") && element["entryId"].is_string()
            ? QString::fromStdString(element["entryId"].get<std::string>())
            : QString();
        if (path.isEmpty()) {
            continue;
        }
        // A missing or non-integer number falls back to 1.
        const qint64 number = element.contains("number") && element["number"].is_number_integer()
            ? element["number"].get<qint64>()
            : 1;
        const QString savedGroup = element.contains("entryGroupId") && element["entryGroupId"].is_string()
            ? QString::fromStdString(element["entryGroupId"].get<std::string>())
            : QString();
        const QString childId = lastSection(path);
        const std::optional<SelectionEntry> found = resolveChildEntry(builder, pools, parentEntry, childId);
        if (!found) {
            kEngineLog.warning(QStringLiteral("Could not find SelectionEntry for saved child: %1 (full path: %2) under %3. Catalog may have changed.")
                                   .arg(childId, path, parentEntry.name));
            continue;
        }
        const SelectionEntry childEntry = builder.resolveProfiles(*found);
        // Must be read before the add; it marks where the new children begin when the added one is
        // looked up below.
        const qsizetype before = orEmpty(parent.selections).size();
        try {
            SelectionBuilder::AddOptions options;
            options.numberToAdd = number;
            options.selectionEntryGroupId = localGroupIdForAdd(savedGroup, parent.entryGroupId);
            // Stays the whole unit at every depth, because the limits of default children are
            // counted within its subtree.
            options.topLevelSection = &top;
            options.skipDefaults = skipDefaults;
            builder.addSelectionToSelection(parent, childEntry, options);
            kEngineLog.info(QStringLiteral("Applied saved child selection: %1 (number: %2)").arg(childEntry.name).arg(number));
        } catch (const std::exception& e) {
            kEngineLog.warning(QStringLiteral("Error applying saved child selection %1: %2")
                                   .arg(childEntry.name, QString::fromUtf8(e.what())));
            continue;
        }
        if (element.contains("childSelections") && element["childSelections"].is_array()
            && !element["childSelections"].empty()) {
            SelectionPtr added = findJustAddedChild(parent, before, childEntry.id);
            if (!added) {
                kEngineLog.warning(QStringLiteral("Saved default: could not locate freshly-added child %1 to recurse into.")
                                       .arg(childEntry.name));
                continue;
            }
            // The child's entry becomes the parent entry, so ids one level down are resolved
            // against that child's own links.
            applySavedChildSelections(builder, pools, childEntry, *added, element["childSelections"], top,
                                      skipDefaults);
        }
    }
}

QCoro::Task<bool> UnitDefaultConfigs::applyUnitDefaultConfig(SelectionEntry entry, SelectionPtr unit)
{
    return applyUnitDefaultConfig(std::move(entry), std::move(unit), &m_builder, &m_pools);
}

// Returns true once a non-empty record was found and worked through, even if single children were
// skipped. Saved children are added to those the unit already has; nothing is removed. The builder
// and pools are raw pointers used after the wait, so they must live until the task ends. A given
// roster decides the key in place of the session's current one.
QCoro::Task<bool> UnitDefaultConfigs::applyUnitDefaultConfig(SelectionEntry entry, SelectionPtr unit,
                                                             SelectionBuilder* builder,
                                                             const EntryPools* pools,
                                                             ArmyListPtr roster)
{
    try {
        const QString key = roster ? buildStorageKey(roster.get(), entry.id) : buildStorageKey(entry.id);
        const std::shared_ptr<Shared> shared = m_shared;
        auto lookup = getByKey(key);
        const std::optional<Json> record = co_await std::move(lookup);
        if (!shared->alive || !record || !record->is_object() || record->empty()) {
            co_return false;
        }
        kEngineLog.info(QStringLiteral("Applying saved default config for %1 (entryId: %2)").arg(entry.name, entry.id));
        if (record->contains("number") && (*record)["number"].is_number_integer()) {
            unit->number = (*record)["number"].get<qint64>();
        }
        if (record->contains("notes") && (*record)["notes"].is_string()) {
            unit->notes = QString::fromStdString((*record)["notes"].get<std::string>());
        }
        if (record->contains("childSelections") && (*record)["childSelections"].is_array()) {
            const Json& children = (*record)["childSelections"];
            // Nested lists spell out what the children contain, so the builder's own defaults are
            // switched off to avoid adding that content twice. One such child switches them off
            // for its siblings too. Without any, the builder fills every child with its usual
            // defaults.
            const bool skip = anyChildHasNestedConfig(children);
            applySavedChildSelections(*builder, *pools, entry, *unit, children, *unit, skip);
        }
        co_return true;
    } catch (const std::exception& e) {
        kEngineLog.error(QStringLiteral("Error applying unit default config: %1").arg(QString::fromUtf8(e.what())));
        co_return false;
    }
}

} // namespace varnhold
