// The controller's building entry points and saved unit defaults. The work is
// the roster session's, which owns the saved defaults.

#include "engine/app_controller.h"

#include "engine/internal/engine_wiring.h"

#include "engine/internal/roster_session.h"

namespace varnhold {

SelectionBuilder& AppController::selectionBuilder()
{
    // The builder lives in the session; don't keep this reference beyond it.
    return m_parts->session->selectionBuilder();
}

UnitDefaultConfigs& AppController::unitDefaults()
{
    return m_parts->session->unitDefaults();
}

// The same object as unitDefaults() returns, seen through its interface. Changes made through one
// are therefore visible through the other.
IUnitDefaults& AppController::unitDefaultsPart()
{
    return m_parts->session->unitDefaults();
}

// The arguments are taken by value and moved down, so no reference to the caller's variables is
// left in the pending work. References captured inside the callback are the caller's concern until
// the task ends.
QCoro::Task<> AppController::addSelectionFromEntry(ForcePtr force, SelectionEntry entry,
                                                   std::function<void()> callback, bool skipNormalDefaults)
{
    return m_parts->session->addSelectionFromEntry(std::move(force), std::move(entry), std::move(callback),
                                            skipNormalDefaults);
}

QCoro::Task<ForcePtr> AppController::addForceFromEntry(ArmyListPtr roster, ForceEntry entry,
                                                       QString catalogueName)
{
    return m_parts->session->addForceFromEntry(std::move(roster), std::move(entry), std::move(catalogueName));
}

QCoro::Task<> AppController::loadAllUnitDefaults()
{
    // Saved defaults are handled by the session's UnitDefaultConfigs directly, without a method of
    // the session in between.
    return m_parts->session->unitDefaults().loadAllUnitDefaults();
}

QCoro::Task<> AppController::saveUnitDefaultConfig(SelectionPtr unit)
{
    return m_parts->session->unitDefaults().saveUnitDefaultConfig(std::move(unit));
}

QCoro::Task<> AppController::clearUnitDefaultConfig(QString entryId)
{
    return m_parts->session->unitDefaults().clearUnitDefaultConfig(std::move(entryId));
}

// An empty optional stands for no config to return, so test it before using the Json.
QCoro::Task<std::optional<Json>> AppController::getUnitDefaultConfig(QString entryId)
{
    return m_parts->session->unitDefaults().getUnitDefaultConfig(std::move(entryId));
}

QCoro::Task<bool> AppController::hasUnitDefaultConfig(QString entryId)
{
    return m_parts->session->unitDefaults().hasUnitDefaultConfig(std::move(entryId));
}

// The bool arrives only when the task is awaited; a caller that drops the task can't tell whether
// a config was applied.
QCoro::Task<bool> AppController::applyUnitDefaultConfig(SelectionEntry entry, SelectionPtr unit)
{
    return m_parts->session->unitDefaults().applyUnitDefaultConfig(std::move(entry), std::move(unit));
}

} // namespace varnhold
