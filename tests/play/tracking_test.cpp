// Tracking ids, their stored text form, the preference keys and the tests
// that make a profile trackable.

#include "play/tracking.h"
#include "play_builders.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::playtest;

namespace {

// One row of the stored-form table: the text as it would be read from storage, and the id and
// count pairs expected from it, in order.
struct StoredCase {
    const char* text;
    QList<QPair<QString, int>> entries;
};

// A count is what follows the last colon, and only if it is a number: "a::b::c:2" gives 2, while
// "d::e::f" ends in a word, so the whole item is the id with one use. Items with an empty id, an
// empty count or a count below 1 are dropped. When an id comes twice the later count wins, but the
// id keeps its first place: "a:1,b:2,a:5" reads as a 5, b 2.
TEST(UseCountsStored, ReadsEachItemForm)
{
    const StoredCase cases[] = {
        {"a::b::c:2,d::e::f", {{"a::b::c", 2}, {"d::e::f", 1}}},
        {"x:,:3,x:abc", {{"x:abc", 1}}},
        {"x:0,y:-2,z:1", {{"z", 1}}},
        {"u::p:q::r:2", {{"u::p:q::r", 2}}},
        {"a:1,b:2,a:5", {{"a", 5}, {"b", 2}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UseCounts::fromStored(QString::fromUtf8(c.text)).entries(), c.entries) << c.text;
    }
}

TEST(UseCountsStored, WritesInMapOrderAndReadsBack)
{
    // b goes in before a, so a container sorted by id would write "a:1,b:2" and fail here. The
    // third increment raises b where it stands.
    UseCounts counts;
    counts.increment(QStringLiteral("b"), 3);
    counts.increment(QStringLiteral("a"), 3);
    counts.increment(QStringLiteral("b"), 3);
    EXPECT_EQ(counts.toStored(), QStringLiteral("b:2,a:1"));
    EXPECT_EQ(UseCounts::fromStored(counts.toStored()).entries(), counts.entries());
}

// The maximum is passed with each increment, and the returned bool tells whether the count
// changed. With a maximum of 2 the third increment is refused and the count stays at 2.
TEST(UseCounts, UsesStayBetweenZeroAndTheMaximum)
{
    UseCounts counts;
    const QString id = QStringLiteral("u::h::p");
    EXPECT_TRUE(counts.increment(id, 2));
    EXPECT_TRUE(counts.increment(id, 2));
    EXPECT_FALSE(counts.increment(id, 2));
    EXPECT_EQ(counts.count(id), 2);
    EXPECT_TRUE(counts.decrement(id));
    EXPECT_TRUE(counts.decrement(id));
    EXPECT_TRUE(counts.isEmpty()); // the last use given back removes the id
    // Giving back a use of an id that is no longer there is refused, so no count falls below zero.
    EXPECT_FALSE(counts.decrement(id));
}

TEST(TrackingKeys, IdsFromOutsideCannotChangeTheKey)
{
    // Separators inside ids are escaped, so each id keeps its place.
    auto unit = sel(QStringLiteral("u1,x:9"), QStringLiteral("Unit"));
    unit->entryId = QStringLiteral("link::entry");
    const Profile p = profile(QStringLiteral("p:1"), QStringLiteral("Gun"), QStringLiteral("Ranged Weapons"));
    // The unit serves as both top-level selection and holder, which shows where each part comes
    // from: the first is its id, the second its entryId, the third the profile id.
    const QString id = trackingId(*unit, *unit, p);
    EXPECT_EQ(id, QStringLiteral("u1%2Cx%3A9::link%3A%3Aentry::p%3A1"));

    // Stored unescaped, the comma in "u1,x:9" would split this id into two items. Escaped, the
    // only plain comma or single colon left is the one before the count, so one entry with 2 uses
    // comes back.
    UseCounts counts;
    counts.increment(id, 3);
    counts.increment(id, 3);
    const UseCounts back = UseCounts::fromStored(counts.toStored());
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.count(id), 2);

    // A roster id with INI group and key separators stays one flat key.
    const QString key = usedKey(UseKind::Weapon, PlaySide::Player, QStringLiteral("a/b\\c=d;e"));
    EXPECT_EQ(key, QStringLiteral("used_weapons_player1_a%2Fb%5Cc%3Dd%3Be"));
    // A hyphen is not escaped, so an id such as "r-1" appears in its key as it is.
    EXPECT_EQ(usedKey(UseKind::Ability, PlaySide::Opponent, QStringLiteral("r-1")),
              QStringLiteral("used_abilities_opponent_r-1"));
    // The list also holds one key per kind without a side, next to the two with a side. The
    // comparison covers the order too.
    EXPECT_EQ(trackingKeysOf(QStringLiteral("r")),
              (QStringList{"used_weapons_player1_r", "used_weapons_opponent_r", "used_weapons_r",
                           "used_abilities_player1_r", "used_abilities_opponent_r", "used_abilities_r"}));
}

TEST(TrackingKeys, HolderKeyIsTheEntryIdOrElseTheId)
{
    auto top = sel(QStringLiteral("top"), QStringLiteral("Unit"));
    auto holder = sel(QStringLiteral("h1"), QStringLiteral("Model"));
    const Profile p = profile(QStringLiteral("p"), QStringLiteral("Gun"), QStringLiteral("Ranged Weapons"));
    EXPECT_EQ(trackingId(*top, *holder, p), QStringLiteral("top::e-h1::p"));
    // The builder filled entryId with "e-h1"; once it is empty, the middle part falls back to the
    // plain id.
    holder->entryId.clear();
    EXPECT_EQ(trackingId(*top, *holder, p), QStringLiteral("top::h1::p"));
}

// Keywords are split at a comma followed by a blank, then trimmed and compared whole without
// regard to case, so "Blast,one shot" stays a single keyword and does not match. For descriptions,
// "once per battle round" anywhere in the text rules the profile out, even when "once per battle"
// also stands alone.
TEST(Trackable, OneShotAndOncePerBattleTests)
{
    struct Case {
        const char* name;
        const char* value;
        bool oneShot;
        bool oncePerBattle;
    };
    const Case cases[] = {
        {"Keywords", "Blast, ONE SHOT", true, false},
        {"Keywords", "Blast,  one shot  ", true, false},
        {"Keywords", "Blast,one shot", false, false},
        {"Keywords", "Blast, one-shot", false, false},
        {"Keywords", "-", false, false},
        {"Description", "Once per battle, this model can...", false, true},
        {"Description", "ONCE PER BATTLE, at the start...", false, true},
        {"Description", "Once per battle round, ...", false, false},
        {"Description", "Once per battle, ... once per battle round", false, false},
        {"Description", "-", false, false},
        {"Other", "one shot once per battle", false, false},
    };
    // Both checks run on every row, so a keyword row also proves that the description check
    // ignores it, and the other way round. The "Other" row shows that the characteristic's name
    // counts, not just its text.
    for (const auto& c : cases) {
        const Profile p = profile(QStringLiteral("p"), QStringLiteral("X"), QStringLiteral("Abilities"),
                                  {{QString::fromUtf8(c.name), QString::fromUtf8(c.value)}});
        EXPECT_EQ(hasOneShotKeyword(p), c.oneShot) << c.value;
        EXPECT_EQ(hasOncePerBattleDescription(p), c.oncePerBattle) << c.value;
    }
}

TEST(Trackable, CountsForASelection)
{
    auto top = sel(QStringLiteral("top"), QStringLiteral("Squad"));
    auto models = sel(QStringLiteral("m"), QStringLiteral("Marine"), 3, QStringLiteral("model"));
    addChild(top, models);
    const Profile missile = profile(QStringLiteral("hk"), QStringLiteral("Hunter-killer missile"),
                                    QStringLiteral("Ranged Weapons"), {{"Keywords", "One Shot"}});
    const Profile bolter = profile(QStringLiteral("b"), QStringLiteral("Bolter"), QStringLiteral("Ranged Weapons"),
                                   {{"Keywords", "Rapid Fire 1"}});
    addProfile(models, bolter);
    addProfile(models, missile);
    // The maximum follows the number of models, one use each, and a number of 0 still allows one.
    EXPECT_EQ(maxWeaponCountForSelection(*models), 3);
    models->number = 0;
    EXPECT_EQ(maxWeaponCountForSelection(*models), 1);
    EXPECT_EQ(maxWeaponCountForSelection(*top), 1);

    UseCounts weapons;
    EXPECT_FALSE(hasUsedWeapons(weapons, *models, *top));
    // The id must be built from the same top-level selection that the queries below receive, or
    // they would look under another key.
    weapons.increment(trackingId(*top, *models, missile), 3);
    weapons.increment(trackingId(*top, *models, missile), 3);
    EXPECT_EQ(usedWeaponCountForSelection(weapons, *models, *top), 2);
    EXPECT_TRUE(hasUsedWeapons(weapons, *models, *top));
    EXPECT_FALSE(hasUsedWeapons(weapons, *top, *top)); // descendants are not looked at

    // An ability on a grandchild counts under the unit's own tracking id.
    auto grandchild = sel(QStringLiteral("g"), QStringLiteral("Banner"));
    addChild(models, grandchild);
    const Profile banner = profile(QStringLiteral("ab"), QStringLiteral("Banner"), QStringLiteral("Abilities"),
                                   {{"Description", "Once per battle, ..."}});
    addProfile(grandchild, banner);
    UseCounts abilities;
    abilities.increment(trackingId(*top, *grandchild, banner), 1);
    // Unlike the weapon check, the ability check goes down the tree: the banner sits two levels
    // below the unit.
    EXPECT_TRUE(hasUsedAbilities(abilities, *top));
    // Starting from the models, the unit has to be passed as top-level selection so that the key
    // begins with "top" as it did when the use was counted.
    EXPECT_TRUE(hasUsedAbilities(abilities, *models, top.get()));
    EXPECT_FALSE(hasUsedAbilities(abilities, *models)); // its own id as top-level: another key
    // The result is compared by address: the very selection that carries the profile must come
    // back, not the unit the search starts from.
    EXPECT_EQ(holderOf(*top, banner), grandchild.get());
}

} // namespace
