// The play view's state over the real controller, the real wh40k-10e data and
// a temporary data folder: a game played from a 2,000-point Space Marines
// roster against a real Orks roster, and the state kept across switches,
// leaving and reopening.

#include "play/play_view_state.h"
#include "play/profile_grouping.h"

#include "core/service_locator.h"
#include "engine/app_controller.h"
#include "engine/irosterrepository.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include "../engine/pool_context.h"
#include "../engine/real_roster.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// The preference file with one key that fails to read, as a broken store would.
class FailingReadStore : public IPlayStore {
public:
    // Keeps a reference, so the inner store has to outlive this one.
    explicit FailingReadStore(IPlayStore& inner) : m_inner(inner) {}
    // Empty at first, so reads pass through until a test names a key. One key can fail at a time,
    // by exact match.
    QString failingKey;
    std::optional<QString> read(const QString& key) override
    {
        if (key == failingKey) {
            throw std::runtime_error("store unreadable");
        }
        return m_inner.read(key);
    }
    // Changes to the store still go through while a read fails, so a test can look in the inner
    // store for what was really kept.
    void write(const QString& key, const QString& value) override { m_inner.write(key, value); }
    void remove(const QStringList& keys) override { m_inner.remove(keys); }
    void change(const PreferenceValues& set, const QStringList& removed) override { m_inner.change(set, removed); }

private:
    IPlayStore& m_inner;
};

// The preference file, counting the changes stored through it.
class CountingStore : public IPlayStore {
public:
    explicit CountingStore(IPlayStore& inner) : m_inner(inner) {}
    // Counts calls to change alone; write and remove pass through uncounted.
    int changes = 0;
    std::optional<QString> read(const QString& key) override { return m_inner.read(key); }
    void write(const QString& key, const QString& value) override { m_inner.write(key, value); }
    void remove(const QStringList& keys) override { m_inner.remove(keys); }
    void change(const PreferenceValues& set, const QStringList& removed) override
    {
        // Counted before the call is passed on, so a change that throws is counted too.
        ++changes;
        m_inner.change(set, removed);
    }

private:
    IPlayStore& m_inner;
};

// A profile whose uses can be ticked off: the shown unit it belongs to, the id its uses are
// counted under, and how many uses it allows.
struct Tracked {
    SelectionPtr top;
    Profile profile;
    QString id;
    int max = 1;
};

