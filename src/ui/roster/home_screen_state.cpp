/*
 * Builds the model of the roster home screen and carries out what the user does there. The
 * repository holds the lists and folders; its change signals mark a cached section model dirty,
 * and the next read of sections() or rows() builds it again. Plain methods called from the view
 * mostly start a coroutine and return at once; the outcome comes back as a signal, a notice or a
 * repository change. setup() starts a timed sequence that loads lists, checks for installed game
 * systems and then follows the sync engine. The waits run on the event loop, so the state can be
 * destroyed while a coroutine is suspended.
 */
#include "ui/roster/home_screen_state.h"

#include "cloud/list_sync_service.h"
#include "core/error.h"
#include "engine/app_controller.h"
#include "engine/cost_service.h"
#include "engine/iapplifecycle.h"
#include "engine/iconnectivity.h"
#include "engine/igamedatalibrary.h"
#include "engine/irosterrepository.h"
#include "ui/roster/home_screen_rules.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/ui_log.h"


namespace varnhold {

namespace {

const QString kEditRoute = QStringLiteral("/edit-roster");
const QString kViewRoute = QStringLiteral("/view-roster");

// The key "list_" + id is the same wherever a list shows up, because one list can sit in All
// Lists, a user folder and a faction folder at once. rows() therefore builds its own row keys from
// the section and the id. folderId records which section the tile belongs to, and menuEntries()
// uses such an id to choose its entries.
QVariantMap tileOf(const ArmyListMetadata& s, const QString& folderId, const CostService& costs)
{
    return {{QStringLiteral("key"), QStringLiteral("list_") + s.id},
            {QStringLiteral("id"), s.id},
            {QStringLiteral("name"), s.name},
            {QStringLiteral("pointsText"), costs.getSimpleCostTextFromMetadata(s)},
            {QStringLiteral("factionLine"), home::factionLine(s)},
            {QStringLiteral("folderId"), folderId}};
}

QVariantList tilesOf(const QList<ArmyListMetadata>& summaries, const QString& folderId)
{
    // One cost service does for the whole batch, instead of one for each tile.
    const CostService costs;
    QVariantList tiles;
    tiles.reserve(summaries.size());
    for (const auto& s : summaries) {
        tiles.append(tileOf(s, folderId, costs));
    }
    return tiles;
}

} // namespace

// Keeps references to the controller and its repository, so both must outlive this object. The
// pointers inside the services are held as they are and not deleted here; each may be null, and
// the code tests them before use.
HomeScreenState::HomeScreenState(AppController& controller, HomeScreenServices services, QObject* parent)
    : QObject(parent), m_controller(controller), m_repository(controller.repository()),
      m_services(std::move(services))
{
    m_flashTimer.setSingleShot(true);
    m_flashTimer.setInterval(1000);
    // Ends the flash that syncCompleted() begins. As the timer is single-shot and restarted by
    // each completion, the flag falls one interval after the last of them.
    connect(&m_flashTimer, &QTimer::timeout, this, [this] {
        m_justSynced = false;
        emit justSyncedChanged();
    });
    // The set-up's waits are timers of this state, not sleeps in the set-up's
    // coroutine: a window closed while one runs leaves no coroutine waiting.
    m_setupTimer.setSingleShot(true);
    connect(&m_setupTimer, &QTimer::timeout, this, [this] { runSetup(); });
    m_addDialogTimer.setSingleShot(true);
    connect(&m_addDialogTimer, &QTimer::timeout, this, [this] { requestAddGameSystem(); });
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(300);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { m_repository.refreshArmyListMetadata(); });

    // Changes to lists, folders, the sort key and the faction folder setting all end in
    // markDirty(), so no action has to patch the model itself.
    connect(&m_repository, &IRosterRepository::armyListMetadataChanged, this, &HomeScreenState::markDirty);
    connect(&m_repository, &IRosterRepository::foldersChanged, this, &HomeScreenState::markDirty);
    connect(&m_repository, &IRosterRepository::allListsSortByChanged, this, [this] {
        emit allListsSortByChanged();
        markDirty();
    });
    connect(&m_controller, &AppController::showFactionFoldersChanged, this, &HomeScreenState::markDirty);
}

HomeScreenState::~HomeScreenState() = default;

