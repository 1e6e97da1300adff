// The roster being edited and its recalculation, and the adding of forces and
// units. The rules are RosterRecalculator's and SelectionBuilder's, the saved
// defaults UnitDefaultConfigs'; the session hands them the catalogue's pools
// and its own roster state.

#include "engine/internal/roster_session.h"

#include "engine/engine_hooks.h"
#include "engine/ientrycatalogue.h"
#include "engine/internal/roster_library.h"
#include "engine/internal/engine_log.h"

#include <QPointer>
#include <QSet>

namespace varnhold {

namespace {

// An entry whose id equals this string stands for the roster's notes; addSelectionToRoster
// compares against it before it builds anything.
const QString kListNotesEntryId = QStringLiteral("list-notes-artificial");

} // namespace

// The roster and the selection start as empty but non-null objects, so the getters can be
// dereferenced before anything has been loaded or selected. These first values are set without
// emitting a signal.
RosterSession::RosterSession(IEntryCatalogue& catalogue, RosterLibrary& library, IListNotesEditor* listNotesEditor,
                             IDeviceSettingsStore* deviceSettings, QObject* parent)
    : IRosterSession(parent)
    , m_catalogue(catalogue)
    , m_library(library)
    , m_listNotesEditor(listNotesEditor)
    , m_currentArmyList(ArmyList::create(QString(), QString(), QString()))
    , m_selectedSelection(Selection::create(QString(), QString(), QString(), 0))
{
    m_selectedSelection->type = QString();
    // The three helpers are built in dependency order: the builder takes the evaluator and
    // constraints of m_rules, and the unit defaults take the finished builder. They receive *this
    // while the constructor is still running, when the later pointers are still null.
    m_rules = std::make_unique<RosterRecalculator>(*this);
    m_builder = std::make_unique<SelectionBuilder>(*this, m_rules->evaluator(), m_rules->constraints());
    m_unitDefaults = std::make_unique<UnitDefaultConfigs>(deviceSettings, *this, *m_builder, m_catalogue.pools());
}

RosterSession::~RosterSession() = default;

// ---- Roster state -------------------------------------------------------------------------------

void RosterSession::setCurrentArmyList(const ArmyListPtr& roster)
{
    // Emits even when the same roster is set again. Nothing is recalculated here, and the selected
    // unit and the violations stay as they were.
    m_currentArmyList = roster;
    emit currentArmyListChanged();
}

void RosterSession::setSelectedSelection(const SelectionPtr& selection)
{
    // The member is assigned before the signal, so a slot that calls selectedSelection() already
    // reads the new unit.
    m_selectedSelection = selection;
    emit selectedSelectionChanged();
}

void RosterSession::setConstraintViolations(QList<ConstraintViolation> violations)
{
    m_constraintViolations = std::move(violations);
    emit constraintViolationsChanged();
}

QStringList RosterSession::getViolationMessages() const
{
    QStringList messages;
    // The set tests for repeats while the list keeps first-seen order, which a QSet would lose.
    // Violations with messages A, B, A give A, B, while constraintViolations() still holds three
    // entries.
    QSet<QString> seen;
    for (const ConstraintViolation& violation : m_constraintViolations) {
        if (!seen.contains(violation.message)) {
            seen.insert(violation.message);
            messages.append(violation.message);
        }
    }
    return messages;
}

// ---- Recalculation ------------------------------------------------------------------------------

void RosterSession::updateArmyList(const ArmyListPtr& roster, ArmyListUpdateOptions options)
{
    // The options become three adjacent bool arguments, so their order must match
    // RosterRecalculator::updateArmyList; the compiler would accept a swapped pair.
    m_rules->updateArmyList(roster, options.isReload, options.reassessHidden, options.recalculate);
}

void RosterSession::updateSelectedSelection(const SelectionPtr& selection, SelectedSelectionUpdateOptions options)
{
    // A null selection is ignored, because the recalculator takes the edited unit by reference.
    // The top-level selection may be null, as it is passed on as a pointer.
    if (!selection) {
        return;
    }
    m_rules->updateSelectedSelection(*selection, options.topLevelSelection.get(), options.rebuild, options.isReload,
                                     options.isRecalculating);
}

bool RosterSession::isEntryHidden(const InfoLink& link)
{
    // Links, info groups and profiles are judged without a top-level selection, hence the null
    // argument; the overloads for entries and entry groups pass on the caller's.
    return m_rules->evaluator().isEntryHidden(link, nullptr);
}

bool RosterSession::isEntryHidden(const InfoGroup& group)
{
    return m_rules->evaluator().isEntryHidden(group, nullptr);
}

bool RosterSession::isEntryHidden(const Profile& profile)
{
    return m_rules->evaluator().isEntryHidden(profile, nullptr);
}

QList<Modifier> RosterSession::processModifiers(const OptList<Modifier>& modifiers,
                                                const OptList<ModifierGroup>& modifierGroups)
{
    return flattenModifiers(modifiers, modifierGroups);
}

bool RosterSession::isEntryHidden(const SelectionEntry& entry, const Selection* topLevelSelection)
{
    return m_rules->evaluator().isEntryHidden(entry, topLevelSelection);
}

bool RosterSession::isEntryHidden(const SelectionEntryGroup& group, const Selection* topLevelSelection)
{
    return m_rules->evaluator().isEntryHidden(group, topLevelSelection);
}

void RosterSession::askWithRosterUnchanged(const std::function<void()>& questions)
{
    // The pass lasts for the scope of this object and ends when questions() returns or throws. It
    // needs a name: an unnamed temporary would be destroyed before questions() ran. The callback
    // must leave the roster unchanged.
    const ConditionEvaluator::CountingPass pass(m_rules->evaluator());
    questions();
}

bool RosterSession::evaluateModifier(const Modifier& modifier, const Subject& subject, const Selection& top,
                                     EvalOptions options)
{
    return m_rules->evaluator().evaluateModifier(modifier, subject, top, options);
}

qint64 RosterSession::evaluateRepeat(const Modifier& modifier, const Subject& selection, const Subject& source,
                                     const Selection* topLevelSelection, bool isGroupConstraint)
{
    return m_rules->evaluator().evaluateRepeat(modifier, selection, source, topLevelSelection, isGroupConstraint);
}

Selection& RosterSession::getParentSelection(const Subject& item, const QList<SelectionPtr>& fallback,
                                             const Selection& top)
{
    return m_rules->evaluator().getParentSelection(item, fallback, top);
}

void RosterSession::handleModifiers(Selection& selection, Selection& topLevelSelection, bool rebuild)
{
    // No PassState is handed over, so a call starts with empty key sets and shares none with an
    // earlier call.
    m_rules->handleModifiers(selection, topLevelSelection, rebuild);
}

void RosterSession::resetSelectionToCatalogState(Selection& selection)
{
    m_rules->resetSelectionToCatalogState(selection);
}

qint64 RosterSession::calculateSelectionCost(const Selection& selection) const
{
    return m_costs.calculateSelectionPoints(selection);
}

qint64 RosterSession::calculateTotalPoints(const ArmyList& roster) const
{
    return m_costs.calculateTotalPoints(roster);
}

// ---- Adding forces and units --------------------------------------------------------------------

QCoro::Task<> RosterSession::addSelectionFromEntry(ForcePtr force, SelectionEntry entry,
                                                   std::function<void()> callback, bool skipNormalDefaults)
{
    // The current roster is copied into the new task as a shared pointer, so switching to another
    // roster while the add is suspended does not change which roster the defaults are applied for.
    return addSelectionToRoster(m_currentArmyList, std::move(force), std::move(entry), std::move(callback),
                                skipNormalDefaults);
}

// Builds the unit, selects it, tries the saved defaults, falls back to the normal ones, and
// appends it to the force last. The parameters are taken by value because they must live in the
// coroutine frame across the suspension.
QCoro::Task<> RosterSession::addSelectionToRoster(ArmyListPtr roster, ForcePtr force, SelectionEntry entry,
                                                  std::function<void()> callback, bool skipNormalDefaults)
{
    if (entry.id == kListNotesEntryId) {
        // Not a unit: the roster's notes are edited instead.
        if (m_listNotesEditor) {
            // For the notes entry the callback is not run and no unit is made; without an editor
            // the call does nothing.
            m_listNotesEditor->showListNotes(force);
        }
        co_return;
    }
    // The session can be destroyed while the task is suspended. The guarded pointer then reads
    // null, and the code after the await must check it before touching members or the builder.
    QPointer<RosterSession> self(this);
    SelectionBuilder& builder = *m_builder;
    const SelectionEntry resolved = builder.resolveUnitEntry(entry);
    SelectionPtr unit = builder.makeUnitSelection(resolved);
    // This must be a copy: selectedSelection() returns a reference to the member that the next
    // line overwrites.
    const SelectionPtr previous = selectedSelection();
    setSelectedSelection(unit);

    auto apply = m_unitDefaults->applyUnitDefaultConfig(resolved, unit, &builder, &m_catalogue.pools(), roster);
    // True means a saved configuration was applied, so the normal defaults are skipped. With false
    // and skipNormalDefaults set, the unit is appended without either kind of defaults.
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
                // The earlier selection comes back if the new unit is still the selected one; a
                // different choice made during the await is kept.
                setSelectedSelection(previous);
            }
            throw;
        }
    }
    // Appending comes after the steps that can fail or end early, so the force holds no unit whose
    // add was abandoned. The callback runs afterwards and finds the unit in place.
    force->selections.append(unit);
    kEngineLog.debug(QStringLiteral("Added selection: %1 to force: %2").arg(unit->name, force->name));
    if (callback) {
        callback();
    }
}

