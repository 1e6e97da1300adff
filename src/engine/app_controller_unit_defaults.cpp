// The controller's building entry points: new forces and new units, with the
// user's saved unit defaults applied in place of the catalogue's. The rules are
// SelectionBuilder's, the saved defaults UnitDefaultConfigs'.

#include "engine/app_controller.h"

#include "core/logging_service.h"
#include "engine/roster_engine_context.h"

namespace varnhold {

namespace {

const QString kListNotesEntryId = QStringLiteral("list-notes-artificial");

} // namespace

SelectionBuilder& AppController::selectionBuilder()
{
    if (!m_builder) {
        RosterRecalculator& engine = rules(); // also makes the context the builder reads
        m_builder = std::make_unique<SelectionBuilder>(*m_rulesContext, engine.evaluator(), engine.constraints());
    }
    return *m_builder;
}

UnitDefaultConfigs& AppController::unitDefaults()
{
    if (!m_unitDefaults) {
        m_unitDefaults = std::make_unique<UnitDefaultConfigs>(m_services.deviceSettings,
                                                              [this] { return m_currentArmyList; });
    }
    return *m_unitDefaults;
}

// ---- Adding forces and units --------------------------------------------------------------------

QCoro::Task<> AppController::addSelectionFromEntry(ForcePtr force, SelectionEntry entry,
                                                   std::function<void()> callback, bool skipNormalDefaults)
{
    return addSelectionToRoster(m_currentArmyList, std::move(force), std::move(entry), std::move(callback),
                                skipNormalDefaults);
}

QCoro::Task<> AppController::addSelectionToRoster(ArmyListPtr roster, ForcePtr force, SelectionEntry entry,
                                                  std::function<void()> callback, bool skipNormalDefaults)
{
    if (entry.id == kListNotesEntryId) {
        // Not a unit: the roster's notes are edited instead.
        if (m_services.listNotesEditor) {
            m_services.listNotesEditor->showListNotes(force);
        }
        co_return;
    }
    QPointer<AppController> self(this);
    SelectionBuilder& builder = selectionBuilder();
    const SelectionEntry resolved = builder.resolveUnitEntry(entry);
    SelectionPtr unit = builder.makeUnitSelection(resolved);
    const SelectionPtr previous = selectedSelection();
    setSelectedSelection(unit);

    auto apply = unitDefaults().applyUnitDefaultConfig(resolved, unit, &builder, &m_pools, roster);
    const bool applied = co_await std::move(apply);
    if (!self) {
        co_return;
    }
    // The defaults below run in one go, so no one sees a half-filled unit.
    if (!applied && !skipNormalDefaults) {
        try {
            builder.addNormalDefaults(*unit, resolved);
        } catch (const LinkCycleError&) {
            // The add fails as a whole: the unit never reaches the force, nor stays selected.
            if (selectedSelection() == unit) {
                setSelectedSelection(previous);
            }
            throw;
        }
    }
    force->selections.append(unit);
    LoggingService::debug(QStringLiteral("Added selection: %1 to force: %2").arg(unit->name, force->name));
    if (callback) {
        callback();
    }
}

QCoro::Task<ForcePtr> AppController::addForceFromEntry(ArmyListPtr roster, ForceEntry entry,
                                                       QString catalogueName)
{
    QPointer<AppController> self(this);
    LoggingService::debug(QStringLiteral("Game System: %1")
                              .arg(m_currentGameSystem ? m_currentGameSystem->name : QString()));
    auto force = std::make_shared<Force>(SelectionBuilder::forceFromEntry(entry, catalogueName));
    roster->addForce(force);
    const QList<SelectionEntry> configuration = selectionBuilder().forceConfigurationEntries(entry, catalogueName);
    for (const SelectionEntry& config : configuration) {
        LoggingService::debug(QStringLiteral("Default Selection Entry: %1").arg(config.name));
        auto add = addSelectionToRoster(roster, force, config, [] {}, false);
        co_await std::move(add);
        if (!self) {
            break;
        }
    }
    co_return force;
}

QCoro::Task<> AppController::addFirstForce(ArmyListPtr roster, ForceEntry entry)
{
    const QString catalogueName = roster->catalogue;
    auto add = addForceFromEntry(roster, entry, catalogueName);
    co_await std::move(add);
}

// ---- Saved unit defaults ------------------------------------------------------------------------

QCoro::Task<> AppController::loadAllUnitDefaults()
{
    return unitDefaults().loadAllUnitDefaults();
}

QCoro::Task<> AppController::saveUnitDefaultConfig(SelectionPtr unit)
{
    return unitDefaults().saveUnitDefaultConfig(std::move(unit));
}

QCoro::Task<> AppController::clearUnitDefaultConfig(QString entryId)
{
    return unitDefaults().clearUnitDefaultConfig(std::move(entryId));
}

QCoro::Task<std::optional<Json>> AppController::getUnitDefaultConfig(QString entryId)
{
    return unitDefaults().getUnitDefaultConfig(std::move(entryId));
}

QCoro::Task<bool> AppController::hasUnitDefaultConfig(QString entryId)
{
    return unitDefaults().hasUnitDefaultConfig(std::move(entryId));
}

QCoro::Task<bool> AppController::applyUnitDefaultConfig(SelectionEntry entry, SelectionPtr unit)
{
    return unitDefaults().applyUnitDefaultConfig(std::move(entry), std::move(unit), &selectionBuilder(), &m_pools);
}

} // namespace varnhold
