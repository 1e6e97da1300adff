// The companion app's unit lines over hand-made entries: weapon tokens, model
// blocks and variants, composite options and the count reconcile.

#include "exchange/text_import.h"
#include "fake_import_engine.h"
#include "support/test_env.h"
#include "text_import_support.h"

#include <QFile>

#include <iostream>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Sets selectionEntries only when children are given, so a leaf entry keeps the field unset
// instead of holding an empty list. The ids are free text that the tests choose to tell apart
// options with the same name.
SelectionEntry option(const char* id, const char* name, const char* type, QList<SelectionEntry> children = {})
{
    SelectionEntry e;
    e.id = QString::fromUtf8(id);
    e.name = QString::fromUtf8(name);
    e.type = QString::fromUtf8(type);
    if (!children.isEmpty()) {
        e.selectionEntries = children;
    }
    return e;
}

// Count first, then name, so a table row reads like the imported text: line(8, "Choppa") stands
// for "8x Choppa". Children are the lines nested below it; without them the item is a plain gear
// line.
ParsedItem line(qint64 count, const char* name, QList<ParsedItem> children = {})
{
    ParsedItem item;
    item.name = QString::fromUtf8(name);
    item.count = count;
    item.children = children;
    return item;
}

// Walks the selections below s depth first and leaves out s itself. The number is written even
// when it is 1, and braces appear only around children, as in "1xBoy w/ rokkit launcha{1xChoppa}".
// A selection without children gives an empty string.
QString tree(const Selection& s)
{
    QStringList parts;
    for (const auto& child : orEmpty(s.selections)) {
        QString t = QString::number(child->number) + u'x' + child->name;
        if (!orEmpty(child->selections).isEmpty()) {
            t += u'{' + tree(*child) + u'}';
        }
        parts << t;
    }
    return parts.join(QStringLiteral(", "));
}

// Writes the counts in the order the entries are stored, so the expected strings check that order
// as well as the numbers, as in "stormbolter=3 powerfist=1".
QString describeCounts(const TokenCounts& counts)
{
    QStringList parts;
    for (const auto& [token, n] : counts.entries) {
        parts << token + u'=' + QString::number(n);
    }
    return parts.join(u' ');
}

// Imports one companion-app unit with those lines; gives its selections and the warnings.
struct GwImport {
    // The tree below the first imported unit, without the unit's own name. It is empty both when
    // no unit was imported and when the unit came in with nothing under it.
    QString selections;
    QStringList warnings;
};

// Skips the text parser: the lines are handed over as an already parsed roster, so the cases
// depend only on how the importer places gear. The entry's own name is used for the parsed unit,
// which makes the unit lookup trivial.
GwImport importUnit(const SelectionEntry& unit, const QList<ParsedItem>& items)
{
    FakeEngine fake;
    ForceEntry force;
    force.name = QStringLiteral("Army Roster");
    // The result is read from the roster's first force, so the fake game system needs a force
    // entry for the import to build on.
    fake.system.forceEntries = {force};
    fake.pools.sharedSelectionEntries = {unit};
    TextImporter importer(fake.engine());
    ParsedRoster parsed;
    // Selects the handling of companion-app lines, with its variants, bundles and reconcile notes.
    // A parsed roster with the default layout is covered by the last test below.
    parsed.format = TextLayout::Gw;
    parsed.categories = {ParsedCategory{QStringLiteral("Units"), {ParsedUnit{unit.name, std::nullopt, items}}}};
    const auto result = importer.importParsed(parsed, {});
    const auto& selections = result.armyList->forces().first()->selections;
    return {selections.isEmpty() ? QString() : tree(*selections.first()), result.warnings};
}

} // namespace

