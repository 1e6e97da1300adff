// The order and colour of stratagem cards, and the bullet lines under a unit's name.

#include "play/play_rules.h"
#include "play_builders.h"

#include "engine/cost_service.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::playtest;

namespace {

// The name doubles as the id, so the tests can tell cards apart by name alone.
Stratagem stratagem(const char* name, const char* key)
{
    Stratagem s;
    s.id = QString::fromUtf8(name);
    s.name = QString::fromUtf8(name);
    s.key = QString::fromUtf8(key);
    return s;
}

QStringList namesOf(const QList<Stratagem>& list)
{
    QStringList out;
    for (const auto& s : list) {
        out << s.name;
    }
    return out;
}

// Cards for either player come first, then the player's own turn, then the opponent's, then keys
// that match none of these. Names break ties without regard to capitals. In the last case
// "nextTurn" and the empty key share the last rank, so a and b follow c in name order.
TEST(StratagemOrder, ByTurnThenByLowerCasedName)
{
    const struct {
        const char* what;
        QList<Stratagem> in;
        QStringList out;
    } cases[] = {
        {"each turn key once",
         {stratagem("A", "opponentsTurn"), stratagem("B", "yourTurn"), stratagem("C", "eitherPlayer"), stratagem("D", "")},
         {"C", "B", "A", "D"}},
        {"any mix of capitals",
         {stratagem("A", "OPPONENTSTURN"), stratagem("B", "eitherplayer"), stratagem("C", "YourTurn")},
         {"B", "C", "A"}},
        {"same key: small initials do not sort after capitals",
         {stratagem("zeal", "yourTurn"), stratagem("Armour", "yourTurn"), stratagem("blitz", "yourTurn")},
         {"Armour", "blitz", "zeal"}},
        {"unknown keys sort last with the empty one",
         {stratagem("b", "nextTurn"), stratagem("a", ""), stratagem("c", "eitherPlayer")},
         {"c", "a", "b"}},
    };
    for (const auto& c : cases) {
        // Kept to compare with after the call: sorting has to hand back a new list and leave the
        // caller's order alone.
        const QList<Stratagem> before = c.in;
        EXPECT_EQ(namesOf(sortedStratagems(c.in)), c.out) << c.what;
        EXPECT_EQ(namesOf(c.in), namesOf(before)) << c.what;
    }
    // The key is matched whatever its capitals, and an empty key gives an empty turn.
    EXPECT_EQ(stratagemTurn(QStringLiteral("OpponentsTurn")), u"opponent");
    EXPECT_EQ(stratagemTurn(QStringLiteral("EITHERPLAYER")), u"either");
    EXPECT_EQ(stratagemTurn(QStringLiteral("yourturn")), u"your");
    EXPECT_EQ(stratagemTurn(QStringLiteral("")), u"");
}

// One case's unit with its own use counts. A case changes these fields, and lines() then works out
// the bullets from them.
struct Unit {
    SelectionPtr top;
    UseCounts weapons;
    UseCounts abilities;
    QStringList lines() const
    {
        // The points callback below holds this by reference, so it has to live until
        // subSelectionLines returns.
        CostService costs;
        SubSelectionInputs in;
        in.weapons = &weapons;
        in.abilities = &abilities;
        in.points = [&costs](const Selection& s) { return costs.calculateSelectionPoints(s); };
        // Knows one host. Any other id gives an empty name, which the lines show as "Unknown
        // Unit".
        in.topLevelName = [](const QString& id) { return id == u"host" ? QStringLiteral("Intercessors") : QString(); };
        return subSelectionLines(*top, *top, in);
    }
};

// Uses of this profile are counted in Unit::weapons, those of kOnce in Unit::abilities.
const Profile kMissile = profile(QStringLiteral("hk"), QStringLiteral("Hunter-killer missile"),
                                 QStringLiteral("Ranged Weapons"), {{"Keywords", "One Shot"}});
const Profile kOnce = profile(QStringLiteral("ob"), QStringLiteral("Iron Halo"), QStringLiteral("Abilities"),
                              {{"Description", "Once per battle, this model..."}});

// Each case builds the squad anew, changes it and compares the complete list of lines, so a
// missing, extra or misplaced line fails. Fresh selections keep one case's change out of the next.
TEST(SubSelectionLines, Table)
{
    // Children 5, 1 and 2 of a squad; the middle child carries a zero-point and a costed grandchild.
    const auto build = [] {
        Unit u;
        u.top = sel(QStringLiteral("top"), QStringLiteral("Squad"));
        auto five = sel(QStringLiteral("five"), QStringLiteral("Marine"), 5, QStringLiteral("model"));
        auto one = sel(QStringLiteral("one"), QStringLiteral("Sergeant"), 1, QStringLiteral("model"));
        auto two = sel(QStringLiteral("two"), QStringLiteral("Gunner"), 2, QStringLiteral("model"));
        addChild(u.top, five);
        addChild(u.top, one);
        addChild(u.top, two);
        // Has no costs, so it stays without a line until a case marks a weapon on it as used.
        addChild(one, sel(QStringLiteral("free"), QStringLiteral("Chainsword")));
        auto paid = sel(QStringLiteral("paid"), QStringLiteral("Relic blade"), 1, QStringLiteral("upgrade"));
        // These points are what earns the Relic blade a line while the Chainsword beside it has
        // none.
        setPoints(paid, 10);
        addChild(one, paid);
        addProfile(two, kMissile);
        auto halo = sel(QStringLiteral("halo"), QStringLiteral("Halo"), 1, QStringLiteral("upgrade"));
        addProfile(halo, kOnce);
        // The Halo costs nothing either; it gets a line in the case that uses its ability.
        addChild(five, halo);
        // The same profile sits on the unit and on the Halo. The tracking id includes the holder,
        // so the two are counted apart.
        addProfile(u.top, kOnce);
        return u;
    };

    struct Case {
        const char* what;
        std::function<void(Unit&)> change;
        QStringList lines;
    };
    const Case cases[] = {
        {"numbers ascending, costed grandchild only",
         [](Unit&) {},
         {"\u2022 Sergeant", "\u2022 Relic blade", "\u2022 2x Gunner", "\u2022 5x Marine"}},
        {"one-shot used once on a child of two",
         [](Unit& u) { u.weapons.increment(trackingId(*u.top, *(*u.top->selections)[2], kMissile), 2); },
         {"\u2022 Sergeant", "\u2022 Relic blade", "\u2022 2x Gunner (1 used)", "\u2022 5x Marine"}},
        {"one-shot used on a child of one",
         [](Unit& u) {
             (*u.top->selections)[2]->number = 1;
             // The second argument is the maximum, not the amount. With the number at 1 the mark
             // reads "(used)"; the pair of gunners above reads "(1 used)" after one increment with
             // a maximum of 2.
             u.weapons.increment(trackingId(*u.top, *(*u.top->selections)[2], kMissile), 1);
         },
         {"\u2022 Sergeant", "\u2022 Relic blade", "\u2022 Gunner (used)", "\u2022 5x Marine"}},
        {"the unit's own used ability comes first; a lined child carries its own mark",
         [](Unit& u) {
             // A use on the unit itself has no child line to mark, so it heads the list under the
             // profile's name.
             u.abilities.increment(trackingId(*u.top, *u.top, kOnce), 1);
             const auto& halo = (*(*u.top->selections)[0]->selections)[0];
             // This one use marks two lines: the Marine that holds the Halo, and the Halo's own.
             u.abilities.increment(trackingId(*u.top, *halo, kOnce), 1);
         },
         {"\u2022 Iron Halo (used)", "\u2022 Sergeant", "\u2022 Relic blade", "\u2022 2x Gunner", "\u2022 5x Marine (used)",
          "\u2022 Halo (used)"}},
        {"a zero-point grandchild with a used weapon gets a line",
         [](Unit& u) {
             const auto& sword = (*(*u.top->selections)[1]->selections)[0];
             addProfile(sword, kMissile);
             u.weapons.increment(trackingId(*u.top, *sword, kMissile), 1);
         },
         {"\u2022 Sergeant", "\u2022 Chainsword (used)", "\u2022 Relic blade", "\u2022 2x Gunner", "\u2022 5x Marine"}},
        {"attached to a known host",
         [](Unit& u) { u.top->attached = QStringLiteral("host"); },
         {"\u2022 Sergeant", "\u2022 Relic blade", "\u2022 2x Gunner", "\u2022 5x Marine",
          "\u2022 Attached: Intercessors"}},
        {"attached to a missing host",
         [](Unit& u) { u.top->attached = QStringLiteral("gone"); },
         {"\u2022 Sergeant", "\u2022 Relic blade", "\u2022 2x Gunner", "\u2022 5x Marine",
          "\u2022 Attached: Unknown Unit"}},
        {"a leader without children: no Attached line, only its used ability",
         [](Unit& u) {
             // The host is known here, so it is the empty child list that keeps the Attached line
             // away.
             u.top->selections = QList<SelectionPtr>{};
             u.top->attached = QStringLiteral("host");
             u.abilities.increment(trackingId(*u.top, *u.top, kOnce), 1);
         },
         {"\u2022 Iron Halo (used)"}},
    };
    for (const auto& c : cases) {
        Unit u = build();
        c.change(u);
        // Taken after the change and before lines(), so a case's own edits do not count as
        // reordering.
        QStringList order;
        for (const auto& s : orEmpty(u.top->selections)) {
            order << s->id;
        }
        // The children are stored as five, one, two but listed as one, two, five. The sorting
        // therefore has to work on a copy of the list, which the comparison of ids below checks.
        EXPECT_EQ(u.lines(), c.lines) << c.what;
        QStringList after;
        for (const auto& s : orEmpty(u.top->selections)) {
            after << s->id;
        }
        EXPECT_EQ(after, order) << c.what << ": the roster keeps its order";
    }
}

} // namespace
