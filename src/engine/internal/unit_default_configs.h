#pragma once

// Saved unit defaults: the number, notes and option tree of a unit kept as the
// default of its game-data entry, per game system and catalogue, in the device
// settings. Applied in place of the catalogue defaults when the entry is added.

#include "core/async.h"
#include "core/json.h"
#include "engine/iunitdefaults.h"
#include "engine/internal/selection_building.h"

#include <QCoroTask>

#include <map>

namespace varnhold {

struct EntryPools;
class IDeviceSettingsStore;
class IRosterSession;

class UnitDefaultConfigs : public IUnitDefaults {
public:
    // The session's roster names the defaults by its game system and catalogue;
    // the builder and pools are the ones new units of that roster are built with.
    UnitDefaultConfigs(IDeviceSettingsStore* store, const IRosterSession& session, SelectionBuilder& builder,
                       const EntryPools& pools);
    ~UnitDefaultConfigs() override;
    UnitDefaultConfigs(const UnitDefaultConfigs&) = delete;
    UnitDefaultConfigs& operator=(const UnitDefaultConfigs&) = delete;

    QCoro::Task<> loadAllUnitDefaults() override;
    // Save and clear log a failure and rethrow it; they run one at a time.
    QCoro::Task<> saveUnitDefaultConfig(SelectionPtr unit) override;
    QCoro::Task<> clearUnitDefaultConfig(QString entryId) override;
    QCoro::Task<std::optional<Json>> getUnitDefaultConfig(QString entryId) override;
    QCoro::Task<bool> hasUnitDefaultConfig(QString entryId) override;
    // Built with the session's builder over its pools, keyed by its roster.
    QCoro::Task<bool> applyUnitDefaultConfig(SelectionEntry entry, SelectionPtr unit) override;
    // True when a non-empty saved record was applied to the new unit. The record
    // is looked up in `roster`'s game system and catalogue (null: the current roster),
    // so a roster being created finds the defaults of its own catalogue.
    QCoro::Task<bool> applyUnitDefaultConfig(SelectionEntry entry, SelectionPtr unit,
                                             SelectionBuilder* builder, const EntryPools* pools,
                                             ArmyListPtr roster = nullptr);

    QString getCatalogContext() const;
    QString buildStorageKey(const QString& entryId) const;
    static QString getCatalogContext(const ArmyList* roster);
    static QString buildStorageKey(const ArmyList* roster, const QString& entryId);
    static QString getBaseEntryId(const Selection& selection);
    static Json serializeSelectionConfig(const Selection& selection, bool isRoot = true);
    void applySavedChildSelections(SelectionBuilder& builder, const EntryPools& pools,
                                   const SelectionEntry& parentEntry, Selection& parent,
                                   const Json& saved, const Selection& top, bool skipDefaults);
    static std::optional<SelectionEntry> resolveChildEntry(SelectionBuilder& builder,
                                                           const EntryPools& pools,
                                                           const SelectionEntry& parentEntry,
                                                           const QString& childId);
    static QString localGroupIdForAdd(const QString& savedGroupId,
                                      const std::optional<QString>& parentGroupId);
    static SelectionPtr findJustAddedChild(const Selection& parent, qsizetype countBefore,
                                           const QString& childEntryId);
    static bool anyChildHasNestedConfig(const Json& children);

    const std::map<QString, Json>& cached() const { return m_shared->memory; }

private:
    // What a running load, save or lookup still needs once this object is gone: those
    // coroutines hold it and stop at their next step when `alive` has turned false.
    struct Shared {
        std::map<QString, Json> memory;
        AsyncMutex writeLock;
        bool alive = true;
    };

    static QCoro::Task<std::map<QString, Json>> readStoredMap(IDeviceSettingsStore* store);
    QCoro::Task<std::optional<Json>> getByKey(QString key);

    IDeviceSettingsStore* m_store;
    const IRosterSession& m_session;
    SelectionBuilder& m_builder;
    const EntryPools& m_pools;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace varnhold