// Gives each test two rosters built from real data and a controller over a temporary folder. The
// player's roster is saved there with its leaders already attached; the opponent's is left
// unsaved, because one test checks that it never turns up among the player's lists.
class PlayOverRealData : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The locator's state is shared across the process, so it is reset before the controller
        // is made and again in TearDown, to keep tests from seeing each other's services.
        ServiceLocator::resetForTests(true);
        const auto marines = realdata::loadSpaceMarines(bsdataDir());
        // Checked before build, which reads the catalogue through this pointer.
        VARNHOLD_REQUIRE_REAL_DATA(marines.catalogue != nullptr);
        const auto orks = loadRealGameData(bsdataDir(), QStringLiteral("Orks"));
        VARNHOLD_REQUIRE_REAL_DATA(orks.catalogue != nullptr);
        player = build(marines, QStringLiteral("Strike Force"), realdata::spaceMarineUnits());
        opponent = build(orks, QStringLiteral("Waaagh"), {QStringLiteral("Boyz"), QStringLiteral("Warboss"),
                                                         QStringLiteral("Gretchin"), QStringLiteral("Battlewagon")});
        // Each roster from build has exactly one force, so the first is the whole army.
        force = player->forces().first();
        // Captain and Lieutenant lead the first Intercessor Squad.
        captain = unit(*force, QStringLiteral("Captain"));
        lieutenant = unit(*force, QStringLiteral("Lieutenant"));
        intercessors = unit(*force, QStringLiteral("Intercessor Squad"));
        // unit() gives null for a name it cannot find, and the lines below write through these
        // pointers. A fatal failure in SetUp also keeps the test body from running.
        ASSERT_TRUE(captain && lieutenant && intercessors);
        // The link is stored on the leader and holds the squad's selection id. Two leaders naming
        // the same id form one group with the squad.
        captain->attached = intercessors->id;
        lieutenant->attached = intercessors->id;
        controller = std::make_unique<AppController>();
        // Saved after attaching, so the stored roster carries the links. The reopening test later
        // loads it by its id from the same folder.
        run(controller->saveArmyList(player));
    }
    void TearDown() override { ServiceLocator::resetForTests(true); }

    // Makes a roster with one force and adds the named units in order. A unit that cannot be added
    // is recorded as a failure, and the rest are still built.
    ArmyListPtr build(const RealGameData& data, const QString& name, const QStringList& units)
    {
        PoolContext context(data.gameSystem, data.catalogue, data.libraries);
        realdata::DefaultRosterBuilder builder(context.pools);
        auto roster = ArmyList::create(data.gameSystem->id, generateUniqueId(), name);
        roster->catalogue = data.catalogue->name;
        roster->gameSystemName = data.gameSystem->name;
        auto f = Force::create();
        f->id = generateUniqueId();
        f->name = QStringLiteral("Army Roster");
        f->catalogueName = data.catalogue->name;
        f->catalogueId = data.catalogue->id;
        for (const auto& u : units) {
            const SelectionPtr added = builder.addUnit(*f, u);
            EXPECT_TRUE(added) << u.toStdString();
            // The missile is optional wargear, so it is added by hand once the builder has made
            // the unit. The null check matters because EXPECT_TRUE lets the loop go on after a
            // failed addUnit.
            if (added && u == QStringLiteral("Land Raider")) {
                addWargear(context.pools, *added, *builder.rootEntry(u), QStringLiteral("Hunter-killer missile"));
            }
        }
        roster->addForce(f);
        return roster;
    }

    // An optional piece of wargear from the unit's own wargear group.
    static void addWargear(const EntryPools& pools, Selection& unit, const SelectionEntry& entry, const QString& name)
    {
        EntryLinkResolver resolver(pools);
        // Looks at the links of the entry's direct groups; groups nested inside them are not
        // searched.
        for (const auto& group : orEmpty(entry.selectionEntryGroups)) {
            for (const auto& link : orEmpty(group.entryLinks)) {
                if (link.name != name) {
                    continue;
                }
                const auto resolved = resolver.getSelectionEntryFromEntryLink(link, false, false);
                // Resolving may give something other than a selection entry, or an entry without
                // an id. Either way the search moves on to the next link.
                if (const auto* e = std::get_if<SelectionEntry>(&resolved); e && !e->id.isEmpty()) {
                    // The entry id is a path of unit, link and target: "u", "l" and "e" give
                    // "u::l::e". The generated id next to it tells this copy from other selections
                    // of the same entry.
                    auto child = Selection::create(unit.entryId + QStringLiteral("::") + link.id + QStringLiteral("::") + e->id,
                                                   generateUniqueId(), e->name, 1);
                    child->type = e->type;
                    // orEmpty turns a missing list into an empty one, so the child's profiles and
                    // costs are set even when the entry has none.
                    child->profiles = orEmpty(e->profiles);
                    child->costs = orEmpty(e->costs);
                    unit.selections->append(child);
                    return;
                }
            }
        }
        // A found piece returns from inside the loops, so getting here means no link matched by
        // name and resolved.
        ADD_FAILURE() << "no " << name.toStdString() << " on " << unit.name.toStdString();
    }

    // Finds the first top-level selection with exactly this name; with several units of one name
    // the earliest in the force wins. Returns null when there is none, which callers assert on
    // before use.
    static SelectionPtr unit(const Force& f, const QString& name)
    {
        for (const auto& s : f.selections) {
            if (s->name == name) {
                return s;
            }
        }
        return nullptr;
    }

    // The first trackable row of the shown units' cards, as a tile offers it.
    static std::optional<Tracked> firstTrackable(const PlayViewState& state, const Force& f, UseKind kind)
    {
        // Goes through the tiles instead of the force's selections, so attached leaders are met
        // inside their merged unit and the tracking id is made from the selection the view shows.
        for (const auto& tile : state.categoryTiles(f)) {
            for (const auto& u : tile.units) {
                const GroupedProfiles cards = groupProfiles(*u.selection);
                const auto& rows = kind == UseKind::Weapon ? cards.weapons : cards.other;
                for (const auto& p : rows) {
                    // A weapon qualifies by its keyword. Among the other cards the description is
                    // not enough: the profile must be an ability as well.
                    const bool tracked = kind == UseKind::Weapon
                        ? hasOneShotKeyword(p)
                        : isAbilityProfile(p) && hasOncePerBattleDescription(p);
                    if (!tracked) {
                        continue;
                    }
                    // The selection inside the unit that carries the profile. It is part of the
                    // tracking id, so the same profile on two holders is counted separately.
                    const Selection* holder = holderOf(*u.selection, p);
                    // A weapon may be used as often as the cards count it. An ability may be used
                    // once for each of its holder's number, and at least once: 5 gives 5, while 1
                    // or 0 gives 1.
                    const int max = kind == UseKind::Weapon ? int(cards.countOf(p))
                                                            : (holder->number > 1 ? int(holder->number) : 1);
                    return Tracked{u.selection, p, trackingId(*u.selection, *holder, p), max};
                }
            }
        }
        // Nothing trackable was found; callers assert on the result before reading it.
        return std::nullopt;
    }

    // Keeps the order killedUnits reports, since the test compares whole lists.
    static QStringList killedNames(const PlayViewState& state, const Force& f)
    {
        QStringList out;
        for (const auto& u : state.killedUnits(f)) {
            out << u.selection->name;
        }
        return out;
    }

    // Declared first, so it is destroyed last: the folder outlives the controller that works in
    // it.
    TempDataDir data;
    ArmyListPtr player;
    ArmyListPtr opponent;
    ForcePtr force;
    SelectionPtr captain, lieutenant, intercessors;
    std::unique_ptr<AppController> controller;
};