QCoro::Task<ForcePtr> RosterSession::addForceFromEntry(ArmyListPtr roster, ForceEntry entry, QString catalogueName)
{
    QPointer<RosterSession> self(this);
    // This reference into the catalogue is read before the first suspension and not after it.
    const std::shared_ptr<GameSystem>& gameSystem = m_catalogue.currentGameSystem();
    kEngineLog.debug(QStringLiteral("Game System: %1").arg(gameSystem ? gameSystem->name : QString()));
    auto force = std::make_shared<Force>(SelectionBuilder::forceFromEntry(entry, catalogueName));
    // The force joins the roster before its configuration units are added, so it is already there
    // during the awaits below.
    roster->addForce(force);
    // The list is held by value in the coroutine frame, so the loop stays valid across its
    // suspensions.
    const QList<SelectionEntry> configuration = m_builder->forceConfigurationEntries(entry, catalogueName);
    for (const SelectionEntry& config : configuration) {
        kEngineLog.debug(QStringLiteral("Default Selection Entry: %1").arg(config.name));
        // The given roster is passed instead of the current one, so a force can be filled for a
        // roster that is not being shown. The units are added one after another, in list order.
        auto add = addSelectionToRoster(roster, force, config, [] {}, false);
        co_await std::move(add);
        // If the session is gone the loop stops, but the force is still returned with what it has.
        // Destroyed during the second of three adds, it holds the first unit.
        if (!self) {
            break;
        }
    }
    co_return force;
}