void HomeScreenState::setTimings(int setupDelayMs, int addDialogDelayMs, int flashMs, int refreshDelayMs)
{
    // The first two delays are stored, since they are passed to start() later; a timer already
    // running keeps its old delay. The flash and refresh timers are started without an argument,
    // so their interval is set on the timer itself.
    m_setupDelayMs = setupDelayMs;
    m_addDialogDelayMs = addDialogDelayMs;
    m_flashTimer.setInterval(flashMs);
    m_refreshTimer.setInterval(refreshDelayMs);
}

// ---- The model ---------------------------------------------------------------------------------

void HomeScreenState::markDirty()
{
    // The flag must be raised before the signal: a directly connected slot may call sections()
    // during the emit and would otherwise get the old cache.
    m_dirty = true;
    emit sectionsChanged();
}

QVariantList HomeScreenState::sections() const
{
    // Built on demand, so several changes in a row without a read in between cost one build. The
    // cache and its flag are mutable because this getter is const.
    if (m_dirty) {
        m_sections = buildSections();
        m_dirty = false;
    }
    return m_sections;
}

QVariantList HomeScreenState::rows() const
{
    const QString kind = QStringLiteral("kind");
    const QString key = QStringLiteral("key");
    const QString sectionKey = QStringLiteral("section");
    const QString tilesKey = QStringLiteral("tiles");
    QVariantList rows;
    // Flattens the sections into one list. With All Lists open and holding two lists, and one
    // closed folder after it, the rows are: header, tile, tile, tournaments, header.
    for (const QVariant& entry : sections()) {
        QVariantMap section = entry.toMap();
        // Takes the tiles out of a local copy of the map, so the cached sections keep theirs and
        // the section map repeated in every row stays small.
        const QVariantList tiles = section.take(tilesKey).toList();
        const bool expanded = section.value(QStringLiteral("expanded")).toBool();
        // A row keeps its key through every change, so the list keeps its delegate and its place.
        const QString sectionPath = section.value(key).toString() + QLatin1Char('/');
        // The trailing slash sets the parts of a key apart: the header of section "folder_a" has
        // the key "folder_a/", and list "7" in it has "folder_a/7". The same list in another
        // section so gets a different key.
        rows.append(QVariantMap{{kind, QStringLiteral("section")}, {key, sectionPath}, {sectionKey, section}});
        if (expanded) {
            for (qsizetype i = 0; i < tiles.size(); ++i) {
                rows.append(QVariantMap{{kind, QStringLiteral("tile")},
                                        {key, sectionPath + tiles[i].toMap().value(QStringLiteral("id")).toString()},
                                        {sectionKey, section},
                                        {QStringLiteral("tile"), tiles[i]},
                                        {QStringLiteral("index"), int(i)},
                                        {QStringLiteral("last"), i == tiles.size() - 1}});
            }
            if (tiles.isEmpty()) {
                rows.append(QVariantMap{{kind, QStringLiteral("empty")}, {key, sectionPath + QStringLiteral("empty")},
                                        {sectionKey, section}});
            }
        }
        // Stands outside the test for an open section, so the tournaments row follows All Lists
        // even when that section is closed.
        if (section.value(kind).toString() == u"all") {
            rows.append(QVariantMap{{kind, QStringLiteral("tournaments")}, {key, QStringLiteral("tournaments")},
                                    {sectionKey, section}});
        }
    }
    return rows;
}

// The order here is the order on screen: All Lists, then the user folders in their stored order,
// then the faction folders if they are switched on. Tiles are built for closed sections too;
// rows() is what leaves them out.
QVariantList HomeScreenState::buildSections() const
{
    const QList<ArmyListMetadata>& summaries = m_repository.armyListMetadata();
    QVariantList sections;
    sections.append(QVariantMap{
        {QStringLiteral("key"), home::kAllListsKey},
        {QStringLiteral("kind"), QStringLiteral("all")},
        {QStringLiteral("folderId"), Folder::kAllId},
        {QStringLiteral("title"), QStringLiteral("All Lists")},
        {QStringLiteral("expanded"), m_expanded.contains(home::kAllListsKey)},
        {QStringLiteral("tiles"), tilesOf(home::allListsOrder(summaries, allListsSortBy()), Folder::kAllId)}});

    const QList<FolderPtr> folders = home::userFolders(m_repository.visibleFolders());
    // The move flags depend on the place among the user folders only. With three folders the first
    // can only go down, the second both ways and the last only up; a single folder can't move at
    // all.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const Folder& folder = *folders[i];
        const QString key = QStringLiteral("folder_") + folder.id;
        sections.append(QVariantMap{{QStringLiteral("key"), key},
                                    {QStringLiteral("kind"), QStringLiteral("user")},
                                    {QStringLiteral("folderId"), folder.id},
                                    {QStringLiteral("title"), folder.name},
                                    {QStringLiteral("expanded"), m_expanded.contains(key)},
                                    {QStringLiteral("canMoveUp"), folders.size() > 1 && i > 0},
                                    {QStringLiteral("canMoveDown"), folders.size() > 1 && i < folders.size() - 1},
                                    {QStringLiteral("tiles"), tilesOf(home::folderOrder(summaries, folder), folder.id)}});
    }

    // Faction folders come from the lists themselves and have no stored folder behind them, so the
    // id is derived from the group's name and no move flags are set. As the open state is kept by
    // key, it survives a rebuild as long as the name stays the same.
    if (showFactionFolders()) {
        for (const home::FactionGroup& group : home::factionGroups(summaries)) {
            const QString id = home::factionFolderId(group.name);
            const QString key = QStringLiteral("folder_") + id;
            sections.append(QVariantMap{{QStringLiteral("key"), key},
                                        {QStringLiteral("kind"), QStringLiteral("faction")},
                                        {QStringLiteral("folderId"), id},
                                        {QStringLiteral("title"), group.name},
                                        {QStringLiteral("expanded"), m_expanded.contains(key)},
                                        {QStringLiteral("tiles"), tilesOf(group.summaries, id)}});
        }
    }
    return sections;
}