// One game in a single run, where each step builds on the ones before: uses, kills and counters on
// the player's side, then the opponent's side, then a second view over the same folder that has to
// find what was stored.
TEST_F(PlayOverRealData, AGamePlayedSwitchedLeftAndReopened)
{
    IniPlayStore store(data.filePath(QStringLiteral("prefs.ini")));
    // Held by pointer so that the test can destroy the view halfway, as leaving the screen would.
    auto state = std::make_unique<PlayViewState>(*controller, store);
    state->open(player);
    EXPECT_EQ(controller->currentArmyList(), player);

    // The leaders fight with their bodyguard as one unit.
    const auto tiles = state->categoryTiles(*force);
    // Fatal, because calling first() on an empty list is not allowed.
    ASSERT_FALSE(tiles.isEmpty());
    EXPECT_EQ(tiles.first().name, QStringLiteral("Attached Units"));
    ASSERT_EQ(tiles.first().units.size(), 1);
    const PlayUnit group = tiles.first().units.first();
    // The squad's name leads and its leaders follow, joined by " + ".
    EXPECT_EQ(group.selection->name, QStringLiteral("Intercessor Squad + Captain + Lieutenant"));
    // Summed from the three separate selections, to show that merging neither loses nor doubles
    // points.
    EXPECT_EQ(tiles.first().points, controller->calculateSelectionCost(*intercessors)
                                        + controller->calculateSelectionCost(*captain)
                                        + controller->calculateSelectionCost(*lieutenant));

    // Expanded units: tick a once-per-battle ability and a one-shot weapon.
    const auto ability = firstTrackable(*state, *force, UseKind::Ability);
    const auto weapon = firstTrackable(*state, *force, UseKind::Weapon);
    ASSERT_TRUE(ability);
    ASSERT_TRUE(weapon);
    // The result tells whether the count rose; at the maximum it would be false.
    EXPECT_TRUE(state->recordUse(UseKind::Ability, ability->id, ability->max));
    EXPECT_TRUE(state->recordUse(UseKind::Weapon, weapon->id, weapon->max));
    EXPECT_EQ(state->uses(UseKind::Ability).count(ability->id), 1);
    EXPECT_EQ(state->uses(UseKind::Weapon).count(weapon->id), 1);

    // Kill a unit and the whole attached group, revive one.
    const SelectionPtr raider = unit(*force, QStringLiteral("Land Raider"));
    ASSERT_TRUE(raider);
    state->kill({raider});
    // A tap on a unit of three living members asks which of them died. Killing everyone in
    // tap.members stands for choosing the whole group.
    const KillTap tap = killTapFor(group, {}, state->killed());
    EXPECT_TRUE(tap.needsChoice);
    state->kill(tap.members);
    // The Land Raider was killed first but is listed second, so the list does not follow the order
    // of the kills.
    EXPECT_EQ(killedNames(*state, *force),
              (QStringList{"Intercessor Squad + Captain + Lieutenant", "Land Raider"}));
    // More than the raider alone, which shows that the group's points are counted as well.
    EXPECT_GT(state->killedPoints(*force), controller->calculateSelectionCost(*raider));
    state->revive({raider});
    EXPECT_EQ(killedNames(*state, *force), (QStringList{"Intercessor Squad + Captain + Lieutenant"}));

    // A unit counter and a list counter.
    run(state->setUnitCounter(intercessors, QStringLiteral("Wounds lost"), 3));
    run(state->setListCounter(QStringLiteral("Command points"), 4));

    // The opponent's side has its own uses; the player's come back.
    state->setOpponentRoster(opponent);
    ASSERT_TRUE(state->showOpponent(true));
    EXPECT_EQ(controller->currentArmyList(), opponent);
    // The player's weapon use was recorded just before, so an empty set here means the two sides
    // are counted apart.
    EXPECT_TRUE(state->uses(UseKind::Weapon).isEmpty());
    const ForcePtr orkForce = opponent->forces().first();
    const SelectionPtr boyz = unit(*orkForce, QStringLiteral("Boyz"));
    ASSERT_TRUE(boyz);
    // An invented id that no unit produces, which makes a leak between the two sides easy to spot.
    state->recordUse(UseKind::Ability, QStringLiteral("ork::use"), 1);
    run(state->setUnitCounter(boyz, QStringLiteral("Waaagh"), 1));
    ASSERT_TRUE(state->showOpponent(false));
    EXPECT_EQ(controller->currentArmyList(), player);
    EXPECT_EQ(state->uses(UseKind::Weapon).count(weapon->id), 1);
    EXPECT_EQ(state->uses(UseKind::Ability).count(ability->id), 1);
    // An id that was never counted on this side reads as 0.
    EXPECT_EQ(state->uses(UseKind::Ability).count(QStringLiteral("ork::use")), 0);

    // Left while the opponent is on screen.
    ASSERT_TRUE(state->showOpponent(true));
    // The view works on the controller, so it has to go before the controller is replaced.
    state.reset();

    // Closed and reopened: a new controller over the same folder.
    controller = std::make_unique<AppController>();
    run(controller->loadArmyLists());
    QStringList listed;
    for (const auto& m : controller->armyListMetadata()) {
        listed << m.id;
    }
    // The opponent was the controller's current list and had a counter set, and still exactly one
    // list may be found.
    EXPECT_EQ(listed, QStringList{player->id}) << "the opponent is never one of the player's lists";
    const ArmyListPtr reopened = run(controller->loadFullArmyList(player->id));
    ASSERT_TRUE(reopened);
    // A second store object over the same file, so the values below have to come from what was
    // written and not from the first store's memory.
    IniPlayStore again(data.filePath(QStringLiteral("prefs.ini")));
    PlayViewState next(*controller, again);
    next.open(reopened);
    EXPECT_EQ(next.uses(UseKind::Weapon).count(weapon->id), 1);
    EXPECT_EQ(next.uses(UseKind::Ability).count(ability->id), 1);
    EXPECT_TRUE(next.killed().isEmpty()); // kills last as long as the view
    EXPECT_EQ(reopened->counters->value(QStringLiteral("Command points")), 4);
    const SelectionPtr reopenedSquad = unit(*reopened->forces().first(), QStringLiteral("Intercessor Squad"));
    ASSERT_TRUE(reopenedSquad && reopenedSquad->counters);
    EXPECT_EQ(reopenedSquad->counters->value(QStringLiteral("Wounds lost")), 3);
    // Nobody calls setOpponentRoster on this view: opening the player's roster has to bring the
    // opponent back.
    ASSERT_TRUE(next.opponentRoster());
    EXPECT_EQ(next.opponentRoster()->id, opponent->id);
    ASSERT_TRUE(next.showOpponent(true));
    // Read after the switch, because uses() answers for the side on screen.
    EXPECT_EQ(next.uses(UseKind::Ability).count(QStringLiteral("ork::use")), 1);
    const SelectionPtr storedBoyz = unit(*next.opponentRoster()->forces().first(), QStringLiteral("Boyz"));
    ASSERT_TRUE(storedBoyz && storedBoyz->counters);
    EXPECT_EQ(storedBoyz->counters->value(QStringLiteral("Waaagh")), 1);
}

