/*
 * Drives the editor of one unit: it loads missing data, then turns the controller's selected
 * selection into the texts of the card and the rows of the option tree. start() finishes at once
 * when the data is there and otherwise runs the loader; success on either way leads through
 * finishLoading() to refresh(). An edit looks up its row and runs an option tree rule, whose hooks
 * add children and ask the controller to recalculate. A selection change announced by the
 * controller rebuilds everything shown, while the sets of open and closed keys carry the expansion
 * state from one rebuild to the next.
 */
#include "ui/building/selection_editor_state.h"

#include "core/error.h"
#include "core/text_utils.h"
#include "engine/app_controller.h"
#include "engine/cost_service.h"
#include "engine/selection_editing.h"
#include "ui/building/editor_rules.h"
#include "ui/building/option_tree_rules.h"
#include "ui/building/unit_card_rules.h"
#include "ui/ui_log_category.h"
#include "ui/widgets/notifier.h"

namespace varnhold {

namespace {
const QString kReferenceRoute = QStringLiteral("/reference");
// Configuration selections show their options only.
const QStringList kConfigurationNames{QStringLiteral("Detachment"), QStringLiteral("Detachments"),
                                      QStringLiteral("Detachment Choice"), QStringLiteral("Show/Hide Options"),
                                      QStringLiteral("Battle Size")};

// Accepts the roster itself or a map that holds it under "armyList". The types are compared
// exactly, with no conversion, and anything else gives null.
ArmyListPtr rosterFromArgument(const QVariant& argument)
{
    const QMetaType rosterType = QMetaType::fromType<ArmyListPtr>();
    if (argument.metaType() == rosterType) {
        return argument.value<ArmyListPtr>();
    }
    if (argument.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariant value = argument.toMap().value(QStringLiteral("armyList"));
        if (value.metaType() == rosterType) {
            return value.value<ArmyListPtr>();
        }
    }
    return nullptr;
}
} // namespace

// The option tree's questions answered by the controller for the unit being edited.
class SelectionEditorState::Source : public OptionTreeSource {
public:
    explicit Source(AppController& controller) : m_controller(controller) {}

    // Borrowed from the controller and fetched anew on each call, so it follows a change of
    // selection. It is null while no unit is selected.
    const Selection* top() const { return m_controller.selectedSelection().get(); }

    bool hidden(const SelectionEntry& entry) override { return m_controller.isEntryHidden(entry, top()); }
    bool hidden(const SelectionEntryGroup& group) override { return m_controller.isEntryHidden(group, top()); }
    SelectionEntry processed(const SelectionEntry& entry) override
    {
        return m_controller.getProcessedSelectionEntry(entry);
    }
    ResolvedEntry resolveLink(const EntryLink& link) override
    {
        return m_controller.getSelectionEntryFromEntryLink(link, true);
    }
    SelectionEntry forDisplay(const SelectionEntry& entry) override
    {
        return entry.resolveProfiles(m_controller, m_controller.sharedProfiles(), m_controller.sharedSelectionEntries(),
                                     m_controller.sharedInfoGroups(), m_controller.sharedRules());
    }
    bool singleChoice(const SelectionEntryGroup& group, const Selection& parent) override
    {
        return groupTakesSingleChoice(m_controller, group, parent);
    }
    bool conditionsHold(const Modifier& modifier, const SelectionEntry& entry, const Selection* option) override
    {
        // An option that is not chosen yet has no selection, so its modifiers are judged against
        // one shared blank selection, built on first use.
        static const Selection none(QString(), QString(), QStringLiteral("Default Selection"), 0);
        return m_controller.evaluateModifier(modifier, Subject::of(entry), option ? *option : none);
    }
    QString entryCostText(const SelectionEntry& entry) override
    {
        const ArmyListPtr& roster = m_controller.currentArmyList();
        return roster ? m_costs.getSelectionEntryCostText(entry, *roster) : QString();
    }
    bool crusade() override
    {
        const ArmyListPtr& roster = m_controller.currentArmyList();
        return roster && m_costs.isCrusadeForce(*roster);
    }
    bool groupsStartExpanded() override { return m_controller.selectionGroupsStartExpanded(); }

