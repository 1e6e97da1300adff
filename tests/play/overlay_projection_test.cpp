// The overlay's projection of a played roster over small fixtures: leaders
// merged into their hosts, killed groups, counts, used lines and suffixes,
// wargear lines, chips and the unit order.

#include "play/overlay_projection.h"

#include "play_builders.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::playtest;

namespace {

// Builds small rosters by hand and checks what the projection turns them into for the pages. Game
// holds one roster together with the view and the context. A test adds units to it, sets kills,
// uses or expanded ids in the view, and calls side() for the player's list. One test calls
// buildOverlayState instead to see both sides. Unit ids matter throughout, since leaders, kills
// and expanded units all refer to a unit by its id.
const QString kOneShot = QStringLiteral("One Shot");

Profile weapon(const QString& id, const QString& name, const QString& keywords = QStringLiteral("-"))
{
    return profile(id, name, QStringLiteral("Ranged Weapons"),
                   {{"Range", "24\""}, {"A", "1"}, {"BS", "3+"}, {"S", "4"}, {"Keywords", keywords}});
}

Profile ability(const QString& id, const QString& name, const QString& description)
{
    return profile(id, name, QStringLiteral("Abilities"), {{"Description", description}});
}

// One player's roster with a single force, the smallest setting the projection needs. Units added
// later go into this same force, which the roster already holds, so tests can add them at any time
// before calling side().
struct Game {
    ArmyListPtr roster = ArmyList::create(QStringLiteral("gs"), QStringLiteral("roster-1"), QStringLiteral("Strike Force"));
    ForcePtr force = Force::create();
    OverlayViewData view;
    OverlayContext context;

    Game()
    {
        force->id = QStringLiteral("f1");
        roster->addForce(force);
        view.player = roster;
        // Adds up the points of the selection itself, not of its children. A selection without
        // costs yields an empty list and so counts as 0.
        context.cost = [](const Selection& s) {
            qint64 pts = 0;
            for (const auto& c : s.costs.value_or(QList<Cost>{})) {
                pts += c.value.toLongLong();
            }
            return pts;
        };
    }

    // A squad: the unit profile "Squad" on the unit and `models` marines with bolt rifles.
    SelectionPtr squad(const QString& id, const QString& name, qint64 models)
    {
        auto s = sel(id, name);
        addProfile(s, profile(id + "-p", QStringLiteral("Squad"), QStringLiteral("Unit"), {{"M", "6\""}, {"T", "4"}}));
        auto marines = sel(id + "-m", QStringLiteral("Marine"), models, QStringLiteral("model"));
        auto rifle = sel(id + "-r", QStringLiteral("Bolt rifle"), models, QStringLiteral("upgrade"));
        addProfile(rifle, weapon(QStringLiteral("rifle"), QStringLiteral("Bolt rifle")));
        addChild(marines, rifle);
        addChild(s, marines);
        force->selections.append(s);
        return s;
    }

    // The host is given by id and need not exist, which one test uses for a leader without a host.
    // The leader has one model and no weapon, so it adds 1 to a group's count and nothing to its
    // weapon lines.
    SelectionPtr leader(const QString& id, const QString& name, const QString& host)
    {
        auto s = sel(id, name);
        s->attached = host;
        addProfile(s, profile(id + "-p", name, QStringLiteral("Unit"), {{"M", "6\""}, {"T", "4"}}));
        addProfile(s, ability(id + "-lead", QStringLiteral("Leader"), QStringLiteral("This model can lead Squads.")));
        auto model = sel(id + "-m", name, 1, QStringLiteral("model"));
        addChild(s, model);
        force->selections.append(s);
        return s;
    }