TEST_F(PlayOverRealData, AnotherPlayerRosterResetsItsTrackingAndTheSameOneKeepsIt)
{
    IniPlayStore store(data.filePath(QStringLiteral("prefs.ini")));
    {
        // The inner block ends the view's life, so the count read in the next block can only come
        // from the store.
        PlayViewState state(*controller, store);
        state.open(player);
        // The id is made up. The maximum of 2 leaves room for another use, but one is recorded,
        // hence the 1 below.
        state.recordUse(UseKind::Weapon, QStringLiteral("a::b::c"), 2);
    }
    {
        PlayViewState state(*controller, store);
        state.open(player);
        EXPECT_EQ(state.uses(UseKind::Weapon).count(QStringLiteral("a::b::c")), 1);
        // Opening a different roster as the player's drops the first one's tracking, so going back
        // to it finds nothing.
        state.open(opponent); // another roster of the player
        state.open(player);
        EXPECT_TRUE(state.uses(UseKind::Weapon).isEmpty());
    }
}

// The store fails in the middle of a switch. The view, the controller and the stored list id must
// all still point to the player, and the same switch must work once the store reads again.
TEST_F(PlayOverRealData, AFailedSwitchKeepsTheSideAndItsTracking)
{
    // Kept under its own name so that the test can read the file without going through the failing
    // wrapper.
    IniPlayStore inner(data.filePath(QStringLiteral("prefs.ini")));
    FailingReadStore store(inner);
    PlayViewState state(*controller, store);
    state.open(player);
    state.setOpponentRoster(opponent);
    state.recordUse(UseKind::Weapon, QStringLiteral("w"), 1);
    // Connected before the switch, since a spy records only signals sent after it is made.
    QSignalSpy failed(&state, &PlayViewState::switchFailed);

    // Names a key of the opponent's side, so the player's own tracking stays readable and the
    // failure comes with the switch.
    store.failingKey = usedKey(UseKind::Ability, PlaySide::Opponent, opponent->id);
    // The store's exception must not escape: the caller gets false and one signal.
    EXPECT_FALSE(state.showOpponent(true));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(state.isViewingOpponent());
    EXPECT_EQ(controller->currentArmyList(), player);
    EXPECT_EQ(state.uses(UseKind::Weapon).count(QStringLiteral("w")), 1);
    // Read from the inner store: a reopened app must not find the opponent as its last list after
    // a switch that failed.
    EXPECT_EQ(inner.read(kLastLoadedListIdKey).value_or(QString()), player->id);

    // Once the store reads again the switch goes through, and back.
    store.failingKey.clear();
    EXPECT_TRUE(state.showOpponent(true));
    EXPECT_TRUE(state.uses(UseKind::Weapon).isEmpty());
    EXPECT_TRUE(state.showOpponent(false));
    EXPECT_EQ(state.uses(UseKind::Weapon).count(QStringLiteral("w")), 1);
}

