/*
 * Drives the play view: it picks the roster to show, turns the state held by PlayViewState into
 * nested rows for display, and passes taps back to it. start chooses a roster, waits for its game
 * system if a loader is set, and opens it; afterwards the state's changed signal is passed on and
 * may start a reload of the detachment's rules. Units are addressed by playUnitKey and members by
 * id, both looked up afresh in the shown roster. Coroutines that touch the view after a wait first
 * check that it still exists, and running numbers discard superseded loads.
 */
#include "view_roster_state.h"

#include "core/error.h"
#include "core/text_utils.h"
#include "engine/app_controller.h"
#include "engine/cost_service.h"
#include "gamedata/army_list_parser.h"
#include "opponent_dialog_state.h"
#include "profile_cards.h"
#include "play/play_rules.h"
#include "play/profile_grouping.h"
#include "rules/stratagem_service.h"
#include "ui/damage/calculator_arguments.h"
#include "ui/shell/play_view_lock.h"
#include "ui/ui_log_category.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/theme_preferences.h"

#include <QPointer>

#include <QCoroSignal>

namespace varnhold {

namespace {
// Long enough to read the disk's words.
constexpr int kNotStoredMs = 6000;
} // namespace

// Members "a" and "b" give "a+b"; a unit without members uses its selection's id. The expanded set
// and the rows identify units by this string, and expandedUnitIds relies on the first id standing
// before the first plus sign.
QString playUnitKey(const PlayUnit& unit)
{
    QStringList ids;
    for (const auto& m : unit.members) {
        ids << m->id;
    }
    return ids.isEmpty() ? unit.selection->id : ids.join(QLatin1Char('+'));
}

ViewRosterState::ViewRosterState(AppController& controller, ViewRosterServices services, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_services(std::move(services))
{
    // The store must be set before m_play is built, because building it dereferences the pointer.
    if (!m_services.store) {
        m_services.store = std::make_shared<IniPlayStore>(ThemePreferences::preferencesFilePath());
    }
    m_play = std::make_unique<PlayViewState>(controller, *m_services.store);
    // Qt calls slots in the order they were connected: listeners hear of the change first, then
    // the rules are checked against the current detachment.
    connect(m_play.get(), &PlayViewState::changed, this, &ViewRosterState::changed);
    connect(m_play.get(), &PlayViewState::changed, this, &ViewRosterState::reloadRulesIfMoved);
    OpponentDialogServices dialog;
    dialog.rules = m_services.rules;
    dialog.shareImport = m_services.shareImport;
    dialog.notifier = m_services.notifier;
    dialog.setRoster = [this](ArmyListPtr roster) { setOpponentFromShare(roster); };
    dialog.setFaction = [this](QString faction, QString detachment) {
        try {
            m_play->setOpponentFaction(faction, detachment);
            m_play->showOpponent(true);
        } catch (const std::exception& e) {
            sayNotStored(QStringLiteral("Error saving opponent faction/detachment: "),
                         QStringLiteral("The opponent was not changed."), e);
        }
    };
    dialog.ownLists = [this] { return opponentChoices(); };
    dialog.setOwnList = [this](QString id) { chooseOpponent(id); };
    m_opponentDialog = new OpponentDialogState(std::move(dialog), this);
    // The newest play view is the one the shell asks about the lock.
    PlayViewLock::registerView(this);
    // Each side is shown with its own game system.
    connect(m_play.get(), &PlayViewState::sideChanged, this, [this] { loadShownGameSystem(); });
    // These failures arrive as signals rather than exceptions, so the try blocks around the calls
    // cannot report them.
    connect(m_play.get(), &PlayViewState::opponentNotStored, this, [this](const QString& error) {
        if (m_services.notifier) {
            m_services.notifier->showError(QStringLiteral("Not saved"),
                                           QStringLiteral("The opponent's list was not changed.\n") + error, kNotStoredMs);
        }
    });
    connect(m_play.get(), &PlayViewState::switchFailed, this, [this](const QString& message) {
        if (m_services.notifier) {
            m_services.notifier->showError(QStringLiteral("Opponent"), message);
        }
    });
}

ViewRosterState::~ViewRosterState()
{
    // Both calls belong in the body: members such as m_play are destroyed only after it, and
    // PlayViewLock must not go on using a view that is gone.
    m_play->leave();
    PlayViewLock::unregisterView(this);
}

// Runs at each change of side. While m_loading is set reloadRulesIfMoved does nothing, so the
// rules of the new side are fetched only after its game system has loaded or failed to load.
QCoro::Task<> ViewRosterState::loadShownGameSystem()
{
    const ArmyListPtr shown = m_play->shownRoster();
    // An opponent known only by faction has no roster and needs no load. m_switches is not raised
    // then, so a load already running still finishes and clears m_loading.
    if (!shown || !m_services.loadGameSystem) {
        co_return;
    }
    QPointer<ViewRosterState> self(this);
    // Two quick switches get numbers 1 and 2. When load 1 returns it finds m_switches at 2 and
    // stops, leaving m_loading set for load 2 to clear.
    const quint64 switchNumber = ++m_switches;
    m_loading = true;
    emit changed();
    try {
        auto loading = m_services.loadGameSystem(shown->gameSystemName);
        co_await std::move(loading);
    } catch (const std::exception& e) {
        // The view stays open with what it has.
        kUiLog.error(QStringLiteral("Error loading list data: ") + errorText(e));
    }
    if (!self || switchNumber != m_switches) {
        co_return;
    }
    m_loading = false;
    emit changed();
    // Makes up for the calls that returned early while m_loading was set.
    reloadRulesIfMoved();
}

QSet<QString> ViewRosterState::expandedUnitIds() const
{
    QSet<QString> ids;
    for (const QString& key : m_expanded) {
        // "a+b" becomes "a", the id of the unit's first member; the overlay feed is given these
        // ids instead of whole keys.
        ids.insert(key.section(QLatin1Char('+'), 0, 0));
    }
    return ids;
}

// Takes the roster from the route argument itself or from "armyList" inside a map argument. When
// neither gives one, the controller's current list is used, and with none there either the view
// logs the fault and goes back.
void ViewRosterState::start()
{
    ArmyListPtr roster;
    const QVariant arg = m_services.routeArgument ? m_services.routeArgument() : QVariant();
    if (arg.metaType() == QMetaType::fromType<ArmyListPtr>()) {
        roster = arg.value<ArmyListPtr>();
        kUiLog.debug(QStringLiteral("ViewRosterScreen: Using direct ArmyList from arguments"));
    } else if (arg.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = arg.toMap();
        const QVariant flag = map.value(QStringLiteral("isProfileView"));
        // Only a real bool counts: a missing flag, or one given as the text "true", leaves the
        // profile view off.
        m_profileView = flag.typeId() == QMetaType::Bool && flag.toBool();
        const QVariant value = map.value(QStringLiteral("armyList"));
        if (value.metaType() == QMetaType::fromType<ArmyListPtr>()) {
            roster = value.value<ArmyListPtr>();
            if (roster) {
                kUiLog.debug(QStringLiteral("ViewRosterScreen: Using ArmyList from map arguments"));
            }
        } else if (value.isValid() && !value.isNull()) {
            // Something else under "armyList" is a fault of the caller, not a reason to show another roster.
            kUiLog.error(QStringLiteral("ViewRosterScreen: Error initializing: armyList is not a roster but ")
                         + QString::fromUtf8(value.typeName()));
            if (m_services.back) {
                m_services.back();
            }
            return;
        }
    }
    if (!roster) {
        roster = m_controller.currentArmyList();
        if (roster) {
            kUiLog.debug(QStringLiteral("ViewRosterScreen: Using ArmyList from controller as fallback: ") + roster->name);
        }
    }
    if (!roster) {
        kUiLog.error(QStringLiteral("ViewRosterScreen: no roster to show"));
        if (m_services.back) {
            m_services.back();
        }
        return;
    }
    // With a loader the opening is finished later by the coroutine, so start can return before a
    // roster is open.
    if (m_services.loadGameSystem) {
        openWithGameSystem(roster);
        return;
    }
    openRoster(roster);
}

// The roster is passed by value, so the coroutine holds its own reference across the wait.
// openRoster runs only when the load succeeded and the view still exists.
QCoro::Task<> ViewRosterState::openWithGameSystem(ArmyListPtr roster)
{
    QPointer<ViewRosterState> self(this);
    const auto back = m_services.back;
    try {
        auto loading = m_services.loadGameSystem(roster->gameSystemName);
        co_await std::move(loading);
    } catch (const std::exception& e) {
        // A roster whose game system is not downloaded is not shown.
        kUiLog.error(QStringLiteral("ViewRosterScreen: Error initializing: ") + errorText(e));
        if (self && back) {
            back();
        }
        co_return;
    }
    if (self) {
        openRoster(roster);
    }
}

// A failure to open ends the view: the player is told, back is called, and the early return keeps
// the rules from being loaded.
void ViewRosterState::openRoster(const ArmyListPtr& roster)
{
    try {
        if (m_profileView) {
            m_play->openForViewing(roster);
        } else {
            m_play->open(roster);
        }
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("ViewRosterScreen: Error initializing: ") + errorText(e));
        if (m_services.notifier) {
            m_services.notifier->showError(QStringLiteral("Error"), QStringLiteral("The play view could not be opened.\n")
                                                                        + errorText(e), kNotStoredMs);
        }
        if (m_services.back) {
            m_services.back();
        }
        return;
    }
    // Must come before reloadRulesIfMoved, which returns at once while this flag is set.
    m_loading = false;
    emit changed();
    reloadRulesIfMoved();
}

// An opponent with a roster reads "Name (Opponent)"; one known by faction alone reads "Faction -
// Detachment (Opponent)". Without a roster on the player's side the title is empty.
QString ViewRosterState::title() const
{
    if (m_play->isViewingOpponent()) {
        if (m_play->opponentRoster()) {
            return m_play->opponentRoster()->name + QStringLiteral(" (Opponent)");
        }
        return m_play->opponentFaction() + QStringLiteral(" - ") + m_play->opponentDetachment()
               + QStringLiteral(" (Opponent)");
    }
    return m_play->playerRoster() ? m_play->playerRoster()->name : QString();
}

// Empty parts are left out before joining, so no separator stands alone. A faction-only opponent
// has no roster to cost, which leaves just the detachment.
QString ViewRosterState::subtitle() const
{
    const ArmyListPtr shown = m_play->shownRoster();
    QStringList parts;
    if (shown) {
        const QString cost = CostService().getTotalCostText(*shown);
        if (!cost.isEmpty()) {
            parts << cost;
        }
    }
    const QString detachment = m_play->detachmentName();
    if (!detachment.isEmpty()) {
        parts << detachment;
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

// The inputs point at the local grouped and at the unit's selection, so they must not be kept
// beyond this call. unitRow merges the single "cards" entry into its row.
QVariantMap ViewRosterState::cardsOf(const PlayUnit& unit) const
{
    const Selection& top = *unit.selection;
    const GroupedProfiles grouped = groupProfiles(top);
    ProfileCardInputs in;
    in.tile = &top;
    in.grouped = &grouped;
    in.modelCount = totalModelCount(top);
    in.weaponUses = &m_play->uses(UseKind::Weapon);
    in.abilityUses = &m_play->uses(UseKind::Ability);
    in.sharedRules = &m_controller.sharedRules();
    return {{"cards", profileCards(in)}};
}

QVariantMap ViewRosterState::unitRow(const PlayUnit& unit) const
{
    const QString key = playUnitKey(unit);
    const Selection& s = *unit.selection;
    const ArmyListPtr shown = m_play->shownRoster();
    // killed means that every member is killed: with two members and one dead it is false. The
    // check for members comes first because all_of is true for an empty list, which would mark a
    // unit without members as killed.
    QVariantMap row{{"key", key},
                    {"name", s.name},
                    {"points", m_controller.calculateSelectionCost(s)},
                    {"costText", shown ? CostService().getSelectionCostText(s, *shown) : QString()},
                    {"hasWeapons", !groupProfiles(s).weapons.isEmpty()},
                    {"models", modelCount(unit)},
                    {"killed", !unit.members.isEmpty() && std::all_of(unit.members.begin(), unit.members.end(),
                                                                      [this](const SelectionPtr& m) { return m_play->isKilled(m->id); })},
                    {"hasId", !s.id.isEmpty()},
                    {"expanded", m_expanded.contains(key)},
                    {"usedSomething", hasUsedAbilities(m_play->uses(UseKind::Ability), s)}};
    QVariantList counters;
    QStringList notes;
    for (const auto& m : unit.members) {
        if (m->counters) {
            for (const auto& e : m->counters->entries()) {
                // Members of a group can carry counters of the same name, so the label adds the
                // member: "Wounds" of "Sergeant" reads "Wounds (Sergeant)". The plain name and the
                // member id stay in the map, as stepUnitCounter needs both.
                const bool grouped = unit.members.size() > 1;
                const QString label = grouped ? e.first + QStringLiteral(" (") + m->name + QLatin1Char(')') : e.first;
                counters.append(QVariantMap{{"memberId", m->id}, {"name", e.first}, {"label", label},
                                            {"source", grouped ? m->name : QString()}, {"value", e.second}});
            }
        }
        const QString n = m->notes.value_or(QString());
        if (!n.isEmpty()) {
            notes << (unit.members.size() > 1 ? m->name + QStringLiteral(": ") + n : n);
        }
    }
    row.insert("counters", counters);
    QVariantList members;
    for (const auto& m : unit.members) {
        // Members without an id are left out, since notes, counters and single kills find a member
        // by its id.
        if (!m->id.isEmpty()) {
            members.append(QVariantMap{{"id", m->id}, {"name", m->name}, {"notes", m->notes.value_or(QString())}});
        }
    }
    row.insert("members", members);
    SubSelectionInputs in;
    in.weapons = &m_play->uses(UseKind::Weapon);
    in.abilities = &m_play->uses(UseKind::Ability);
    in.points = [this](const Selection& sel) { return m_controller.calculateSelectionCost(sel); };
    // Resolves an id to the name of a top-level selection in the shown roster; an unknown id gives
    // an empty string. shown is captured by value, which keeps the roster alive for the lookup.
    in.topLevelName = [shown](const QString& id) {
        if (shown) {
            for (const auto& force : shown->forces()) {
                for (const auto& top : force->selections) {
                    if (top->id == id) {
                        return top->name;
                    }
                }
            }
        }
        return QString();
    };
    row.insert("lines", subSelectionLines(s, s, in));
    row.insert("notes", notes.join(QStringLiteral("\n\n")));
    // The profile cards are built only for an open tile; the row of a closed unit has no "cards"
    // key.
    if (m_expanded.contains(key)) {
        row.insert(cardsOf(unit));
    }
    return row;
}

// Has three outcomes that tileRows tells apart: no value for an ordinary unit, a row with an empty
// rules list, which is dropped, and a row with rules, which is shown. The name test is
// case-sensitive.
std::optional<QVariantMap> ViewRosterState::detachmentRow(const PlayUnit& unit)
{
    const Selection& s = *unit.selection;
    if (!s.name.contains(QStringLiteral("Detachment"))) {
        return std::nullopt;
    }
    // A detachment is read for its rules only; without any it has nothing to show.
    QVariantList rules;
    for (const auto& rule : nestedRules(s)) {
        rules.append(QVariantMap{{"name", TextUtils::cleanTextForDisplay(rule.name)},
                                 {"rich", TextUtils::toRichText(TextUtils::parseRichText(rule.description))}});
    }
    return QVariantMap{{"key", playUnitKey(unit)}, {"detachment", true}, {"name", s.name}, {"rules", rules}};
}

// rowOf decides how much each unit row holds, so full rows and key-only rows share one walk.
// Detachment rows do not go through it and are complete in both. A tile whose units were all
// dropped is still listed.
QVariantList ViewRosterState::tileRows(const Force& force, const UnitRowOf& rowOf) const
{
    QVariantList out;
    for (const auto& tile : m_play->categoryTiles(force)) {
        QVariantList units;
        for (const auto& u : tile.units) {
            if (const auto detachment = detachmentRow(u)) {
                if (!detachment->value("rules").toList().isEmpty()) {
                    units.append(*detachment);
                }
                continue;
            }
            units.append(rowOf(u));
        }
        out.append(QVariantMap{{"id", tile.id}, {"name", tile.name}, {"points", tile.points}, {"units", units}});
    }
    return out;
}

QVariantList ViewRosterState::tiles() const
{
    QVariantList out;
    const ArmyListPtr shown = m_play->shownRoster();
    if (!shown) {
        return out;
    }
    const UnitRowOf row = [this](const PlayUnit& u) { return unitRow(u); };
    for (const auto& force : shown->forces()) {
        out += tileRows(*force, row);
    }
    return out;
}

// Killed units stand beside the tiles of their own force and go through the same rowOf. tiles(),
// by contrast, runs the tiles of all forces together and has no separate killed list.
QVariantList ViewRosterState::forceRows(const UnitRowOf& rowOf) const
{
    QVariantList out;
    const ArmyListPtr shown = m_play->shownRoster();
    if (!shown) {
        return out;
    }
    for (const auto& force : shown->forces()) {
        QVariantList killed;
        for (const auto& u : m_play->killedUnits(*force)) {
            killed.append(rowOf(u));
        }
        out.append(QVariantMap{{"id", force->id},
                               {"name", force->name},
                               {"tiles", tileRows(*force, rowOf)},
                               {"killedUnits", killed},
                               {"killedPoints", m_play->killedPoints(*force)}});
    }
    return out;
}

QVariantList ViewRosterState::forces() const
{
    return forceRows([this](const PlayUnit& u) { return unitRow(u); });
}

QVariantList ViewRosterState::forceLayout() const
{
    // Gives ordinary units only their key, which spares the cost and profile work of unitRow;
    // unitData builds the full row for one key.
    return forceRows([](const PlayUnit& u) { return QVariantMap{{"key", playUnitKey(u)}}; });
}

QVariantMap ViewRosterState::unitData(const QString& unitKey) const
{
    const auto unit = findUnit(unitKey);
    return unit ? unitRow(*unit) : QVariantMap();
}

QVariantList ViewRosterState::killedUnits() const
{
    QVariantList out;
    const ArmyListPtr shown = m_play->shownRoster();
    if (!shown) {
        return out;
    }
    for (const auto& force : shown->forces()) {
        for (const auto& u : m_play->killedUnits(*force)) {
            out.append(unitRow(u));
        }
    }
    return out;
}

int ViewRosterState::killedPoints() const
{
    qint64 sum = 0;
    const ArmyListPtr shown = m_play->shownRoster();
    if (shown) {
        for (const auto& force : shown->forces()) {
            sum += m_play->killedPoints(*force);
        }
    }
    return int(sum);
}

QVariantList ViewRosterState::listCounters() const
{
    QVariantList out;
    // While the opponent is only a faction and detachment, the player's own counters stay.
    const ArmyListPtr shown = m_play->shownRoster() ? m_play->shownRoster() : m_play->playerRoster();
    if (shown && shown->counters) {
        for (const auto& e : shown->counters->entries()) {
            out.append(QVariantMap{{"name", e.first}, {"value", e.second}});
        }
    }
    return out;
}

QVariantList ViewRosterState::listNotes() const
{
    QVariantList out;
    // While the opponent is only a faction and detachment, the player's own notes stay.
    const ArmyListPtr shown = m_play->shownRoster() ? m_play->shownRoster() : m_play->playerRoster();
    if (shown && shown->notes) {
        for (const auto& e : shown->notes->entries()) {
            out.append(QVariantMap{{"title", e.first}, {"text", e.second}});
        }
    }
    return out;
}

// Rebuilds the list from the shown roster on each call. Killed units are appended too, so one of
// them can still be found by its key and revived, and its members' notes and counters stay within
// reach.
QList<PlayUnit> ViewRosterState::allUnits() const
{
    QList<PlayUnit> out;
    const ArmyListPtr shown = m_play->shownRoster();
    if (!shown) {
        return out;
    }
    for (const auto& force : shown->forces()) {
        for (const auto& tile : m_play->categoryTiles(*force)) {
            out += tile.units;
        }
        out += m_play->killedUnits(*force);
    }
    return out;
}

std::optional<PlayUnit> ViewRosterState::findUnit(const QString& unitKey) const
{
    for (const auto& u : allUnits()) {
        if (playUnitKey(u) == unitKey) {
            return u;
        }
    }
    return std::nullopt;
}

void ViewRosterState::toggleExpanded(const QString& unitKey)
{
    // remove reports whether the key was there, so a closed tile is recognised by the failed
    // removal.
    if (!m_expanded.remove(unitKey)) {
        m_expanded.insert(unitKey);
    }
    emit changed();
}

// An empty result means there is nothing to ask: the unit was killed or revived, or the key
// matched nothing. Otherwise nothing has changed yet, and the returned members are the choices, to
// be answered with killMember or killAll.
QVariantList ViewRosterState::killTap(const QString& unitKey)
{
    const auto unit = findUnit(unitKey);
    if (!unit) {
        return {};
    }
    const ArmyListPtr shown = m_play->shownRoster();
    const KillTap tap = killTapFor(*unit, shown ? shown->forces() : QList<ForcePtr>{}, m_play->killed());
    if (tap.needsChoice) {
        QVariantList choices;
        for (const auto& m : tap.members) {
            choices.append(QVariantMap{{"id", m->id}, {"name", m->name}});
        }
        return choices;
    }
    if (tap.kill) {
        m_play->kill(tap.members);
    } else {
        m_play->revive(tap.members);
    }
    return {};
}

void ViewRosterState::killMember(const QString& memberId)
{
    for (const auto& u : allUnits()) {
        for (const auto& m : u.members) {
            if (m->id == memberId) {
                // Passes this member alone, so the rest of its group keeps its state.
                m_play->kill({m});
                return;
            }
        }
    }
}

void ViewRosterState::killAll(const QString& unitKey)
{
    if (const auto unit = findUnit(unitKey)) {
        m_play->kill(unit->members);
    }
}

// The arguments match the fields rowOf puts into a tracked row of the profile cards; weapon
// chooses between two separate use counts.
void ViewRosterState::recordUse(bool weapon, const QString& trackingId, int max)
{
    // A profile no selection of the unit holds has nothing to count against.
    if (trackingId.isEmpty()) {
        return;
    }
    try {
        m_play->recordUse(weapon ? UseKind::Weapon : UseKind::Ability, trackingId, max);
    } catch (const std::exception& e) {
        sayNotStored(weapon ? QStringLiteral("Error saving used weapons: ") : QStringLiteral("Error saving used abilities: "),
                     QStringLiteral("The use is marked until you leave the play view, but was not saved."), e);
    }
}

void ViewRosterState::giveBackUse(bool weapon, const QString& trackingId)
{
    if (trackingId.isEmpty()) {
        return;
    }
    try {
        m_play->giveBackUse(weapon ? UseKind::Weapon : UseKind::Ability, trackingId);
    } catch (const std::exception& e) {
        sayNotStored(weapon ? QStringLiteral("Error saving used weapons: ") : QStringLiteral("Error saving used abilities: "),
                     QStringLiteral("The use is given back until you leave the play view, but was not saved."), e);
    }
}

void ViewRosterState::showOpponent(bool opponent)
{
    m_play->showOpponent(opponent);
}

void ViewRosterState::resetTracking()
{
    try {
        m_play->resetTracking();
    } catch (const std::exception& e) {
        sayNotStored(QStringLiteral("Reset in-game tracking failed: "), QStringLiteral("The tracking could not be reset."), e);
    }
}

void ViewRosterState::stepListCounter(const QString& name, int delta)
{
    // Uses the same fallback as listCounters, so the step applies to the counter on display.
    const ArmyListPtr shown = m_play->shownRoster() ? m_play->shownRoster() : m_play->playerRoster();
    if (!shown) {
        return;
    }
    // A counter not yet in the list counts as 0, so a delta of 1 asks for 1, while 3 with a delta
    // of -1 asks for 2. The state is given the new value, not the step.
    const qint64 value = shown->counters ? shown->counters->value(name) : 0;
    // Runs on; the state stores the roster when the save finishes.
    m_play->setListCounter(name, value + delta);
}

void ViewRosterState::openCalculator(const QString& unitKey)
{
    const auto unit = findUnit(unitKey);
    if (!unit || unit->selection->id.isEmpty()) {
        return;
    }
    // A second tap while the calculator opens never stacks another one.
    const auto& go = m_services.navigateWithValidation ? m_services.navigateWithValidation : m_services.navigate;
    // navigateWithValidation is preferred when both are set; with neither, the tap does nothing.
    if (go) {
        go(QStringLiteral("/zidarevuzo"), calculatorArguments(*unit->selection));
    }
}

// The player's own list is left out by the id of playerRoster, not of the shown roster, so the
// choices do not depend on the side on screen. An entry reads "Name (Catalogue)".
QVariantList ViewRosterState::opponentChoices() const
{
    QVariantList out;
    const QString own = m_play->playerRoster() ? m_play->playerRoster()->id : QString();
    for (const auto& m : m_controller.armyListMetadata()) {
        if (m.id != own) {
            out.append(QVariantMap{{"id", m.id}, {"name", m.name + QStringLiteral(" (") + m.catalogue + QLatin1Char(')')}});
        }
    }
    return out;
}

void ViewRosterState::chooseOpponent(const QString& listId)
{
    loadOpponent(listId);
}

// Two try blocks keep two kinds of failure apart: the first tells the player that the list could
// not be loaded, the second that the opponent was not changed.
QCoro::Task<> ViewRosterState::loadOpponent(QString listId)
{
    QPointer<ViewRosterState> self(this);
    Notifier* notifier = m_services.notifier;
    ArmyListPtr copy;
    try {
        auto loading = m_controller.loadFullArmyList(listId);
        ArmyListPtr roster = co_await std::move(loading);
        if (!self || !roster) {
            co_return;
        }
        // A copy with an id of its own: the opponent's tracking and counters never touch the player's list.
        copy = ArmyListParser::parseArmyList(ArmyListParser::generateXml(*roster));
        // A list with the id "x" becomes "opponent-x", the prefix that setOpponentFromShare also
        // uses.
        copy->id = QStringLiteral("opponent-") + roster->id;
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("Error loading the opponent's list"), e);
        if (self && notifier) {
            notifier->showError(QStringLiteral("Opponent"), QStringLiteral("The list could not be loaded."));
        }
        co_return;
    }
    // There is no further wait after the check of self above, so the view's members can be used
    // directly here.
    try {
        m_play->setOpponentRoster(copy);
        m_play->showOpponent(true);
    } catch (const std::exception& e) {
        sayNotStored(QStringLiteral("Error saving opponent list: "), QStringLiteral("The opponent was not changed."), e);
    }
}

void ViewRosterState::clearOpponent()
{
    try {
        m_play->clearOpponent();
    } catch (const std::exception& e) {
        sayNotStored(QStringLiteral("Error clearing opponent list: "), QStringLiteral("The opponent was not cleared."), e);
    }
}

// Logs the cause and, if a notifier is set, shows the player what was affected with the same cause
// on the next line. log is only the prefix of the log entry and is not shown.
void ViewRosterState::sayNotStored(const QString& log, const QString& what, const std::exception& e)
{
    kUiLog.error(log + errorText(e));
    if (m_services.notifier) {
        m_services.notifier->showError(QStringLiteral("Not saved"), what + u'\n' + errorText(e), kNotStoredMs);
    }
}

// Passes on the new total like stepListCounter, with a missing counter taken as 0. An id that
// matches no member of the shown roster does nothing.
void ViewRosterState::stepUnitCounter(const QString& memberId, const QString& name, int delta)
{
    for (const auto& u : allUnits()) {
        for (const auto& m : u.members) {
            if (m->id == memberId) {
                const qint64 value = m->counters ? m->counters->value(name) : 0;
                // Runs on; the state stores the roster when the save finishes.
                m_play->setUnitCounter(m, name, value + delta);
                return;
            }
        }
    }
}

// ---- Rules and stratagem sections --------------------------------------------------------

QVariantList ViewRosterState::armyRules() const
{
    QVariantList out;
    for (const auto& r : m_armyRules) {
        // The open state is looked up by rule id, so a card keeps it when the lists are loaded
        // again.
        out.append(QVariantMap{{"id", r.id}, {"name", TextUtils::cleanTextForDisplay(r.name)}, {"rich", TextUtils::toRichText(TextUtils::parseRichText(r.description))},
                               {"open", m_openArmyRules.contains(r.id)}});
    }
    return out;
}

QVariantList ViewRosterState::detachmentRules() const
{
    QVariantList out;
    for (const auto& r : m_detachmentRules) {
        out.append(QVariantMap{{"id", r.id}, {"name", TextUtils::cleanTextForDisplay(r.name)}, {"rich", TextUtils::toRichText(TextUtils::parseRichText(r.description))},
                               {"open", m_openDetachmentRules.contains(r.id)}});
    }
    return out;
}

QVariantList ViewRosterState::stratagemRows(const QList<Stratagem>& list) const
{
    QVariantList out;
    // Sorting applies to the rows only; the loaded list keeps the order in which it arrived.
    for (const auto& st : sortedStratagems(list)) {
        out.append(QVariantMap{{"id", st.id},
                               {"name", TextUtils::cleanTextForDisplay(st.name)},
                               {"cp", st.cpCost},
                               {"turn", stratagemTurn(st.key)},
                               {"when", TextUtils::cleanTextForDisplay(st.whenRules)},
                               {"target", TextUtils::cleanTextForDisplay(st.targetRules)},
                               {"effect", TextUtils::cleanTextForDisplay(st.effectRules)},
                               {"restrictions", TextUtils::cleanTextForDisplay(st.restrictionRules)},
                               {"open", m_openStratagems.contains(st.id)}});
    }
    return out;
}

void ViewRosterState::setArmyRulesOpen(bool open)
{
    // A call that changes nothing emits nothing, which spares the listeners, the overlay link
    // among them, another pass over the rules.
    if (open != m_armyRulesOpen) {
        m_armyRulesOpen = open;
        emit rulesChanged();
    }
}

void ViewRosterState::setDetachmentRulesOpen(bool open)
{
    if (open != m_detachmentRulesOpen) {
        m_detachmentRulesOpen = open;
        emit rulesChanged();
    }
}

void ViewRosterState::toggleRuleCard(const QString& kind, const QString& id)
{
    // Each kind of card has its own set, so equal ids in two kinds do not open each other. An
    // unknown kind is ignored.
    QSet<QString>* set = kind == u"army"         ? &m_openArmyRules
                         : kind == u"detachment" ? &m_openDetachmentRules
                         : kind == u"stratagem"  ? &m_openStratagems
                                                 : nullptr;
    if (!set) {
        return;
    }
    if (!set->remove(id)) {
        set->insert(id);
    }
    emit rulesChanged();
}

void ViewRosterState::reloadRulesIfMoved()
{
    if (m_loading || !m_services.rules) {
        return;
    }
    const QString detachment = m_play->detachmentName();
    // m_rulesFor is optional so that "nothing loaded yet" differs from an empty detachment name: a
    // first call with an empty name still runs loadRules, which then fetches the generic
    // stratagems.
    if (m_rulesFor && *m_rulesFor == detachment) {
        return;
    }
    // Recorded before the load starts, so another changed signal during the wait does not start
    // the same load again.
    m_rulesFor = detachment;
    loadRules(detachment);
}

QCoro::Task<> ViewRosterState::loadRules(QString detachment)
{
    QPointer<ViewRosterState> self(this);
    StratagemService* rules = m_services.rules;
    // Each load takes the next number. If load 1 returns after load 2 has begun, 1 no longer
    // equals m_rulesGeneration and its answers are dropped; m_rulesLoading stays set for load 2 to
    // clear.
    const quint64 generation = ++m_rulesGeneration;
    m_rulesLoading = true;
    // The lists of another detachment go at once; the open cards stay.
    m_armyRules.clear();
    m_detachmentRules.clear();
    m_stratagems.clear();
    emit rulesChanged();
    QList<ArmyRule> army;
    QList<DetachmentRule> detachmentRules;
    QList<Stratagem> stratagems;
    // Without a detachment the three lists stay empty and only the generic stratagems are needed.
    if (!detachment.isEmpty()) {
        auto a = rules->getArmyRules(detachment);
        army = co_await std::move(a);
        // The view may be gone after each wait, so self is checked every time. The results gather
        // in locals and reach the members together at the end, so no half-loaded mix is shown.
        if (!self) co_return;
        auto d = rules->getDetachmentRules(detachment);
        detachmentRules = co_await std::move(d);
        if (!self) co_return;
        auto st = rules->getStratagemsByDetachment(detachment);
        stratagems = co_await std::move(st);
        if (!self) co_return;
    }
    // The generic stratagems do not depend on the detachment, so a list from an earlier load is
    // used again; an empty one is asked for anew.
    QList<Stratagem> generic = m_genericStratagems;
    if (generic.isEmpty()) {
        auto g = rules->getGenericStratagems();
        generic = co_await std::move(g);
        if (!self) co_return;
    }
    if (generation != m_rulesGeneration) {
        co_return;
    }
    m_armyRules = army;
    m_detachmentRules = detachmentRules;
    m_stratagems = stratagems;
    m_genericStratagems = generic;
    // Cleared before the signal, since rulesLoaded reads it again when rulesChanged wakes it.
    m_rulesLoading = false;
    emit rulesChanged();
}

QCoro::Task<> ViewRosterState::rulesLoaded()
{
    QPointer<ViewRosterState> self(this);
    // rulesChanged is also emitted when a load starts and when a card is toggled, so one signal is
    // not enough. The flag is tested again after each one, self first in case the view is gone.
    while (self && m_rulesLoading) {
        auto signal = qCoro(this, &ViewRosterState::rulesChanged);
        co_await std::move(signal);
    }
}

// ---- Frame ---------------------------------------------------------------------------------

void ViewRosterState::toggleLock()
{
    m_locked = !m_locked;
    // Told before changed goes out, so a listener that asks PlayViewLock finds the new state.
    PlayViewLock::setLocked(this, m_locked);
    emit changed();
}

// Names what vsPressed would do next: return to the player's list, show the opponent, or open the
// dialog to set one.
QString ViewRosterState::vsToolTip() const
{
    if (m_play->isViewingOpponent()) {
        return QStringLiteral("View your list");
    }
    return m_play->hasOpponent() ? QStringLiteral("View opponent list") : QStringLiteral("Set opponent list");
}

bool ViewRosterState::vsPressed()
{
    if (!m_play->hasOpponent()) {
        // Opened first, so the dialog's earlier choices are dropped before the signal asks for it
        // to be shown. The result is false because the side on screen has not changed.
        m_opponentDialog->open();
        emit opponentDialogRequested();
        return false;
    }
    return m_play->showOpponent(!m_play->isViewingOpponent());
}

QObject* ViewRosterState::opponentDialog() const
{
    return m_opponentDialog;
}

void ViewRosterState::setOpponentFromShare(const ArmyListPtr& roster)
{
    // Its own id, so a list shared back to its owner never shares that list's tracking.
    if (!roster->id.startsWith(QStringLiteral("opponent-"))) {
        // Changes the roster passed in, not a copy. An id that already has the prefix is left as
        // it is, so "opponent-x" does not become "opponent-opponent-x".
        roster->id = QStringLiteral("opponent-") + roster->id;
    }
    try {
        m_play->setOpponentRoster(roster);
        m_play->showOpponent(true);
    } catch (const std::exception& e) {
        sayNotStored(QStringLiteral("Error saving opponent list: "), QStringLiteral("The opponent was not changed."), e);
    }
}

void ViewRosterState::importProfileList()
{
    // Importing is for the profile view alone, and m_importingProfile lets one import run at a
    // time, so a second tap is ignored.
    if (!m_profileView || m_importingProfile || !m_services.importToMyLists) {
        return;
    }
    m_importingProfile = true;
    // The lambda must capture nothing: its closure is a temporary that dies at the end of this
    // statement, while parameters are copied into the coroutine and last through the wait.
    [](QPointer<ViewRosterState> self, ArmyListPtr roster,
       std::function<QCoro::Task<>(ArmyListPtr)> importing, std::function<void()> back) -> QCoro::Task<> {
        try {
            auto task = importing(roster);
            co_await std::move(task);
        } catch (const std::exception& e) {
            kUiLog.error(QStringLiteral("Import list error"), e);
        }
        if (self) {
            // The flag is cleared before back, which may close this view; back is the coroutine's
            // own copy and stays callable.
            self->m_importingProfile = false;
            if (back) {
                back();
            }
        }
    }(this, m_play->playerRoster(), m_services.importToMyLists, m_services.back);
}

void ViewRosterState::openDatasheet(const QString& unitKey)
{
    openDatasheetOf(unitKey);
}

QCoro::Task<> ViewRosterState::openDatasheetOf(QString unitKey)
{
    const auto unit = findUnit(unitKey);
    if (!unit || !m_services.openDatasheet) {
        co_return;
    }
    // A group carries its host's id and looks up the host's datasheet.
    SelectionPtr host = unit->selection;
    // The member that shares the group's id supplies the name to look up. Without such a member
    // the unit's own selection is used.
    for (const auto& m : unit->members) {
        if (!m->id.isEmpty() && m->id == unit->selection->id) {
            host = m;
        }
    }
    const QString name = host->name;
    const ArmyListPtr current = m_controller.currentArmyList();
    const QString catalogue = current ? current->catalogue : QString();
    QPointer<ViewRosterState> self(this);
    Notifier* notifier = m_services.notifier;
    bool found = false;
    try {
        auto opening = m_services.openDatasheet(name, catalogue, QString());
        found = co_await std::move(opening);
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("[Reference] Error navigating to reference"), e);
        if (self && notifier) {
            notifier->showError(QString(), QStringLiteral("Error loading reference: ") + errorText(e), 5000);
        }
        co_return;
    }
    // A missing datasheet is not treated as an error: it gets a shorter message than a failed
    // lookup, 2000 ms against 5000, and no log entry.
    if (!found && self && notifier) {
        notifier->showError(QString(), QStringLiteral("No reference found for ") + name, 2000);
    }
}

void ViewRosterState::openDatasheetWithKeyword(const QString& unitKey, const QString& keyword)
{
    openDatasheetWithKeywordOf(unitKey, keyword);
}

// Both strings are taken by value, since the caller's may be gone while the coroutine waits.
// Nothing of the view is touched after the wait, so no QPointer is needed.
QCoro::Task<> ViewRosterState::openDatasheetWithKeywordOf(QString unitKey, QString keyword)
{
    const auto unit = findUnit(unitKey);
    if (!unit || !m_services.openDatasheet) {
        co_return;
    }
    const ArmyListPtr current = m_controller.currentArmyList();
    const QString catalogue = current ? current->catalogue : QString();
    try {
        // No datasheet: a category chip simply does nothing.
        auto opening = m_services.openDatasheet(unit->selection->name, catalogue, keyword);
        co_await std::move(opening);
    } catch (const std::exception& e) {
        kUiLog.error(QStringLiteral("[Reference] Error navigating to reference with keyword"), e);
    }
}

SelectionPtr ViewRosterState::findMember(const QString& memberId) const
{
    // Members can have an empty id, and an empty memberId would match the first of them.
    if (memberId.isEmpty()) {
        return nullptr;
    }
    for (const auto& u : allUnits()) {
        for (const auto& m : u.members) {
            if (m->id == memberId) {
                return m;
            }
        }
    }
    return nullptr;
}

// True means that a save was started, not that it finished. A member without notes counts as
// having empty ones, so clearing them once more returns false.
bool ViewRosterState::setUnitNotes(const QString& memberId, const QString& notes)
{
    const SelectionPtr member = findMember(memberId);
    if (!member || member->notes.value_or(QString()) == notes) {
        return false;
    }
    // Runs on; the state stores the roster where it belongs when the save finishes.
    m_play->setUnitNotes(member, notes);
    return true;
}

// The name is trimmed before the duplicate check, so " Wounds " is refused when "Wounds" exists. A
// new counter starts at 0.
bool ViewRosterState::addUnitCounter(const QString& memberId, const QString& name)
{
    const SelectionPtr member = findMember(memberId);
    const QString trimmed = name.trimmed();
    if (!member || trimmed.isEmpty() || (member->counters && member->counters->contains(trimmed))) {
        return false;
    }
    m_play->setUnitCounter(member, trimmed, 0);
    return true;
}

} // namespace varnhold
