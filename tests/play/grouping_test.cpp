// A unit's profiles grouped for its cards, and its model counts.

#include "play/profile_grouping.h"
#include "play_builders.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::playtest;

namespace {

// Keeps order and duplicates, so the tests can compare sorting and merging by name alone.
QStringList names(const QList<Profile>& profiles)
{
    QStringList out;
    for (const auto& p : profiles) {
        out << p.name;
    }
    return out;
}

// Shared by both halves of the weapon test. Its Keywords entry is there to show that
// playProfileKey leaves that characteristic out.
const Profile kBolter = profile(QStringLiteral("w1"), QStringLiteral("Bolt rifle"), QStringLiteral("Ranged Weapons"),
                                {{"Range", "24\""}, {"A", "2"}, {"Keywords", "Assault"}});

TEST(ProfileGrouping, WeaponCountsFollowSelectionNumbers)
{
    // Ten children of one model each, or one child of ten: the same count.
    auto spread = sel(QStringLiteral("u"), QStringLiteral("Squad"));
    // Each child has its own id, m0 to m9, but carries the same profile.
    for (int i = 0; i < 10; ++i) {
        auto m = sel(QStringLiteral("m%1").arg(i), QStringLiteral("Marine"), 1, QStringLiteral("model"));
        addProfile(m, kBolter);
        addChild(spread, m);
    }
    const auto a = groupProfiles(*spread);
    // The weapon list keeps one entry per holder and does not merge equal profiles, so it has 10
    // entries here and 1 for the packed squad below. The count instead adds up the holders'
    // numbers: 10 x 1 here, 1 x 10 there.
    EXPECT_EQ(a.weapons.size(), 10);
    EXPECT_EQ(a.countOf(kBolter), 10);

    auto packed = sel(QStringLiteral("u"), QStringLiteral("Squad"));
    auto m = sel(QStringLiteral("m"), QStringLiteral("Marine"), 10, QStringLiteral("model"));
    addProfile(m, kBolter);
    addChild(packed, m);
    const auto b = groupProfiles(*packed);
    EXPECT_EQ(b.weapons.size(), 1);
    EXPECT_EQ(b.countOf(kBolter), 10);
    // The key is built from the name and the characteristics in their order. Neither the id "w1"
    // nor the type appears in it, so weapons that differ only there share a key.
    EXPECT_EQ(playProfileKey(kBolter), QStringLiteral("Bolt rifle::Range:24\"::A:2"));
}

TEST(ProfileGrouping, UnitProfilesTakeTheFirstMatchingModelNumber)
{
    struct Case {
        // models and numbers run in parallel: entry i of both describes one child, so they must be
        // equally long.
        QStringList models;
        QList<qint64> numbers;
        QString profileName;
        qint64 expected;
    };
    const Case cases[] = {
        {{"Sergeant", "Intercessors"}, {1, 4}, "Intercessor", 4},  // a final "s" cut away
        {{"Sergeant", "Intercessors"}, {1, 4}, "Sergeant", 1},
        {{"Assault Marine Sergeant", "Assault Marine"}, {1, 4}, "Assault Marine", 1}, // first match wins
        {{"Sergeant", "Intercessors"}, {1, 4}, "Librarian", 2}, // no model: the holder's number
    };
    for (const auto& c : cases) {
        // The unit's own number is 2, which differs from every model's number, so the fallback in
        // the last row can be told from a match.
        auto unit = sel(QStringLiteral("u"), QStringLiteral("Unit"), 2);
        // Children are added in table order, and that order decides the result. In the third row
        // "Assault Marine Sergeant" comes first and already matches "Assault Marine", so the count
        // is 1, although the next model has exactly that name and a number of 4.
        for (qsizetype i = 0; i < c.models.size(); ++i) {
            addChild(unit, sel(QString::number(i), c.models[i], c.numbers[i], QStringLiteral("model")));
        }
        addProfile(unit, profile(QStringLiteral("p"), c.profileName, QStringLiteral("Unit")));
        const auto g = groupProfiles(*unit);
        // Has to stop the test on failure, since first() may not be called on an empty list.
        ASSERT_EQ(g.unit.size(), 1);
        EXPECT_EQ(g.countOf(g.unit.first()), c.expected) << c.profileName.toStdString();
    }
}

TEST(ProfileGrouping, WeaponsSortByRangeText)
{
    auto unit = sel(QStringLiteral("u"), QStringLiteral("U"));
    addProfile(unit, profile(QStringLiteral("1"), QStringLiteral("Sword"), QStringLiteral("Melee Weapons"), {{"Range", "Melee"}}));
    addProfile(unit, profile(QStringLiteral("2"), QStringLiteral("Pistol"), QStringLiteral("Ranged Weapons"), {{"Range", "6\""}}));
    addProfile(unit, profile(QStringLiteral("3"), QStringLiteral("Odd"), QStringLiteral("Ranged Weapons")));
    addProfile(unit, profile(QStringLiteral("4"), QStringLiteral("Rifle"), QStringLiteral("Ranged Weapons"), {{"Range", "12\""}}));
    // Ranges compare as text, not as numbers: 12" comes before 6" because "1" sorts before "6",
    // and "Melee" follows the digits. The weapon without a Range goes last, although an empty text
    // would sort first.
    EXPECT_EQ(names(groupProfiles(*unit).weapons), (QStringList{"Rifle", "Pistol", "Sword", "Odd"}));
}

TEST(ProfileGrouping, OtherProfilesAreReducedAndGrouped)
{
    auto unit = sel(QStringLiteral("u"), QStringLiteral("U"));
    auto a = sel(QStringLiteral("a"), QStringLiteral("A"));
    auto b = sel(QStringLiteral("b"), QStringLiteral("B"));
    addChild(unit, a);
    addChild(unit, b);
    // The same profile hangs on both children, and the result must name it once.
    const Profile shared = profile(QStringLiteral("r1"), QStringLiteral("Oath"), QStringLiteral("Abilities"), {{"Description", "x"}});
    addProfile(a, shared);
    addProfile(b, shared);
    // Damaged and Leader are added to the unit first, yet they are expected at the very end, with
    // Damaged after Leader.
    addProfile(unit, profile(QStringLiteral("d"), QStringLiteral("Damaged: 1-5"), QStringLiteral("Abilities")));
    addProfile(unit, profile(QStringLiteral("l"), QStringLiteral("Leader"), QStringLiteral("Abilities")));
    addProfile(unit, profile(QStringLiteral("i1"), QStringLiteral("Invulnerable Save"), QStringLiteral("Abilities"), {{"Description", "4+"}}));
    addProfile(unit, profile(QStringLiteral("i2"), QStringLiteral("Invulnerable Save*"), QStringLiteral("Abilities"), {{"Description", "5+"}}));
    addProfile(unit, profile(QStringLiteral("t"), QStringLiteral("Transport"), QStringLiteral("Transport")));
    // Placed between the two Transport profiles on purpose: Capacity has the type Transport and
    // must move ahead of Grenades to stand next to the profile of that name.
    addProfile(unit, profile(QStringLiteral("g"), QStringLiteral("Grenades"), QStringLiteral("Wargear")));
    addProfile(unit, profile(QStringLiteral("t2"), QStringLiteral("Capacity"), QStringLiteral("Transport")));

    const auto g = groupProfiles(*unit);
    // Invulnerable saves first; a name that is some profile's type pulls its members right after it.
    EXPECT_EQ(names(g.other), (QStringList{"Invulnerable Save", "Invulnerable Save*", "Transport", "Capacity",
                                           "Grenades", "Oath", "Leader", "Damaged: 1-5"}));
    EXPECT_EQ(g.other[0].characteristics.size(), 1);
    // The plain "Invulnerable Save" keeps its characteristic but loses the text "4+", while the
    // starred one below keeps its "5+". The exact name decides.
    EXPECT_TRUE(g.other[0].characteristics[0].value.isEmpty());
    EXPECT_EQ(g.other[1].characteristics[0].value, QStringLiteral("5+"));
    // Counts are kept for weapons and unit profiles; this unit has neither, so the map stays
    // empty.
    EXPECT_TRUE(g.counts.isEmpty());
}

TEST(ModelCounts, BreakdownAndTotalAreNotMultiplied)
{
    // The unit is itself a model with number 5. Were numbers multiplied down the tree, the Marines
    // below it would count 5 and 15 instead of 1 and 3.
    auto unit = sel(QStringLiteral("u"), QStringLiteral("Squad"), 5, QStringLiteral("model"));
    auto m = sel(QStringLiteral("m"), QStringLiteral("Marine"), 1, QStringLiteral("model"));
    auto gear = sel(QStringLiteral("g"), QStringLiteral("Plasma gun"), 2, QStringLiteral("upgrade"));
    addChild(m, gear);
    addChild(unit, m);
    addChild(unit, sel(QStringLiteral("s"), QStringLiteral("Sergeant"), 1, QStringLiteral("model")));
    addChild(unit, sel(QStringLiteral("m2"), QStringLiteral("Marine"), 3, QStringLiteral("model")));
    // Adds the numbers of model selections at every level, 10 in all. The two Plasma guns are an
    // upgrade and are left out.
    EXPECT_EQ(totalModelCount(*unit), 5 + 1 + 1 + 3);
    // One row per name, in the order the names are first met, with upgrades included. The second
    // Marine entry's 3 replaces the first one's 1 and does not add up to 4, so the model rows here
    // come to 9 while the total above is 10.
    const QList<QPair<QString, qint64>> expected{
        {"Squad", 5}, {"Marine", 3}, {"Plasma gun", 2}, {"Sergeant", 1}};
    EXPECT_EQ(modelCountBreakdown(*unit), expected);
}

TEST(ModelCounts, NestedRulesArePreOrderWithDuplicates)
{
    auto unit = sel(QStringLiteral("u"), QStringLiteral("U"));
    auto child = sel(QStringLiteral("c"), QStringLiteral("C"));
    Rule r1;
    r1.name = QStringLiteral("Oath");
    Rule r2;
    r2.name = QStringLiteral("Deep Strike");
    unit->rules = QList<Rule>{r1};
    // Repeats the unit's Oath below it, so the result shows both that the parent's rules come
    // before the child's and that nestedRules drops no duplicates, unlike unitAndModelRules
    // further down.
    child->rules = QList<Rule>{r2, r1};
    addChild(unit, child);
    QStringList got;
    for (const auto& r : nestedRules(*unit)) {
        got << r.name;
    }
    EXPECT_EQ(got, (QStringList{"Oath", "Deep Strike", "Oath"}));
}

} // namespace