    // Builds the list anew from the current view on each call, so a test can change the view and
    // call again to compare the two results.
    OverlayListData side() const { return buildOverlayListData(view, context, *roster, std::nullopt, true); }
};

QStringList names(const QList<OverlayUnit>& units)
{
    QStringList out;
    for (const auto& u : units) {
        out << u.name;
    }
    return out;
}

TEST(OverlayProjection, LeadersAndKillsTable)
{
    struct Case {
        const char* name;
        QStringList killed;
        QStringList units;
        QStringList killedUnits;
    };
    // The counts follow from five marines and one model per leader. With both leaders joined it is
    // 5 + 1 + 1 = 7, with the Captain killed 5 + 1 = 6, and a killed squad whose Lieutenant lives
    // is listed with its own 5.
    const Case cases[] = {
        {"a living leader joins its living host", {}, {"Intercessors + Captain + Lieutenant (7)"}, {}},
        // Leaders of a killed host are also listed on their own.
        {"a killed host with all its leaders killed is one entry",
         {"sq", "cap", "lt"}, {}, {"Intercessors + Captain + Lieutenant (7)", "Captain", "Lieutenant"}},
        {"a killed host with a living leader stands alone", {"sq", "cap"}, {"Lieutenant"}, {"Captain", "Intercessors (5)"}},
        {"a killed leader of a living host", {"cap"}, {"Intercessors + Lieutenant (6)"}, {"Captain"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        g.squad(QStringLiteral("sq"), QStringLiteral("Intercessors"), 5);
        g.leader(QStringLiteral("cap"), QStringLiteral("Captain"), QStringLiteral("sq"));
        g.leader(QStringLiteral("lt"), QStringLiteral("Lieutenant"), QStringLiteral("sq"));
        // This leader's host id is not in the roster. The Chaplain is in none of the expected
        // lists, so such a leader is left out and not shown on its own.
        g.leader(QStringLiteral("lost"), QStringLiteral("Chaplain"), QStringLiteral("nowhere"));
        // An upgrade placed directly in the force is not a unit and must not show up in either
        // list.
        g.force->selections.append(sel(QStringLiteral("up"), QStringLiteral("Warlord"), 1, QStringLiteral("upgrade")));
        for (const auto& id : c.killed) {
            g.view.killed.insert(id);
        }
        const OverlayListData side = g.side();
        EXPECT_EQ(names(side.units), c.units);
        // The lists are compared in order as well as content.
        EXPECT_EQ(names(side.killedUnits), c.killedUnits);
    }
}

TEST(OverlayProjection, CountsOfAnExpandedUnitAndItsMergedLeader)
{
    Game g;
    auto squad = g.squad(QStringLiteral("sq"), QStringLiteral("Intercessors"), 5);
    auto lone = g.squad(QStringLiteral("lone"), QStringLiteral("Veterans"), 5);
    g.leader(QStringLiteral("cap"), QStringLiteral("Captain"), QStringLiteral("sq"));
    // Both units are opened because profiles are filled in for expanded units only.
    g.view.expandedUnits = {QStringLiteral("sq"), QStringLiteral("lone")};

    const OverlayListData side = g.side();
    ASSERT_EQ(side.units.size(), 2);
    const OverlayUnit& group = side.units[0];
    EXPECT_EQ(group.name, QStringLiteral("Intercessors + Captain (6)"));
    // The squad's profile and the leader's, no model-count stand-in in a group.
    ASSERT_EQ(group.unitProfiles.size(), 2);
    // An empty count here differs from the lone squad below, whose single profile line carries the
    // model count 5.
    EXPECT_EQ(group.unitProfiles[0].count, std::nullopt);
    // The leader's own "Leader" ability is left out; two identical rifles lines are one.
    ASSERT_EQ(group.weaponProfiles.size(), 1);
    // The count is the number of rifles, taken from the rifle selection's own number.
    EXPECT_EQ(group.weaponProfiles[0].count, 5);
    EXPECT_TRUE(group.otherProfiles.isEmpty());
    // This counts the host's five models only, although the name above says 6 because it includes
    // the Captain.
    EXPECT_EQ(group.selectionModelCount, 5);

    const OverlayUnit& single = side.units[1];
    EXPECT_EQ(single.name, QStringLiteral("Veterans (5)"));
    ASSERT_EQ(single.unitProfiles.size(), 1);
    EXPECT_EQ(single.unitProfiles[0].count, 5);
    // The two characteristics are M and T, exactly those the fixture gave the unit profile.
    EXPECT_EQ(single.unitProfiles[0].characteristics.size(), 2);
    // Keywords stay on weapon lines only.
    EXPECT_EQ(single.weaponProfiles[0].characteristics.last().name, QStringLiteral("Keywords"));
    (void)squad;
    (void)lone;
}

TEST(OverlayProjection, UsedLinesAndSuffixesTable)
{
    struct Case {
        const char* name;
        qint64 holderNumber;
        int uses;
        QString usedLine;
        QString weaponName;
    };
    // A holder of one gets a plain "(used)". A holder of three gets its number in front and the
    // uses behind, "3x ... (2 used)", while the weapon's own line has the suffix without the "3x".
    const Case cases[] = {
        {"one use on a single holder", 1, 1, "Hunter-killer missile (used)", "Hunter-killer missile (used)"},
        {"two uses on a holder of three", 3, 2, "3x Hunter-killer missile (2 used)", "Hunter-killer missile (2 used)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        auto tank = g.squad(QStringLiteral("tank"), QStringLiteral("Predator"), 1);
        auto missile = sel(QStringLiteral("hk"), QStringLiteral("Hunter-killer missile"), c.holderNumber,
                           QStringLiteral("upgrade"));
        // "One Shot" stands second in the keyword list and not alone, as it may on a real weapon.
        const Profile hk = weapon(QStringLiteral("hk-p"), QStringLiteral("Hunter-killer missile"),
                                  QStringLiteral("Indirect Fire, One Shot"));
        addProfile(missile, hk);
        addChild(tank, missile);
        for (int i = 0; i < c.uses; ++i) {
            // The key is made from the unit, the selection that holds the weapon and the profile.
            // The projection finds the use only if it was recorded under the same three. Each call
            // adds one use, so two calls give "2 used".
            g.view.weapons.increment(trackingId(*tank, *missile, hk), 9);
        }
        // Collapsed: the used line only, no profiles.
        OverlayListData side = g.side();
        ASSERT_EQ(side.units.size(), 1);
        EXPECT_EQ(side.units[0].usedWeapons, QStringList{c.usedLine});
        EXPECT_TRUE(side.units[0].weaponProfiles.isEmpty());
        EXPECT_TRUE(side.units[0].subSelections.isEmpty());

        // Only the view changes here. The list is built again from the same roster and the same
        // recorded uses.
        g.view.expandedUnits = {QStringLiteral("tank")};
        side = g.side();
        QStringList weaponNames;
        for (const auto& p : side.units[0].weaponProfiles) {
            weaponNames << p.name;
        }
        EXPECT_TRUE(weaponNames.contains(c.weaponName)) << weaponNames.join(" | ").toStdString();
        // The missile has no points but a recorded use, so it is listed.
        bool listed = false;
        for (const auto& line : side.units[0].subSelections) {
            if (line.name == u"Hunter-killer missile") {
                listed = true;
                EXPECT_TRUE(line.hasUsedWeapons);
                // The number of uses is given only when the holder stands for more than one
                // weapon: it is 2 for the holder of three and empty for the single one.
                EXPECT_EQ(line.weaponUsedCount, c.holderNumber > 1 ? std::optional<int>(c.uses) : std::nullopt);
            }
        }
        // The checks inside the loop run only if the line is found, so its absence has to be
        // caught here.
        EXPECT_TRUE(listed);
    }
}

TEST(OverlayProjection, AbilityUsesWargearLinesAndChips)
{
    Game g;
    auto squad = g.squad(QStringLiteral("sq"), QStringLiteral("Sternguard"), 5);
    // The first child is the marines and its first child the rifle. Priced at 0 and without a use,
    // the rifle must stay out of the wargear lines.
    setPoints(squad->selections->first()->selections->first(), 0);
    auto banner = sel(QStringLiteral("banner"), QStringLiteral("Banner"), 1, QStringLiteral("upgrade"));
    // The limit is stated only in the description's opening words, "Once per battle".
    const Profile rite = ability(QStringLiteral("rite"), QStringLiteral("Rite of War"),
                                 QStringLiteral("Once per battle, at the start of any phase, do it."));
    addProfile(banner, rite);
    addChild(squad, banner);
    auto pads = sel(QStringLiteral("pads"), QStringLiteral("Auspex"), 1, QStringLiteral("upgrade"));
    addChild(squad, pads);
    auto plasma = sel(QStringLiteral("plasma"), QStringLiteral("Plasma gun"), 2, QStringLiteral("upgrade"));
    setPoints(plasma, 10);
    addChild(squad, plasma);
    addProfile(squad, ability(QStringLiteral("oath"), QStringLiteral("Oath of Moment"), QStringLiteral("Re-roll.")));
    addProfile(squad, ability(QStringLiteral("anti"), QStringLiteral("Anti-Infantry 4+"), QStringLiteral("x")));
    Category infantry;
    infantry.name = QStringLiteral("Infantry");
    squad->categories = QList<Category>{infantry};
    // The first rule shares its name with the banner's ability, the second with nothing else in
    // the unit. Only the second is expected among the chips.
    squad->rules = QList<Rule>{Rule{QStringLiteral("r1"), QStringLiteral("Rite of War"), {}, false, {}, {}},
                               Rule{QStringLiteral("r2"), QStringLiteral("Deep Strike"), {}, false, {}, {}}};
    // The ability belongs to the banner and not to the squad, so the banner is the holder in the
    // key. This use is also what gets the banner listed, as it costs nothing.
    g.view.abilities.increment(trackingId(*squad, *banner, rite), 1);
    g.view.expandedUnits = {QStringLiteral("sq")};

    // The ids are noted before the projection runs. They belong to the marines, the banner, the
    // auspex and the plasma guns, in the order they were added.
    const QList<QString> childOrder{squad->selections->at(0)->id, squad->selections->at(1)->id,
                                    squad->selections->at(2)->id, squad->selections->at(3)->id};
    const OverlayUnit unit = g.side().units.first();
    EXPECT_EQ(unit.usedAbilities, QStringList{QStringLiteral("Rite of War (used)")});
    // Plasma guns cost points, the banner has a use; the auspex has neither.
    QStringList lines;
    for (const auto& l : unit.subSelections) {
        lines << l.name;
        if (l.name == u"Banner") {
            EXPECT_TRUE(l.hasUsedAbilities);
        }
    }
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Banner"), QStringLiteral("Plasma gun")}));
    // The roster's child order is not touched by the sort of the lines.
    const QList<QString> after{squad->selections->at(0)->id, squad->selections->at(1)->id,
                               squad->selections->at(2)->id, squad->selections->at(3)->id};
    EXPECT_EQ(after, childOrder);
    // Once-per-battle names, "anti-" and names already among the open
    // unit's other profiles never become ability chips.
    EXPECT_EQ(unit.abilities, QStringList{QStringLiteral("Deep Strike")});
    // The unit's categories are what the page shows as keywords.
    EXPECT_EQ(unit.keywords, QStringList{QStringLiteral("Infantry")});
}

TEST(OverlayProjection, UnitsOrderExpandedThenGroupsThenCategoryThenName)
{
    Game g;
    auto a = g.squad(QStringLiteral("a"), QStringLiteral("Alpha"), 1);
    auto b = g.squad(QStringLiteral("b"), QStringLiteral("Bravo"), 1);
    auto c = g.squad(QStringLiteral("c"), QStringLiteral("Charlie"), 1);
    auto d = g.squad(QStringLiteral("d"), QStringLiteral("Delta"), 1);
    g.leader(QStringLiteral("l"), QStringLiteral("Captain"), QStringLiteral("d"));
    setPrimary(a, QStringLiteral("battleline"), QStringLiteral("Battleline"));
    setPrimary(b, QStringLiteral("hq"), QStringLiteral("HQ"));
    CategoryEntry hq;
    hq.id = QStringLiteral("hq");
    CategoryEntry battleline;
    battleline.id = QStringLiteral("battleline");
    // The order of this list decides the order of the categories, and HQ comes before Battleline
    // here.
    g.context.systemCategories = {hq, battleline};
    g.view.expandedUnits = {QStringLiteral("c")};
    // Charlie comes first because it is open, then Delta because a leader makes it a group of 1 +
    // 1 = 2 models. Bravo precedes Alpha because of its category, although by name and by order in
    // the roster Alpha would come first.
    const QStringList expected{"Charlie", "Delta + Captain (2)", "Bravo", "Alpha"};
    EXPECT_EQ(names(g.side().units), expected);
}

TEST(OverlayProjection, RulesAndStratagemsGoToTheSideOnScreen)
{
    Game g;
    g.squad(QStringLiteral("sq"), QStringLiteral("Intercessors"), 5);
    g.view.opponent = ArmyList::create(QStringLiteral("gs"), QStringLiteral("roster-2"), QStringLiteral("Waaagh"));
    g.view.opponentDetachment = QStringLiteral("War Horde");
    g.view.stratagems = {OverlayStratagem{QStringLiteral("s1"), QStringLiteral("Armour of Contempt"), 1,
                                          QStringLiteral("Your opponent's Shooting phase."), QString(), {}, {}},
                         OverlayStratagem{QStringLiteral("s2"), QStringLiteral("Closed"), 2, {}, {}, {}, {}}};
    // Only the first stratagem is open, so "Closed" must not reach the list.
    g.view.openStratagems = {QStringLiteral("s1")};
    g.view.armyRules = {OverlayRule{QStringLiteral("r1"), QStringLiteral("Oath of Moment"), QStringLiteral("text")}};
    g.view.openArmyRules = {QStringLiteral("r1")};

    OverlayState state = buildOverlayState(g.view, g.context);
    ASSERT_TRUE(state.playerList && state.opponentList);
    ASSERT_EQ(state.playerList->stratagems.size(), 1);
    // The target text was given as an empty string and must come out as no value.
    EXPECT_EQ(state.playerList->stratagems[0].targetRules, std::nullopt);
    EXPECT_TRUE(state.playerList->armyRulesExpanded);
    EXPECT_TRUE(state.opponentList->stratagems.isEmpty());
    EXPECT_EQ(state.opponentList->detachmentName, QStringLiteral("War Horde"));

    // Nothing but the side on screen changes. The open stratagem must move to the opponent's list,
    // and the player's rules must close.
    g.view.viewingOpponent = true;
    state = buildOverlayState(g.view, g.context);
    EXPECT_TRUE(state.playerList->stratagems.isEmpty());
    EXPECT_FALSE(state.playerList->armyRulesExpanded);
    EXPECT_EQ(state.opponentList->stratagems.size(), 1);
}

} // namespace
