/*
 * Holds the choices of the create-roster form and turns them into a stored roster. open() clears
 * the choices, connects the watchers and asks the controller to reload; the controller's signals
 * then reach the on...Changed handlers, which fill in a choice when exactly one candidate exists.
 * The user's picks of system, catalogue and force entry are checked against the current lists.
 * createRoster() validates the form, loads the game data, has the repository make the roster,
 * files it in a folder and swaps the route. The object may die during a wait, so a QPointer is
 * tested before members are used again.
 */
#include "ui/roster/create_roster_state.h"

#include "core/error.h"
#include "engine/app_controller.h"
#include "engine/folder.h"
#include "engine/irosterrepository.h"
#include "ui/roster/home_screen_rules.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/ui_log.h"

#include <QPointer>

#include <stdexcept>

namespace varnhold {

// Both the controller and its repository are kept as references, so the controller has to outlive
// this object. These connections stay out of m_watchers, so close() does not cut them.
CreateRosterState::CreateRosterState(AppController& controller, CreateRosterServices services, QObject* parent)
    : QObject(parent), m_controller(controller), m_repository(controller.repository()),
      m_services(std::move(services))
{
    // The offers follow the controller whether or not the form is open.
    connect(&m_controller, &AppController::gameSystemsChanged, this, &CreateRosterState::offersChanged);
    connect(&m_controller, &AppController::cataloguesChanged, this, &CreateRosterState::offersChanged);
    connect(&m_controller, &AppController::currentGameSystemChanged, this, &CreateRosterState::offersChanged);
    connect(&m_repository, &IRosterRepository::foldersChanged, this, &CreateRosterState::offersChanged);
}

CreateRosterState::~CreateRosterState() { unwatch(); }

// ---- Offers --------------------------------------------------------------------------------------

QVariantList CreateRosterState::gameSystemList() const
{
    QVariantList list;
    for (const QString& id : m_controller.gameSystems()) {
        list.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("label"), AppController::formatGameSystemName(id)}});
    }
    return list;
}

QString CreateRosterState::gameSystemHint() const
{
    if (!m_controller.gameSystems().isEmpty()) {
        return {};
    }
    return QStringLiteral("No game system is installed yet. Go back to the home screen, add one with "
                          "Add Game System (the cloud button at the top), then create your roster.");
}

QStringList CreateRosterState::catalogueList() const { return home::offeredCatalogues(m_controller.catalogues()); }

// Empty while no game system is loaded. The chosen id takes part in the filter as well as the
// loaded data, which is why chooseGameSystem() emits offersChanged itself.
QVariantList CreateRosterState::forceEntryList() const
{
    QVariantList list;
    for (const ForceEntry& entry : home::offeredForceEntries(m_controller.currentGameSystem().get(), gameSystemId())) {
        list.append(QVariantMap{{QStringLiteral("id"), entry.id}, {QStringLiteral("name"), entry.name}});
    }
    return list;
}

QVariantList CreateRosterState::folderList() const
{
    // The first row stands for no folder; its empty id is what chooseFolder() turns back into an
    // unset choice.
    QVariantList list{QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("name"), QStringLiteral("None")}}};
    for (const auto& folder : home::userFolders(m_repository.visibleFolders())) {
        list.append(QVariantMap{{QStringLiteral("id"), folder->id}, {QStringLiteral("name"), folder->name}});
    }
    return list;
}

// ---- Opening and the automatic choices -------------------------------------------------------------

void CreateRosterState::open()
{
    // Dropping old watchers first keeps a second open() without a close() from connecting each
    // handler twice.
    unwatch();
    m_gameSystemId.reset();
    m_catalogue.reset();
    m_forceEntry.reset();
    m_folderId.reset();
    // A successful creation leaves the flag set, and create() ignores calls while it is, so a
    // reopened form has to clear it here.
    setCreating(false);
    emit choicesChanged();
    // Watching first: the reload may answer before it returns.
    watch();
    m_controller.loadGameSystems();
}

void CreateRosterState::close() { unwatch(); }

void CreateRosterState::watch()
{
    // Qt runs slots in connection order, so the constructor's offersChanged goes out before the
    // handler makes its automatic choice: views have the new offers first.
    m_watchers << connect(&m_controller, &AppController::gameSystemsChanged, this,
                          &CreateRosterState::onGameSystemsChanged);
    m_watchers << connect(&m_controller, &AppController::cataloguesChanged, this,
                          &CreateRosterState::onCataloguesChanged);
    m_watchers << connect(&m_controller, &AppController::currentGameSystemChanged, this,
                          &CreateRosterState::onCurrentGameSystemChanged);
}

