// The controller's roster session: the roster being edited, its recalculation
// and what model code asks of the engine. The work is RosterSession's.

#include "engine/app_controller.h"

#include "engine/internal/app_status.h"
#include "engine/internal/entry_catalogue.h"
#include "engine/internal/roster_session.h"
#include "engine/roster_library.h"

namespace varnhold {

void AppController::makeRosterParts()
{
    m_catalogue = new EntryCatalogue(m_services.gameSystemLibrary, m_services.catalogueLoader,
                                     m_services.repositoryUpdater, m_services.notifier, *m_status, rosterLibrary(), this);
    m_session = new RosterSession(*m_catalogue, rosterLibrary(), m_services.listNotesEditor,
                                  m_services.deviceSettings, this);
    m_catalogue->attach(*m_session);

    connect(m_catalogue, &IEntryCatalogue::gameSystemsChanged, this, &AppController::gameSystemsChanged);
    connect(m_catalogue, &IEntryCatalogue::cataloguesChanged, this, &AppController::cataloguesChanged);
    connect(m_catalogue, &IEntryCatalogue::currentGameSystemChanged, this, &AppController::currentGameSystemChanged);
    connect(m_catalogue, &IEntryCatalogue::currentCatalogueChanged, this, &AppController::currentCatalogueChanged);
    connect(m_catalogue, &IEntryCatalogue::loadedCataloguesChanged, this, &AppController::loadedCataloguesChanged);
    connect(m_catalogue, &IEntryCatalogue::sharedRulesChanged, this, &AppController::sharedRulesChanged);
    connect(m_catalogue, &IEntryCatalogue::sharedProfilesChanged, this, &AppController::sharedProfilesChanged);
    connect(m_catalogue, &IEntryCatalogue::sharedInfoGroupsChanged, this, &AppController::sharedInfoGroupsChanged);
    connect(m_catalogue, &IEntryCatalogue::sharedCategoryEntriesChanged, this,
            &AppController::sharedCategoryEntriesChanged);
    connect(m_session, &IRosterSession::currentArmyListChanged, this, &AppController::currentArmyListChanged);
    connect(m_session, &IRosterSession::selectedSelectionChanged, this, &AppController::selectedSelectionChanged);
    connect(m_session, &IRosterSession::constraintViolationsChanged, this,
            &AppController::constraintViolationsChanged);
}

IRosterSession& AppController::session()
{
    return *m_session;
}

RosterRecalculator& AppController::rules()
{
    return m_session->rules();
}

ConstraintsService& AppController::constraintsService()
{
    return m_session->rules().constraints();
}

ProfileModifierService& AppController::profileModifierService()
{
    return m_session->rules().profileModifiers();
}

const ArmyListPtr& AppController::currentArmyList() const
{
    return m_session->currentArmyList();
}

void AppController::setCurrentArmyList(const ArmyListPtr& roster)
{
    m_session->setCurrentArmyList(roster);
}

const SelectionPtr& AppController::selectedSelection() const
{
    return m_session->selectedSelection();
}

void AppController::setSelectedSelection(const SelectionPtr& selection)
{
    m_session->setSelectedSelection(selection);
}

void AppController::notifySelectedSelection()
{
    m_session->notifySelectedSelection();
}

const QList<ConstraintViolation>& AppController::constraintViolations() const
{
    return m_session->constraintViolations();
}

void AppController::setConstraintViolations(QList<ConstraintViolation> violations)
{
    m_session->setConstraintViolations(std::move(violations));
}

QStringList AppController::getViolationMessages() const
{
    return m_session->getViolationMessages();
}

void AppController::updateArmyList(const ArmyListPtr& roster, UpdateOptions options)
{
    m_session->updateArmyList(roster, options);
}

void AppController::updateSelectedSelection(const SelectionPtr& selection, SelectedSelectionOptions options)
{
    m_session->updateSelectedSelection(selection, std::move(options));
}

bool AppController::isEntryHidden(const InfoLink& link)
{
    return m_session->isEntryHidden(link);
}

bool AppController::isEntryHidden(const InfoGroup& group)
{
    return m_session->isEntryHidden(group);
}

bool AppController::isEntryHidden(const Profile& profile)
{
    return m_session->isEntryHidden(profile);
}

QList<Modifier> AppController::processModifiers(const OptList<Modifier>& modifiers,
                                                const OptList<ModifierGroup>& modifierGroups)
{
    return m_session->processModifiers(modifiers, modifierGroups);
}

bool AppController::isEntryHidden(const SelectionEntry& entry, const Selection* topLevelSelection)
{
    return m_session->isEntryHidden(entry, topLevelSelection);
}

bool AppController::isEntryHidden(const SelectionEntryGroup& group, const Selection* topLevelSelection)
{
    return m_session->isEntryHidden(group, topLevelSelection);
}

bool AppController::evaluateModifier(const Modifier& modifier, const Subject& subject,
                                     const Selection& top, EvalOptions options)
{
    return m_session->evaluateModifier(modifier, subject, top, options);
}

qint64 AppController::evaluateRepeat(const Modifier& modifier, const Subject& selection,
                                     const Subject& source, const Selection* topLevelSelection,
                                     bool isGroupConstraint)
{
    return m_session->evaluateRepeat(modifier, selection, source, topLevelSelection, isGroupConstraint);
}

Selection& AppController::getParentSelection(const Subject& item, const QList<SelectionPtr>& fallback,
                                             const Selection& top)
{
    return m_session->getParentSelection(item, fallback, top);
}

void AppController::handleModifiers(Selection& selection, Selection& topLevelSelection, bool rebuild)
{
    m_session->handleModifiers(selection, topLevelSelection, rebuild);
}

void AppController::resetSelectionToCatalogState(Selection& selection)
{
    m_session->resetSelectionToCatalogState(selection);
}

qint64 AppController::calculateSelectionCost(const Selection& selection) const
{
    return m_session->calculateSelectionCost(selection);
}

} // namespace varnhold
