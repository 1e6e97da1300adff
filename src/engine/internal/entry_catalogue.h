#pragma once

// The game data the roster engine builds from: which game systems and
// catalogues are downloaded, which are loaded, the entry pools made from them
// and link resolution over the pools; the update of all game systems and the
// recalculation of the stored rosters of an updated one.

#include "engine/ientrycatalogue.h"

#include <memory>

namespace varnhold {

class AppStatus;
class ICatalogueLoader;
class IGameSystemLibrary;
class IRepositoryUpdater;
class IRosterSession;
class IUserNotifier;
class RosterLibrary;

class EntryCatalogue : public IEntryCatalogue {
    Q_OBJECT

public:
    // Every collaborator may be absent: nothing is then downloaded, loaded or shown.
    EntryCatalogue(IGameSystemLibrary* gameSystemLibrary, std::shared_ptr<ICatalogueLoader> catalogueLoader,
                   std::shared_ptr<IRepositoryUpdater> repositoryUpdater, IUserNotifier* notifier,
                   AppStatus& status, RosterLibrary& library, QObject* parent = nullptr);
    ~EntryCatalogue() override;

    // The session is made from the catalogue, so it comes later: it answers the
    // pools' questions about the roster and recalculates refreshed rosters.
    void attach(IRosterSession& session);

    // The categories every game system has (configuration, unit kinds), by well-known id.
    static const QList<CategoryEntry>& systemCategories();
    static QString formatGameSystemName(const QString& gameSystemId);
    // "Brindlecoat" is read as "main"; a name without a branch is the main branch.
    static QString normalizeGameSystemName(const QString& name);

    QStringList gameSystems() const override { return m_gameSystems; }
    QStringList catalogues() const override { return m_catalogues; }
    const std::shared_ptr<GameSystem>& currentGameSystem() const override { return m_currentGameSystem; }
    const std::shared_ptr<Catalogue>& currentCatalogue() const override { return m_currentCatalogue; }
    const std::optional<QList<std::shared_ptr<Catalogue>>>& loadedCatalogues() const override
    {
        return m_loadedCatalogues;
    }
    void setCurrentGameSystem(std::shared_ptr<GameSystem> gameSystem) override;
    void setCurrentCatalogue(std::shared_ptr<Catalogue> catalogue,
                             std::optional<QList<std::shared_ptr<Catalogue>>> libraries) override;

    QCoro::Task<> loadGameSystems() override;
    void selectGameSystem(const QString& gameSystemId) override;
    QCoro::Task<> loadGameSystem(const QString& gameSystemId) override;
    QCoro::Task<> loadCatalogues(const QString& gameSystemId) override;
    QCoro::Task<> loadCatalogue(const QString& gameSystemId, const QString& catalogueName) override;
    QCoro::Task<QMap<QString, QStringList>> checkAllGameSystemsForUpdates(
        std::function<void(const QString&)> progress) override;
    QCoro::Task<> refreshGameSystemArmyLists(const QString& gameSystemId) override;

    void populateSharedSelectionEntries() override;
    const EntryPools& pools() const override { return m_pools; }
    void clearSelectionEntriesFromLinks() override;
    SelectionEntry getSharedEntryForSelection(const Selection& selection) const override;
    SelectionEntry getSharedEntryByPathSegments(const QStringList& sections, qsizetype index) const override;
    SelectionEntry getProcessedSelectionEntry(const SelectionEntry& entry) const override;
    ResolvedEntry getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups = false,
                                                 bool groupOnly = false) const override;
    std::optional<EntryLink> findEntryLinkById(const SelectionEntry& entry, const QString& linkId) const override;
    std::optional<SelectionEntry> findSelectionEntryWithFallback(const Selection& selection,
                                                                 const QString& entryId) const override;
    std::optional<SelectionEntry> findChildEntryRecursively(const SelectionEntry& entry,
                                                            const QString& entryId) const override;

private:
    QCoro::Task<> migrateRemovedBranch(const QString& id);
    // The stored summaries of rosters of the game system, by catalogue so that
    // each catalogue is loaded once.
    QList<ArmyListMetadata> matchingSummaries(const QString& gameSystemId) const;
    // Makes the roster's catalogue current; false when it could not be loaded.
    QCoro::Task<bool> loadCatalogueFor(const QString& gameSystemId, const ArmyList& roster);
    void recalculateRoster(const ArmyListPtr& roster);

    IGameSystemLibrary* m_gameSystemLibrary;
    std::shared_ptr<ICatalogueLoader> m_catalogueLoader;
    std::shared_ptr<IRepositoryUpdater> m_repositoryUpdater;
    IUserNotifier* m_notifier;
    AppStatus& m_status;
    RosterLibrary& m_library;
    IRosterSession* m_session = nullptr;

    EntryPools m_pools;
    // The pools stay until the game system, the catalogue or its libraries change.
    EntryPoolCache m_poolCache;
    // Whether the last catalogue load ended with its catalogue current.
    bool m_lastCatalogueLoaded = false;
    QStringList m_gameSystems;
    QStringList m_catalogues;
    std::shared_ptr<GameSystem> m_currentGameSystem;
    std::shared_ptr<Catalogue> m_currentCatalogue;
    std::optional<QList<std::shared_ptr<Catalogue>>> m_loadedCatalogues;
};

} // namespace varnhold
