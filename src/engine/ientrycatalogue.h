#pragma once

// The game data the roster engine builds from: the installed game systems and
// catalogues, the current game system and catalogue with its libraries, the
// entry pools made from them, and entry-link resolution over the pools.

#include "engine/entry_pools.h"
#include "engine/resolved_entry.h"
#include "gamedata/army_list.h"
#include "gamedata/catalogue.h"
#include "gamedata/game_system.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class IEntryCatalogue : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // ---- Game systems and catalogues ------------------------------------------------
    virtual QStringList gameSystems() const = 0;
    virtual QStringList catalogues() const = 0;
    virtual const std::shared_ptr<GameSystem>& currentGameSystem() const = 0;
    virtual const std::shared_ptr<Catalogue>& currentCatalogue() const = 0;
    virtual const std::optional<QList<std::shared_ptr<Catalogue>>>& loadedCatalogues() const = 0;
    // Current game data, set directly (the text importer and tests load data themselves).
    virtual void setCurrentGameSystem(std::shared_ptr<GameSystem> gameSystem) = 0;
    virtual void setCurrentCatalogue(std::shared_ptr<Catalogue> catalogue,
                                     std::optional<QList<std::shared_ptr<Catalogue>>> libraries) = 0;

    virtual QCoro::Task<> loadGameSystems() = 0;
    virtual void selectGameSystem(const QString& gameSystemId) = 0;
    virtual QCoro::Task<> loadGameSystem(const QString& gameSystemId) = 0; // rethrows
    virtual QCoro::Task<> loadCatalogues(const QString& gameSystemId) = 0;
    virtual QCoro::Task<> loadCatalogue(const QString& gameSystemId, const QString& catalogueName) = 0;
    virtual QCoro::Task<QMap<QString, QStringList>> checkAllGameSystemsForUpdates(
        std::function<void(const QString&)> progress) = 0; // rethrows
    virtual QCoro::Task<> refreshGameSystemArmyLists(const QString& gameSystemId) = 0;

    // ---- Entry pools and lookup -------------------------------------------------------
    virtual void populateSharedSelectionEntries() = 0;
    virtual const EntryPools& pools() const = 0;
    // Empties the entries-from-links cache before a catalogue change.
    virtual void clearSelectionEntriesFromLinks() = 0;
    virtual SelectionEntry getSharedEntryForSelection(const Selection& selection) const = 0;
    virtual SelectionEntry getSharedEntryByPathSegments(const QStringList& sections, qsizetype index) const = 0;
    virtual SelectionEntry getProcessedSelectionEntry(const SelectionEntry& entry) const = 0;
    virtual ResolvedEntry getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups = false,
                                                         bool groupOnly = false) const = 0;
    virtual std::optional<EntryLink> findEntryLinkById(const SelectionEntry& entry,
                                                       const QString& linkId) const = 0;
    virtual std::optional<SelectionEntry> findSelectionEntryWithFallback(const Selection& selection,
                                                                         const QString& entryId) const = 0;
    virtual std::optional<SelectionEntry> findChildEntryRecursively(const SelectionEntry& entry,
                                                                    const QString& entryId) const = 0;

signals:
    void gameSystemsChanged();
    void cataloguesChanged();
    void currentGameSystemChanged();
    void currentCatalogueChanged();
    void loadedCataloguesChanged();
    void sharedRulesChanged();
    void sharedProfilesChanged();
    void sharedInfoGroupsChanged();
    void sharedCategoryEntriesChanged();
};

} // namespace varnhold
