// Game systems and catalogues, the entry pools made from them and link
// resolution over the pools.

#include "engine/internal/entry_catalogue.h"

#include "core/error.h"
#include "engine/internal/constants.h"
#include "engine/internal/entry_links.h"
#include "engine/igamedatalibrary.h"
#include "engine/internal/app_status.h"
#include "engine/irostersession.h"
#include "engine/iusernotifier.h"
#include "engine/internal/roster_library.h"
#include "engine/internal/engine_log.h"

#include <QPointer>

#include <algorithm>

namespace varnhold {

namespace {

// Used for both branch notices, and longer than the 3000 given to the failed update message.
constexpr int kBranchNoticeMs = 5000;

} // namespace

// The game system library and the notifier are plain pointers that are not owned here, while the
// loader and the updater are shared. Status and library are kept as references, so both must
// outlive every use this object makes of them.
EntryCatalogue::EntryCatalogue(IGameSystemLibrary* gameSystemLibrary,
                               std::shared_ptr<ICatalogueLoader> catalogueLoader,
                               std::shared_ptr<IRepositoryUpdater> repositoryUpdater, IUserNotifier* notifier,
                               AppStatus& status, RosterLibrary& library, QObject* parent)
    : IEntryCatalogue(parent)
    , m_gameSystemLibrary(gameSystemLibrary)
    , m_catalogueLoader(std::move(catalogueLoader))
    , m_repositoryUpdater(std::move(repositoryUpdater))
    , m_notifier(notifier)
    , m_status(status)
    , m_library(library)
{
}

EntryCatalogue::~EntryCatalogue() = default;

// Until this is called, pools are built with the plain roster engine and recalculateRoster does
// nothing. Only the address is kept, so the session must stay alive while the catalogue may still
// use it.
void EntryCatalogue::attach(IRosterSession& session)
{
    m_session = &session;
}

// ---- Current game data --------------------------------------------------------------------------

void EntryCatalogue::setCurrentGameSystem(std::shared_ptr<GameSystem> gameSystem)
{
    // The same game system again (kept by the loader) keeps the pools.
    const bool same = gameSystem && gameSystem == m_currentGameSystem;
    // The comparison above has to come first, since the move empties the parameter. A null game
    // system never counts as the same, so clearing the current one also drops the cached pools.
    m_currentGameSystem = std::move(gameSystem);
    if (!same) {
        m_poolCache.invalidate();
    }
    emit currentGameSystemChanged();
}

void EntryCatalogue::setCurrentCatalogue(std::shared_ptr<Catalogue> catalogue,
                                         std::optional<QList<std::shared_ptr<Catalogue>>> libraries)
{
    // The same game data again (a catalogue kept by the loader) keeps its pools.
    const bool same = catalogue && catalogue == m_currentCatalogue && libraries == m_loadedCatalogues;
    // Libraries are compared by pointer, like the catalogue itself: a freshly parsed copy with
    // equal content still counts as new data and invalidates the pools.
    m_currentCatalogue = std::move(catalogue);
    m_loadedCatalogues = std::move(libraries);
    if (!same) {
        m_poolCache.invalidate();
    }
    // Both signals go out even when the data is the same, and only after both members are set, so
    // a listener to either one sees the matching pair.
    emit currentCatalogueChanged();
    emit loadedCataloguesChanged();
}

// ---- Entry pools and lookup ---------------------------------------------------------------------

void EntryCatalogue::populateSharedSelectionEntries()
{
    // The sources are plain pointers into what this object holds now. Game system and catalogue
    // may be null here, when nothing has been loaded yet.
    PoolSources sources;
    sources.gameSystem = m_currentGameSystem.get();
    sources.catalogue = m_currentCatalogue.get();
    sources.libraries = m_loadedCatalogues ? &*m_loadedCatalogues : nullptr;
    // Building entries can raise questions about the roster. The session answers them once
    // attached, and a stand-alone engine does so before that.
    sources.engine = m_session ? static_cast<IRosterEngine*>(m_session) : &plainRosterEngine();
    // When the refresh reports no change, the signals are skipped, so listeners do not rebuild
    // from the pools they already have.
    if (!m_poolCache.refresh(m_pools, sources)) {
        return;
    }
    emit sharedRulesChanged();
    emit sharedProfilesChanged();
    emit sharedInfoGroupsChanged();
    emit sharedCategoryEntriesChanged();
}

void EntryCatalogue::clearSelectionEntriesFromLinks()
{
    // The cache must be invalidated along with the list. Otherwise the next populate could find
    // its sources unchanged and leave the emptied list as it is.
    m_pools.selectionEntriesFromLinks.clear();
    m_poolCache.invalidate();
}

// The last segment of the selection's path names the entry itself. For "a::b" the split gives two
// sections and index 1 is looked up; an id without a separator gives one section and index 0.
SelectionEntry EntryCatalogue::getSharedEntryForSelection(const Selection& selection) const
{
    const QStringList sections = selection.entryId.split(QStringLiteral("::"));
    return getSharedEntryByPathSegments(sections, sections.size() - 1);
}

SelectionEntry EntryCatalogue::getSharedEntryByPathSegments(const QStringList& sections, qsizetype index) const
{
    const SelectionEntry* entry = m_pools.entryAtPathSegment(sections, index);
    // Returns a copy, so the result stays valid when the pools are rebuilt. A caller that must
    // tell a miss from a hit has to inspect the entry, as findSelectionEntryWithFallback does with
    // its id.
    return entry ? *entry : placeholderEntry();
}

// Prefers the pooled entry with the same id over the one passed in, so the two can differ in
// content. Only an entry the pools do not know is processed here.
SelectionEntry EntryCatalogue::getProcessedSelectionEntry(const SelectionEntry& entry) const
{
    if (const SelectionEntry* pooled = m_pools.firstEntryWithId(entry.id)) {
        return *pooled;
    }
    SelectionEntry copy = entry;
    // Modifiers from the groups are merged into the flat list and the groups are then emptied, so
    // that no modifier is present in both places.
    copy.modifiers = flattenModifiers(entry.modifiers, entry.modifierGroups);
    copy.modifierGroups = {};
    return copy;
}

ResolvedEntry EntryCatalogue::getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups,
                                                             bool groupOnly) const
{
    // The resolver is a short-lived helper over the current pools. It is made anew for each call
    // and so cannot hold on to pools from an earlier load.
    return EntryLinkResolver(m_pools).getSelectionEntryFromEntryLink(link, allowGroups, groupOnly);
}