QVariantList HomeScreenState::userFolderList() const
{
    QVariantList list;
    for (const auto& folder : home::userFolders(m_repository.visibleFolders())) {
        list.append(QVariantMap{{QStringLiteral("id"), folder->id}, {QStringLiteral("name"), folder->name}});
    }
    return list;
}

int HomeScreenState::rosterCount() const { return static_cast<int>(m_repository.armyListMetadata().size()); }

QString HomeScreenState::allListsSortBy() const { return m_repository.allListsSortBy(); }

QVariantList HomeScreenState::sortOptionList() const
{
    QVariantList list;
    for (const auto& option : home::sortOptions()) {
        list.append(QVariantMap{{QStringLiteral("key"), option.key}, {QStringLiteral("label"), option.label}});
    }
    return list;
}

// Doesn't mark the model dirty itself: that happens when the repository signals
// allListsSortByChanged, which the constructor connects.
void HomeScreenState::setSortBy(const QString& key) { m_repository.setAllListsSortBy(key); }

void HomeScreenState::setExpanded(const QString& sectionKey, bool expanded)
{
    // m_expanded holds the keys of the open sections, so a section starts closed. Asking for the
    // state it already has ends here, without a rebuild or a signal.
    if (expanded == m_expanded.contains(sectionKey)) {
        return;
    }
    if (expanded) {
        m_expanded.insert(sectionKey);
    } else {
        m_expanded.remove(sectionKey);
    }
    markDirty();
}

// The entries depend on where the tile was shown. A tournament tile gets the first four only; All
// Lists and faction folders add moving and deleting; a user folder adds removal as well, which
// makes seven.
QVariantList HomeScreenState::menuEntries(const QString& folderId) const
{
    auto entry = [](const char* label, const char* value) {
        return QVariantMap{{QStringLiteral("label"), QString::fromLatin1(label)},
                           {QStringLiteral("value"), QString::fromLatin1(value)}};
    };
    QVariantList entries{entry("View", "view"), entry("Duplicate", "duplicate"), entry("Rename", "rename"),
                         entry("Edit", "edit")};
    const bool tournament = folderId == home::kTournamentsId;
    if (!tournament) {
        entries.append(entry("Add to Folder", "move"));
    }
    // Membership in All Lists and in faction folders isn't stored in a folder, so there is nothing
    // to remove a list from.
    if (!tournament && folderId != Folder::kAllId && !folderId.startsWith(home::kFactionPrefix)) {
        entries.append(entry("Remove from Folder", "remove_from_folder"));
    }
    if (!tournament) {
        entries.append(entry("Delete", "delete"));
    }
    return entries;
}

QString HomeScreenState::rosterName(const QString& rosterId) const
{
    const ArmyListMetadata* summary = summaryOf(rosterId);
    return summary ? summary->name : QString();
}

QString HomeScreenState::folderName(const QString& folderId) const
{
    const FolderPtr folder = liveUserFolder(folderId);
    return folder ? folder->name : QString();
}

