/*
 * Drives the roster editor: opens a roster, turns it into models for the view, applies unit
 * actions and follows cloud sync when it replaces or removes the file. startWith marks the roster
 * as being edited and starts the opening, which loads game system, catalogue and stored roster in
 * that order and then syncs. Session and catalogue signals schedule refresh, which rebuilds what
 * is shown. m_open is the gate between all of these: close clears it, and work resumed after a
 * wait checks it, together with a QPointer, before changing the editor.
 */
#include "ui/building/edit_roster_state.h"

#include "core/async.h"
#include "engine/app_controller.h"
#include "engine/cost_service.h"
#include "engine/irosterrepository.h"
#include "ui/building/editor_rules.h"
#include "ui/shell/editor_back.h"
#include "ui/ui_log_category.h"
#include "ui/widgets/notifier.h"

#include <chrono>
#include <utility>

namespace varnhold {

namespace {

const QString kEditSelectionRoute = QStringLiteral("/edit-selection");
const QString kViewRosterRoute = QStringLiteral("/view-roster");

// Rethrows the stored exception because its type can be recovered only in a handler. The pointer
// must hold an exception; callers pass one they have just caught.
QString failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

QString singleListSyncResultName(SingleListSyncResult result)
{
    // There is no default branch, so a compiler can point out a result that was added but not
    // named here. Failed leaves the switch and shares the final return.
    switch (result) {
    case SingleListSyncResult::LocalUploaded:
        return QStringLiteral("localUploaded");
    case SingleListSyncResult::RemoteDownloaded:
        return QStringLiteral("remoteDownloaded");
    case SingleListSyncResult::CreatedRemote:
        return QStringLiteral("createdRemote");
    case SingleListSyncResult::NoChange:
        return QStringLiteral("noChange");
    case SingleListSyncResult::Failed:
        break;
    }
    return QStringLiteral("failed");
}

EditRosterState::EditRosterState(AppController& controller, EditRosterServices services, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_services(std::move(services))
{
    m_flashTimer.setSingleShot(true);
    m_flashTimer.setInterval(1000);
    // The flash may run out after the editor closed; the flag is then left alone and no signal is
    // sent.
    connect(&m_flashTimer, &QTimer::timeout, this, [this] {
        if (m_open && m_justSynced) {
            m_justSynced = false;
            emit justSyncedChanged();
        }
    });
    // A zero interval runs the refresh once control is back in the event loop. If roster,
    // catalogue and game system change in one go, the timer is started three times but refresh
    // runs once.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &EditRosterState::refresh);

    IRosterSession& session = m_controller.session();
    // These connections last as long as this object, not just while a roster is open.
    // scheduleRefresh therefore checks m_open itself.
    connect(&session, &IRosterSession::currentArmyListChanged, this, &EditRosterState::scheduleRefresh);
    connect(&session, &IRosterSession::constraintViolationsChanged, this, &EditRosterState::violationsChanged);
    IEntryCatalogue& catalogue = m_controller.catalogue();
    connect(&catalogue, &IEntryCatalogue::currentCatalogueChanged, this, &EditRosterState::scheduleRefresh);
    connect(&catalogue, &IEntryCatalogue::currentGameSystemChanged, this, &EditRosterState::scheduleRefresh);
    connect(&m_controller, &AppController::swipeToCopyEnabledChanged, this,
            &EditRosterState::swipeToCopyEnabledChanged);
}

// Unmarks the roster and drops the watches if the owner never closed the editor; after an earlier
// close it does nothing.
EditRosterState::~EditRosterState() { close(); }

// The load limit is read when the opening begins, so call this before start; a later call still
// changes the length of the sync flash.
void EditRosterState::setTimings(int loadLimitMs, int syncFlashMs)
{
    m_loadLimitMs = loadLimitMs;
    m_flashTimer.setInterval(syncFlashMs);
}

// Takes over the parts: as children they are destroyed with this object. Null parts are allowed
// and skipped.
void EditRosterState::attachParts(EditorParts parts)
{
    for (QObject* part : {parts.picker, parts.notesCounters, parts.unitCounters, parts.listNotes, parts.exportOptions}) {
        if (part) {
            part->setParent(this);
        }
    }
    // Stored before the signal, so that a slot reacting to it already finds the parts.
    m_parts = parts;
    emit partsAttached();
}

bool EditRosterState::gameDataReady() const
{
    return m_controller.currentCatalogue() && m_controller.currentGameSystem();
}

bool EditRosterState::hasViolations() const { return !m_controller.constraintViolations().isEmpty(); }

bool EditRosterState::swipeToCopyEnabled() const { return m_controller.swipeToCopyEnabled(); }

// The engine is asked for anew at each call and may be absent, so callers test the result instead
// of keeping it. Without an engine the editor works on local files alone.
IEditorSync* EditRosterState::sync() const { return m_services.syncEngine ? m_services.syncEngine() : nullptr; }

void EditRosterState::notify(const QString& title, const QString& message, int durationMs)
{
    if (m_services.notifier) {
        m_services.notifier->show(title, message, durationMs);
    }
}

void EditRosterState::setLoading(bool on)
{
    if (m_loading != on) {
        m_loading = on;
        emit loadingChanged();
    }
}

// ---- Opening and closing ------------------------------------------------------------------------

void EditRosterState::start() { startWith(m_services.routeArgument ? m_services.routeArgument() : QVariant()); }

void EditRosterState::startWith(const QVariant& argument)
{
    // Opening happens once per object. m_started stays set after close, so a second start cannot
    // bring a closed editor back.
    if (m_started) {
        return;
    }
    m_started = true;
    m_routeRoster = editor::resolveRouteRoster(argument, m_controller.currentArmyList()).roster;
    // A roster without an id cannot be loaded or marked. m_open stays false, so close later has
    // nothing to undo.
    if (m_routeRoster->id.isEmpty()) {
        kUiLog.error(QStringLiteral("EditRosterScreen: Invalid army list - missing ID"));
        if (m_services.back) {
            m_services.back();
        }
        return;
    }
    // Set before anything is registered or loaded, because the callbacks and loading steps below
    // give up when it is false.
    m_open = true;
    EditorBack::registerEditor(this, [this] { back(); });
    if (IEditorSync* engine = sync()) {
        engine->markListBeingEdited(m_routeRoster->id);
        kUiLog.info(QStringLiteral("Marked list as being edited: ") + m_routeRoster->id);
    }
    m_controller.setCurrentArmyList(m_routeRoster);
    kUiLog.info(QStringLiteral("Initializing EditRosterScreen for: ") + m_routeRoster->name);
    kUiLog.debug(QStringLiteral("  Catalogue: ") + m_routeRoster->catalogue);
    kUiLog.debug(QStringLiteral("  Game System: ") + m_routeRoster->gameSystemName);
    // Before the opening, which may finish at once: the icon's presence is read when loading ends.
    setupSyncListener();
    // Not awaited: startWith returns while loading goes on, and opening handles its own failures.
    opening();
}

void EditRosterState::close()
{
    if (!m_open) {
        return;
    }
    // Cleared first, so that a second close returns at once and loading steps still waiting stop
    // when they resume.
    m_open = false;
    EditorBack::unregisterEditor(this);
    if (IEditorSync* engine = sync()) {
        engine->unmarkListBeingEdited(m_routeRoster->id);
        kUiLog.info(QStringLiteral("Unmarked list as being edited: ") + m_routeRoster->id);
    }
    // The repository and the engine are not owned here and may go on sending signals, so each
    // watch made by setupSyncListener is ended by its handle.
    disconnect(m_syncWatch);
    disconnect(m_replacedWatch);
    disconnect(m_keptWatch);
    disconnect(m_removedWatch);
    m_flashTimer.stop();
    m_refreshTimer.stop();
}

// The outer frame of loading. The steps report by exception, the limit by a false result, and both
// paths switch the loading state off so that the editor does not stay behind its indicator.
QCoro::Task<> EditRosterState::opening()
{
    QPointer<EditRosterState> self(this);
    const auto limit = std::chrono::milliseconds(m_loadLimitMs);
    try {
        auto steps = openingSteps();
        auto timed = withTimeout(std::move(steps), limit);
        const bool inTime = co_await std::move(timed);
        if (!self) {
            co_return;
        }
        if (!inTime) {
            kUiLog.error(QStringLiteral("Loading sequence timed out after 15 seconds"));
            kUiLog.debug(QStringLiteral("Loading sequence terminated due to error: Loading sequence timed out"));
            if (m_open) {
                setLoading(false);
            }
        }
    } catch (...) {
        // Errors from the steps end here, for example "Game system not found". The user has been
        // told by then where a message is due, so this is a debug line.
        const QString failure = failureText(std::current_exception());
        if (!self) {
            co_return;
        }
        kUiLog.debug(QStringLiteral("Loading sequence terminated due to error: ") + failure);
        if (m_open) {
            setLoading(false);
        }
    }
}

// Shared by the opening and by reloadGameData. Returns false when the editor was closed or
// destroyed meanwhile, and lets load errors pass through as exceptions. The game system comes
// first, and the catalogue is not tried if it fails.
QCoro::Task<bool> EditRosterState::loadGameDataSteps()
{
    QPointer<EditRosterState> self(this);
    {
        auto step = loadGameSystemStep();
        co_await std::move(step);
    }
    if (!self || !m_open) {
        co_return false;
    }
    {
        auto step = loadCatalogueStep();
        co_await std::move(step);
    }
    // The order matters: m_open is a member and may be read only once self has shown that the
    // object still exists.
    co_return self && m_open;
}

QCoro::Task<> EditRosterState::openingSteps()
{
    QPointer<EditRosterState> self(this);
    {
        auto steps = loadGameDataSteps();
        // False means there is no open editor left to fill, so this ends quietly and the roster is
        // not read.
        if (!co_await std::move(steps)) {
            co_return;
        }
    }
    {
        auto step = loadRosterStep();
        co_await std::move(step);
    }
    if (!self || !m_open) {
        co_return;
    }
    // Outside the time limit, not waited for.
    syncAfterOpening();
}

QCoro::Task<> EditRosterState::loadGameSystemStep()
{
    QPointer<EditRosterState> self(this);
    // Copied before the wait, because the log and the message below need the name after it.
    const QString name = m_routeRoster->gameSystemName;
    kUiLog.info(QStringLiteral("Loading game system: ") + name);
    std::exception_ptr error;
    try {
        auto load = m_controller.loadGameSystem(name);
        co_await std::move(load);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        kUiLog.info(QStringLiteral("Game system loaded successfully."));
        co_return;
    }
    kUiLog.error(QStringLiteral("Error loading game system: ") + failureText(error));
    // If the editor closed during the load, no message is due. The caller sees m_open false and
    // stops without an exception.
    if (!self || !m_open) {
        co_return;
    }
    emit gameSystemNotFound(
        QStringLiteral("Game System Not Found"),
        QStringLiteral("The game system \"%1\" could not be found. Please download it first.").arg(name));
    // Stops the remaining steps after the user was told. The original cause is in the log; this
    // fixed text replaces it from here on.
    throw std::runtime_error("Game system not found");
}

void EditRosterState::acknowledgeGameSystemMissing()
{
    if (m_services.goToAppHome) {
        m_services.goToAppHome();
    }
}

QCoro::Task<> EditRosterState::loadCatalogueStep()
{
    kUiLog.info(QStringLiteral("Loading catalogue and library..."));
    try {
        // Neither cleared first nor filled here: the recalculation of the loaded
        // roster fills the pools, rebuilding them when the game system, the
        // catalogue or its libraries changed and keeping them while the loader
        // hands back the ones already open.
        auto load = m_controller.loadCatalogue(m_routeRoster->gameSystemName, m_routeRoster->catalogue);
        co_await std::move(load);
        for (const auto& library : m_controller.loadedCatalogues().value_or(QList<std::shared_ptr<Catalogue>>())) {
            if (library) {
                kUiLog.debug(QStringLiteral("Library: ") + library->name);
            }
        }
    } catch (...) {
        kUiLog.error(QStringLiteral("Error loading catalogue and libraries: ")
                     + failureText(std::current_exception()));
        // Logged here and passed on, so that the roster is not loaded on top of a missing
        // catalogue.
        throw;
    }
    kUiLog.info(QStringLiteral("Catalogue and library loaded successfully."));
}

QCoro::Task<> EditRosterState::loadRosterStep()
{
    QPointer<EditRosterState> self(this);
    auto load = m_controller.loadFullArmyList(m_routeRoster->id);
    ArmyListPtr stored = co_await std::move(load);
    if (!self || !m_open) {
        co_return;
    }
    if (!stored) {
        m_controller.populateSharedSelectionEntries();
        co_return;
    }
    kUiLog.debug(QStringLiteral("Loaded army list from disk in initState: id=%1, name=%2, forces=%3")
                     .arg(stored->id, stored->name)
                     .arg(stored->forceCount()));
    // Recalculates, because this is the first update after the catalogue load and the selection
    // pools are filled by it.
    showReloaded(stored, true);
    setLoading(false);
    // Refreshed directly rather than through the timer, so the rows are built before this step
    // ends and the sync begins.
    refresh();
}

QCoro::Task<> EditRosterState::syncAfterOpening()
{
    QPointer<EditRosterState> self(this);
    IEditorSync* engine = sync();
    if (!engine) {
        co_return;
    }
    // The id is copied because followKeptCopy can switch m_routeRoster to another roster while the
    // sync runs; the answer belongs to this one.
    const QString id = m_routeRoster->id;
    auto syncing = engine->syncSingleListOnly(id);
    const SingleListSyncResult result = co_await std::move(syncing);
    if (!self || !m_open) {
        co_return;
    }
    kUiLog.info(QStringLiteral("syncSingleList completed in initState with result: ")
                + singleListSyncResultName(result));
    if (result == SingleListSyncResult::RemoteDownloaded) {
        // The stored file was replaced from the cloud: what is shown is stale
        // whatever its size, name and points say, and would be uploaded over
        // the newer copy at the next save.
        auto reload = reloadFromFile(false);
        co_await std::move(reload);
    } else if (result == SingleListSyncResult::NoChange) {
        try {
            auto load = m_controller.loadFullArmyList(id);
            ArmyListPtr stored = co_await std::move(load);
            if (!self || !m_open || !stored) {
                co_return;
            }
            const ArmyListPtr current = m_controller.currentArmyList();
            // With the same number of forces, name and points, the roster in memory stays, and
            // with it the unit objects others may hold. A stored roster of 1995 points against
            // 2000 in memory is taken over. With no current roster, the stored one is always
            // shown.
            if (current && stored->forceCount() == current->forceCount() && stored->name == current->name
                && stored->points == current->points) {
                co_return;
            }
            kUiLog.info(QStringLiteral("Reloaded army list from disk after sync: id=%1, name=%2")
                            .arg(stored->id, stored->name));
            showReloaded(stored);
            refresh();
        } catch (...) {
            kUiLog.error(QStringLiteral("Reload after sync failed: ") + failureText(std::current_exception()));
        }
    }
}

// Puts the stored file in place of the roster in memory. A file that is not there leaves the
// editor as it is, and so does a closed editor.
QCoro::Task<> EditRosterState::reloadFromFile(bool recalculate)
{
    QPointer<EditRosterState> self(this);
    try {
        auto load = m_controller.loadFullArmyList(m_routeRoster->id);
        ArmyListPtr stored = co_await std::move(load);
        if (!self || !m_open || !stored) {
            co_return;
        }
        kUiLog.info(
            QStringLiteral("Reloaded army list from disk after sync: id=%1, name=%2").arg(stored->id, stored->name));
        showReloaded(stored, recalculate);
        refresh();
    } catch (...) {
        // The roster in memory stays as it was.
        kUiLog.error(QStringLiteral("Reload after sync failed: ") + failureText(std::current_exception()));
    }
}

// Moves the editor over to the copy that holds the user's edits after the original roster was
// deleted. copyId is by value, since the signal's argument does not outlive the wait.
QCoro::Task<> EditRosterState::followKeptCopy(QString copyId)
{
    QPointer<EditRosterState> self(this);
    try {
        auto load = m_controller.loadFullArmyList(copyId);
        ArmyListPtr copy = co_await std::move(load);
        if (!self || !m_open || !copy) {
            co_return;
        }
        kUiLog.info(QStringLiteral("Roster %1 was deleted on another device; editing its kept copy %2")
                        .arg(m_routeRoster->id, copy->id));
        // The editing mark moves from the old id to the copy's. This must come before
        // m_routeRoster changes, as the old id is read from it.
        if (IEditorSync* engine = sync()) {
            engine->unmarkListBeingEdited(m_routeRoster->id);
            engine->markListBeingEdited(copy->id);
        }
        // Set before the refresh below: showsOwnRoster compares against this id, and with the old
        // one refresh would turn the copy away as another screen's roster. close will also unmark
        // the copy.
        m_routeRoster = copy;
        showReloaded(copy);
        refresh();
    } catch (...) {
        kUiLog.error(QStringLiteral("Opening the kept copy failed: ") + failureText(std::current_exception()));
    }
}

// Passes a roster on as reloaded rather than edited. Unlike recalculateAndSync, it asks for no
// sync, since nothing was changed by the user.
void EditRosterState::showReloaded(const ArmyListPtr& roster, bool recalculate)
{
    ArmyListUpdateOptions options;
    options.reassessHidden = true;
    options.isReload = true;
    options.recalculate = recalculate;
    m_controller.updateArmyList(roster, options);
}

void EditRosterState::setupSyncListener()
{
    // Watched before the engine is looked up, so a kept copy is followed even when there is no
    // sync engine.
    m_keptWatch = connect(&m_controller.repository(), &IRosterRepository::editKeptAsCopy, this,
                          [this](const QString& id, const QString& copyId, bool rosterGone) {
                              // Followed only when the original is gone, a copy exists and the
                              // signal concerns the roster open here; a copy kept beside a living
                              // original does not move the editor.
                              if (m_open && rosterGone && !copyId.isEmpty() && m_routeRoster
                                  && id == m_routeRoster->id) {
                                  followKeptCopy(copyId);
                              }
                          });
    IEditorSync* engine = sync();
    // Remembers whether there was an engine at the opening; later changes of the engine do not
    // alter it.
    m_syncAtStart = engine != nullptr;
    if (!engine) {
        return;
    }
    // The engine whose signals are connected here, kept so that onSyncCompleted answers that one
    // and not whichever sync() returns by then.
    m_watchedSync = engine;
    m_syncWatch = connect(engine, &IEditorSync::syncCompletedChanged, this, &EditRosterState::onSyncCompleted);
    // Whatever sync replaced the file (a debounced one too), the editor shows
    // it, so that its next save never writes an older copy over it.
    m_replacedWatch = connect(engine, &IEditorSync::listFileReplaced, this, [this](const QString& id) {
        if (m_open && m_routeRoster && id == m_routeRoster->id) {
            reloadFromFile(false);
        }
    });
    m_removedWatch = connect(engine, &IEditorSync::listFileRemoved, this, [this](const QString& id) {
        if (m_open && m_routeRoster && id == m_routeRoster->id) {
            leaveDeletedRoster();
        }
    });
}

void EditRosterState::leaveDeletedRoster()
{
    // m_title is filled by refresh. If the deletion arrives before the first refresh, the name the
    // roster was opened with is used.
    const QString name = m_title.isEmpty() ? m_routeRoster->name : m_title;
    kUiLog.info(QStringLiteral("Roster %1 was deleted on another device; the editor closes").arg(m_routeRoster->id));
    // Told at once, and left without a save: there is no edit of it to keep.
    notify(QStringLiteral("List Deleted"), QStringLiteral("\u2018%1\u2019 was deleted on another device.").arg(name),
           6000);
    // Closed before leaving: with m_open false, a back press on the way out goes through
    // saveAndLeave without writing the deleted roster again.
    close();
    leaveClosed();
}

// Prefers the service that leaves this screen and falls back to the app's home; with neither set,
// the screen stays.
void EditRosterState::leaveClosed()
{
    if (m_services.leave) {
        m_services.leave();
    } else if (m_services.goToAppHome) {
        m_services.goToAppHome();
    }
}

void EditRosterState::onSyncCompleted(bool completed)
{
    if (!completed || !m_open || !m_watchedSync) {
        return;
    }
    m_justSynced = true;
    emit justSyncedChanged();
    // Resets the engine's flag so that the next completion is a change again. Should this call
    // signal back here, the false value returns at the first test.
    m_watchedSync->setSyncCompleted(false);
    // Restarts a flash that is still running, so two syncs in quick succession show one longer
    // flash.
    m_flashTimer.start();
}

// ---- What the body shows --------------------------------------------------------------------------

void EditRosterState::scheduleRefresh()
{
    if (m_open) {
        m_refreshTimer.start();
    }
}

// The view gets plain maps with pointers to the models. The models belong to this object, so the
// list should be read again after forcesChanged.
QVariantList EditRosterState::forces() const
{
    QVariantList list;
    for (const ForceEntry& f : m_forces) {
        list << QVariantMap{{QStringLiteral("forceId"), f.id},
                            {QStringLiteral("name"), f.name},
                            {QStringLiteral("blocks"), QVariant::fromValue<QObject*>(f.blocks)}};
    }
    return list;
}

// Returns null for an unknown force, which refresh takes as the sign to create a model.
CategoryBlocksModel* EditRosterState::blocksOf(const QString& forceId) const
{
    for (const ForceEntry& f : m_forces) {
        if (f.id == forceId) {
            return f.blocks;
        }
    }
    return nullptr;
}

// Rebuilds title, total and the rows of each force from the current roster. Models are reused by
// force id, so changed rows go through setBlocks and the list of forces itself changes only when
// it has to.
void EditRosterState::refresh()
{
    // A refresh called directly also covers the one that was scheduled, which would otherwise
    // repeat the same work.
    m_refreshTimer.stop();
    const ArmyListPtr roster = m_controller.currentArmyList();
    // Another screen's roster (the play view's opponent) is never shown as this one.
    if (!roster || !showsOwnRoster()) {
        return;
    }
    const CostService costs;
    const bool crusade = costs.isCrusadeForce(*roster);
    m_title = roster->name;
    m_totalText = costs.getTotalCostText(*roster);

    QList<ForceEntry> next;
    // Without both game system and catalogue, next stays empty, and forces shown before are
    // removed below.
    if (gameDataReady()) {
        IRosterSession& session = m_controller.session();
        // A unit of a roster since reloaded is no context for the conditions.
        SelectionPtr selected = session.selectedSelection();
        // Compares objects, not ids: after a reload the same id belongs to a new object, and the
        // old one no longer describes the roster.
        if (selected && editor::findTopLevel(*roster, selected->id) != selected) {
            selected = nullptr;
        }
        // evaluateModifier is given a reference, so an empty selection takes the place of a
        // missing one. It is static and const, and so shared between refreshes.
        static const Selection kNoSelection(QString(), QString(), QString(), 0);
        const Selection& top = selected ? *selected : kNoSelection;
        QSet<QString> poolIds;
        session.askWithRosterUnchanged([&] {
            poolIds = editor::poolPrimaryCategoryIds(
                m_controller.selectionEntriesFromLinks(),
                [&](const SelectionEntry& e) { return session.isEntryHidden(e, selected.get()); },
                [&](const Modifier& m, const SelectionEntry& e) {
                    return session.evaluateModifier(m, Subject::of(e), top);
                },
                m_controller.sharedCategoryEntries());
        });
        for (const ForcePtr& force : roster->forces()) {
            if (!force) {
                continue;
            }
            QList<CategoryBlock> blocks;
            for (const CategoryEntry& c :
                 editor::forceCategories(AppController::systemCategories(), *force, poolIds)) {
                CategoryBlock block{c.id, c.name, costs.getCategoryCostText(c, *force, *roster), {}};
                for (const SelectionPtr& u : editor::unitsOfCategory(*force, c.id)) {
                    block.units << UnitRow{u->id, editor::unitTitle(*u, crusade),
                                           costs.getSelectionCostText(*u, *roster),
                                           editor::contentsLines(*u, *roster, costs)};
                }
                blocks << block;
            }
            // Keeps the model a force already has, so a view bound to it stays bound. A new model
            // becomes a child of this object.
            CategoryBlocksModel* model = blocksOf(force->id);
            if (!model) {
                model = new CategoryBlocksModel(this);
            }
            model->setBlocks(blocks);
            next << ForceEntry{force->id, force->name, model};
        }
    }
    // Compares ids, names and models in order, not the rows. Changing a unit's cost leaves this
    // true; adding, removing, renaming or reordering forces makes it false.
    bool same = next.size() == m_forces.size();
    for (qsizetype i = 0; same && i < next.size(); ++i) {
        same = next[i].id == m_forces[i].id && next[i].name == m_forces[i].name && next[i].blocks == m_forces[i].blocks;
    }
    if (!same) {
        for (const ForceEntry& old : m_forces) {
            bool kept = false;
            for (const ForceEntry& f : next) {
                kept = kept || f.blocks == old.blocks;
            }
            if (!kept) {
                // Deletion waits for the event loop, so views can let go of the model when
                // forcesChanged arrives below.
                old.blocks->deleteLater();
            }
        }
        m_forces = next;
        emit forcesChanged();
    }
    // Sent after each full refresh, even with the same forces, because title and total may have
    // changed.
    emit rosterChanged();
}

// ---- App bar ----------------------------------------------------------------------------------------

void EditRosterState::back() { saveAndLeave(); }

// Saves the roster and then leaves. The result is true when the editor was left, and false when it
// stays: not started, already saving, or not saved.
QCoro::Task<bool> EditRosterState::saveAndLeave()
{
    // A second back press during the save is ignored; otherwise the roster would be saved twice
    // and the screen left twice.
    if (m_leaving) {
        co_return false;
    }
    if (!m_open) {
        // Closed under the player (its roster was deleted elsewhere) while still
        // shown: it goes without a save, which could only keep a copy of a roster
        // the player never edited here.
        if (m_started) {
            leaveClosed();
        }
        co_return m_started;
    }
    QPointer<EditRosterState> self(this);
    const ArmyListPtr roster = m_controller.currentArmyList();
    // Only this editor's roster is saved. If another one is current, such as the play view's
    // opponent, leaving goes on without a save.
    if (roster && showsOwnRoster()) {
        m_leaving = true;
        auto saving = m_controller.repository().saveArmyList(roster);
        const Result<> saved = co_await std::move(saving);
        if (!self) {
            co_return false;
        }
        // Cleared before the result is looked at, so that a failed save can be retried with the
        // next press.
        m_leaving = false;
        if (!saved) {
            // Leaving now would drop the only copy of the edit: it stays on screen.
            kUiLog.warning(QStringLiteral("Stayed in the editor: the roster could not be saved"), saved.error().message);
            if (m_services.notifier) {
                // Why it failed, in the player's words: a full disk says so.
                m_services.notifier->showError(QStringLiteral("Not saved"),
                                               QStringLiteral("Your changes to %1 could not be saved and are still here. "
                                                              "Press back again to retry.\n%2")
                                                   .arg(roster->name, saved.error().message),
                                               6000);
            }
            co_return false;
        }
    }
    if (m_services.back) {
        m_services.back();
    }
    co_return true;
}

void EditRosterState::openPlayView()
{
    if (!m_services.navigate) {
        return;
    }
    const ArmyListPtr roster = m_controller.currentArmyList();
    // Remembers what is current before navigating, since the play view may change all three.
    // takeBackFromPlayView compares against these.
    m_lent = Lent{roster, m_controller.currentGameSystem(), m_controller.currentCatalogue()};
    m_services.navigate(kViewRosterRoute, QVariant::fromValue(roster));
}

// Compares ids because a reload replaces the roster object but keeps its id. Before a roster has
// been opened, any current one is accepted.
bool EditRosterState::showsOwnRoster() const
{
    const ArmyListPtr current = m_controller.currentArmyList();
    return !m_routeRoster || (current && current->id == m_routeRoster->id);
}

void EditRosterState::takeBackFromPlayView()
{
    if (!m_lent || !m_open) {
        return;
    }
    // Takes the record and clears it in one step, so a later return from some other screen does
    // not put an old roster back.
    const Lent lent = *std::exchange(m_lent, std::nullopt);
    // The play view may have left its opponent's copy current, or the opponent's game system loaded.
    if (lent.roster && m_controller.currentArmyList() != lent.roster) {
        kUiLog.info(QStringLiteral("Took back the roster from the play view: ") + lent.roster->name);
        m_controller.setCurrentArmyList(lent.roster);
    }
    // A different object is enough to load the data again. reloadGameData refreshes on its own
    // when done, so the scheduled refresh below is skipped.
    if (m_controller.currentGameSystem() != lent.gameSystem || m_controller.currentCatalogue() != lent.catalogue) {
        reloadGameData();
        return;
    }
    // Refreshes asked for while another roster was current were turned away, so one is due now.
    scheduleRefresh();
}

QCoro::Task<> EditRosterState::reloadGameData()
{
    QPointer<EditRosterState> self(this);
    setLoading(true);
    try {
        auto steps = loadGameDataSteps();
        // False means closed or destroyed: neither the loading state nor the roster may be touched
        // any more.
        if (!co_await std::move(steps)) {
            co_return;
        }
        // The roster was last calculated against other game data, so it is handed in again now
        // that its own is loaded.
        showReloaded(m_controller.currentArmyList());
    } catch (...) {
        kUiLog.error(QStringLiteral("Reloading the game data after the play view failed: ")
                     + failureText(std::current_exception()));
    }
    // Also reached after a failed load, so the loading state ends either way.
    if (self && m_open) {
        setLoading(false);
        refresh();
    }
}

void EditRosterState::showViolations()
{
    const QStringList lines = editor::violationLines(m_controller.getViolationMessages());
    if (!lines.isEmpty()) {
        emit violationsDialogRequested(lines);
    }
}

void EditRosterState::share() { emit exportDialogRequested(); }

void EditRosterState::openEntryPicker(const QString& forceId, const QString& categoryId)
{
    emit entryPickerRequested(forceId, categoryId);
}

// ---- Unit actions ---------------------------------------------------------------------------------

SelectionPtr EditRosterState::unit(const QString& unitId) const
{
    // Finds top-level units only and gives null when there is no roster or the id is stale, which
    // makes actions on a vanished unit do nothing. A non-null result also proves that a current
    // roster exists; the actions below rely on this when they dereference it.
    const ArmyListPtr roster = m_controller.currentArmyList();
    return roster ? editor::findTopLevel(*roster, unitId) : nullptr;
}

QString EditRosterState::unitName(const QString& unitId) const
{
    const SelectionPtr u = unit(unitId);
    return u ? u->name : QString();
}

QString EditRosterState::unitNotes(const QString& unitId) const
{
    const SelectionPtr u = unit(unitId);
    // An unknown unit and a unit without notes both read as empty text.
    return u ? u->notes.value_or(QString()) : QString();
}

// Asks for a delayed sync of the current roster, so that a run of edits does not have to mean one
// sync each. Without an engine or a roster it does nothing.
void EditRosterState::syncSoon()
{
    if (IEditorSync* engine = sync(); engine && m_controller.currentArmyList()) {
        engine->debouncedSyncSingleList(m_controller.currentArmyList()->id);
    }
}

// The common end of edits that can change costs or rules. The unit was already changed in place,
// so the same roster is handed in again to be recalculated.
void EditRosterState::recalculateAndSync()
{
    m_controller.updateArmyList(m_controller.currentArmyList());
    syncSoon();
}

void EditRosterState::editUnit(const QString& unitId)
{
    const SelectionPtr u = unit(unitId);
    if (!u) {
        return;
    }
    IRosterSession& session = m_controller.session();
    session.setSelectedSelection(u);
    SelectedSelectionUpdateOptions options;
    options.isReload = true;
    session.updateSelectedSelection(u, options);
    // Set before navigating, so that the return is recognised however soon it comes.
    m_inSelectionEditor = true;
    if (m_services.navigate) {
        m_services.navigate(kEditSelectionRoute, QVariant::fromValue(m_controller.currentArmyList()));
    }
}

void EditRosterState::returnedFromSelectionEditor()
{
    // Comes first: the editor's own roster and game data must be back before a follow-up sync can
    // reload it.
    takeBackFromPlayView();
    // Shown again after another screen: only the selection editor has a follow-up.
    if (m_inSelectionEditor) {
        m_inSelectionEditor = false;
        followUpAfterSelectionEditor();
    }
}

QCoro::Task<> EditRosterState::followUpAfterSelectionEditor()
{
    QPointer<EditRosterState> self(this);
    IEditorSync* engine = sync();
    if (!engine || !m_open) {
        co_return;
    }
    auto syncing = engine->syncSingleListOnly(m_routeRoster->id);
    const SingleListSyncResult result = co_await std::move(syncing);
    // Anything but a download leaves the file as it was, so the roster in memory is kept.
    if (!self || !m_open || result != SingleListSyncResult::RemoteDownloaded) {
        co_return;
    }
    auto reload = reloadFromFile(false);
    co_await std::move(reload);
}

// The keys given out here are the ones menuAction receives back; a new menu item needs a branch
// there.
QVariantList EditRosterState::menuEntries(const QString& unitId) const
{
    QVariantList entries;
    const SelectionPtr u = unit(unitId);
    const ArmyListPtr roster = m_controller.currentArmyList();
    if (!u || !roster) {
        return entries;
    }
    for (const editor::MenuItem& item : editor::unitMenu(*u, CostService().isCrusadeForce(*roster))) {
        entries << QVariantMap{{QStringLiteral("key"), item.key}, {QStringLiteral("label"), item.label}};
    }
    return entries;
}

void EditRosterState::menuAction(const QString& unitId, const QString& key)
{
    const SelectionPtr u = unit(unitId);
    if (!u) {
        return;
    }
    // Rename, notes, counters and attach only ask the view for input. For rename, notes and attach
    // the change comes later through renameUnit, saveUnitNotes and attachTo. Unknown keys are
    // ignored.
    if (key == u"edit") {
        editUnit(unitId);
    } else if (key == u"duplicate") {
        duplicateUnit(unitId);
    } else if (key == u"rename") {
        emit renameRequested(unitId, u->name);
    } else if (key == u"notes") {
        emit unitNotesRequested(unitId, u->notes.value_or(QString()));
    } else if (key == u"counters") {
        // Deploy and undeploy differ in label only: both flip the present state.
        emit unitCountersRequested(unitId);
    } else if (key == u"deploy" || key == u"undeploy") {
        toggleDeployed(unitId);
    } else if (key == u"attach") {
        emit attachRequested(unitId);
    } else if (key == u"detach") {
        detachUnit(unitId);
    } else if (key == u"save_default") {
        saveUnitAsDefault(unitId);
    } else if (key == u"reset_default") {
        resetUnitDefault(unitId);
    } else if (key == u"remove") {
        removeUnit(unitId);
    }
}

void EditRosterState::removeUnit(const QString& unitId)
{
    const ArmyListPtr roster = m_controller.currentArmyList();
    const SelectionPtr u = unit(unitId);
    if (!u) {
        return;
    }
    // u shares ownership, so the unit stays valid here even after the force has let go of it.
    if (const ForcePtr force = editor::forceOf(*roster, unitId)) {
        force->removeSelection(u);
    }
    recalculateAndSync();
}

void EditRosterState::duplicateUnit(const QString& unitId)
{
    const ArmyListPtr roster = m_controller.currentArmyList();
    const SelectionPtr u = unit(unitId);
    if (!u) {
        return;
    }
    if (const ForcePtr force = editor::forceOf(*roster, unitId)) {
        // The copy goes to the end of the same force, not next to the original.
        force->selections.append(u->clone());
    }
    recalculateAndSync();
}

// Surrounding blanks are removed first: "  Alpha " is stored as "Alpha", and a name of blanks
// alone is refused. False tells the caller that nothing was changed.
bool EditRosterState::renameUnit(const QString& unitId, const QString& name)
{
    const QString trimmed = name.trimmed();
    const SelectionPtr u = unit(unitId);
    if (trimmed.isEmpty() || !u) {
        return false;
    }
    u->rename(trimmed);
    recalculateAndSync();
    return true;
}

// Notes take a shorter way than other edits: the roster is saved and synced but not recalculated.
// The text is kept as typed, without trimming.
void EditRosterState::saveUnitNotes(const QString& unitId, const QString& text)
{
    const SelectionPtr u = unit(unitId);
    if (!u) {
        return;
    }
    u->setNotes(text);
    m_controller.saveArmyList(m_controller.currentArmyList());
    syncSoon();
    scheduleRefresh();
}

void EditRosterState::toggleDeployed(const QString& unitId)
{
    const ArmyListPtr roster = m_controller.currentArmyList();
    const SelectionPtr u = unit(unitId);
    if (!u) {
        return;
    }
    if (const ForcePtr force = editor::forceOf(*roster, unitId)) {
        editor::toggleDeployedWithJoined(*force, *u);
    }
    recalculateAndSync();
}

// Builds one card per unit the leader may join, with the leaders already attached there on
// separate lines, such as "Leader: A" above "Leader: B"; a unit with none gets empty text.
QVariantList EditRosterState::attachCandidates(const QString& leaderId) const
{
    QVariantList cards;
    const ArmyListPtr roster = m_controller.currentArmyList();
    const SelectionPtr leader = unit(leaderId);
    if (!roster || !leader) {
        return cards;
    }
    const bool crusade = CostService().isCrusadeForce(*roster);
    for (const SelectionPtr& target :
         editor::attachTargets(*roster, *leader, crusade, AppController::systemCategories())) {
        QStringList leaders;
        for (const SelectionPtr& l : editor::attachedLeaders(*roster, target->id)) {
            leaders << QStringLiteral("Leader: ") + l->name;
        }
        cards << QVariantMap{{QStringLiteral("unitId"), target->id},
                             {QStringLiteral("name"), target->name},
                             {QStringLiteral("leaders"), leaders.join(QLatin1Char('\n'))}};
    }
    return cards;
}

void EditRosterState::attachTo(const QString& leaderId, const QString& unitId)
{
    const SelectionPtr leader = unit(leaderId);
    if (!leader) {
        return;
    }
    // The link is kept on the leader's side as the target's id. There is room for one, so
    // attaching again replaces the former target.
    leader->attached = unitId;
    recalculateAndSync();
}

void EditRosterState::detachUnit(const QString& unitId)
{
    const SelectionPtr u = unit(unitId);
    if (!u) {
        return;
    }
    u->attached.reset();
    recalculateAndSync();
}

// ---- Saved unit defaults --------------------------------------------------------------------------

QString EditRosterState::displayName(const Selection& u) const
{
    // Prefers the name in the shared data over the unit's own, which renameUnit can change. An
    // entry without an id means that none was found.
    const SelectionEntry entry = m_controller.getSharedEntryForSelection(u);
    return entry.id.isEmpty() ? u.name : entry.name;
}

void EditRosterState::saveUnitAsDefault(const QString& unitId) { saveDefault(unitId); }

void EditRosterState::resetUnitDefault(const QString& unitId) { resetDefault(unitId); }

void EditRosterState::confirmResetUnitDefault(const QString& unitId) { clearDefault(unitId); }

// The id is copied into the coroutine, and u shares ownership of the unit, so both outlast the
// wait even if the unit is removed meanwhile.
QCoro::Task<> EditRosterState::saveDefault(QString unitId)
{
    QPointer<EditRosterState> self(this);
    const SelectionPtr u = unit(unitId);
    if (!u || u->id.isEmpty() || u->entryId.isEmpty()) {
        notify(QStringLiteral("Error"), QStringLiteral("Cannot save default: invalid selection"), 3000);
        co_return;
    }
    QString failure;
    try {
        auto saving = m_controller.unitDefaultsPart().saveUnitDefaultConfig(u);
        co_await std::move(saving);
    } catch (...) {
        // The handler just records the text; it is shown after the check that this object still
        // exists, because notify uses its members.
        failure = failureText(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        kUiLog.error(QStringLiteral("Error saving default config: ") + failure);
        notify(QStringLiteral("Error"), QStringLiteral("Failed to save default configuration: ") + failure, 3000);
        co_return;
    }
    notify(QStringLiteral("Default Saved"), QStringLiteral("Default configuration saved for ") + displayName(*u), 2000);
}

// Clears nothing itself. It checks that a default is stored and asks the user; the clearing
// follows in clearDefault once confirmed.
QCoro::Task<> EditRosterState::resetDefault(QString unitId)
{
    QPointer<EditRosterState> self(this);
    const SelectionPtr u = unit(unitId);
    if (!u || u->id.isEmpty() || u->entryId.isEmpty()) {
        notify(QStringLiteral("Error"), QStringLiteral("Cannot reset default: invalid selection"), 3000);
        co_return;
    }
    const QString name = displayName(*u);
    bool saved = false;
    try {
        auto asking = m_controller.unitDefaultsPart().hasUnitDefaultConfig(editor::defaultsKey(*u));
        saved = co_await std::move(asking);
    } catch (...) {
        const QString failure = failureText(std::current_exception());
        // This handler can also run after the object is gone, and then there is nobody left to
        // tell.
        if (self) {
            kUiLog.error(QStringLiteral("Error resetting default config: ") + failure);
            notify(QStringLiteral("Error"), QStringLiteral("Failed to reset default configuration: ") + failure, 3000);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (!saved) {
        notify(QStringLiteral("No Default"), QStringLiteral("No saved default configuration found for ") + name, 2000);
        co_return;
    }
    // The id travels with the question, so that the view can hand it back to
    // confirmResetUnitDefault.
    emit resetDefaultConfirmationRequested(
        unitId, QStringLiteral("Are you sure you want to reset the saved default configuration for %1?").arg(name));
}

QCoro::Task<> EditRosterState::clearDefault(QString unitId)
{
    QPointer<EditRosterState> self(this);
    // Looked up again, because the roster may have changed while the question was open. A unit
    // that has gone ends this without a message.
    const SelectionPtr u = unit(unitId);
    if (!u || u->entryId.isEmpty()) {
        co_return;
    }
    // Taken before the wait, so the closing message names the unit as it was when the user
    // confirmed.
    const QString name = displayName(*u);
    QString failure;
    try {
        auto clearing = m_controller.unitDefaultsPart().clearUnitDefaultConfig(editor::defaultsKey(*u));
        co_await std::move(clearing);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        kUiLog.error(QStringLiteral("Error resetting default config: ") + failure);
        notify(QStringLiteral("Error"), QStringLiteral("Failed to reset default configuration: ") + failure, 3000);
        co_return;
    }
    notify(QStringLiteral("Default Reset"), QStringLiteral("Default configuration reset for ") + name, 2000);
}

} // namespace varnhold
