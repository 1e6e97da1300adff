/*
 * Holds what the play view shows and moves it between the store, the controller and the listeners
 * of its signals. Opening a roster to play, switching sides and changing the opponent read first,
 * then store in one write, and only then assign members, so a throwing store leaves the shown side
 * in place. Marking a use goes the other way: the new count is kept in memory before it is
 * written. The uses are saved under the last loaded id found in the store, so that id has to move
 * together with the side on screen.
 */
#include "play/play_view_state.h"

#include "core/error.h"
#include "core/log_category.h"
#include "engine/app_controller.h"
#include "engine/cost_service.h"
#include "gamedata/army_list_parser.h"

#include <utility>

namespace varnhold {

// In this class the last loaded id follows the side on screen, while the last player id is written
// by open alone, so looking at the opponent does not count as a change of the player's roster.
const QString kLastLoadedListIdKey = QStringLiteral("last_loaded_list_id");
const QString kLastPlayerListIdKey = QStringLiteral("last_player_list_id");
const QString kOpponentListXmlKey = QStringLiteral("opponent_list_xml");
const QString kOpponentFactionKey = QStringLiteral("opponent_faction");
const QString kOpponentDetachmentKey = QStringLiteral("opponent_detachment");

namespace {

constexpr LogCategory kPlayLog{"varnhold.play"};

PlaySide sideOf(bool opponent)
{
    return opponent ? PlaySide::Opponent : PlaySide::Player;
}

} // namespace

// Both references are kept, so the controller and the store must outlive this object.
PlayViewState::PlayViewState(AppController& controller, IPlayStore& store, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_store(store)
{
}

QString PlayViewState::detachmentName() const
{
    if (m_viewingOpponent && !m_opponent) {
        return m_opponentDetachment;
    }
    const ArmyListPtr shown = shownRoster();
    return shown ? shown->detachmentName() : QString();
}

// Tries the key of the side first, then the older form of key, which knows no side, when the first
// is missing or empty. An empty roster id gives empty counts without touching the store.
UseCounts PlayViewState::loadUses(UseKind kind, PlaySide side, const QString& rosterId)
{
    if (rosterId.isEmpty()) {
        return {};
    }
    std::optional<QString> value = m_store.read(usedKey(kind, side, rosterId));
    if (!value || value->isEmpty()) {
        value = m_store.read(legacyUsedKey(kind, rosterId));
    }
    return UseCounts::fromStored(value.value_or(QString()));
}

// Takes the counts as arguments so that storeUses can pass new ones before the members hold them.
// An empty result means there is nothing to write. The roster id is read from the store, so this
// can throw.
PreferenceValues PlayViewState::storedUses(const UseCounts& weapons, const UseCounts& abilities)
{
    if (m_viewingOnly) {
        return {};
    }
    const std::optional<QString> id = m_store.read(kLastLoadedListIdKey);
    if (!id || id->isEmpty()) {
        return {};
    }
    const PlaySide side = sideOf(m_viewingOpponent);
    return {{usedKey(UseKind::Weapon, side, *id), weapons.toStored()},
            {usedKey(UseKind::Ability, side, *id), abilities.toStored()}};
}

void PlayViewState::loadOpponent()
{
    // Cleared before the first read, so that a failing store or an unparsable text cannot leave
    // the opponent of an earlier opening in place.
    m_opponent.reset();
    m_opponentFaction.clear();
    m_opponentDetachment.clear();
    try {
        const QString xml = m_store.read(kOpponentListXmlKey).value_or(QString());
        if (!xml.isEmpty()) {
            m_opponent = ArmyListParser::parseArmyList(xml);
            // A stored list wins over a stored faction and detachment; those are read only when
            // there is no list text.
            return;
        }
        m_opponentFaction = m_store.read(kOpponentFactionKey).value_or(QString());
        m_opponentDetachment = m_store.read(kOpponentDetachmentKey).value_or(QString());
    } catch (const std::exception& e) {
        // The failure ends here: open calls this after its own write is done, and the player's
        // roster is shown without an opponent's roster instead of the opening failing.
        kPlayLog.error(QStringLiteral("Error loading opponent list"), e);
        m_opponent.reset();
    }
}

void PlayViewState::showStoredOpponent()
{
    try {
        const QString xml = m_store.read(kOpponentListXmlKey).value_or(QString());
        if (!xml.isEmpty()) {
            // Parsing makes a new object, which drops edits the store refused. The controller must
            // get the same object while the opponent is on screen, or it would go on with the
            // edited one. Without a stored text, or when parsing throws, the opponent in memory
            // stays.
            m_opponent = ArmyListParser::parseArmyList(xml);
            if (m_viewingOpponent) {
                m_controller.setCurrentArmyList(m_opponent);
            }
        }
    } catch (const std::exception& e) {
        kPlayLog.error(QStringLiteral("Error loading opponent list"), e);
    }
    emit changed();
}

void PlayViewState::rememberBefore()
{
    // Only the first opening counts. Opening A and then B without leaving in between still
    // remembers what was current before A.
    if (!m_opened) {
        m_opened = true;
        m_before = m_controller.currentArmyList();
    }
}

void PlayViewState::leave()
{
    if (!m_opened) {
        return;
    }
    m_opened = false;
    ArmyListPtr back = std::exchange(m_before, nullptr);
    // The same id can belong to two objects: the one current before and the one played, which
    // carries the counters set in the game. The played object goes back then, but not one that was
    // only viewed.
    if (back && m_player && !m_viewingOnly && back->id == m_player->id) {
        back = m_player;
    }
    if (back && m_controller.currentArmyList() != back) {
        m_controller.setCurrentArmyList(back);
    }
}

// Starts with empty tracking and no opponent, so nothing from an earlier game shows on this
// roster. The viewing flag makes storedUses return nothing and keeps persistShownRoster from
// saving the roster to the library.
void PlayViewState::openForViewing(const ArmyListPtr& roster)
{
    rememberBefore();
    m_player = roster;
    m_viewingOnly = true;
    m_viewingOpponent = false;
    m_opponent.reset();
    m_opponentFaction.clear();
    m_opponentDetachment.clear();
    m_killed.clear();
    m_weapons.clear();
    m_abilities.clear();
    m_controller.setCurrentArmyList(roster);
    emit changed();
}

void PlayViewState::open(const ArmyListPtr& roster)
{
    rememberBefore();
    // Everything is read and stored before the view changes: a refused write
    // leaves the state as it was.
    std::optional<QString> lastPlayer = m_store.read(kLastPlayerListIdKey);
    if (!lastPlayer) {
        lastPlayer = m_store.read(kLastLoadedListIdKey);
    }
    // Tracking belongs to the player's last roster, not to whatever side was
    // on screen when the view was left.
    const bool reset = lastPlayer && !lastPlayer->isEmpty() && *lastPlayer != roster->id;
    UseCounts weapons;
    UseCounts abilities;
    if (!reset) {
        weapons = loadUses(UseKind::Weapon, PlaySide::Player, roster->id);
        abilities = loadUses(UseKind::Ability, PlaySide::Player, roster->id);
    }
    // The removed keys are those of the roster being opened, so it starts fresh even if it was
    // played before. The new ids and the removal go in one write, so a reset cannot be stored by
    // half.
    m_store.change({{kLastLoadedListIdKey, roster->id}, {kLastPlayerListIdKey, roster->id}},
                   reset ? trackingKeysOf(roster->id) : QStringList{});
    if (reset) {
        // The killed units are not read from the store; they live in this set. Opening the same
        // roster again therefore keeps them, and only a change of roster clears them here.
        m_killed.clear();
        kPlayLog.info(QStringLiteral("Reset in-game tracking for ") + roster->id
                      + QStringLiteral(" (trigger=list-switch)"));
    }
    m_player = roster;
    m_viewingOnly = false;
    m_viewingOpponent = false;
    m_weapons = std::move(weapons);
    m_abilities = std::move(abilities);
    m_controller.setCurrentArmyList(roster);
    loadOpponent();
    emit changed();
}

PlayViewState::SideSwitch PlayViewState::prepareSwitch(bool opponent)
{
    SideSwitch next;
    // Must run while the side flag and the stored id still name the side being left, since
    // storedUses builds its keys from both. Nothing is written or assigned here; the caller stores
    // the result and then calls applySwitch.
    next.stored = storedUses(m_weapons, m_abilities);
    next.roster = opponent ? m_opponent : m_player;
    const QString nextId = next.roster ? next.roster->id : QString();
    next.weapons = loadUses(UseKind::Weapon, sideOf(opponent), nextId);
    next.abilities = loadUses(UseKind::Ability, sideOf(opponent), nextId);
    // A side without a roster has no id, so the last loaded id is left as it is.
    if (!nextId.isEmpty()) {
        next.stored.insert(kLastLoadedListIdKey, nextId);
    }
    return next;
}

// Call this only after the prepared values are stored: it changes members and the controller and
// has no way back. A side without a roster leaves the controller's current roster alone.
void PlayViewState::applySwitch(bool opponent, SideSwitch next)
{
    m_viewingOpponent = opponent;
    m_weapons = std::move(next.weapons);
    m_abilities = std::move(next.abilities);
    if (next.roster) {
        m_controller.setCurrentArmyList(next.roster);
    }
}

void PlayViewState::changeOpponent(PreferenceValues set, const QStringList& removed, const ArmyListPtr& roster,
                                   const QString& faction, const QString& detachment)
{
    // Back to the player's side in the same write: a refused write leaves the
    // side, the opponent and the store as they were.
    std::optional<SideSwitch> back;
    if (m_viewingOpponent) {
        // Prepared before the write because it reads the store and may throw. Its values are
        // merged into the caller's set, which is why that set is taken by value.
        back = prepareSwitch(false);
        for (auto it = back->stored.cbegin(); it != back->stored.cend(); ++it) {
            set.insert(it.key(), it.value());
        }
    }
    m_store.change(set, removed);
    if (back) {
        applySwitch(false, std::move(*back));
    }
    m_opponent = roster;
    m_opponentFaction = faction;
    m_opponentDetachment = detachment;
    // The signals come after all members are set, so a listener that reads the state back sees the
    // new opponent and the new side together. The side signal is sent only if the opponent was on
    // screen.
    emit changed();
    if (back) {
        emit sideChanged();
    }
}

// The list and the faction pair exclude each other in the store, so setting one removes the other.
// The roster is dereferenced and must not be null.
void PlayViewState::setOpponentRoster(const ArmyListPtr& roster)
{
    changeOpponent({{kOpponentListXmlKey, ArmyListParser::generateXml(*roster)}},
                   {kOpponentFactionKey, kOpponentDetachmentKey}, roster, {}, {});
}

void PlayViewState::setOpponentFaction(const QString& faction, const QString& detachment)
{
    // The list text has to go in the same write, because loadOpponent would otherwise find it
    // first and ignore the faction.
    changeOpponent({{kOpponentFactionKey, faction}, {kOpponentDetachmentKey, detachment}}, {kOpponentListXmlKey},
                   nullptr, faction, detachment);
}

void PlayViewState::clearOpponent()
{
    changeOpponent({}, {kOpponentListXmlKey, kOpponentFactionKey, kOpponentDetachmentKey}, nullptr, {}, {});
}

bool PlayViewState::showOpponent(bool opponent)
{
    if (opponent == m_viewingOpponent || (opponent && !hasOpponent())) {
        // The result tells whether the requested side is on screen. Asking for the side already
        // shown gives true without a signal; asking for the opponent when there is none gives
        // false.
        return opponent == m_viewingOpponent;
    }
    try {
        // Everything is read before anything changes, and stored in one write,
        // so a failure leaves this side as it was.
        SideSwitch next = prepareSwitch(opponent);
        m_store.change(next.stored, {});
        applySwitch(opponent, std::move(next));
    } catch (const std::exception& e) {
        kPlayLog.error(QStringLiteral("Error switching to the ")
                           + (opponent ? QStringLiteral("opponent's") : QStringLiteral("player's"))
                           + QStringLiteral(" list"),
                       e);
        emit switchFailed(QStringLiteral("Could not switch lists: ") + QString::fromUtf8(e.what()));
        return false;
    }
    emit changed();
    emit sideChanged();
    return true;
}

bool PlayViewState::recordUse(UseKind kind, const QString& trackingId, int max)
{
    // Works on a copy, since storeUses has to build the text to store before it replaces the
    // member. If storing throws, the caller gets the exception instead of the result.
    UseCounts counts = uses(kind);
    const bool changed = counts.increment(trackingId, max);
    // At the maximum nothing changes, yet the uses are stored as after any press.
    storeUses(kind, std::move(counts));
    return changed;
}

bool PlayViewState::giveBackUse(UseKind kind, const QString& trackingId)
{
    UseCounts counts = uses(kind);
    const bool changed = counts.decrement(trackingId);
    storeUses(kind, std::move(counts));
    return changed;
}

void PlayViewState::storeUses(UseKind kind, UseCounts counts)
{
    const bool weapon = kind == UseKind::Weapon;
    // Both kinds are written together, the unchanged one from its member. This has to come before
    // the move below, which empties the counts.
    const PreferenceValues stored = storedUses(weapon ? counts : m_weapons, weapon ? m_abilities : counts);
    // The count changes whatever the store says: on a full disk the game
    // still needs its marks, on screen and on the overlay.
    (weapon ? m_weapons : m_abilities) = std::move(counts);
    try {
        if (!stored.isEmpty()) {
            m_store.change(stored, {});
        }
    } catch (...) {
        // Listeners are told on failure too, because the count in memory has changed; the caller
        // then gets the store's own exception.
        emit changed();
        throw;
    }
    emit changed();
}

void PlayViewState::resetTracking()
{
    // An opponent given only by faction and detachment has no units: the uses
    // on screen are still the player's, and so is what is stored.
    const ArmyListPtr owner = m_viewingOpponent && !m_opponent ? m_player : shownRoster();
    const QString id = owner ? owner->id : QString();
    if (!id.isEmpty()) {
        // Removed from the store before the members are cleared, so a refusal throws while the
        // uses and kills are still there.
        m_store.remove(trackingKeysOf(id));
        kPlayLog.info(QStringLiteral("Reset in-game tracking for ") + id + QStringLiteral(" (trigger=manual)"));
    }
    m_killed.clear();
    m_weapons.clear();
    m_abilities.clear();
    emit changed();
}

void PlayViewState::kill(const QList<SelectionPtr>& members)
{
    bool any = false;
    for (const auto& m : members) {
        // Empty ids are never added, so units without an id cannot all count as killed through one
        // shared entry. One signal covers the whole group, and none is sent if nothing was new.
        if (m && !m->id.isEmpty() && !m_killed.contains(m->id)) {
            m_killed.insert(m->id);
            any = true;
        }
    }
    if (any) {
        emit changed();
    }
}

void PlayViewState::revive(const QList<SelectionPtr>& members)
{
    bool any = false;
    for (const auto& m : members) {
        if (m && m_killed.remove(m->id)) {
            any = true;
        }
    }
    if (any) {
        emit changed();
    }
}

QList<CategoryTile> PlayViewState::categoryTiles(const Force& force) const
{
    const ArmyListPtr shown = shownRoster();
    // With no roster shown there is nothing to ask, and the tiles are built as for a force outside
    // a crusade.
    const bool crusade = shown && CostService().isCrusadeForce(*shown);
    // The namespace is spelled out because the method of the same name hides the free function.
    return varnhold::categoryTiles(force, m_killed, AppController::systemCategories(), crusade,
                                   [this](const Selection& s) { return m_controller.calculateSelectionCost(s); });
}

QList<PlayUnit> PlayViewState::killedUnits(const Force& force) const
{
    return varnhold::killedUnits(force, m_killed);
}

qint64 PlayViewState::killedPoints(const Force& force) const
{
    return pointsOf(killedUnits(force),
                    [this](const Selection& s) { return m_controller.calculateSelectionCost(s); });
}

// The parameters are taken by value because the coroutine may go on after the caller's arguments
// are gone. The signal comes before the save, so the screen does not wait for it.
QCoro::Task<> PlayViewState::setUnitCounter(SelectionPtr member, QString name, qint64 value)
{
    member->setCounter(name, value);
    emit changed();
    auto task = persistShownRoster();
    co_await std::move(task);
}

QCoro::Task<> PlayViewState::setListCounter(QString name, qint64 value)
{
    const ArmyListPtr shown = shownRoster();
    if (!shown) {
        // An opponent given only by faction and detachment leaves the player's counters on screen.
        const ArmyListPtr player = m_player;
        // Saved directly and not through persistShownRoster, which would take its opponent branch,
        // find no roster and write nothing. The local pointer keeps the roster alive during the
        // save.
        if (!player) {
            co_return;
        }
        player->setCounter(name, value);
        emit changed();
        if (!m_viewingOnly) {
            auto task = m_controller.saveArmyList(player);
            co_await std::move(task);
        }
        co_return;
    }
    shown->setCounter(name, value);
    emit changed();
    auto task = persistShownRoster();
    co_await std::move(task);
}

QCoro::Task<> PlayViewState::setUnitNotes(SelectionPtr member, QString notes)
{
    member->setNotes(notes);
    emit changed();
    auto task = persistShownRoster();
    co_await std::move(task);
}

QCoro::Task<> PlayViewState::persistShownRoster()
{
    if (m_viewingOpponent) {
        // The opponent's roster is never one of the player's lists.
        if (m_opponent) {
            try {
                m_store.write(kOpponentListXmlKey, ArmyListParser::generateXml(*m_opponent));
            } catch (const std::exception& e) {
                kPlayLog.error(QStringLiteral("Error saving opponent list: ") + errorText(e));
                // The stored roster is put back before the message goes out, so whoever handles
                // the message already sees the state it speaks of.
                showStoredOpponent();
                emit opponentNotStored(errorText(e));
            }
        }
        co_return;
    }
    // Another player's published list is not the player's until imported.
    if (m_player && !m_viewingOnly) {
        auto task = m_controller.saveArmyList(m_player);
        // A failed save of the player's roster is not caught here; it reaches whoever awaits this
        // task.
        co_await std::move(task);
    }
}

} // namespace varnhold