// Reset clears the tracking of the roster whose uses are on screen, in memory
// and in the store: the player's own while an opponent given only by faction
// and detachment is shown, the opponent's while their roster is.
TEST_F(PlayOverRealData, ResetClearsTheStoredTrackingOfTheRosterWhoseUsesAreShown)
{
    // The numeric value also goes into the preference file's name below.
    enum class Opponent { None, Faction, Roster };
    // playerUsesKept is the expected outcome: whether the player's recorded uses survive a reset
    // pressed on the side that is showing.
    struct Case {
        const char* name;
        Opponent opponent;
        bool resetOnOpponentSide;
        bool playerUsesKept;
    };
    const Case cases[] = {
        {"own side", Opponent::None, false, false},
        {"faction opponent on screen", Opponent::Faction, true, false},
        {"opponent's roster on screen", Opponent::Roster, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a different opponent value and so its own file, prefs-0.ini to
        // prefs-2.ini. Tracking left by one case cannot reach the next.
        IniPlayStore store(data.filePath(QStringLiteral("prefs-%1.ini").arg(int(c.opponent))));
        PlayViewState state(*controller, store);
        state.open(player);
        const auto weapon = firstTrackable(state, *force, UseKind::Weapon);
        const auto ability = firstTrackable(state, *force, UseKind::Ability);
        ASSERT_TRUE(weapon && ability);
        ASSERT_TRUE(state.recordUse(UseKind::Weapon, weapon->id, weapon->max));
        ASSERT_TRUE(state.recordUse(UseKind::Ability, ability->id, ability->max));
        // A kill as well, because the reset has to clear the kills along with the uses.
        state.kill({captain});
        if (c.opponent == Opponent::Faction) {
            state.setOpponentFaction(QStringLiteral("Orks"), QStringLiteral("War Horde"));
        } else if (c.opponent == Opponent::Roster) {
            state.setOpponentRoster(opponent);
        }
        if (c.resetOnOpponentSide) {
            ASSERT_TRUE(state.showOpponent(true));
        }

        state.resetTracking();
        EXPECT_TRUE(state.killed().isEmpty());
        EXPECT_TRUE(state.uses(UseKind::Weapon).isEmpty());
        EXPECT_TRUE(state.uses(UseKind::Ability).isEmpty());

        // Back on the player's side, and in a view opened afresh.
        ASSERT_TRUE(state.showOpponent(false));
        // Each profile was used once, so what is left is either that one use or nothing.
        const int kept = c.playerUsesKept ? 1 : 0;
        EXPECT_EQ(state.uses(UseKind::Weapon).count(weapon->id), kept);
        EXPECT_EQ(state.uses(UseKind::Ability).count(ability->id), kept);
        // A second view over the same store shows that the reset, or the kept use, was stored and
        // not just held in memory.
        PlayViewState reopened(*controller, store);
        reopened.open(player);
        EXPECT_EQ(reopened.uses(UseKind::Weapon).count(weapon->id), kept);
        EXPECT_EQ(reopened.uses(UseKind::Ability).count(ability->id), kept);
        if (c.opponent == Opponent::Faction) {
            // The key itself has to be gone; an entry with no uses in it would fail here.
            EXPECT_FALSE(store.read(usedKey(UseKind::Weapon, PlaySide::Player, player->id)).has_value());
        }
    }
}

} // namespace

