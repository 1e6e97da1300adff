// The profile cards of an open unit tile in the play view: labels, value
// cells, the melee separator, headings, chips and the use controls' state.

#include "ui/play/profile_cards.h"

#include "play/play_builders.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::playtest;

namespace {

// Reads the nested variant maps that profileCards returns. A card, row or key that is not there
// reads as an empty map, list or string, so lookups can be chained without a check at each level.
struct Cards {
    QVariantList list;
    QVariantMap card(const QString& kind) const
    {
        for (const auto& c : list) {
            if (c.toMap().value("kind").toString() == kind) {
                return c.toMap();
            }
        }
        return {};
    }
    QStringList labels(const QString& kind) const
    {
        QStringList out;
        for (const auto& r : card(kind).value("rows").toList()) {
            out << r.toMap().value("label").toString();
        }
        return out;
    }
    // An index past the end gives an empty map, whose values read as false, 0 or an empty string.
    QVariantMap row(const QString& kind, int i) const { return card(kind).value("rows").toList().value(i).toMap(); }
};

// Goes the whole way from a unit to its cards: it groups the profiles, counts the models and
// builds the cards from both. A test that changes the unit or the use counts must call it again,
// since the result is a snapshot.
Cards cardsOf(const SelectionPtr& unit, const UseCounts& weapons = {}, const UseCounts& abilities = {},
              const QList<Rule>& shared = {})
{
    const GroupedProfiles grouped = groupProfiles(*unit);
    ProfileCardInputs in;
    in.tile = unit.get();
    // The inputs hold plain pointers to this local and to the arguments, so they are good only
    // until this function returns. The cards go back by value.
    in.grouped = &grouped;
    in.modelCount = totalModelCount(*unit);
    in.weaponUses = &weapons;
    in.abilityUses = &abilities;
    in.sharedRules = &shared;
    return {profileCards(in)};
}

Profile statline(const QString& id, const QString& name)
{
    return profile(id, name, QStringLiteral("Unit"),
                   {{"M", "6\""}, {"T", "4"}, {"SV", "3+"}, {"W", "2"}, {"LD", "6+"}, {"OC", "2"}});
}

// The range decides the profile type: exactly "Melee" makes a melee weapon, any other text a
// ranged one. The default keyword "-" stands for no keywords and yields no chips.
Profile weapon(const QString& id, const QString& name, const QString& range, const QString& keywords = QStringLiteral("-"))
{
    return profile(id, name, range == u"Melee" ? QStringLiteral("Melee Weapons") : QStringLiteral("Ranged Weapons"),
                   {{"Range", range}, {"A", "2"}, {"BS", "3+"}, {"Keywords", keywords}});
}

TEST(PlayProfileCards, ValuesSplitAtSquareBulletsAreMarkedWhenChangedAndRenderedAsRuleText)
{
    struct Case {
        QString value;
        bool modified;
        QStringList lines;
    };
    // The first value is cut before the bullet, which then opens the second line, and each of the
    // two lines gets its own star because the value is modified. Double asterisks turn into bold
    // tags, outer blanks are trimmed, and a plain "<" is escaped so that it cannot be taken for
    // markup.
    const Case cases[] = {
        {QStringLiteral("Lethal \u25a0 **Hits**"), true, {QStringLiteral("Lethal*"), QStringLiteral("\u25a0 <b>Hits</b>*")}},
        {QStringLiteral("  3+ "), false, {QStringLiteral("3+")}},
        {QStringLiteral("a < b"), false, {QStringLiteral("a &lt; b")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueLines(Characteristic{QStringLiteral("X"), {}, c.value, c.modified}), c.lines) << c.value.toStdString();
    }
}

TEST(PlayProfileCards, TheUnitCardCountsModelsOnlyForOneStatlineOutsideAGroup)
{
    auto squad = sel(QStringLiteral("u"), QStringLiteral("Intercessor Squad"));
    auto sergeant = sel(QStringLiteral("m1"), QStringLiteral("Intercessor Sergeant"), 1, QStringLiteral("model"));
    auto marines = sel(QStringLiteral("m2"), QStringLiteral("Intercessor"), 9, QStringLiteral("model"));
    addChild(squad, sergeant);
    addChild(squad, marines);
    // The statline sits on the squad and not on its models, so its one row speaks for all of them:
    // 1 sergeant + 9 marines = 10.
    addProfile(squad, statline(QStringLiteral("p"), QStringLiteral("Intercessor Squad")));
    EXPECT_EQ(cardsOf(squad).labels("unit"), QStringList{"Intercessor Squad (x10)"});

    // Only the name changes, and the count goes with it: a name joined with " + " is treated as a
    // group of units.
    squad->name = QStringLiteral("Intercessor Squad + Captain");
    EXPECT_EQ(cardsOf(squad).labels("unit"), QStringList{"Intercessor Squad"});

    // Two statlines: each shows its own count, never the model count.
    auto mixed = sel(QStringLiteral("u2"), QStringLiteral("Terminators"));
    auto t = sel(QStringLiteral("t"), QStringLiteral("Terminator"), 4, QStringLiteral("model"));
    auto s = sel(QStringLiteral("s"), QStringLiteral("Terminator Sergeant"), 1, QStringLiteral("model"));
    // Here each model entry carries its own statline, so there are two rows, counted 4 and 1. A
    // count of 1 is left out of the label.
    addProfile(t, statline(QStringLiteral("pt"), QStringLiteral("Terminator")));
    addProfile(s, statline(QStringLiteral("ps"), QStringLiteral("Terminator Sergeant")));
    addChild(mixed, t);
    addChild(mixed, s);
    const Cards cards = cardsOf(mixed);
    EXPECT_EQ(cards.labels("unit"), (QStringList{"Terminator (x4)", "Terminator Sergeant"}));
    QStringList header;
    for (const auto& h : cards.card("unit").value("header").toList()) {
        header << h.toMap().value("name").toString();
    }
    // The column names follow the order in which statline() lists its characteristics.
    EXPECT_EQ(header, (QStringList{"M", "T", "SV", "W", "LD", "OC"}));
    EXPECT_FALSE(cards.row("unit", 0).value("shaded").toBool());
    EXPECT_TRUE(cards.row("unit", 1).value("shaded").toBool());
    // A unit without other profiles has no card for them, so no rule or category chips.
    squad->rules = QList<Rule>{Rule{}};
    EXPECT_TRUE(cardsOf(squad).card("other").isEmpty());
}

TEST(PlayProfileCards, OneSeparatorBeforeTheFirstMeleeWeaponAndAWiderRangeColumn)
{
    auto unit = sel(QStringLiteral("u"), QStringLiteral("Squad"));
    auto m = sel(QStringLiteral("m"), QStringLiteral("Marine"), 3, QStringLiteral("model"));
    // The weapons are added out of range order, with the pistol last, so the order of the rows
    // below has to come from sorting. Each label's x3 is the number of marines carrying the
    // weapon.
    addProfile(m, weapon(QStringLiteral("w1"), QStringLiteral("Bolt rifle"), QStringLiteral("24\""), QStringLiteral("Assault, Heavy")));
    addProfile(m, weapon(QStringLiteral("w2"), QStringLiteral("Close combat weapon"), QStringLiteral("Melee")));
    addProfile(m, weapon(QStringLiteral("w3"), QStringLiteral("Power fist"), QStringLiteral("Melee")));
    addProfile(m, weapon(QStringLiteral("w4"), QStringLiteral("Pistol"), QStringLiteral("12\"")));
    addChild(unit, m);
    const Cards cards = cardsOf(unit);
    const QVariantList rows = cards.card("weapons").value("rows").toList();
    ASSERT_EQ(rows.size(), 4);
    QList<bool> separators;
    for (const auto& r : rows) {
        separators << r.toMap().value("separatorBefore").toBool();
    }
    // Sorted by range: 12", 24", Melee, Melee.
    EXPECT_EQ(cards.labels("weapons"), (QStringList{"Pistol (x3)", "Bolt rifle (x3)", "Close combat weapon (x3)", "Power fist (x3)"}));
    // Only the third row, the first melee one, has a line before it; the power fist follows
    // another melee weapon and gets none.
    EXPECT_EQ(separators, (QList<bool>{false, false, true, false}));
    // Row 1 is the bolt rifle. Of its four characteristics Range, A and BS become cells, while
    // Keywords is taken out and shown as chips, which leaves three.
    const QVariantList cells = rows[1].toMap().value("cells").toList();
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(cells[0].toMap().value("width").toDouble(), 1.0);
    EXPECT_EQ(cells[1].toMap().value("width").toDouble(), 0.8);
    QStringList chips;
    // "Assault, Heavy" is split at the comma into two chips, and each must bring a description to
    // show.
    for (const auto& k : rows[1].toMap().value("keywords").toList()) {
        chips << k.toMap().value("keyword").toString();
        EXPECT_FALSE(k.toMap().value("description").toString().isEmpty());
    }
    EXPECT_EQ(chips, (QStringList{"Assault", "Heavy"}));
    EXPECT_TRUE(rows[0].toMap().value("keywords").toList().isEmpty());
}

TEST(PlayProfileCards, OneShotWeaponsCountUsesUpToTheirNumber)
{
    auto unit = sel(QStringLiteral("u"), QStringLiteral("Squad"));
    auto m = sel(QStringLiteral("m"), QStringLiteral("Marine"), 3, QStringLiteral("model"));
    addProfile(m, weapon(QStringLiteral("w"), QStringLiteral("Hunter-killer"), QStringLiteral("48\""), QStringLiteral("One Shot")));
    addChild(unit, m);
    UseCounts uses;
    // Uses are stored under this id, so it is read from a first build with no uses and has to stay
    // the same in each later build for the counts to be found again.
    const QString id = cardsOf(unit, uses).row("weapons", 0).value("trackingId").toString();
    ASSERT_FALSE(id.isEmpty());
    struct Step {
        int uses;
        QString label;
        bool canRecord;
        bool canGiveBack;
    };
    // The limit is 3, one shot for each marine. Recording is open while fewer than 3 are used, and
    // giving back is open once at least 1 is: at 1 both are possible, at 3 only giving back.
    const Step steps[] = {
        {0, "Hunter-killer (x3)", true, false},
        {1, "Hunter-killer (x3) (1 used)", true, true},
        {3, "Hunter-killer (x3) (3 used)", false, true},
    };
    for (const auto& step : steps) {
        // The counts carry over from step to step and this loop only adds, so the steps must be
        // listed in rising order: 0, then one more, then two more to reach 3.
        while (uses.count(id) < step.uses) {
            uses.increment(id, 3);
        }
        const QVariantMap row = cardsOf(unit, uses).row("weapons", 0);
        EXPECT_EQ(row.value("label").toString(), step.label);
        EXPECT_EQ(row.value("canRecord").toBool(), step.canRecord) << step.uses;
        EXPECT_EQ(row.value("canGiveBack").toBool(), step.canGiveBack) << step.uses;
        EXPECT_EQ(row.value("max").toInt(), 3);
        // Its use buttons name the weapon alone, whatever its label counts.
        EXPECT_EQ(row.value("useName").toString(), QStringLiteral("Hunter-killer")) << step.uses;
    }
    // A single one-shot weapon is simply "used".
    auto single = sel(QStringLiteral("u1"), QStringLiteral("Tank"));
    // The weapon sits on the unit itself, with a count of one, so the label has neither "(x1)" nor
    // a number of uses.
    addProfile(single, weapon(QStringLiteral("w"), QStringLiteral("Hunter-killer"), QStringLiteral("48\""), QStringLiteral("One Shot")));
    UseCounts one;
    // The cards are built and the id copied out before the increment changes the counts they were
    // built from.
    one.increment(cardsOf(single, one).row("weapons", 0).value("trackingId").toString(), 1);
    EXPECT_EQ(cardsOf(single, one).labels("weapons"), QStringList{"Hunter-killer (used)"});
}

TEST(PlayProfileCards, TheOtherCardHeadsEachTypeAndCarriesRuleAndCategoryChips)
{
    auto unit = sel(QStringLiteral("u"), QStringLiteral("Captain"));
    Category c;
    c.name = QStringLiteral("Character");
    unit->categories = QList<Category>{c};
    Rule own;
    own.name = QStringLiteral("Leader");
    unit->rules = QList<Rule>{own};
    // "Once per battle round" comes back each round and is not tracked, whereas "Once per battle"
    // in the next profile is. The two texts share their opening words, so matching on those alone
    // would wrongly track this one.
    addProfile(unit, profile(QStringLiteral("a1"), QStringLiteral("Rites of Battle"), QStringLiteral("Abilities"),
                             {{"Description", "Once per battle round, one unit ..."}}));
    addProfile(unit, profile(QStringLiteral("a2"), QStringLiteral("Finest Hour"), QStringLiteral("Abilities"),
                             {{"Description", "Once per battle, at the start of the Fight phase"}}));
    addProfile(unit, profile(QStringLiteral("x1"), QStringLiteral("Relic Shield"), QStringLiteral("Wargear"),
                             {{"Description", "4+ invulnerable"}}));
    addProfile(unit, profile(QStringLiteral("x2"), QStringLiteral("Storm Shield"), QStringLiteral("Wargear"),
                             {{"Description", ""}}));
    const Cards cards = cardsOf(unit);
    // Rows are sorted by name across both types, and the arrow put before entries that are not
    // abilities plays no part in the order: Relic comes before Rites although its label starts
    // with the arrow.
    EXPECT_EQ(cards.labels("other"),
              (QStringList{"Finest Hour", "\u27a4 Relic Shield", "Rites of Battle", "\u27a4 Storm Shield"}));
    // Abilities get no heading but still break a run of the same type, so Wargear is headed twice
    // here, once on each side of Rites of Battle.
    QStringList headings;
    for (const auto& r : cards.card("other").value("rows").toList()) {
        headings << r.toMap().value("heading").toString();
    }
    // A heading wherever the type changes to one that is not an ability.
    EXPECT_EQ(headings, (QStringList{"", "Wargear", "", "Wargear"}));
    EXPECT_TRUE(cards.row("other", 0).value("tracked").toBool());
    EXPECT_FALSE(cards.row("other", 2).value("tracked").toBool());
    // Storm Shield has an empty description, so its row remains but has no cell.
    EXPECT_TRUE(cards.row("other", 3).value("cells").toList().isEmpty());
    EXPECT_TRUE(cards.card("other").value("header").toList().isEmpty());
    const QVariantList rules = cards.card("other").value("ruleChips").toList();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0].toMap().value("name").toString(), QStringLiteral("Leader"));
    // For this category the label shown and the name behind it are the same text.
    EXPECT_EQ(cards.card("other").value("categoryChips").toList(),
              (QVariantList{QVariantMap{{"label", "Character"}, {"name", "Character"}}}));
}

} // namespace