TEST(TextImportGear, WeaponTokens)
{
    // Tokens are lower case with words joined, and leading numbers and marks are gone. Plural
    // endings are cut by spelling, not by meaning: "missiles" becomes "missil" while "missile"
    // stays whole, and "Blades" becomes "blad". "Boss" and "Gas" keep their final s, and "Flies"
    // turns into "fly". Text made of marks alone gives an empty token.
    const struct {
        const char* text;
        const char* token;
    } tokens[] = {
        {"Hunter-killer missiles", "hunterkillermissil"}, {"Twin lightning claws", "twinlightningclaw"},
        {"2 bolt pistols", "boltpistol"}, {"Boss", "boss"}, {"Gas", "gas"}, {"Flies", "fly"},
        {"missile", "missile"}, {"Blades", "blad"}, {"!!", ""},
        // Words part at ASCII blanks only; letters beyond ASCII part them like marks.
        {"Plasma\tpistols\n", "plasmapistol"}, {"  Storm   bolters ", "stormbolter"}, {"\xC3\x89p\xC3\xA9" "es", "pes"},
        {"Bolt\xC2\xA0pistols", "bolt\xC2\xA0pistol"},
    };
    for (const auto& t : tokens) {
        EXPECT_EQ(normalizeWeaponToken(QString::fromUtf8(t.text)), QString::fromUtf8(t.token)) << t.text;
    }
    // Text before "w/" or "with" names the model and is dropped; the rest is split at "and", "&",
    // "+" and commas. A leading number becomes the count, so "2 chainswords" gives chainsword=2.
    // The weapons column holds the tokens without counts. A plain name such as "Boy" still counts
    // as a token but gives no weapons.
    const struct {
        const char* name;
        const char* counts;
        const char* weapons;
    } names[] = {
        {"Sergeant w/ plasma pistol and 2 chainswords", "plasmapistol=1 chainsword=2", "plasmapistol,chainsword"},
        {"Bolt rifle (heavy) and bolt pistol", "boltrifle=1 boltpistol=1", "boltrifle,boltpistol"},
        {"Boy with big shoota & choppa + slugga", "bigshoota=1 choppa=1 slugga=1", "bigshoota,choppa,slugga"},
        {"Heavy bolter, hunter-killer missile", "heavybolter=1 hunterkillermissile=1", ""}, // no " and ": no weapons
        {"Boy", "boy=1", ""},
        {"...", "", ""},
    };
    for (const auto& n : names) {
        EXPECT_EQ(describeCounts(extractVariantTokenCounts(QString::fromUtf8(n.name))), QString::fromUtf8(n.counts))
            << n.name;
        EXPECT_EQ(extractVariantWeapons(QString::fromUtf8(n.name)).join(u','), QString::fromUtf8(n.weapons)) << n.name;
    }
    // A token can match a longer one that ends with it, whichever side it is on: "pistol" fits
    // "plasmapistol" and "heavybolter" fits "bolter". A shared ending is not always enough, as
    // "gun" and "boltgun" show, nor is a shared beginning, as with "missil" and "missile". Two
    // empty tokens do not match.
    const struct {
        const char* a;
        const char* b;
        bool equivalent;
    } pairs[] = {
        {"pistol", "plasmapistol", true}, {"gun", "boltgun", false}, {"boltgun", "bolter", false},
        {"heavybolter", "bolter", true},  {"missil", "missile", false}, {"", "", false},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(weaponTokenEquivalent(QString::fromUtf8(p.a), QString::fromUtf8(p.b)), p.equivalent)
            << p.a << " ~ " << p.b;
    }
    // Order does not matter, and members pair up by the looser token match, so "pistol" may stand
    // for "plasmapistol". The next check shows that each token needs a partner: sets of one and
    // two differ.
    EXPECT_TRUE(tokenSetEquivalent({QStringLiteral("pistol"), QStringLiteral("chainsword")},
                                   {QStringLiteral("chainsword"), QStringLiteral("plasmapistol")}));
    EXPECT_FALSE(tokenSetEquivalent({QStringLiteral("pistol")}, {QStringLiteral("pistol"), QStringLiteral("sword")}));
}