// Gives a pointer into the repository's own list, or null for an unknown id. It is good only until
// that list changes, so callers copy what they need before they wait on anything.
const ArmyListMetadata* HomeScreenState::summaryOf(const QString& rosterId) const
{
    for (const auto& s : m_repository.armyListMetadata()) {
        if (s.id == rosterId) {
            return &s;
        }
    }
    return nullptr;
}

// Searches the visible user folders only, so the id of All Lists or of a folder no longer visible
// gives null. The folder actions use this as their test that the target still exists.
FolderPtr HomeScreenState::liveUserFolder(const QString& folderId) const
{
    for (const auto& folder : home::userFolders(m_repository.visibleFolders())) {
        if (folder->id == folderId) {
            return folder;
        }
    }
    return nullptr;
}

// ---- Set-up and sync ---------------------------------------------------------------------------

void HomeScreenState::setup()
{
    // Makes further calls harmless: the flag is raised before the timer starts, so the set-up is
    // scheduled once in the life of this object.
    if (m_setupDone) {
        return;
    }
    m_setupDone = true;
    m_setupTimer.start(m_setupDelayMs);
}

QCoro::Task<> HomeScreenState::runSetup()
{
    // Turns null when the state is destroyed during a wait. It lives in the coroutine's frame and
    // not in the object, so it can still be read then; the checks below end the coroutine before
    // it touches a member.
    QPointer<HomeScreenState> self(this);
    // Loads the lists only if there are none yet, and doesn't await the load, so the game system
    // check starts without waiting for it to finish.
    if (m_repository.armyListMetadata().isEmpty()) {
        m_repository.loadArmyLists(true);
    }
    try {
        const QStringList downloaded = co_await getDownloadedGameSystems();
        if (!self) {
            co_return;
        }
        // An empty answer also comes when no game system library is wired. If the check throws,
        // the timer isn't started, as it is then unknown whether anything is installed.
        if (downloaded.isEmpty()) {
            m_addDialogTimer.start(m_addDialogDelayMs);
        }
    } catch (...) {
        UiLog::error(QStringLiteral("Error checking game systems: ") + errorText(std::current_exception()));
    }
    // Needed again here because the handler above also leads to this point, and the state may have
    // gone before the exception arrived. The sync set-up has a try block of its own, so a failed
    // game system check doesn't stop it.
    if (!self) {
        co_return;
    }
    try {
        co_await m_controller.initializeSyncServiceIfNeeded();
        if (!self) {
            co_return;
        }
        // Called once directly for an engine that already exists; the connection after it covers
        // later changes. The unique connection keeps a second run of the set-up from adding
        // another.
        watchSyncEngine();
        // The engine comes with a sign-in and goes with a sign-out.
        connect(&m_controller.appLifecycle(), &IAppLifecycle::isSyncServiceInitializedChanged, this,
                &HomeScreenState::watchSyncEngine, Qt::UniqueConnection);
    } catch (...) {
        UiLog::error(QStringLiteral("Error setting up sync service: ") + errorText(std::current_exception()));
    }
}

void HomeScreenState::watchSyncEngine()
{
    // Drops the watch on the previous engine first, so a completion is never handled twice after a
    // new sign-in. On the first call the handle is empty and disconnecting it does nothing.
    disconnect(m_syncWatch);
    auto* engine = dynamic_cast<ListSyncService*>(m_controller.appLifecycle().listSyncService());
    if (!engine) {
        return;
    }
    m_syncWatch = connect(engine, &ListSyncService::syncCompletedChanged, this, [this, engine](bool completed) {
        if (completed) {
            syncCompleted();
            // Puts the flag back, so that the next completion is a change again. A signal sent for
            // this reset carries false and is passed over by the test above.
            engine->setSyncCompleted(false);
        }
    });
}

void HomeScreenState::syncCompleted()
{
    // Starting a running timer begins its interval anew. With the default 300 ms, completions at 0
    // and 200 ms lead to a single refresh at 500 ms, and with the default 1000 ms the flash ends
    // at 1200 ms.
    m_justSynced = true;
    emit justSyncedChanged();
    m_flashTimer.start();
    m_refreshTimer.start();
}

// ---- Roster actions ------------------------------------------------------------------------------