std::optional<EntryLink> EntryCatalogue::findEntryLinkById(const SelectionEntry& entry,
                                                           const QString& linkId) const
{
    return EntryLinkResolver(m_pools).findEntryLinkById(entry, linkId);
}

std::optional<SelectionEntry> EntryCatalogue::findSelectionEntryWithFallback(const Selection& selection,
                                                                            const QString& entryId) const
{
    // Index 1 is the second segment of the path, not the last: for "a::b::c" the search starts at
    // "b" and goes down through its children. An entry with an empty id means that nothing was
    // found at the top, and the search ends there.
    const SelectionEntry top = getSharedEntryByPathSegments(selection.entryId.split(QStringLiteral("::")), 1);
    if (top.id.isEmpty()) {
        return std::nullopt;
    }
    return findChildEntryRecursively(top, entryId);
}

std::optional<SelectionEntry> EntryCatalogue::findChildEntryRecursively(const SelectionEntry& entry,
                                                                        const QString& entryId) const
{
    return EntryLinkResolver(m_pools).findChildEntryRecursively(entry, entryId);
}

// ---- Game systems and catalogues ----------------------------------------------------------------

QString EntryCatalogue::normalizeGameSystemName(const QString& name)
{
    QString normalized = name;
    // The legacy branch name is replaced first, so "foo_Brindlecoat" becomes "foo_main". After
    // that "foo" gains the suffix and becomes "foo_main", while "foo_dev" already has an
    // underscore and stays as it is.
    normalized.replace(gamekeys::kLegacyBranchName, gamekeys::kMainBranch);
    if (!normalized.contains(QLatin1Char('_'))) {
        normalized += QLatin1Char('_') + gamekeys::kMainBranch;
    }
    return normalized;
}

const QList<CategoryEntry>& EntryCatalogue::systemCategories()
{
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // returned reference.
    static const QList<CategoryEntry> categories = [] {
        QList<CategoryEntry> out;
        for (const auto& category : gamekeys::kSystemCategories) {
            CategoryEntry entry;
            entry.id = category.id;
            entry.name = category.name;
            out.append(entry);
        }
        return out;
    }();
    return categories;
}