TEST(TextImportGear, TokenArithmeticAndGroups)
{
    // Counts add up across lines: 2 storm bolters plus 1 from the combined line make 3. The "!!"
    // line has an empty token, so its count of 3 goes nowhere.
    TokenCounts pending = buildPendingTokenCounts({line(2, "Storm bolter"), line(1, "Power fist and storm bolter"),
                                                   line(3, "!!")});
    EXPECT_EQ(describeCounts(pending), QStringLiteral("stormbolter=3 powerfist=1"));
    const TokenCounts bundle = extractVariantTokenCounts(QStringLiteral("Storm bolter and power fist"));
    // The bundle needs one of each token, and 3 storm bolters and 1 power fist are pending, so it
    // fits.
    EXPECT_TRUE(tokenCountsSubsetOf(bundle, pending));
    // The scarcest part sets the limit: 3 storm bolters would allow three copies, but the single
    // power fist allows one.
    EXPECT_EQ(maxCompositeCopies(bundle, pending), 1);
    // A bundle without tokens gives 0 copies, not an unlimited number, although nothing pending
    // would hold it back.
    EXPECT_EQ(maxCompositeCopies(TokenCounts{}, pending), 0);
    // The result is capped by what is pending: 5 are wanted, 3 are left, so 3. A wanted count of 0
    // stays 0 even though the bundle would fit.
    EXPECT_EQ(remainingDesiredCountForItem(extractVariantTokenCounts(QStringLiteral("Storm bolter")), 5, pending), 3);
    EXPECT_EQ(remainingDesiredCountForItem(bundle, 0, pending), 0);
    // Changes pending in place, so the checks above have to run first. Storm bolter drops from 3
    // to 2; power fist reaches 0 and its entry disappears, which is why the bundle no longer fits
    // afterwards.
    consumeTokenCounts(pending, bundle);
    EXPECT_EQ(describeCounts(pending), QStringLiteral("stormbolter=2"));
    EXPECT_FALSE(tokenCountsSubsetOf(bundle, pending));

    // Larger groups first; equal sizes keep their line order.
    const auto groups = buildGwTokenGroups({line(1, "Choppa"), line(2, "Bolt pistol and chainsword"), line(1, "Slugga"),
                                            line(1, "...")});
    // Four lines went in but three groups come out: "..." yields no tokens and so forms no group.
    // Each group keeps its line's count and lists its tokens in the order of the text.
    QStringList order;
    for (const auto& g : groups) {
        order << QString::number(g.count) + u':' + g.tokens.join(u'+');
    }
    EXPECT_EQ(order.join(u' '), QStringLiteral("2:boltpistol+chainsword 1:choppa 1:slugga"));

    QList<ParsedItem> gear{line(1, "Big shoota"), line(8, "Choppa"), line(1, "Pistol"), line(1, "Plasma pistol")};
    // Edits the list in place and matches by the same loose token rule as above, so the order of
    // the gear lines decides which one a token uses up.
    removeMatchedGearItems(gear, {QStringLiteral("bigshoota"), QStringLiteral("plasmapistol")}, 1);
    QStringList left;
    for (const auto& g : gear) {
        left << g.name;
    }
    // "Pistol" takes the plasma pistol's token first, so the "Plasma pistol" line stays.
    EXPECT_EQ(left.join(u','), QStringLiteral("Choppa,Plasma pistol"));
}

// Model blocks: variants by their weapons, the base model for the rest, and gear on it.
TEST(TextImportGear, ModelBlocksChooseVariantsByWeapons)
{
    // The base model offers choppa and slugga, and each variant has its weapon in its name. Only
    // the rokkit variant has a Choppa option of its own, which lets leftover choppas land there;
    // the big shoota variant can take no other gear.
    const SelectionEntry boyz = option(
        "boyz", "Boyz", "unit",
        {option("boy", "Boy", "model", {option("choppa", "Choppa", "weapon"), option("slugga", "Slugga", "weapon")}),
         option("boyshoota", "Boy w/ big shoota", "model", {option("shoota", "Big shoota", "weapon")}),
         option("boyrokkit", "Boy w/ rokkit launcha", "model", {option("rokkit", "Rokkit launcha", "weapon"),
                                                                 option("choppa2", "Choppa", "weapon")})});
    // In the first case, 9 Boys with 1 big shoota give one variant, and 9 - 1 = 8 base models take
    // the 8 choppas and 8 sluggas. The weapon that picked a variant is not listed under it. With
    // two variants, 3 - 1 - 1 leaves one plain Boy, and the single choppa goes to the rokkit
    // variant.
    const struct {
        const char* name;
        QList<ParsedItem> items;
        // Written as tree() prints it. An empty string means that the unit gained nothing.
        const char* selections;
        QStringList warnings;
    } cases[] = {
        {"one variant: the rest of the gear goes on the base model",
         {line(9, "Boy", {line(1, "Big shoota"), line(8, "Choppa"), line(8, "Slugga")})},
         "1xBoy w/ big shoota, 8xBoy{8xChoppa, 8xSlugga}", {}},
        {"a count of 0 adds nothing", {line(0, "Boy", {line(1, "Big shoota")})}, "", {}},
        {"a group larger than the models left is skipped; its line stays for the base model",
         {line(2, "Boy", {line(3, "Big shoota"), line(2, "Choppa")})}, "2xBoy{2xChoppa}", {}},
        {"gear lines after the model line belong to its block",
         {line(3, "Boy"), line(1, "Rokkit launcha"), line(2, "Slugga")}, "1xBoy w/ rokkit launcha, 2xBoy{2xSlugga}", {}},
        {"two variants: leftover gear is spread over their models",
         {line(3, "Boy", {line(1, "Big shoota"), line(1, "Rokkit launcha"), line(1, "Choppa")})},
         "1xBoy w/ big shoota, 1xBoy w/ rokkit launcha{1xChoppa}, 1xBoy", {}},
        {"explicit variant lines are raised to their sum, with a note",
         {line(2, "Boy w/ big shoota"), line(3, "Boy w/ big shoota")},
         "2xBoy w/ big shoota, 1xBoy w/ big shoota, 2xBoy w/ big shoota",
         {QStringLiteral("GW reconcile: increased \"Boy w/ big shoota\" from 3 to 5.")}},
        {"a line that names no model or option is standalone gear",
         {line(1, "Golden toof")}, "", {QStringLiteral("Wargear not found: Golden toof")}},
    };
    for (const auto& c : cases) {
        const auto got = importUnit(boyz, c.items);
        EXPECT_EQ(got.selections.toStdString(), c.selections) << c.name;
        QStringList gw;
        // Constraint messages come from validating the finished roster, not from placing gear, so
        // they are left out and the cases list only the import's own notes.
        for (const auto& w : got.warnings) {
            if (!w.startsWith(u"Constraint")) {
                gw << w;
            }
        }
        // Joining the notes compares their number and order too, so an extra warning fails the
        // case.
        EXPECT_EQ(gw.join(u'|').toStdString(), c.warnings.join(u'|').toStdString()) << c.name;
    }
}

