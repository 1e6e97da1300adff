// The controller's roster session: the roster being edited, its recalculation
// and what model code asks of the engine. The work is RosterSession's.

#include "engine/app_controller.h"

#include "engine/internal/engine_wiring.h"

#include "engine/internal/app_status.h"
#include "engine/internal/entry_catalogue.h"
#include "engine/internal/roster_session.h"
#include "engine/internal/roster_library.h"

namespace varnhold {

IRosterSession& AppController::session()
{
    // The session must exist before this is called, as there is no check; that holds for the
    // methods below too.
    return *m_parts->session;
}

RosterRecalculator& AppController::rules()
{
    // The recalculator belongs to the session, so callers get a reference that is valid no longer
    // than the session.
    return m_parts->session->rules();
}

ConstraintsService& AppController::constraintsService()
{
    // Reached through the session's recalculator, as are the profile modifiers below, so both
    // services come from the same RosterRecalculator that rules() returns.
    return m_parts->session->rules().constraints();
}

ProfileModifierService& AppController::profileModifierService()
{
    return m_parts->session->rules().profileModifiers();
}

// A reference to the session's pointer: it shows another roster once setCurrentArmyList has run.
// Copy the pointer to hold on to one roster, above all across a co_await.
const ArmyListPtr& AppController::currentArmyList() const
{
    return m_parts->session->currentArmyList();
}

void AppController::setCurrentArmyList(const ArmyListPtr& roster)
{
    m_parts->session->setCurrentArmyList(roster);
}

// Likewise a reference that follows the session. The engine context returns a copy of this pointer
// instead.
const SelectionPtr& AppController::selectedSelection() const
{
    return m_parts->session->selectedSelection();
}

void AppController::setSelectedSelection(const SelectionPtr& selection)
{
    m_parts->session->setSelectedSelection(selection);
}

void AppController::notifySelectedSelection()
{
    m_parts->session->notifySelectedSelection();
}

const QList<ConstraintViolation>& AppController::constraintViolations() const
{
    return m_parts->session->constraintViolations();
}

void AppController::setConstraintViolations(QList<ConstraintViolation> violations)
{
    // The list was taken by value, so it can be moved into the session. A caller that passes a
    // temporary or moves its list in avoids a deep copy.
    m_parts->session->setConstraintViolations(std::move(violations));
}

QStringList AppController::getViolationMessages() const
{
    return m_parts->session->getViolationMessages();
}

void AppController::updateArmyList(const ArmyListPtr& roster, UpdateOptions options)
{
    m_parts->session->updateArmyList(roster, options);
}

void AppController::updateSelectedSelection(const SelectionPtr& selection, SelectedSelectionOptions options)
{
    m_parts->session->updateSelectedSelection(selection, std::move(options));
}

// The three overloads for info links, info groups and profiles take no top-level selection, so the
// session has to judge them without one from the caller.
bool AppController::isEntryHidden(const InfoLink& link)
{
    return m_parts->session->isEntryHidden(link);
}

bool AppController::isEntryHidden(const InfoGroup& group)
{
    return m_parts->session->isEntryHidden(group);
}

bool AppController::isEntryHidden(const Profile& profile)
{
    return m_parts->session->isEntryHidden(profile);
}

QList<Modifier> AppController::processModifiers(const OptList<Modifier>& modifiers,
                                                const OptList<ModifierGroup>& modifierGroups)
{
    return m_parts->session->processModifiers(modifiers, modifierGroups);
}

// For entries and groups the caller also names the top-level selection. It is a pointer and goes
// on unchecked, so null reaches the session as null.
bool AppController::isEntryHidden(const SelectionEntry& entry, const Selection* topLevelSelection)
{
    return m_parts->session->isEntryHidden(entry, topLevelSelection);
}

bool AppController::isEntryHidden(const SelectionEntryGroup& group, const Selection* topLevelSelection)
{
    return m_parts->session->isEntryHidden(group, topLevelSelection);
}

// Here the top-level selection is a reference and must exist, whereas evaluateRepeat below takes a
// pointer for it.
bool AppController::evaluateModifier(const Modifier& modifier, const Subject& subject,
                                     const Selection& top, EvalOptions options)
{
    return m_parts->session->evaluateModifier(modifier, subject, top, options);
}

qint64 AppController::evaluateRepeat(const Modifier& modifier, const Subject& selection,
                                     const Subject& source, const Selection* topLevelSelection,
                                     bool isGroupConstraint)
{
    return m_parts->session->evaluateRepeat(modifier, selection, source, topLevelSelection, isGroupConstraint);
}

// Returns a selection that can be changed, by reference and not as a copy, so edits through it
// land in the object itself. There is no null result by which a missing parent could be told.
Selection& AppController::getParentSelection(const Subject& item, const QList<SelectionPtr>& fallback,
                                             const Selection& top)
{
    return m_parts->session->getParentSelection(item, fallback, top);
}

// Both selections are passed as non-const, so expect either to be changed by the call.
void AppController::handleModifiers(Selection& selection, Selection& topLevelSelection, bool rebuild)
{
    m_parts->session->handleModifiers(selection, topLevelSelection, rebuild);
}

void AppController::resetSelectionToCatalogState(Selection& selection)
{
    m_parts->session->resetSelectionToCatalogState(selection);
}

// The engine context reports this same figure as calculateSelectionPoints, so the rules code and
// the controller's other callers get one cost from one place.
qint64 AppController::calculateSelectionCost(const Selection& selection) const
{
    return m_parts->session->calculateSelectionCost(selection);
}

} // namespace varnhold
