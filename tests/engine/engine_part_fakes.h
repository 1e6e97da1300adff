/*
 * Gives tests inert versions of four engine interfaces and records the order in which a driver
 * calls them. Each fake takes a reference to a CallJournal, so handing the same one to all four
 * puts calls across parts into one sequence. A journal entry is written when a call begins, while
 * the finished counters rise only after the optional pause; together they tell a load that was
 * started from one that has ended. The journal and the fakes have to outlive any call that is
 * still suspended.
 */
#pragma once

// Stand-ins for the engine's parts behind their interfaces, for the parts
// that drive others (the lifecycle). Each writes the calls it gets into a
// shared journal as "<part>.<call>"; everything else answers the empty default.
// A call given a delay suspends that long first and then touches nothing of
// the fake but its counters, so the caller may be gone by then.

#include "engine/ientrycatalogue.h"
#include "engine/ipreferences.h"
#include "engine/irosterrepository.h"
#include "engine/iunitdefaults.h"

#include <QCoroTimer>
#include <QStringList>

#include <chrono>
#include <functional>

namespace varnhold::test {

// Entries stay in call order and repeats are kept, so comparing the whole list checks order and
// count together. The fakes hold only a reference, so the journal has to be declared before them
// and destroyed after them.
struct CallJournal {
    QStringList calls;
    void add(const QString& call) { calls.append(call); }
};

// QCoro tasks start running as soon as they are called, so with zero or a negative value this ends
// without suspending and the awaiting call runs straight through. With 50 it waits on a timer,
// which needs a running event loop to resume.
inline QCoro::Task<> pause(int ms)
{
    if (ms > 0) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    }
}

class FakePreferences final : public IPreferences {
public:
    explicit FakePreferences(CallJournal& journal) : m_journal(journal) {}
    // Read when a load begins and passed on by value, so a change made during a load affects only
    // later ones.
    int loadDelayMs = 0;
    // Rises after the pause: one journal entry with this still at 0 means a load in flight.
    int loadsFinished = 0;

    QCoro::Task<> loadAllPreferences() override
    {
        m_journal.add(QStringLiteral("preferences.loadAllPreferences"));
        co_await pause(loadDelayMs);
        // Runs after the wait and writes to this object, so the fake must still exist when the
        // delay ends, even if the caller does not.
        ++loadsFinished;
    }
    // Neither save leaves a journal entry or changes what the getters below answer.
    QCoro::Task<> savePreference(const QString&, Json) override { co_return; }
    QCoro::Task<> savePreferenceOrThrow(const QString&, Json) override { co_return; }
    bool showFactionFolders() const override { return false; }
    bool unitCardsStartExpanded() const override { return true; }
    bool selectionGroupsStartExpanded() const override { return true; }
    double fontSizeMultiplier() const override { return 1.0; }
    QString playerName() const override { return {}; }
    QString teamName() const override { return {}; }
    bool swipeToCopyEnabled() const override { return true; }
    QCoro::Task<> checkIntegrationConfig(Integration integration) override
    {
        // The enumerator is written as its number, so value 1 gives
        // "preferences.checkIntegrationConfig 1". Reordering Integration therefore changes the
        // strings tests have to expect.
        m_journal.add(QStringLiteral("preferences.checkIntegrationConfig %1").arg(static_cast<int>(integration)));
        co_return;
    }
    QCoro::Task<> refreshExportVisibility() override { co_return; }
    bool isIntegrationVisible(Integration) const override { return false; }
    void setIntegrationTimeoutMs(int) override {}

private:
    CallJournal& m_journal;
};

// Stays empty for its whole life: setters and loaders drop their arguments, so the current game
// system and catalogue remain null and the loaded catalogues remain unset, whatever was selected
// before. Only loadGameSystems leaves a journal entry.
class FakeCatalogue final : public IEntryCatalogue {
public:
    explicit FakeCatalogue(CallJournal& journal) : m_journal(journal) {}

    QStringList gameSystems() const override { return {}; }
    QStringList catalogues() const override { return {}; }
    // The interface returns a reference, so even the null pointer has to be a member; a temporary
    // would dangle. The same holds for the other members returned by reference here.
    const std::shared_ptr<GameSystem>& currentGameSystem() const override { return m_gameSystem; }
    const std::shared_ptr<Catalogue>& currentCatalogue() const override { return m_catalogue; }
    const std::optional<QList<std::shared_ptr<Catalogue>>>& loadedCatalogues() const override { return m_libraries; }
    void setCurrentGameSystem(std::shared_ptr<GameSystem>) override {}
    void setCurrentCatalogue(std::shared_ptr<Catalogue>, std::optional<QList<std::shared_ptr<Catalogue>>>) override {}