// A use recorded at the maximum, or given back at none, changes nothing and
// is stored all the same: what the file holds is what the screen shows.
TEST_F(PlayOverRealData, AUseAtTheMaximumOrAGiveBackAtNoneChangesNothingButIsStored)
{
    // The inner store is used directly to take the key away and to look at it, apart from the
    // counted path the view uses.
    IniPlayStore inner(data.filePath(QStringLiteral("prefs.ini")));
    CountingStore store(inner);
    PlayViewState state(*controller, store);
    state.open(player);
    const auto weapon = firstTrackable(state, *force, UseKind::Weapon);
    ASSERT_TRUE(weapon);
    const QString key = usedKey(UseKind::Weapon, PlaySide::Player, player->id);
    // Each press ends in a call that must return false; used is the count that must be on screen
    // afterwards.
    const struct {
        const char* name;
        std::function<bool()> press;
        int used;
    } presses[] = {
        {"a give-back at none", [&] { return state.giveBackUse(UseKind::Weapon, weapon->id); }, 0},
        {"a use at the maximum",
         [&] {
             // Uses up the allowance first, each time with success, so that the returned call is
             // the one too many.
             for (int i = 0; i < weapon->max; ++i) {
                 EXPECT_TRUE(state.recordUse(UseKind::Weapon, weapon->id, weapon->max));
             }
             return state.recordUse(UseKind::Weapon, weapon->id, weapon->max);
         },
         weapon->max},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.name);
        // What the file held is gone from under the view: the press stores it again.
        inner.remove({key});
        // Worked out before the press, which itself stores the uses that fill the allowance. With
        // a maximum of 2 the press stores three times: two successes are counted in here and the
        // refused one is the 1 added below. The give-back stores just once.
        const int before = store.changes + (p.used > 0 ? weapon->max : 0);
        EXPECT_FALSE(p.press());
        EXPECT_EQ(state.uses(UseKind::Weapon).count(weapon->id), p.used);
        EXPECT_EQ(store.changes, before + 1);
        // The key was removed before the press, so finding it with the screen's count proves that
        // the refused press wrote it.
        EXPECT_EQ(inner.read(key), std::optional<QString>(state.uses(UseKind::Weapon).toStored()));
    }
}