// Turns an id into the text shown to the user. The part before the first underscore is lower-cased
// and the main branch is left out: "Foo_main" gives "foo" and "Foo_dev" gives "foo (dev)". The
// main game system has a display name of its own.
QString EntryCatalogue::formatGameSystemName(const QString& gameSystemId)
{
    const QStringList pieces = gameSystemId.split(QLatin1Char('_'));
    const QString system = pieces.first().toLower();
    // Only the piece between the first and second underscore is used, and an id without an
    // underscore has an empty branch.
    const QString branch = pieces.size() > 1 ? pieces.at(1) : QString();
    kEngineLog.debug(QStringLiteral("Branch: %1").arg(branch));
    const QString shown = system == gamekeys::kMainGameSystem ? QString(gamekeys::kMainGameSystemDisplayName)
                                                               : system;
    if (pieces.size() > 1 && branch != gamekeys::kMainBranch) {
        return QStringLiteral("%1 (%2)").arg(shown, branch);
    }
    return shown;
}

// Replaces the list of downloaded game systems. Without a library the list becomes empty. A
// failure keeps the old list and ends up in the status error instead of reaching the caller.
QCoro::Task<> EntryCatalogue::loadGameSystems()
{
    // This object can be destroyed while the coroutine is suspended. The pointer then turns null,
    // so after each co_await members may be touched only if it is still set. The other coroutines
    // here follow the same rule.
    QPointer<EntryCatalogue> self(this);
    kEngineLog.debug(QStringLiteral("AppController: Loading game systems"));
    m_status.setIsLoading(true);
    // Removes an error left by an earlier operation, so that what is shown afterwards belongs to
    // this load.
    m_status.setError(QString());
    try {
        QStringList systems;
        if (m_gameSystemLibrary) {
            systems = co_await m_gameSystemLibrary->getDownloadedGameSystems();
        }
        if (!self) {
            co_return;
        }
        m_gameSystems = systems;
        emit gameSystemsChanged();
        kEngineLog.debug(QStringLiteral("AppController: Loaded systems: %1").arg(systems.join(QStringLiteral(", "))));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        kEngineLog.error(QStringLiteral("AppController: Error loading game systems: %1").arg(text));
        if (self) {
            m_status.setError(text);
        }
    }
    if (self) {
        m_status.setIsLoading(false);
        kEngineLog.info(QStringLiteral("AppController: Game systems loaded. Count: %1").arg(m_gameSystems.size()));
    }
}

void EntryCatalogue::selectGameSystem(const QString& gameSystemId)
{
    // Both loads are started without being awaited, so this returns before they finish and their
    // completion order is not fixed. The results arrive through the change signals.
    loadCatalogues(gameSystemId);
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would vanish with the temporary lambda at the first
    // suspension. The try block is needed because loadGameSystem rethrows.
    [](QPointer<EntryCatalogue> self, QString id) -> QCoro::Task<> {
        try {
            co_await self->loadGameSystem(id);
        } catch (...) {
            // Already logged and shown through `error`.
        }
    }(this, gameSystemId);
}

// Unlike the catalogue loads, this reports a failure and then throws it on.
// refreshGameSystemArmyLists depends on that to stop before it recalculates a roster against the
// wrong game system.
QCoro::Task<> EntryCatalogue::loadGameSystem(const QString& gameSystemId)
{
    QPointer<EntryCatalogue> self(this);
    m_status.setIsLoading(true);
    try {
        // An absent loader takes the same path as a failed load, so the user sees an error and the
        // caller gets the exception.
        if (!m_catalogueLoader) {
            throw std::runtime_error("No .gst file found");
        }
        std::shared_ptr<GameSystem> gameSystem = co_await m_catalogueLoader->loadGameSystem(gameSystemId);
        if (!self) {
            co_return;
        }
        setCurrentGameSystem(std::move(gameSystem));
        m_status.setIsLoading(false);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        kEngineLog.error(QStringLiteral("Error loading game system: %1").arg(text));
        if (self) {
            m_status.setError(text);
            m_status.setIsLoading(false);
        }
        throw;
    }
}

// Fetches only the names of the catalogues. A failure is kept in the status error and leaves the
// previous names in place, while an absent loader gives an empty list.
QCoro::Task<> EntryCatalogue::loadCatalogues(const QString& gameSystemId)
{
    QPointer<EntryCatalogue> self(this);
    m_status.setIsLoading(true);
    try {
        QStringList names;
        if (m_catalogueLoader) {
            names = co_await m_catalogueLoader->loadCatalogues(gameSystemId);
        }
        if (!self) {
            co_return;
        }
        m_catalogues = names;
        emit cataloguesChanged();
        kEngineLog.debug(QStringLiteral("Loaded Catalogues: %1").arg(names.size()));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        kEngineLog.error(QStringLiteral("Error loading catalogues: %1").arg(text));
        if (self) {
            m_status.setError(text);
        }
    }
    if (self) {
        m_status.setIsLoading(false);
    }
}