    QCoro::Task<> loadGameSystems() override
    {
        m_journal.add(QStringLiteral("catalogue.loadGameSystems"));
        co_return;
    }
    void selectGameSystem(const QString&) override {}
    QCoro::Task<> loadGameSystem(const QString&) override { co_return; }
    QCoro::Task<> loadCatalogues(const QString&) override { co_return; }
    QCoro::Task<> loadCatalogue(const QString&, const QString&) override { co_return; }
    // The progress callback is dropped without being called, so a driver cannot wait for a message
    // from it.
    QCoro::Task<QMap<QString, QStringList>> checkAllGameSystemsForUpdates(std::function<void(const QString&)>) override
    {
        co_return QMap<QString, QStringList>();
    }
    QCoro::Task<> refreshGameSystemArmyLists(const QString&) override { co_return; }

    void populateSharedSelectionEntries() override {}
    const EntryPools& pools() const override { return m_pools; }
    void clearSelectionEntriesFromLinks() override {}
    SelectionEntry getSharedEntryForSelection(const Selection&) const override { return {}; }
    SelectionEntry getSharedEntryByPathSegments(const QStringList&, qsizetype) const override { return {}; }
    // Gives its argument back instead of an empty entry, so callers go on with the unprocessed
    // entry.
    SelectionEntry getProcessedSelectionEntry(const SelectionEntry& entry) const override { return entry; }
    ResolvedEntry getSelectionEntryFromEntryLink(const EntryLink&, bool, bool) const override { return {}; }
    std::optional<EntryLink> findEntryLinkById(const SelectionEntry&, const QString&) const override { return {}; }
    std::optional<SelectionEntry> findSelectionEntryWithFallback(const Selection&, const QString&) const override
    {
        return {};
    }
    std::optional<SelectionEntry> findChildEntryRecursively(const SelectionEntry&, const QString&) const override
    {
        return {};
    }

private:
    CallJournal& m_journal;
    std::shared_ptr<GameSystem> m_gameSystem;
    std::shared_ptr<Catalogue> m_catalogue;
    std::optional<QList<std::shared_ptr<Catalogue>>> m_libraries;
    EntryPools m_pools;
};

// Folders are the one thing a setter stores here. Army lists and metadata passed in are dropped,
// so currentArmyList stays null and armyListMetadata stays empty even after a load or save.
class FakeRepository final : public IRosterRepository {
public:
    explicit FakeRepository(CallJournal& journal) : m_journal(journal) {}
    // Made once per fake and handed out as the same shared object on each call, so what one caller
    // does to it is seen by the next.
    std::shared_ptr<IRosterFiles> m_rosterFiles = makeRosterFiles();
    // Every stored folder; a tombstone is a folder marked deleted.
    QList<FolderPtr> storedFolders;
    // Set by the test alone; loadArmyLists does not switch it.
    bool loadingArmyLists = false;
    int folderDelayMs = 0;
    int folderLoadsFinished = 0;

    const QList<ArmyListMetadata>& armyListMetadata() const override { return m_metadata; }
    void setArmyListMetadata(QList<ArmyListMetadata>) override {}
    void updateSummaryOf(const ArmyList&) override {}
    // Filters on each call, so marking a stored folder deleted shows up at once, while folders()
    // still returns it.
    QList<FolderPtr> visibleFolders() const override { return liveFolders(storedFolders); }
    const QList<FolderPtr>& folders() const override { return storedFolders; }
    void setFolders(QList<FolderPtr> folders) override { storedFolders = std::move(folders); }
    std::shared_ptr<IRosterFiles> rosterFiles() const override { return m_rosterFiles; }
    QString allListsSortBy() const override { return {}; }
    QStringList publicListIds() const override { return {}; }
    QVariantMap publicListCaptions() const override { return {}; }
    const ArmyListPtr& currentArmyList() const override { return m_current; }
    bool isLoadingArmyLists() const override { return loadingArmyLists; }