// Standalone lines that a composite option accounts for become that option with its parts.
TEST(TextImportGear, CompositeOptionsTakeTheirLines)
{
    // Both parts of the first bundle exist as options inside it, but the second bundle offers only
    // the heavy flamer. The squad itself has no plain "Storm bolter" or "Power fist" option, so
    // those lines can only be placed through the bundle.
    const SelectionEntry squad = option(
        "squad", "Terminator Squad", "unit",
        {option("sbpf", "Storm bolter and power fist", "upgrade",
                {option("sb", "Storm bolter", "upgrade"), option("pf", "Power fist", "upgrade")}),
         option("hf", "Heavy flamer and chainfist", "upgrade", {option("hf1", "Heavy flamer", "upgrade")}),
         option("cannon", "Assault cannon", "weapon")});
    // In the last case, heavy flamer and chainfist together select the bundle. The heavy flamer
    // becomes its child, while the chainfist has no option there and is named in the note as "1x
    // chainfist". The assault cannon belongs to no bundle and is added by itself.
    const struct {
        const char* name;
        QList<ParsedItem> items;
        const char* selections;
        QStringList warnings;
    } cases[] = {
        {"one of each", {line(1, "Storm bolter"), line(1, "Power fist")},
         "1xStorm bolter and power fist{1xStorm bolter, 1xPower fist}", {}},
        {"two of each: the bundle stands once", {line(2, "Storm bolter"), line(2, "Power fist")},
         "1xStorm bolter and power fist{1xStorm bolter, 1xPower fist}", {}},
        {"a part with no option of its own is reported",
         {line(1, "Heavy flamer"), line(1, "Chainfist"), line(1, "Assault cannon")},
         "1xHeavy flamer and chainfist{1xHeavy flamer}, 1xAssault cannon",
         {QStringLiteral("GW bundle child materialization partial for \"Heavy flamer and chainfist\": 1x chainfist")}},
    };
    for (const auto& c : cases) {
        const auto got = importUnit(squad, c.items);
        EXPECT_EQ(got.selections.toStdString(), c.selections) << c.name;
        QStringList gw;
        for (const auto& w : got.warnings) {
            if (!w.startsWith(u"Constraint")) {
                gw << w;
            }
        }
        EXPECT_EQ(gw.join(u'|').toStdString(), c.warnings.join(u'|').toStdString()) << c.name;
    }
}