// Does not throw when loading fails, and the previous catalogue then stays current. A caller that
// needs the outcome has to read m_lastCatalogueLoaded, as loadCatalogueFor does.
QCoro::Task<> EntryCatalogue::loadCatalogue(const QString& gameSystemId, const QString& catalogueName)
{
    QPointer<EntryCatalogue> self(this);
    m_status.setIsLoading(true);
    // Reset before the load starts, so an early failure cannot leave the success of an earlier
    // load standing.
    m_lastCatalogueLoaded = false;
    try {
        if (!m_catalogueLoader) {
            throw std::runtime_error("No .cat file found");
        }
        std::shared_ptr<Catalogue> catalogue = co_await m_catalogueLoader->loadCatalogue(gameSystemId, catalogueName);
        if (!self) {
            co_return;
        }
        // The name is read before the catalogue is moved away below, and a null catalogue logs an
        // empty name.
        const QString name = catalogue ? catalogue->name : QString();
        // The libraries are asked for only after the load has finished, so that they go with the
        // catalogue just loaded.
        setCurrentCatalogue(std::move(catalogue), m_catalogueLoader->libraries());
        m_lastCatalogueLoaded = true;
        kEngineLog.info(QStringLiteral("Loaded Catalogue: %1").arg(name));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        kEngineLog.error(QStringLiteral("Error loading catalogue: %1").arg(text));
        if (self) {
            m_status.setError(text);
        }
    }
    if (self) {
        m_status.setIsLoading(false);
    }
}

// Runs in a fixed order: remove duplicates, update the repositories, recalculate the rosters of
// each updated system, then move rosters off removed branches. Returns the updater's map, or an
// empty one without an updater. Failures are shown and then thrown on to the caller.
QCoro::Task<QMap<QString, QStringList>> EntryCatalogue::checkAllGameSystemsForUpdates(
    std::function<void(const QString&)> progress)
{
    QPointer<EntryCatalogue> self(this);
    // Calling an empty std::function throws, so a caller that wants no progress may pass none.
    auto report = [&progress](const QString& text) {
        if (progress) {
            progress(text);
        }
    };
    try {
        kEngineLog.info(QStringLiteral("Checking all game systems for updates"));
        m_status.setIsLoading(true);

        report(QStringLiteral("Cleaning up duplicate game systems..."));
        if (m_gameSystemLibrary) {
            co_await m_gameSystemLibrary->cleanupDuplicateGameSystems();
            if (!self) {
                co_return {};
            }
        }
        QMap<QString, QStringList> result;
        if (m_repositoryUpdater) {
            result = co_await m_repositoryUpdater->checkAndUpdateRepositories(progress);
        }
        // The update itself is complete at this point, so its result is returned even though
        // nothing is left here to refresh.
        if (!self) {
            co_return result;
        }

        for (const QString& id : result.value(kUpdatedKey)) {
            report(QStringLiteral("Updating %1...").arg(formatGameSystemName(id)));
            // Refreshing catches its own errors, so a system that fails does not keep the
            // following ones from being refreshed.
            co_await refreshGameSystemArmyLists(id);
            if (!self) {
                co_return result;
            }
        }
        for (const QString& id : result.value(kRemovedBranchesKey)) {
            co_await migrateRemovedBranch(id);
            if (!self) {
                co_return result;
            }
        }
        m_status.setIsLoading(false);
        co_return result;
    } catch (...) {
        // The text is taken before the check because it needs no member. If this object is gone,
        // the exception is only passed on.
        const QString text = errorText(std::current_exception());
        if (self) {
            m_status.setError(text);
            if (m_notifier) {
                m_notifier->showSnackbar(QStringLiteral("Error"),
                                         QStringLiteral("Failed to check for updates: %1").arg(text), 3000,
                                         IUserNotifier::Placement::Top);
            }
            m_status.setIsLoading(false);
        }
        throw;
    }
}