    QCoro::Task<> loadArmyLists(bool isReload) override
    {
        // A reload gets its own text, so a test can tell it from a first load.
        m_journal.add(isReload ? QStringLiteral("repository.loadArmyLists reload")
                               : QStringLiteral("repository.loadArmyLists"));
        co_return;
    }
    QCoro::Task<> refreshArmyListMetadata() override { co_return; }
    QCoro::Task<ArmyListPtr> loadFullArmyList(QString) override { co_return ArmyListPtr(); }
    QCoro::Task<QString> getRosterXml(QString) override { co_return QString(); }
    void loadArmyList(const ArmyListPtr&) override {}
    QCoro::Task<Result<>> saveArmyList(ArmyListPtr, bool, bool) override { co_return Result<>(); }
    QCoro::Task<Result<ArmyListPtr>> createRoster(QString, QString, QString, ForceEntry, QString) override
    {
        // Carries a null pointer, so there is no roster behind the result to work with.
        co_return Result<ArmyListPtr>(ArmyListPtr());
    }
    QCoro::Task<Result<>> duplicateArmyList(QString, QString, QString) override { co_return Result<>(); }
    QCoro::Task<Result<>> importArmyList(ArmyListPtr) override { co_return Result<>(); }
    QCoro::Task<Result<>> renameArmyList(QString, QString) override { co_return Result<>(); }
    QCoro::Task<> deleteArmyList(QString) override { co_return; }
    QCoro::Task<ArmyListPtr> loadSharedList(QString) override { co_return ArmyListPtr(); }

    void setAllListsSortBy(const QString&) override {}
    QCoro::Task<> loadAllListsSortPreference() override
    {
        m_journal.add(QStringLiteral("repository.loadAllListsSortPreference"));
        co_return;
    }
    QCoro::Task<> ensurePublicListIdsLoaded() override { co_return; }
    void togglePublicListId(const QString&) override {}
    QCoro::Task<> addPublicListWithCaption(QString, QString) override { co_return; }

    QCoro::Task<> saveFolders(bool) override { co_return; }
    // Leaves storedFolders as the test set it. The entry marks the start and the counter the end,
    // as with the preferences load.
    QCoro::Task<> loadFolders() override
    {
        m_journal.add(QStringLiteral("repository.loadFolders"));
        co_await pause(folderDelayMs);
        ++folderLoadsFinished;
    }
    QCoro::Task<> addFolder(QString) override { co_return; }
    QCoro::Task<> renameFolder(QString, QString) override { co_return; }
    QCoro::Task<> deleteFolder(QString) override { co_return; }
    QCoro::Task<> moveArmyListToFolder(ArmyListMetadata, FolderPtr) override { co_return; }
    QCoro::Task<> removeArmyListFromFolder(QString, QString) override { co_return; }
    void ensureFolderSync() override {}
    // Lets a test look at or change state at the very moment of this call. It runs synchronously
    // after the entry is added, so it finds that entry last in the journal.
    std::function<void()> whenTellingSync;
    QCoro::Task<> tellSyncOfSetAsideLists() override
    {
        m_journal.add(QStringLiteral("repository.tellSyncOfSetAsideLists"));
        // Calling an empty std::function throws std::bad_function_call, so an unset hook is
        // skipped.
        if (whenTellingSync) {
            whenTellingSync();
        }
        co_return;
    }

private:
    CallJournal& m_journal;
    QList<ArmyListMetadata> m_metadata;
    ArmyListPtr m_current;
};

// Acts as if no unit had a stored default: the config is unset and both yes-or-no answers are
// false, even after a save. Only the bulk load is journalled.
class FakeUnitDefaults final : public IUnitDefaults {
public:
    explicit FakeUnitDefaults(CallJournal& journal) : m_journal(journal) {}

    QCoro::Task<> loadAllUnitDefaults() override
    {
        m_journal.add(QStringLiteral("unitDefaults.loadAllUnitDefaults"));
        co_return;
    }
    QCoro::Task<> saveUnitDefaultConfig(SelectionPtr) override { co_return; }
    QCoro::Task<> clearUnitDefaultConfig(QString) override { co_return; }
    QCoro::Task<std::optional<Json>> getUnitDefaultConfig(QString) override { co_return std::optional<Json>(); }
    QCoro::Task<bool> hasUnitDefaultConfig(QString) override { co_return false; }
    QCoro::Task<bool> applyUnitDefaultConfig(SelectionEntry, SelectionPtr) override { co_return false; }

private:
    CallJournal& m_journal;
};

} // namespace varnhold::test