void CreateRosterState::unwatch()
{
    for (const auto& c : std::as_const(m_watchers)) {
        disconnect(c);
    }
    m_watchers.clear();
}

// Chooses a lone game system, but never over a choice already made. That test also stops a
// repeated signal from selecting the system again.
void CreateRosterState::onGameSystemsChanged()
{
    const QStringList systems = m_controller.gameSystems();
    if (systems.size() == 1 && !m_gameSystemId) {
        // Stored before selectGameSystem(), because onCurrentGameSystemChanged() filters force
        // entries by this id.
        m_gameSystemId = systems.first();
        emit choicesChanged();
        m_controller.selectGameSystem(systems.first());
    }
}

void CreateRosterState::onCataloguesChanged()
{
    // Names with "Ynnari" count here though catalogueList() hides them: one ordinary catalogue
    // plus one of those makes two candidates, so nothing is chosen.
    const QStringList candidates = home::autoChoiceCatalogues(m_controller.catalogues());
    if (candidates.size() == 1 && !m_catalogue) {
        m_catalogue = candidates.first();
        emit choicesChanged();
    }
}

void CreateRosterState::onCurrentGameSystemChanged()
{
    const auto& gameSystem = m_controller.currentGameSystem();
    if (!gameSystem) {
        return;
    }
    const QList<ForceEntry> offered = home::offeredForceEntries(gameSystem.get(), gameSystemId());
    if (offered.size() == 1 && !m_forceEntry) {
        // A copy of the entry, not a pointer into the game system, so the choice does not depend
        // on that object staying loaded.
        m_forceEntry = offered.first();
        emit choicesChanged();
    }
}

// ---- Choices --------------------------------------------------------------------------------------

void CreateRosterState::chooseGameSystem(const QString& gameSystemId)
{
    // Only an id the library lists reaches the game-data folder.
    if (!m_controller.gameSystems().contains(gameSystemId)) {
        return;
    }
    m_gameSystemId = gameSystemId;
    // Catalogue and force entry belong to the previous system. They are cleared before
    // selectGameSystem(), so that automatic choices made by the watchers during that call are not
    // wiped. Choosing the same system again clears them too.
    m_catalogue.reset();
    m_forceEntry.reset();
    emit choicesChanged();
    emit offersChanged();
    m_controller.selectGameSystem(gameSystemId);
}

void CreateRosterState::chooseCatalogue(const QString& catalogue)
{
    if (!catalogueList().contains(catalogue)) {
        return;
    }
    m_catalogue = catalogue;
    emit choicesChanged();
}

void CreateRosterState::chooseForceEntry(const QString& forceEntryId)
{
    // An id that is not offered leaves the earlier choice as it was and emits nothing.
    for (const ForceEntry& entry : home::offeredForceEntries(m_controller.currentGameSystem().get(), gameSystemId())) {
        if (entry.id == forceEntryId) {
            m_forceEntry = entry;
            emit choicesChanged();
            return;
        }
    }
}

// The id is not checked here; createRoster() looks the folder up when it files the roster.
void CreateRosterState::chooseFolder(const QString& folderId)
{
    if (folderId.isEmpty()) {
        m_folderId.reset();
    } else {
        m_folderId = folderId;
    }
    emit choicesChanged();
}

// ---- Creating -------------------------------------------------------------------------------------

void CreateRosterState::create(const QString& name)
{
    // The guard sits here and not in createRoster(), so a direct caller of that coroutine is not
    // held back. No wait comes before setCreating(true), so a second press cannot slip in between.
    if (!m_creating) {
        createRoster(name);
    }
}

void CreateRosterState::cancel()
{
    if (m_services.back) {
        m_services.back();
    }
}