// Moves the stored rosters of a vanished branch to the main branch if that is downloaded, and
// otherwise asks the user to download it. In both cases the branch then leaves the list of game
// systems.
QCoro::Task<> EntryCatalogue::migrateRemovedBranch(const QString& id)
{
    QPointer<EntryCatalogue> self(this);
    // A main branch whose folder vanished is reported by the repository name alone;
    // it has no branch to migrate from, so it only leaves the list.
    const qsizetype cut = id.indexOf(QLatin1Char('_'));
    if (cut > 0) {
        const QString repository = id.left(cut);
        // For "foo_dev" the cut is 3, which gives repository "foo" and branch "dev". Anything
        // after a second underscore is dropped, so "foo_dev_x" also gives "dev".
        const QString branch = id.mid(cut + 1).section(QLatin1Char('_'), 0, 0);
        // The ids are gathered before the first co_await, because the library's summaries can
        // change while this coroutine is suspended and are replaced in the loop below.
        QStringList affected;
        for (const ArmyListMetadata& summary : m_library.armyListMetadata()) {
            if (summary.gameSystemName == id) {
                affected.append(summary.id);
            }
        }
        // The bare repository name in the list of game systems is what shows that the main branch
        // is there to migrate to.
        if (!affected.isEmpty() && m_gameSystems.contains(repository)) {
            for (const QString& rosterId : affected) {
                ArmyListPtr roster = co_await m_library.loadFullArmyList(rosterId);
                if (!self) {
                    co_return;
                }
                if (!roster) {
                    continue;
                }
                roster->gameSystemName = repository;
                // The outcome is in the library's error and shown to the user.
                co_await m_library.saveArmyList(roster);
                if (!self) {
                    co_return;
                }
                // Read again for each roster, as saving may have changed the summaries since the
                // last round. The copy is edited and handed back whole.
                QList<ArmyListMetadata> summaries = m_library.armyListMetadata();
                for (ArmyListMetadata& summary : summaries) {
                    if (summary.id == rosterId) {
                        summary.gameSystemName = repository;
                    }
                }
                m_library.setArmyListMetadata(std::move(summaries));
            }
            if (m_notifier) {
                m_notifier->showSnackbar(
                    QStringLiteral("Branch Removed"),
                    QStringLiteral("The %1 branch of %2 has been removed. Your army lists have been "
                                   "migrated to the main branch.")
                        .arg(branch, repository),
                    kBranchNoticeMs, IUserNotifier::Placement::Bottom);
            }
        } else if (!affected.isEmpty()) {
            if (m_notifier) {
                m_notifier->showSnackbar(
                    QStringLiteral("Branch Removed"),
                    QStringLiteral("The %1 branch of %2 has been removed. Please download the main "
                                   "branch to continue using your army lists.")
                        .arg(branch, repository),
                    kBranchNoticeMs, IUserNotifier::Placement::Bottom);
            }
        }
    }
    // Done last and for each id, also one without a branch or without rosters. The signal is sent
    // only if something was removed.
    if (m_gameSystems.removeAll(id) > 0) {
        emit gameSystemsChanged();
    }
}

// ---- Refreshing the stored rosters of an updated game system ------------------------------------

QList<ArmyListMetadata> EntryCatalogue::matchingSummaries(const QString& gameSystemId) const
{
    // Names are compared exactly, so the id must already have the form stored in the summaries;
    // the refresh passes a normalized one.
    const QList<ArmyListMetadata>& summaries = m_library.armyListMetadata();
    QList<ArmyListMetadata> matching;
    for (const ArmyListMetadata& summary : summaries) {
        if (summary.gameSystemName == gameSystemId) {
            matching.append(summary);
        }
    }
    kEngineLog.debug(QStringLiteral("Found %1 army lists matching game system ID: %2")
                         .arg(matching.size())
                         .arg(gameSystemId));
    kEngineLog.debug(QStringLiteral("Total metadata entries: %1").arg(summaries.size()));
    if (!summaries.isEmpty()) {
        QStringList sample;
        // Logs at most five names, or fewer when there are fewer summaries, to help explain why an
        // id matched nothing.
        for (qsizetype i = 0; i < std::min<qsizetype>(5, summaries.size()); ++i) {
            sample.append(summaries.at(i).gameSystemName);
        }
        kEngineLog.debug(QStringLiteral("Sample metadata gameSystemNames: [%1]").arg(sample.join(QStringLiteral(", "))));
    }
    // Sorting puts rosters of one catalogue next to each other, which the loop in
    // refreshGameSystemArmyLists relies on. A stable sort keeps their stored order within a
    // catalogue.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const ArmyListMetadata& a, const ArmyListMetadata& b) { return a.catalogue < b.catalogue; });
    return matching;
}