QCoro::Task<> RosterSession::addFirstForce(ArmyListPtr roster, ForceEntry entry)
{
    // The name is copied from the roster, so the force is built from the roster's own catalogue.
    // The returned force is dropped, since the roster already holds it.
    const QString catalogueName = roster->catalogue;
    auto add = addForceFromEntry(roster, entry, catalogueName);
    co_await std::move(add);
}

// ---- What the rules collaborators read and report -----------------------------------------------

const QList<SelectionEntry>& RosterSession::sharedSelectionEntries() const
{
    // The pools are fetched from the catalogue at call time and not cached here; the same goes for
    // the other shared lists below.
    return m_catalogue.pools().sharedSelectionEntries;
}

const QList<SelectionEntryGroup>& RosterSession::sharedSelectionEntryGroups() const
{
    return m_catalogue.pools().sharedSelectionEntryGroups;
}

const QList<CategoryEntry>& RosterSession::sharedCategoryEntries() const
{
    return m_catalogue.pools().sharedCategoryEntries;
}

const QList<Profile>& RosterSession::sharedProfiles() const
{
    return m_catalogue.pools().sharedProfiles;
}

const QList<Rule>& RosterSession::sharedRules() const
{
    return m_catalogue.pools().sharedRules;
}

const QList<InfoGroup>& RosterSession::sharedInfoGroups() const
{
    return m_catalogue.pools().sharedInfoGroups;
}

void RosterSession::populateSharedSelectionEntries()
{
    m_catalogue.populateSharedSelectionEntries();
}

EntryOrGroup RosterSession::getSelectionEntryFromEntryLink(const EntryLink& link, bool allowGroups, bool groupOnly)
{
    return m_catalogue.getSelectionEntryFromEntryLink(link, allowGroups, groupOnly);
}

std::optional<EntryLink> RosterSession::findEntryLinkById(const SelectionEntry& entry, const QString& linkId)
{
    return m_catalogue.findEntryLinkById(entry, linkId);
}

std::optional<SelectionEntry> RosterSession::findSelectionEntryWithFallback(const Selection& selection,
                                                                           const QString& entryId)
{
    return m_catalogue.findSelectionEntryWithFallback(selection, entryId);
}

const GameSystem* RosterSession::currentGameSystem() const
{
    // The raw pointer does not keep the game system alive and is null when there is none; callers
    // must check it.
    return m_catalogue.currentGameSystem().get();
}

const Catalogue* RosterSession::currentCatalogue() const
{
    return m_catalogue.currentCatalogue().get();
}

void RosterSession::setTotalPoints(qint64)
{
    // The roster's own points hold the total; the screens show them from there.
}

qint64 RosterSession::calculateSelectionPoints(const Selection& selection) const
{
    // The rules' name for a unit's points leads to the same calculation as calculateSelectionCost,
    // so both interfaces report one figure.
    return calculateSelectionCost(selection);
}

void RosterSession::refreshArmyListMetadata(const ArmyList& roster)
{
    // Works on a copy of the summaries and writes the whole list back after replacing the matching
    // one. A roster without a summary leaves the library untouched.
    QList<ArmyListMetadata> summaries = m_library.armyListMetadata();
    for (ArmyListMetadata& summary : summaries) {
        if (summary.id != roster.id) {
            continue;
        }
        // The new summary would otherwise bring its own time, so the old lastModified is carried
        // over: a recalculation alone does not make a roster look freshly edited.
        ArmyListMetadata::Changes keep;
        keep.lastModified = summary.lastModified;
        summary = ArmyListMetadata::fromArmyList(roster).copyWith(keep);
        // The list being iterated is moved away here, so the return that follows is required;
        // another turn of the loop would use a moved-from list.
        m_library.setArmyListMetadata(std::move(summaries));
        return;
    }
}

void RosterSession::startSave(const ArmyListPtr& roster, bool isReload)
{
    // The outcome is in the library's error and shown to the user.
    m_library.saveArmyList(roster, isReload);
}

} // namespace varnhold