namespace {

Rule rule(QString id, QString name, QString description = QString())
{
    Rule r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.description = std::move(description);
    return r;
}

// Builds a link that holds no rule text itself, just the id to look up in the shared rules. By
// default it is visible and unmodified.
InfoLink ruleLink(QString targetId, bool hidden = false, QList<Modifier> modifiers = {})
{
    InfoLink l;
    l.type = QStringLiteral("rule");
    l.targetId = std::move(targetId);
    l.hidden = hidden;
    l.modifiers = std::move(modifiers);
    return l;
}

Category category(QString name)
{
    Category c;
    c.name = std::move(name);
    // Reads c.name because the parameter has already been moved from; swapping this with the line
    // above would have to change both.
    c.entryId = c.name + QStringLiteral("-id");
    return c;
}

// placeholder
TEST(ProfileGrouping, ModelRulesAreGatheredThroughSharedLinksOncePerModelAndNamedAfterIt)
{
    const QList<Rule> shared{rule(QStringLiteral("fnp"), QStringLiteral("Feel No Pain"), QStringLiteral("Ignore wounds")),
                             rule(QStringLiteral("ds"), QStringLiteral("Deep Strike")),
                             rule(QStringLiteral("lone"), QStringLiteral("Lone Operative"))};
    Modifier append;
    append.type = QStringLiteral("append");
    append.field = QStringLiteral("name");
    append.value = QStringLiteral("5+");
    // Copied from the unconditional modifier, so the two differ in value and in having a
    // condition. If conditions were ignored, the name would also pick up "4+".
    Modifier conditional = append;
    conditional.value = QStringLiteral("4+");
    conditional.conditions = QList<Condition>{Condition{}};

    auto squad = sel(QStringLiteral("u"), QStringLiteral("Squad"));
    // The unit's rule has the id "ds" and the Sergeant's has "r2", so the duplicate can be found
    // by name but not by id.
    squad->rules = QList<Rule>{rule(QStringLiteral("ds"), QStringLiteral("Deep Strike"))};
    auto sergeant = sel(QStringLiteral("m1"), QStringLiteral("Sergeant"), 1, QStringLiteral("model"));
    sergeant->rules = QList<Rule>{rule(QStringLiteral("r1"), QStringLiteral("Sergeant's Oath")),
                                  rule(QStringLiteral("r2"), QStringLiteral("Deep Strike"))};
    sergeant->infoLinks = QList<InfoLink>{ruleLink(QStringLiteral("fnp"), false, {conditional, append}),
                                          ruleLink(QStringLiteral("lone"), true), ruleLink(QStringLiteral("missing"))};
    auto wargear = sel(QStringLiteral("w"), QStringLiteral("Storm shield"), 1, QStringLiteral("upgrade"));
    // Shield Wall is missing from the expected names: rules are taken from the models, not from
    // the gear they carry.
    wargear->rules = QList<Rule>{rule(QStringLiteral("r3"), QStringLiteral("Shield Wall"))};
    addChild(sergeant, wargear);
    auto marines = sel(QStringLiteral("m2"), QStringLiteral("Marine"), 4, QStringLiteral("model"));
    // The same shared rule as the Sergeant's, but without modifiers. It is listed again because
    // the model differs, and the "5+" must not leak into it, so the shared rule itself has to stay
    // unchanged.
    marines->infoLinks = QList<InfoLink>{ruleLink(QStringLiteral("fnp"))};
    auto secondSergeant = sel(QStringLiteral("m3"), QStringLiteral("Sergeant"), 1, QStringLiteral("model"));
    // A second model of the same name with the same rule adds nothing.
    secondSergeant->rules = QList<Rule>{rule(QStringLiteral("r1"), QStringLiteral("Sergeant's Oath"))};
    addChild(squad, sergeant);
    addChild(squad, marines);
    addChild(squad, secondSergeant);

    const QList<Rule> rules = unitAndModelRules(*squad, shared);
    // Hides the helper function of the same name for the rest of this test.
    QStringList names;
    for (const auto& r : rules) {
        names << r.name;
    }
    // The unit's own rule first; a model's rule of the same name is not repeated,
    // a name holding the model's name keeps it, a hidden or unknown link gives
    // nothing, and only the unconditional modifier adds to the name.
    EXPECT_EQ(names, (QStringList{"Deep Strike", "Sergeant's Oath", "Feel No Pain 5+ (Sergeant)",
                                  "Feel No Pain (Marine)"}));
    // Only the name is rewritten; the id and description still come from the shared rule that the
    // link points to.
    EXPECT_EQ(rules[2].description, QStringLiteral("Ignore wounds"));
    EXPECT_EQ(rules[2].id, QStringLiteral("fnp"));
}

TEST(ProfileGrouping, CategoryChipsAreTheUnitsThenEachModelsOthersOnce)
{
    auto squad = sel(QStringLiteral("u"), QStringLiteral("Squad"));
    // Configuration is dropped from the unit's own chips, and Order of Battle from the model's.
    squad->categories = QList<Category>{category(QStringLiteral("Infantry")), category(QStringLiteral("Configuration")),
                                        category(QStringLiteral("Imperium"))};
    auto sergeant = sel(QStringLiteral("m1"), QStringLiteral("Sergeant"), 1, QStringLiteral("model"));
    // Infantry is already a chip of the unit, so the Sergeant does not repeat it. Character is new
    // and gets the model's name.
    sergeant->categories = QList<Category>{category(QStringLiteral("Infantry")), category(QStringLiteral("Character")),
                                           category(QStringLiteral("Order of Battle"))};
    auto again = sel(QStringLiteral("m2"), QStringLiteral("Sergeant"), 1, QStringLiteral("model"));
    // Same model name and same category as before, so no second "Character (Sergeant)" appears.
    again->categories = QList<Category>{category(QStringLiteral("Character"))};
    auto gear = sel(QStringLiteral("g"), QStringLiteral("Banner"), 1, QStringLiteral("upgrade"));
    // An upgrade is not a model, so its category gives no chip.
    gear->categories = QList<Category>{category(QStringLiteral("Standard"))};
    addChild(squad, sergeant);
    addChild(squad, again);
    addChild(squad, gear);

    // Each pair holds the label first and then the bare category name, which has no model name
    // added.
    const QList<CategoryChip> expected{{"Infantry", "Infantry"},
                                       {"Imperium", "Imperium"},
                                       {"Character (Sergeant)", "Character"}};
    EXPECT_EQ(unitAndModelCategories(*squad), expected);
}

} // namespace
