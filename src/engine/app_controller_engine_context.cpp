/*
 * Passes the calls of the roster-engine context on to the one controller it was built with and
 * keeps no state of its own. Pools and rosters are read from the controller at the moment of the
 * call, so a caller sees whatever is current then. Changes and results, such as a new roster,
 * violations or a save, take the same road back. The exception is the total of points, which is
 * dropped here.
 */
#include "engine/app_controller_engine_context.h"

#include "engine/app_controller.h"
#include "engine/irosterrepository.h"

namespace varnhold {

AppControllerEngineContext::AppControllerEngineContext(AppController& controller)
    : m_controller(controller)
{
}

const QList<SelectionEntry>& AppControllerEngineContext::sharedSelectionEntries() const
{
    return m_controller.sharedSelectionEntries();
}

const QList<SelectionEntryGroup>& AppControllerEngineContext::sharedSelectionEntryGroups() const
{
    return m_controller.sharedSelectionEntryGroups();
}

const QList<CategoryEntry>& AppControllerEngineContext::sharedCategoryEntries() const
{
    return m_controller.sharedCategoryEntries();
}

const QList<Profile>& AppControllerEngineContext::sharedProfiles() const
{
    return m_controller.sharedProfiles();
}

const QList<Rule>& AppControllerEngineContext::sharedRules() const
{
    return m_controller.sharedRules();
}

const QList<InfoGroup>& AppControllerEngineContext::sharedInfoGroups() const
{
    return m_controller.sharedInfoGroups();
}

void AppControllerEngineContext::populateSharedSelectionEntries()
{
    m_controller.populateSharedSelectionEntries();
}

IRosterEngine& AppControllerEngineContext::modelQueries()
{
    // The controller is itself the IRosterEngine, so queries made through this reference and calls
    // made through this context reach the same object and the same session.
    return m_controller;
}

// The controller declares its result as ResolvedEntry, so that type has to be EntryOrGroup or
// convert to it for this return to work.
EntryOrGroup AppControllerEngineContext::getSelectionEntryFromEntryLink(const EntryLink& link,
                                                                        bool allowGroups,
                                                                        bool groupOnly)
{
    return m_controller.getSelectionEntryFromEntryLink(link, allowGroups, groupOnly);
}

std::optional<EntryLink> AppControllerEngineContext::findEntryLinkById(const SelectionEntry& entry,
                                                                       const QString& linkId)
{
    return m_controller.findEntryLinkById(entry, linkId);
}

std::optional<SelectionEntry>
AppControllerEngineContext::findSelectionEntryWithFallback(const Selection& selection,
                                                           const QString& entryId)
{
    return m_controller.findSelectionEntryWithFallback(selection, entryId);
}

// The controller returns a reference to its pointer, while this returns a copy. A caller's copy
// therefore still points at the old roster after setCurrentArmyList has put another in its place.
ArmyListPtr AppControllerEngineContext::currentArmyList() const
{
    return m_controller.currentArmyList();
}

const GameSystem* AppControllerEngineContext::currentGameSystem() const
{
    // Null while no game system is set. The raw pointer owns nothing: it is good only as long as
    // some shared_ptr holds the system, so don't keep it across a change of system.
    return m_controller.currentGameSystem().get();
}

const Catalogue* AppControllerEngineContext::currentCatalogue() const
{
    // Same rule as for the game system: null when none is set, and not to be stored beyond the
    // current use.
    return m_controller.currentCatalogue().get();
}

SelectionPtr AppControllerEngineContext::selectedSelection() const
{
    return m_controller.selectedSelection();
}

void AppControllerEngineContext::setCurrentArmyList(const ArmyListPtr& roster)
{
    m_controller.setCurrentArmyList(roster);
}

void AppControllerEngineContext::setTotalPoints(qint64)
{
    // The roster's own points hold the total; the controller shows them from there.
}

qint64 AppControllerEngineContext::calculateSelectionPoints(const Selection& selection) const
{
    return m_controller.calculateSelectionCost(selection);
}

void AppControllerEngineContext::refreshArmyListMetadata(const ArmyList& roster)
{
    // repository() is the roster library, so the summary is updated there and not in the session
    // that holds the roster.
    m_controller.repository().updateSummaryOf(roster);
}

void AppControllerEngineContext::setConstraintViolations(const QList<ConstraintViolation>& violations)
{
    // The controller takes its list by value, so the copy is made at this call and then moved into
    // the session; the caller's list stays as it was.
    m_controller.setConstraintViolations(violations);
}

void AppControllerEngineContext::startSave(const ArmyListPtr& roster, bool isReload)
{
    // saveArmyList is a coroutine whose task is dropped here, so this returns without waiting for
    // the save to end. The roster pointer is a by-value parameter there and lives on in the
    // coroutine.
    m_controller.saveArmyList(roster, isReload);
}

void AppControllerEngineContext::notifySelectedSelectionChanged()
{
    m_controller.notifySelectedSelection();
}

} // namespace varnhold