// The companion app's text over the real Space Marines data: model lines become the
// unit's models with their gear on them.
TEST(TextImportGear, CompanionAppTextOverRealData)
{
    // Needs the real game data on disk. Without it the test is skipped, so a checkout that lacks
    // the data does not fail.
    auto context = BuildingContext::real(bsdataDir(), QStringLiteral("Imperium - Space Marines"));
    if (!context) {
        GTEST_SKIP() << "no game data";
    }
    QFile f(QStringLiteral(VARNHOLD_TEST_FIXTURES_ROOT "/exchange/fixtures/import/gw_strike_force.txt"));
    // Stops the test here if the fixture cannot be opened; otherwise an empty text would be
    // imported and the failures below would mislead.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    TextImporter importer(importEngine(*context));
    const auto result = importer.importText(text);
    // One line per unit of the first force, with the unit's name in front because tree() leaves it
    // out.
    const auto describe = [](const ArmyList& roster) {
        QStringList units;
        for (const auto& s : roster.forces().first()->selections) {
            units << s->name + QStringLiteral(": ") + tree(*s);
        }
        return units.join(u'\n');
    };
    const std::string all = describe(*result.armyList).toStdString();
    // An importer that has read another text before reads this one the same.
    TextImporter reused(importEngine(*context));
    // The result of this import is thrown away; only what it leaves behind in the importer
    // matters. Its title, points and units are unlike the fixture's, so leftovers would show in
    // the comparison.
    reused.importText(QStringLiteral("Other (500 points)\n\nSpace Marines\nStrike Force (2000 points)\n\n"
                                     "CHARACTERS\n\nLieutenant (65 points)\n  \u2022 1x Master-crafted bolter\n"));
    EXPECT_EQ(describe(*reused.importText(text).armyList).toStdString(), all);
    // The searched text stops after the bolt rifles without a closing brace, so the test still
    // holds when the intercessors carry further gear.
    EXPECT_NE(all.find("Intercessor Squad: 1xIntercessor Sergeant{1xBolt pistol, 1xBolt Rifle}, "
                       "4xIntercessor{4xBolt pistol, 4xBolt Rifle"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("Captain: 1xWarlord, 1xArtificer Armour"), std::string::npos) << all;
    // Covers both "Unit not found" and "Wargear not found"; other warnings, such as constraint
    // messages, are allowed.
    EXPECT_FALSE(result.warnings.join(u'\n').contains(u"not found")) << result.warnings.join(u'\n').toStdString();
}

// The detailed text nests a unit's composition, its models and their gear; every level
// comes back, and a composition named with a leading number keeps its name.
TEST(TextImportGear, DetailedTextKeepsGearThreeLevelsDown)
{
    // The models are not direct children of the unit but sit inside a composition option, so gear
    // is found only by going down through unit, composition and model.
    const SelectionEntry burnas = option(
        "burnas", "Burna Boyz", "unit",
        {option("comp", "1 Spanner and 4 Burna Boyz", "upgrade",
                {option("boy", "Burna Boy", "model", {option("burna", "Burna", "weapon")}),
                 option("spanner", "Spanner", "model", {option("kff", "Big shoota", "weapon")})})});
    const SelectionEntry lootas = option(
        "lootas", "Lootas", "unit",
        {option("comp2", "2 Spanners and 8 Lootas", "upgrade",
                {option("loota", "Loota", "model", {option("deffgun", "Deffgun", "weapon")})})});
    // Like importUnit, but the layout stays at its default, so the companion-app handling is not
    // asked for. It reads the first selection directly, which requires that the unit was found.
    auto importDetailed = [](const SelectionEntry& unit, const QList<ParsedItem>& items) {
        FakeEngine fake;
        ForceEntry force;
        force.name = QStringLiteral("Army Roster");
        fake.system.forceEntries = {force};
        fake.pools.sharedSelectionEntries = {unit};
        TextImporter importer(fake.engine());
        ParsedRoster parsed;
        parsed.categories = {ParsedCategory{QStringLiteral("Units"), {ParsedUnit{unit.name, std::nullopt, items}}}};
        const auto result = importer.importParsed(parsed, {});
        return tree(*result.armyList->forces().first()->selections.first()).toStdString();
    };
    // Each level keeps its own number: the composition stands once, with 4 Burna Boys holding 4
    // burnas and 1 Spanner holding 1 big shoota.
    EXPECT_EQ(importDetailed(burnas, {line(1, "1 Spanner and 4 Burna Boyz",
                                           {line(4, "Burna Boy", {line(4, "Burna")}),
                                            line(1, "Spanner", {line(1, "Big shoota")})})}),
              "1x1 Spanner and 4 Burna Boyz{4xBurna Boy{4xBurna}, 1xSpanner{1xBig shoota}}");
    // "• 2 Spanners and 8 Lootas" reads as two of "Spanners and 8 Lootas".
    EXPECT_EQ(importDetailed(lootas, {line(2, "Spanners and 8 Lootas", {line(8, "Loota", {line(8, "Deffgun")})})}),
              "1x2 Spanners and 8 Lootas{8xLoota{8xDeffgun}}");
}