QCoro::Task<bool> EntryCatalogue::loadCatalogueFor(const QString& gameSystemId, const ArmyList& roster)
{
    QPointer<EntryCatalogue> self(this);
    const QString catalogueName = roster.catalogue;
    // Also invalidates the pool cache, so the pools are built again below even if the loader
    // returns the same catalogue.
    clearSelectionEntriesFromLinks();
    co_await loadCatalogue(gameSystemId, catalogueName);
    if (!self) {
        co_return false;
    }
    // A failed load keeps the previous catalogue current; recalculating against
    // it would rebuild the roster from another army's entries.
    const bool ready = m_currentCatalogue && m_lastCatalogueLoaded;
    if (!ready) {
        kEngineLog.warning(
            QStringLiteral("Skipping army lists of catalogue %1: the catalogue could not be loaded").arg(catalogueName));
    } else {
        // The pools must match the new catalogue before a roster is recalculated, since loading
        // alone only marks them as out of date.
        populateSharedSelectionEntries();
    }
    co_return ready;
}

void EntryCatalogue::recalculateRoster(const ArmyListPtr& roster)
{
    if (!m_session) {
        return;
    }
    ArmyListUpdateOptions options;
    options.recalculate = true;
    options.reassessHidden = true;
    options.isReload = true;
    m_session->updateArmyList(roster, options);
}

// Recalculates the stored rosters of one game system after its data changed. It makes that system
// and its catalogues current along the way, so the previously selected ones are not restored.
// Errors end in the status and are not thrown.
QCoro::Task<> EntryCatalogue::refreshGameSystemArmyLists(const QString& gameSystemId)
{
    QPointer<EntryCatalogue> self(this);
    try {
        kEngineLog.info(QStringLiteral("Refreshing army lists for game system ID: %1").arg(gameSystemId));
        const QString normalized = normalizeGameSystemName(gameSystemId);
        kEngineLog.debug(QStringLiteral("Normalized game system ID: %1 (from: %2)").arg(normalized, gameSystemId));

        const QList<ArmyListMetadata> matching = matchingSummaries(normalized);
        // Leaves before anything is loaded, so a system without rosters costs nothing and the
        // current game data stays untouched.
        if (matching.isEmpty()) {
            kEngineLog.info(QStringLiteral("No army lists found for game system ID: %1").arg(normalized));
            co_return;
        }

        co_await loadGameSystem(normalized);
        if (!self) {
            co_return;
        }

        // One catalogue load (and pool build) per run of rosters of the same catalogue.
        std::optional<QString> previousCatalogue;
        // Holds for the whole run of one catalogue: after a failed load, the remaining rosters of
        // that run are skipped without another attempt.
        bool catalogueReady = false;
        int refreshed = 0;
        for (const ArmyListMetadata& summary : matching) {
            ArmyListPtr roster = co_await m_library.loadFullArmyList(summary.id);
            if (!self) {
                co_return;
            }
            if (!roster) {
                continue;
            }
            // With rosters of catalogues A, A and B, this loads twice, not three times. The
            // optional starts out empty, so the first roster loads its catalogue even if the name
            // is an empty string.
            if (!previousCatalogue || *previousCatalogue != roster->catalogue) {
                previousCatalogue = roster->catalogue;
                catalogueReady = co_await loadCatalogueFor(normalized, *roster);
                if (!self) {
                    co_return;
                }
            }
            if (!catalogueReady) {
                kEngineLog.warning(QStringLiteral("Skipped army list: %1 (catalogue %2 not loaded)")
                                       .arg(roster->name, roster->catalogue));
                continue;
            }
            recalculateRoster(roster);
            ++refreshed;
            kEngineLog.debug(QStringLiteral("Refreshed army list: %1, Points: %2").arg(roster->name).arg(roster->points));
        }

        // Runs after the whole loop, so the library's lists are loaded once and not after each
        // roster.
        co_await m_library.loadArmyLists(true);
        if (!self) {
            co_return;
        }
        kEngineLog.info(QStringLiteral("Completed refreshing %1 army lists for %2").arg(refreshed).arg(normalized));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        kEngineLog.error(QStringLiteral("Error refreshing army lists: %1").arg(text));
        if (self) {
            m_status.setError(QStringLiteral("Failed to refresh army lists: %1").arg(text));
        }
    }
}

} // namespace varnhold