    QVariantList profileBlock(const SelectionEntry& entry, const Selection& shownFor) override
    {
        QList<Profile> copies;
        for (const Profile& profile : orEmpty(entry.profiles)) {
            if (m_controller.isEntryHidden(profile)) {
                continue;
            }
            // The modifiers are applied to a deep copy, so the figures worked out for display do
            // not end up in the entry's own profile.
            Profile copy = profile.deepCopy();
            // Modifiers are worked out in the context of the top selection; without one the
            // profile is shown with its plain values.
            if (!copy.modifiers.isEmpty() && top()) {
                applyProfileModifiersForDisplay(m_controller, entry, shownFor, copy, *top());
            }
            copies << copy;
        }
        bool namedFirst = false;
        const QList<Profile> ordered = unitcard::orderProfiles(copies, entry.name, &namedFirst);
        return unitcard::profileViews(ordered, namedFirst);
    }
    QVariantList rulesOf(const OptList<Rule>& rules, bool detachment) override
    {
        QVariantList out;
        for (const Rule& rule : orEmpty(rules)) {
            // Hidden rules are left out, except for a detachment, which lists all of its rules.
            if (!detachment && rule.hidden) {
                continue;
            }
            out << QVariantMap{{QStringLiteral("name"), rule.name},
                               {QStringLiteral("description"), rule.description},
                               {QStringLiteral("rich"), TextUtils::toRichText(TextUtils::parseRichText(rule.description))}};
        }
        return out;
    }

private:
    AppController& m_controller;
    CostService m_costs;
};

SelectionEditorState::SelectionEditorState(AppController& controller, SelectionEditorServices services,
                                           QObject* parent)
    : QObject(parent), m_controller(controller), m_services(std::move(services)),
      m_source(std::make_unique<Source>(controller)), m_model(new OptionTreeModel(this))
{
    // A change that arrives during loading is passed over, because finishLoading() ends with a
    // refresh of its own.
    connect(&m_controller, &AppController::selectedSelectionChanged, this, [this] {
        if (!m_loading) {
            refresh();
        }
    });
    connect(&m_controller, &AppController::constraintViolationsChanged, this,
            &SelectionEditorState::violationsChanged);
}

// The flag is shared with a loader that may still be waiting. It outlives this object, so the
// loader reads false when it resumes and stops before it touches a member.
SelectionEditorState::~SelectionEditorState() { *m_alive = false; }

bool SelectionEditorState::hasViolations() const { return m_controller.hasConstraintViolations(); }

// A roster or unit with an empty id counts as missing, just like a null one, and sends start() to
// the loader.
bool SelectionEditorState::dataComplete() const
{
    const ArmyListPtr& roster = m_controller.currentArmyList();
    const SelectionPtr& unit = m_controller.selectedSelection();
    return roster && !roster->id.isEmpty() && unit && !unit->id.isEmpty() && m_controller.currentGameSystem()
           && m_controller.currentCatalogue();
}

void SelectionEditorState::start()
{
    if (m_started) {
        return;
    }
    // Set before the work begins, so a second call neither connects the listeners twice nor starts
    // a second load.
    m_started = true;
    setupSyncListener();
    if (dataComplete()) {
        finishLoading();
        return;
    }
    ensureDataLoaded();
}

// Clears the same flag as the destructor, so a waiting loader gives up and sync reports are
// ignored even while the object still exists.
void SelectionEditorState::close()
{
    *m_alive = false;
    m_flashTimer.stop();
    if (m_watchedSync) {
        disconnect(m_watchedSync, nullptr, this, nullptr);
    }
}

void SelectionEditorState::setupSyncListener()
{
    IEditorSync* engine = m_services.syncEngine ? m_services.syncEngine() : nullptr;
    m_syncAtStart = engine != nullptr;
    m_flashTimer.setSingleShot(true);
    // An interval set beforehand is kept; only the unset value 0 becomes one second.
    if (m_flashTimer.interval() == 0) {
        m_flashTimer.setInterval(1000);
    }
    connect(&m_flashTimer, &QTimer::timeout, this, [this] {
        if (*m_alive && m_justSynced) {
            m_justSynced = false;
            emit syncFlashChanged();
        }
    });
    if (!engine) {
        return;
    }
    m_watchedSync = engine;
    connect(engine, &IEditorSync::syncCompletedChanged, this, &SelectionEditorState::onSyncCompleted);
    emit syncFlashChanged();
}

void SelectionEditorState::onSyncCompleted(bool completed)
{
    // The reset to false further down can signal back into this slot; that call ends here, so the
    // two do not chase each other.
    if (!completed || !*m_alive || !m_watchedSync) {
        return;
    }
    m_justSynced = true;
    m_watchedSync->setSyncCompleted(false);
    emit syncFlashChanged();
    // Starting a running timer begins its interval again. With one second set, syncs at 0 and 600
    // ms end the flash at 1600 ms.
    m_flashTimer.start();
}

void SelectionEditorState::back()
{
    if (m_services.back) {
        m_services.back();
    }
}

// Loads the game system, the catalogue and the full roster, one after the other. The roster from
// the route argument supplies only the names and the id; the one read from storage goes to the
// controller. Each wait is followed by a look at the flag, since the editor may have been closed
// in between.
QCoro::Task<> SelectionEditorState::ensureDataLoaded()
{
    if (dataComplete()) {
        finishLoading();
        co_return;
    }
    // This copy lives in the coroutine, so the flag can be read even after the object and its
    // m_alive member are gone.
    const std::shared_ptr<bool> alive = m_alive;
    kUiLog.warning(QStringLiteral("EditSelectionScreen: Missing required data, attempting to load..."));
    const QVariant argument = m_services.routeArgument ? m_services.routeArgument() : QVariant();
    // Ends the load without finishLoading(), so no refresh follows. If no way home was supplied,
    // the log entry is the only sign of the failure.
    const auto giveUp = [this](const QString& message) {
        kUiLog.error(message);
        if (m_services.goToAppHome) {
            m_services.goToAppHome();
        }
    };
    if (!argument.isValid() || argument.isNull()) {
        giveUp(QStringLiteral("EditSelectionScreen: No arguments provided"));
        co_return;
    }
    const ArmyListPtr roster = rosterFromArgument(argument);
    if (!roster || roster->id.isEmpty()) {
        giveUp(QStringLiteral("EditSelectionScreen: Invalid or missing army list in arguments"));
        co_return;
    }
    // The catch block only notes the message. giveUp() uses members, so the flag has to be checked
    // once more before it is called.
    QString failure;
    try {
        kUiLog.info(QStringLiteral("EditSelectionScreen: Loading data for army list: ") + roster->name);
        auto gameSystem = m_controller.loadGameSystem(roster->gameSystemName);
        co_await std::move(gameSystem);
        if (!*alive) {
            co_return;
        }
        auto catalogue = m_controller.loadCatalogue(roster->gameSystemName, roster->catalogue);
        co_await std::move(catalogue);
        if (!*alive) {
            co_return;
        }
        auto load = m_controller.loadFullArmyList(roster->id);
        ArmyListPtr loaded = co_await std::move(load);
        if (!*alive) {
            co_return;
        }
        if (!loaded) {
            // A null result joins the path of the exceptions, so both are logged and sent home in
            // the same way.
            throw std::runtime_error("the roster could not be read");
        }
        m_controller.updateArmyList(loaded, {.isReload = true, .reassessHidden = true});
        m_controller.populateSharedSelectionEntries();
        kUiLog.info(QStringLiteral("EditSelectionScreen: Data loading completed"));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive) {
        co_return;
    }
    if (!failure.isEmpty()) {
        giveUp(QStringLiteral("EditSelectionScreen: Error loading data: ") + failure);
        co_return;
    }
    finishLoading();
}

void SelectionEditorState::finishLoading()
{
    const SelectionPtr& unit = m_controller.selectedSelection();
    if (unit && !unit->id.isEmpty()) {
        // The card keeps its state in m_expanded next to the option rows, so it needs a key of its
        // own: entry "e1" and unit "u7" give "e1_u7_u7". Without a unit the key is not set, and
        // toggleCard() ignores an empty one.
        m_cardKey = unit->entryId + QLatin1Char('_') + unit->id + QLatin1Char('_') + unit->id;
        if (m_controller.unitCardsStartExpanded()) {
            m_expanded.insert(m_cardKey);
        }
    }
    // Cleared before the refresh, so that selection changes from here on are no longer passed
    // over.
    m_loading = false;
    emit loadingChanged();
    refresh();
}

// Rebuilds all that is shown from the controller's present state instead of patching single
// values, so it can follow any change.
void SelectionEditorState::refresh()
{
    const ArmyListPtr& roster = m_controller.currentArmyList();
    // The pointer is copied to keep the unit alive during the rebuild. With no selection a
    // placeholder takes its place, so the lines below can read the unit without null checks.
    const SelectionPtr unit = m_controller.selectedSelection() ? m_controller.selectedSelection()
                                                               : placeholderSelection();
    const CostService costs;
    m_title = roster ? roster->name : QString();
    m_totalText = roster ? costs.getTotalCostText(*roster) : QString();
    const QString type = unit->type.value_or(QString());
    m_referenceVisible = type == QLatin1String("unit") || type == QLatin1String("model");
    const SelectionEntry entry = m_controller.getSharedEntryForSelection(*unit);
    m_cardVisible = !kConfigurationNames.contains(entry.name);
    // No unit selected (a reload found none): an empty card.
    m_unitName = m_controller.selectedSelection() ? unit->name : QString();
    m_unitCostText = roster && !unit->id.isEmpty() ? costs.getSelectionCostText(*unit, *roster) : QString();
    // Emptied in every case, so a closed or hidden card does not keep the profiles, rules and
    // keywords of the unit shown before.
    m_profiles.clear();
    m_rules.clear();
    m_keywords.clear();
    m_notes = unit->notes.value_or(QString());
    // Profiles are resolved for an open card only; toggleCard() refreshes, which fills the card
    // when it is opened later.
    if (m_cardVisible && cardExpanded()) {
        const SelectionEntry shown = m_source->forDisplay(entry);
        if (!orEmpty(shown.profiles).isEmpty()) {
            m_profiles = m_source->profileBlock(shown, *unit);
        }
        m_detachmentRules = shown.name.contains(QLatin1String("Detachment"));
        m_rules = m_source->rulesOf(shown.rules, m_detachmentRules);
        for (const CategoryLink& link : orEmpty(shown.categoryLinks)) {
            m_keywords << link.name;
        }
    }
    // The key sets are lent by address, so the builder works with the editor's own expansion state
    // and not with copies.
    OptionTreeState state{&m_expanded, &m_openGroupEntries, &m_closedGroups};
    // An empty entry id means that no catalogue entry belongs to the unit, and the tree is then
    // emptied.
    m_model->update(entry.id.isEmpty() ? QList<OptionRow>{} : buildOptionRows(*m_source, entry, unit, state));
    emit contentChanged();
}

void SelectionEditorState::toggleCard()
{
    if (m_cardKey.isEmpty()) {
        return;
    }
    // remove() reports whether the key was there, so one call closes an open card and also detects
    // a closed one.
    if (!m_expanded.remove(m_cardKey)) {
        m_expanded.insert(m_cardKey);
    }
    refresh();
}

void SelectionEditorState::toggleRow(int index)
{
    const OptionRow* row = m_model->row(index);
    if (!row) {
        return;
    }
    // Entries of a group keep their open state in a set of their own; other rows share m_expanded.
    QSet<QString>& keys = row->kind == OptionRow::Kind::GroupEntry ? m_openGroupEntries : m_expanded;
    const QString key = row->key;
    const bool group = row->kind == OptionRow::Kind::Group;
    if (keys.remove(key)) {
        if (group) {
            // Groups can start open, so a missing key alone would not tell a group closed by hand
            // from one never touched. Closing records the key here, and opening it again takes it
            // out.
            m_closedGroups.insert(key);
        }
    } else {
        keys.insert(key);
        m_closedGroups.remove(key);
    }
    refresh();
}

void SelectionEditorState::notifyError(const QString& message)
{
    kUiLog.error(message);
    if (m_services.notifier) {
        m_services.notifier->showError(QStringLiteral("Error"), message);
    }
}

// The common frame of all row edits. An unknown index or a group tile is ignored, and an exception
// from the action becomes a message with the row's name.
void SelectionEditorState::edit(int index, const std::function<void(const OptionRow&)>& action)
{
    const OptionRow* found = m_model->row(index);
    if (!found || found->kind == OptionRow::Kind::Group) {
        return;
    }
    const OptionRow row = *found; // the refresh at the end replaces the rows
    try {
        action(row);
    } catch (const std::exception& error) {
        notifyError(QStringLiteral("Could not change ") + row.name + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        // The action may have changed part of the selection before it threw, so the rows are
        // rebuilt from what is there now.
        refresh();
    }
}

namespace {
// Builds the hooks for a single edit. They hold the controller by reference and must not outlive
// it, while the parent is shared and stays alive as long as the recalculation hook does.
optiontree::EditHooks hooksFor(AppController& controller, const SelectionPtr& parent)
{
    optiontree::EditHooks hooks;
    // The parent in this lambda is the one the rule hands in; it hides the function's parameter of
    // the same name.
    hooks.add = [&controller](Selection& parent, const SelectionEntry& entry, const QString& linkId,
                              const QString& groupPath, bool warlordAllowed) {
        addOptionToSelection(controller, parent, entry,
                             {linkId, groupPath, warlordAllowed, controller.selectedSelection().get()});
    };
    // The hook's own argument is left unused, because the controller is given the shared pointer
    // captured from the row and not a plain reference.
    hooks.recalculate = [&controller, parent](Selection&) {
        // The edited parent may sit deep inside the unit, so the unit itself is passed along as
        // the top level.
        const SelectionPtr top = controller.selectedSelection();
        controller.updateSelectedSelection(parent, {.topLevelSelection = top, .rebuild = true});
    };
    return hooks;
}
} // namespace

void SelectionEditorState::plus(int index)
{
    edit(index, [this](const OptionRow& row) {
        // Only an entry of a group carries its path on; for any other option the path stays empty,
        // which is also the rule's default.
        const QString group = row.kind == OptionRow::Kind::GroupEntry ? row.groupPath : QString();
        optiontree::handleAdd(hooksFor(m_controller, row.parent), row.entry, *row.parent, row.option, group);
    });
}

void SelectionEditorState::minus(int index)
{
    edit(index, [this](const OptionRow& row) {
        optiontree::handleRemove(hooksFor(m_controller, row.parent), row.entry, *row.parent, row.option);
    });
}

void SelectionEditorState::setChecked(int index, bool checked)
{
    edit(index, [this, checked](const OptionRow& row) {
        // A tick inside a group bears on the group's other choices, so that rule also needs the
        // group path; a plain option is judged without one.
        if (row.kind == OptionRow::Kind::GroupEntry) {
            optiontree::handleGroupToggle(hooksFor(m_controller, row.parent), row.entry, *row.parent, checked, row.groupPath,
                                          row.entryLinkId, row.option);
        } else {
            optiontree::handleSingleSelection(hooksFor(m_controller, row.parent), row.entry, *row.parent, checked,
                                              row.entryLinkId, row.option);
        }
    });
}

// Looks the unit up by the name of its catalogue entry, which may differ from the name on the
// selection. The datasheet service goes first, and the reference route is used only when that
// service is not set.
void SelectionEditorState::openReference()
{
    const SelectionPtr& unit = m_controller.selectedSelection();
    if (!unit) {
        return;
    }
    const SelectionEntry entry = m_controller.getSharedEntryForSelection(*unit);
    if (entry.id.isEmpty()) {
        if (m_services.notifier) {
            m_services.notifier->showError(QString(), QStringLiteral("No reference found for ") + unit->name, 2000);
        }
        return;
    }
    if (m_services.openDatasheet) {
        openDatasheetOf(entry.name);
        return;
    }
    if (m_services.navigate) {
        m_services.navigate(kReferenceRoute, QVariantMap{{QStringLiteral("initialQuery"), entry.name}});
    }
}

// The name is taken by value, so it lives in the coroutine after the caller's entry has gone out
// of scope.
QCoro::Task<> SelectionEditorState::openDatasheetOf(QString unitName)
{
    QPointer<SelectionEditorState> self(this);
    // The notifier and the callable are copied before the wait, so the code after it reads no
    // members; self then decides whether a message is still wanted.
    Notifier* notifier = m_services.notifier;
    const auto open = m_services.openDatasheet;
    const QString catalogue = m_controller.currentArmyList() ? m_controller.currentArmyList()->catalogue : QString();
    bool found = false;
    QString why;
    try {
        auto opening = open(unitName, catalogue, QString());
        found = co_await std::move(opening);
    } catch (const std::exception& e) {
        why = QStringLiteral(": ") + errorText(e);
    }
    // A plain miss and an exception share one message. The exception adds its reason, and the
    // message then stays for 5 seconds instead of 2.
    if (!found && self && notifier) {
        notifier->showError(QString(), QStringLiteral("No reference found for ") + unitName + why,
                            why.isEmpty() ? 2000 : 5000);
    }
}

// Unlike openReference(), this passes over a missing entry without a message, and its fallback
// route searches for the keyword and not for the unit.
void SelectionEditorState::openKeyword(const QString& keyword)
{
    const SelectionPtr& unit = m_controller.selectedSelection();
    if (!unit) {
        return;
    }
    const SelectionEntry entry = m_controller.getSharedEntryForSelection(*unit);
    if (entry.id.isEmpty()) {
        return;
    }
    if (m_services.openDatasheet) {
        openDatasheetWithKeyword(entry.name, keyword);
        return;
    }
    if (m_services.navigate) {
        m_services.navigate(kReferenceRoute, QVariantMap{{QStringLiteral("initialQuery"), keyword}});
    }
}

QCoro::Task<> SelectionEditorState::openDatasheetWithKeyword(QString unitName, QString keyword)
{
    // The copy keeps the callable alive during the wait. Nothing after the wait touches this
    // object, so the coroutine carries no guard.
    const auto open = m_services.openDatasheet;
    const QString catalogue = m_controller.currentArmyList() ? m_controller.currentArmyList()->catalogue : QString();
    try {
        // No datasheet: the chip simply does nothing.
        auto opening = open(unitName, catalogue, keyword);
        co_await std::move(opening);
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("[Reference] Error navigating to reference with keyword"), e);
    }
}

bool SelectionEditorState::narrowRow(double width, bool checkbox) const
{
    return optiontree::controlBelowName(width, checkbox);
}

void SelectionEditorState::showViolations()
{
    // The dialog is asked for only when there is a line to show; an empty list emits nothing.
    const QStringList lines = editor::violationLines(m_controller.getViolationMessages());
    if (!lines.isEmpty()) {
        emit violationsDialogRequested(lines);
    }
}

} // namespace varnhold