// The name is taken by value because the coroutine can go on after the caller's string is gone.
QCoro::Task<ArmyListPtr> CreateRosterState::createRoster(QString name)
{
    QPointer<CreateRosterState> self(this);
    if (const auto message = AppController::getListNameValidationError(name)) {
        showMessage(QStringLiteral("Invalid Name"), *message);
        co_return ArmyListPtr();
    }
    // A choice the library no longer lists counts as missing.
    const bool listed = m_gameSystemId && m_controller.gameSystems().contains(*m_gameSystemId) && m_catalogue
                        && m_controller.catalogues().contains(*m_catalogue);
    if (name.isEmpty() || !listed || !m_forceEntry) {
        showMessage(QStringLiteral("Error"), QStringLiteral("Please fill in all fields"));
        co_return ArmyListPtr();
    }
    // Copies for the whole run: the user can change the choices, or the form can go away, while
    // the loads are awaited.
    const QString gameSystemId = *m_gameSystemId;
    const QString catalogue = *m_catalogue;
    const ForceEntry forceEntry = *m_forceEntry;
    setCreating(true);
    try {
        co_await loadChosenGameData(gameSystemId, catalogue);
        if (!self) {
            co_return ArmyListPtr();
        }
        const auto& gameSystem = m_controller.currentGameSystem();
        auto made = m_repository.createRoster(name, gameSystemId, catalogue, forceEntry,
                                              gameSystem ? gameSystem->id : QString());
        Result<ArmyListPtr> created = co_await std::move(made);
        if (!self) {
            // The form is gone but the roster may have been made, so the caller still receives it;
            // loading, filing and the route change are skipped.
            co_return created ? created.value() : ArmyListPtr();
        }
        if (!created) {
            reportCreationFailure(created.error().message);
            co_return ArmyListPtr();
        }
        const ArmyListPtr roster = created.value();
        m_repository.loadArmyList(roster);
        if (m_folderId) {
            // The folder may have been deleted meanwhile: then the roster stays in All Lists only.
            for (const auto& folder : home::userFolders(m_repository.visibleFolders())) {
                if (folder->id == *m_folderId) {
                    // Made before the co_await (g++ 12 destroys its temporaries twice).
                    auto file = m_repository.moveArmyListToFolder(ArmyListMetadata::fromArmyList(*roster), folder);
                    co_await std::move(file);
                    // Leaving the loop at once matters, as the object may have died during the
                    // wait; it is tested right after the loop.
                    break;
                }
            }
            if (!self) {
                co_return roster;
            }
        }
        if (m_services.replaceRoutes) {
            m_services.replaceRoutes(QStringLiteral("/edit-roster"), QVariant::fromValue(roster));
        }
        co_return roster;
    } catch (...) {
        // Exceptions from the game-data load land here, as do those of the repository calls.
        // Without the form there is no flag to clear and no message to show, so the error is only
        // logged.
        if (self) {
            reportCreationFailure(errorText(std::current_exception()));
        } else {
            UiLog::error(QStringLiteral("Error creating roster: ") + errorText(std::current_exception()));
        }
    }
    co_return ArmyListPtr();
}

// Clears the flag before showing the message, so the form can be submitted again even when no
// notifier is set.
void CreateRosterState::reportCreationFailure(const QString& text)
{
    UiLog::error(QStringLiteral("Error creating roster: ") + text);
    setCreating(false);
    showMessage(QStringLiteral("Error"), QStringLiteral("Failed to create roster: ") + text);
}

// Loads the game system, then its catalogue, and throws when no catalogue results. If the object
// dies meanwhile it returns quietly, so the caller has to test its own pointer afterwards.
QCoro::Task<> CreateRosterState::loadChosenGameData(QString gameSystemId, QString catalogue)
{
    QPointer<CreateRosterState> self(this);
    co_await m_controller.loadGameSystem(gameSystemId);
    if (!self) {
        co_return;
    }
    co_await m_controller.loadCatalogue(gameSystemId, catalogue);
    if (!self) {
        co_return;
    }
    // The controller reports a catalogue that would not load only through its error text.
    if (!m_controller.currentCatalogue()) {
        throw std::runtime_error(m_controller.error().isEmpty() ? "No .cat file found"
                                                                : m_controller.error().toStdString());
    }
    m_controller.populateSharedSelectionEntries();
}

void CreateRosterState::setCreating(bool on)
{
    // Emits on a real change only; opening a form that is not creating stays silent.
    if (m_creating != on) {
        m_creating = on;
        emit creatingChanged();
    }
}

// Without a notifier the message is dropped, so a refused form then gives no visible reason.
void CreateRosterState::showMessage(const QString& title, const QString& message)
{
    if (m_services.notifier) {
        m_services.notifier->show(title, message);
    }
}

} // namespace varnhold