QCoro::Task<bool> HomeScreenState::checkGameSystemForList(QString rosterId)
{
    QPointer<HomeScreenState> self(this);
    const ArmyListMetadata* summary = summaryOf(rosterId);
    if (!summary) {
        co_return false;
    }
    // Copied before the wait, since the summary pointer may no longer be good once the coroutine
    // resumes.
    const QString name = summary->gameSystemName;
    try {
        const QStringList downloaded = co_await getDownloadedGameSystems();
        if (!self) {
            co_return false;
        }
        // Only a name the library lists is ever used to reach game data.
        if (home::installedGameSystem(name, downloaded)) {
            co_return true;
        }
        // Without a link path for this name the signal still goes out, with an empty link. If the
        // check itself throws, no download is offered.
        const std::optional<QString> path = home::gameSystemLinkPath(home::normalizedGameSystemName(name));
        emit gameSystemRequired(name, path ? m_services.webBaseUrl + *path : QString());
    } catch (...) {
        UiLog::error(QStringLiteral("Error checking game system for list: ") + errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> HomeScreenState::openForEditing(QString rosterId, bool viaMenu)
{
    QPointer<HomeScreenState> self(this);
    // The wait comes first in the test, so self is looked at only after it. False covers an
    // unknown roster, a game system that isn't installed and a failed check alike.
    if (!co_await checkGameSystemForList(rosterId) || !self) {
        co_return false;
    }
    try {
        const ArmyListPtr roster = co_await m_repository.loadFullArmyList(rosterId);
        if (!self) {
            co_return false;
        }
        // Both ways make the loaded roster the one being worked on before the route opens: from
        // the menu through the controller, from a tap on the tile through the repository.
        if (viaMenu) {
            m_controller.setCurrentArmyList(roster);
        } else {
            m_repository.loadArmyList(roster);
        }
        if (m_services.navigate) {
            m_services.navigate(kEditRoute, QVariant::fromValue(roster));
        }
        co_return true;
    } catch (...) {
        UiLog::error(QStringLiteral("Error opening list: ") + errorText(std::current_exception()));
        showError(QStringLiteral("Error"), QStringLiteral("Failed to open list: ") + errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> HomeScreenState::openForViewing(QString rosterId)
{
    QPointer<HomeScreenState> self(this);
    if (!co_await checkGameSystemForList(rosterId) || !self) {
        co_return false;
    }
    try {
        const ArmyListPtr roster = co_await m_repository.loadFullArmyList(rosterId);
        if (!self) {
            co_return false;
        }
        // Unlike editing, viewing sets no current roster; the loaded one travels only as the
        // route's argument.
        if (m_services.navigate) {
            m_services.navigate(kViewRoute, QVariant::fromValue(roster));
        }
        co_return true;
    } catch (...) {
        UiLog::error(QStringLiteral("Error opening list: ") + errorText(std::current_exception()));
        showError(QStringLiteral("Error"), QStringLiteral("Failed to open list: ") + errorText(std::current_exception()));
    }
    co_return false;
}

// The returned task is dropped on purpose. A QCoro task starts at once and runs to its end without
// an owner, so the wrappers for the view can return immediately.
void HomeScreenState::open(const QString& rosterId) { openForEditing(rosterId); }

void HomeScreenState::handleMenuSelection(const QString& value, const QString& rosterId, const QString& folderId)
{
    if (value == QLatin1String("view")) {
        openForViewing(rosterId);
    } else if (value == QLatin1String("edit")) {
        openForEditing(rosterId, true);
    } else if (value == QLatin1String("remove_from_folder")) {
        // All Lists isn't a folder a list can be taken out of, so the request is ignored there.
        if (folderId != Folder::kAllId) {
            m_repository.removeArmyListFromFolder(rosterId, folderId);
        }
    }
    // "duplicate", "rename", "move" and "delete" open their dialogs in the view first.
}

QString HomeScreenState::duplicateProposal(const QString& rosterId) const
{
    QStringList names;
    for (const auto& s : m_repository.armyListMetadata()) {
        names.append(s.name);
    }
    return home::proposeDuplicateName(rosterName(rosterId), names);
}

bool HomeScreenState::refuseName(const QString& name)
{
    // True means the name was turned down and the user has been told why. Callers test for an
    // empty name as well, so an empty one stops them whatever the validation says.
    if (const auto message = AppController::getListNameValidationError(name)) {
        showError(QStringLiteral("Invalid Name"), *message);
        return true;
    }
    return false;
}

QCoro::Task<bool> HomeScreenState::duplicateList(QString rosterId, QString name, QString folderId)
{
    QPointer<HomeScreenState> self(this);
    // The name is checked first, so a bad one is reported even while another copy is being made. A
    // second request during a running one gives false without a message.
    if (refuseName(name) || name.isEmpty() || m_duplicating) {
        co_return false;
    }
    setDuplicating(true);
    const bool done = co_await repositoryDuplicate(rosterId, name, folderId);
    if (!self) {
        co_return false;
    }
    // The dialog is told to close before the lists are read again, so it doesn't stay open for the
    // reload. The duplicating flag stays up until that reload is over.
    if (done) {
        emit dialogFinished(QStringLiteral("duplicate"));
        co_await m_repository.loadArmyLists();
        if (!self) {
            co_return false;
        }
    }
    setDuplicating(false);
    co_return done;
}

QCoro::Task<bool> HomeScreenState::renameList(QString rosterId, QString name)
{
    QPointer<HomeScreenState> self(this);
    if (refuseName(name) || name.isEmpty()) {
        co_return false;
    }
    // On failure no dialogFinished goes out, which leaves the dialog open for another try.
    if (!co_await repositoryRename(rosterId, name) || !self) {
        co_return false;
    }
    emit dialogFinished(QStringLiteral("rename"));
    co_await m_repository.loadArmyLists();
    co_return true;
}

QCoro::Task<bool> HomeScreenState::moveToFolder(QString rosterId, QString folderId)
{
    QPointer<HomeScreenState> self(this);
    const ArmyListMetadata* summary = summaryOf(rosterId);
    // A deleted folder is offered nowhere; one deleted while the dialog was open takes nothing.
    const FolderPtr folder = liveUserFolder(folderId);
    if (!summary || !folder) {
        co_return false;
    }
    // The summary goes in by reference into the repository's list; the callee copies it before its
    // first wait.
    if (!co_await repositoryMoveToFolder(*summary, folder) || !self) {
        co_return false;
    }
    emit dialogFinished(QStringLiteral("move"));
    co_await m_repository.loadFolders();
    if (!self) {
        co_return false;
    }
    co_await m_repository.loadArmyLists();
    co_return true;
}

void HomeScreenState::duplicate(const QString& rosterId, const QString& name, const QString& folderId)
{
    duplicateList(rosterId, name, folderId);
}

void HomeScreenState::rename(const QString& rosterId, const QString& name) { renameList(rosterId, name); }

void HomeScreenState::fileInFolder(const QString& rosterId, const QString& folderId)
{
    moveToFolder(rosterId, folderId);
}

void HomeScreenState::deleteRoster(const QString& rosterId) { m_repository.deleteArmyList(rosterId); }

void HomeScreenState::setDuplicating(bool on)
{
    if (m_duplicating != on) {
        m_duplicating = on;
        emit duplicatingChanged();
    }
}

// ---- Folders ------------------------------------------------------------------------------------

QCoro::Task<bool> HomeScreenState::createFolder(QString name)
{
    QPointer<HomeScreenState> self(this);
    if (refuseName(name) || name.isEmpty()) {
        co_return false;
    }
    try {
        co_await m_repository.addFolder(name);
    } catch (...) {
        co_return false; // logged by the library; the dialog stays open
    }
    // The folder is stored by now, so the result is true even if the state has gone; only the
    // signal needs the object.
    if (self) {
        emit dialogFinished(QStringLiteral("addFolder"));
    }
    co_return true;
}

QCoro::Task<bool> HomeScreenState::renameFolderTo(QString folderId, QString name)
{
    QPointer<HomeScreenState> self(this);
    // The folder may have been deleted while the dialog was open, so it is looked up again before
    // the rename.
    if (refuseName(name) || name.isEmpty() || !liveUserFolder(folderId)) {
        co_return false;
    }
    try {
        co_await m_repository.renameFolder(folderId, name);
    } catch (...) {
        co_return false;
    }
    if (!self) {
        co_return false;
    }
    emit dialogFinished(QStringLiteral("renameFolder"));
    co_await m_repository.loadFolders();
    if (!self) {
        co_return false;
    }
    co_await m_repository.loadArmyLists();
    co_return true;
}

QCoro::Task<bool> HomeScreenState::moveFolderBy(QString folderId, bool up)
{
    QPointer<HomeScreenState> self(this);
    // Takes the full list and not just the visible folders, because the whole list is written
    // back: a folder left out here would be lost from it.
    QList<FolderPtr> folders = m_repository.folders();
    home::moveFolder(folders, folderId, up);
    const bool stored = co_await repositoryStoreFolderOrder(std::move(folders));
    if (!self || !stored) {
        co_return false;
    }
    // Sync is asked for only once the new order has been saved.
    m_repository.ensureFolderSync();
    co_return true;
}

void HomeScreenState::addFolder(const QString& name) { createFolder(name); }

void HomeScreenState::renameFolder(const QString& folderId, const QString& name) { renameFolderTo(folderId, name); }

void HomeScreenState::deleteFolder(const QString& folderId)
{
    // The pointer and the id are parameters and not captures. Parameters are copied into the
    // coroutine's frame, while captures would live in the lambda object, which is gone at the end
    // of this statement.
    [](QPointer<HomeScreenState> self, QString id) -> QCoro::Task<> {
        try {
            co_await self->m_repository.deleteFolder(id);
        } catch (...) {
            // Logged by the library.
        }
    }(this, folderId);
}

void HomeScreenState::moveFolder(const QString& folderId, bool up) { moveFolderBy(folderId, up); }

void HomeScreenState::reorderInFolder(const QString& folderId, int oldIndex, int newIndex)
{
    const FolderPtr folder = liveUserFolder(folderId);
    if (!folder) {
        return;
    }
    // oldIndex counts the tiles as shown, so the same ordering is worked out again to find the
    // list it means. An index outside it, as after a change during a drag, does nothing.
    const QList<ArmyListMetadata> shown = home::folderOrder(m_repository.armyListMetadata(), *folder);
    if (oldIndex < 0 || oldIndex >= shown.size()) {
        return;
    }
    // newIndex is a gap between tiles and not a final place; reorderTarget turns it into one.
    folder->reorderList(shown[oldIndex].id, home::reorderTarget(oldIndex, newIndex));
    [](QPointer<HomeScreenState> self) -> QCoro::Task<> {
        try {
            co_await self->m_repository.saveFolders();
        } catch (...) {
            co_return; // logged and kept as the error text by the library
        }
    }(this);
    // The folder object was changed directly, so the model is marked dirty here. The screen shows
    // the new order without waiting for the save.
    markDirty();
    m_repository.ensureFolderSync();
}

int HomeScreenState::dropPlace(const QString& folderId, int index, double offset, double rowHeight) const
{
    const FolderPtr folder = liveUserFolder(folderId);
    if (!folder) {
        return index;
    }
    const qsizetype count = home::folderOrder(m_repository.armyListMetadata(), *folder).size();
    const qsizetype gap = home::dropGap(index, offset, rowHeight, count);
    // A tile lies between the gaps index and index + 1, so both mean it stays put: for tile 2,
    // gaps 2 and 3 both give 2. Other gaps are turned into a final index.
    return gap == index || gap == index + 1 ? index : static_cast<int>(home::reorderTarget(index, gap));
}

void HomeScreenState::dropInFolder(const QString& folderId, int index, double offset, double rowHeight)
{
    const FolderPtr folder = liveUserFolder(folderId);
    if (!folder) {
        return;
    }
    const qsizetype count = home::folderOrder(m_repository.armyListMetadata(), *folder).size();
    const qsizetype gap = home::dropGap(index, offset, rowHeight, count);
    // Hands on the raw gap and not the result of dropPlace(), since reorderInFolder() does the
    // conversion itself and would otherwise do it twice. A drop beside its own place saves
    // nothing.
    if (gap != index && gap != index + 1) {
        reorderInFolder(folderId, index, static_cast<int>(gap));
    }
}

// ---- Game systems, updates, routes --------------------------------------------------------------

void HomeScreenState::requestAddGameSystem(const QString& link)
{
    // Without a connectivity service the device counts as online, so the request goes through.
    if (m_services.connectivity && !m_services.connectivity->isOnline()) {
        showError(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to add a game system."),
                  3000);
        return;
    }
    emit addGameSystemRequested(link);
}

void HomeScreenState::gameSystemAdded() { m_controller.loadGameSystems(); }

void HomeScreenState::requestUpdate()
{
    // Only asks the view to confirm; the work begins when startUpdate() is called.
    if (m_services.connectivity && !m_services.connectivity->isOnline()) {
        showError(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to check for updates."),
                  3000);
        return;
    }
    emit updateConfirmationRequested();
}

void HomeScreenState::startUpdate()
{
    // The guard against two updates at once is here and not in runUpdate(), which raises the flag
    // before its first wait.
    if (!m_updating) {
        runUpdate();
    }
}

QCoro::Task<> HomeScreenState::runUpdate()
{
    QPointer<HomeScreenState> self(this);
    m_updating = true;
    m_updateProgressText.clear();
    emit updatingChanged();
    QMap<QString, QStringList> result;
    QString failure;
    try {
        // The reporter and the task are made before the co_await: g++ 12 destroys
        // the temporaries of a co_await expression twice.
        std::function<void(const QString&)> report = [self](const QString& text) {
            // Progress may be reported after the state is gone, so the callback holds the guarded
            // pointer instead of this. The text shares updatingChanged with the flag.
            if (self) {
                self->m_updateProgressText = text;
                emit self->updatingChanged();
            }
        };
        auto check = m_controller.checkAllGameSystemsForUpdates(std::move(report));
        result = co_await std::move(check);
    } catch (...) {
        // The error is kept as text, so that success and failure both pass through the code that
        // lowers the updating flag.
        failure = errorText(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    m_updating = false;
    emit updatingChanged();
    if (!failure.isEmpty()) {
        UiLog::error(QStringLiteral("Error during update process: ") + failure);
        showError(QStringLiteral("Error"), QStringLiteral("Failed to check for updates: ") + failure, 3000);
        co_return;
    }
    // One game system with a non-empty list is enough: {A: [], B: [x]} counts as a result, while
    // {A: []} and an empty map lead to the "No Updates" notice.
    const bool any = std::any_of(result.cbegin(), result.cend(), [](const QStringList& l) { return !l.isEmpty(); });
    if (any && m_services.showUpdateStatus) {
        m_services.showUpdateStatus(result);
    } else if (!any) {
        showError(QStringLiteral("No Updates"),
                  QStringLiteral("No updates could be checked or an error may have occurred. Please check your "
                                 "internet connection."),
                  4000);
    }
}

void HomeScreenState::createRoster()
{
    if (m_services.navigate) {
        m_services.navigate(QStringLiteral("/create-roster"), {});
    }
}

void HomeScreenState::openSettings()
{
    if (m_services.navigate) {
        m_services.navigate(QStringLiteral("/settings"), {});
    }
}

void HomeScreenState::showError(const QString& title, const QString& message, int durationMs)
{
    // Without a notifier the message is dropped.
    if (m_services.notifier) {
        m_services.notifier->show(title, message, durationMs);
    }
}

// ---- Engine calls ---------------------------------------------------------------------------------

QCoro::Task<QStringList> HomeScreenState::getDownloadedGameSystems()
{
    // No library reads as nothing installed: the set-up then offers to add a game system, and
    // opening a roster asks for its download.
    if (!m_services.gameSystemLibrary) {
        co_return QStringList();
    }
    co_return co_await m_services.gameSystemLibrary->getDownloadedGameSystems();
}

QCoro::Task<bool> HomeScreenState::repositoryDuplicate(QString id, QString name, QString folderId)
{
    // Made before the co_await (g++ 12 destroys its temporaries twice).
    auto duplicate = m_repository.duplicateArmyList(id, name, folderId);
    const Result<> done = co_await std::move(duplicate);
    // This call reports failure through its result and not by an exception, so there is no try
    // block; the error is read only when the result isn't ok.
    if (!done) {
        const QString& text = done.error().message;
        UiLog::error(QStringLiteral("Error duplicating list: ") + text);
        showError(QStringLiteral("Error"), QStringLiteral("Failed to duplicate list: ") + text);
    }
    co_return done.ok();
}

QCoro::Task<bool> HomeScreenState::repositoryRename(QString id, QString name)
{
    // A failure is logged and shown by the library; the dialog stays open.
    auto rename = m_repository.renameArmyList(id, name);
    const Result<> done = co_await std::move(rename);
    co_return done.ok();
}

QCoro::Task<bool> HomeScreenState::repositoryMoveToFolder(const ArmyListMetadata& summary, FolderPtr folder)
{
    // The reference points into the repository's list, which may change during the move. A QCoro
    // task runs at once up to its first wait, so the copy is made while the reference is still
    // good.
    const ArmyListMetadata copy = summary;
    try {
        co_await m_repository.moveArmyListToFolder(copy, std::move(folder));
        co_return true;
    } catch (...) {
        co_return false; // logged by the library; the dialog stays open
    }
}

// The repository interface has no way to reorder folders yet: the order is
// written through the library's full folder list (deleted folders included).
QCoro::Task<bool> HomeScreenState::repositoryStoreFolderOrder(QList<FolderPtr> folders)
{
    // saveFolders() takes no list, so the new order has to be set in the repository first.
    m_repository.setFolders(std::move(folders));
    try {
        co_await m_repository.saveFolders();
        co_return true;
    } catch (...) {
        co_return false; // logged and kept as the error text by the library
    }
}

bool HomeScreenState::showFactionFolders() const { return m_controller.showFactionFolders(); }

} // namespace varnhold
