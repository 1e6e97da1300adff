#include "engine/app_controller.h"
#include "ui/building/entry_picker_rules.h"

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

const QString kCharacter = QStringLiteral("cat-character");
const QString kBattleline = QStringLiteral("cat-battleline");

SelectionEntry entry(const QString& id, const QString& name, const QString& category, bool primary = true)
{
    SelectionEntry e;
    e.id = id;
    e.name = name;
    e.categoryLinks = QList<CategoryLink>{CategoryLink{category, QStringLiteral("link-") + id, primary, category}};
    return e;
}

Modifier setPrimary(const QString& category, const QString& marker = {})
{
    Modifier m;
    m.type = QStringLiteral("set-primary");
    m.field = QStringLiteral("category");
    m.value = category;
    m.arg = marker; // the tables below say through it whether the modifier holds
    return m;
}

Cost pts(const QString& value)
{
    return Cost{QStringLiteral("pts"), QStringLiteral("pts-type"), value};
}

// Hidden entries carry "hidden" in their id; a modifier holds unless its marker is "off";
// the categories know the battleline; points modifiers add 5 to entries whose id ends in "+5".
EntryPickerEngine tableEngine()
{
    EntryPickerEngine engine;
    engine.isHidden = [](const SelectionEntry& e) { return e.id.contains(u"hidden"); };
    engine.modifierHolds = [](const Modifier& m, const SelectionEntry&) { return m.arg.value_or(QString()) != u"off"; };
    engine.categories = [] { return QList<CategoryEntry>{CategoryEntry{kBattleline, QStringLiteral("Battleline")}}; };
    engine.applyModifiers = [](Selection& s) {
        if (s.entryId.endsWith(u"+5")) {
            Cost& c = (*s.costs)[0];
            c.value = QString::number(c.value.toInt() + 5);
        }
    };
    return engine;
}

QStringList names(const QList<SelectionEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries) {
        out << e.name + (e.id.isEmpty() ? QString() : QLatin1Char('#') + e.id);
    }
    return out;
}

TEST(EntryPickerRules, EntriesOfACategory)
{
    struct Case {
        const char* what;
        QList<SelectionEntry> pool;
        QStringList expected; // name#id, sorted by name
    };
    SelectionEntry moved = entry("m", "Moved", kCharacter);
    moved.modifiers = QList<Modifier>{setPrimary(kBattleline)};
    SelectionEntry stays = entry("s", "Stays", kCharacter);
    stays.modifiers = QList<Modifier>{setPrimary(kBattleline, "off")};
    SelectionEntry secondary = entry("x", "Secondary", kCharacter, false);
    const std::vector<Case> cases = {
        {"the later of two same names wins",
         {entry("a", "Captain", kCharacter), entry("b", "Captain", kCharacter)},
         {"Captain#b"}},
        {"only the first detachment in pool order",
         {entry("d2", "Detachment B", kCharacter), entry("d1", "Detachment A", kCharacter),
          entry("d3", "Other Detachment", kCharacter)},
         {"Detachment B#d2"}},
        {"blank names, Show Legends and hidden entries never show",
         {entry("e", "", kCharacter), entry("l", "Show Legends", kCharacter), entry("hidden1", "Ghost", kCharacter),
          entry("k", "Kept", kCharacter)},
         {"Kept#k"}},
        {"character-code order: upper case first",
         {entry("1", "alpha", kCharacter), entry("2", "Zeta", kCharacter), entry("3", "Beta", kCharacter)},
         {"Beta#3", "Zeta#2", "alpha#1"}},
        {"other categories and links that are not primary stay out",
         {entry("o", "Other", kBattleline), secondary},
         {}},
        {"a set-primary modifier that holds moves the entry away; one that does not keeps it",
         {moved, stays},
         {"Stays#s"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(entry_picker::entriesForCategory(c.pool, kCharacter, tableEngine())), c.expected) << c.what;
    }
    EXPECT_EQ(names(entry_picker::entriesForCategory({moved, stays}, kBattleline, tableEngine())),
              QStringList({"Moved#m"}));
}

TEST(EntryPickerRules, SetPrimaryLinks)
{
    const EntryPickerEngine engine = tableEngine();
    // An existing link becomes the only primary one, in place.
    SelectionEntry both = entry("b", "Both", kCharacter);
    both.categoryLinks->append(CategoryLink{kBattleline, QStringLiteral("l2"), false, QStringLiteral("Battleline")});
    both.modifiers = QList<Modifier>{setPrimary(kBattleline)};
    SelectionEntry e = entry_picker::effectiveEntry(both, engine);
    ASSERT_EQ(e.categoryLinks->size(), 2);
    EXPECT_FALSE((*e.categoryLinks)[0].primary);
    EXPECT_TRUE((*e.categoryLinks)[1].primary);
    EXPECT_TRUE((*both.categoryLinks)[0].primary) << "the pool entry itself is left alone";

    // A missing one is appended with the category's name, or "Unknown Category".
    SelectionEntry known = entry("k", "Known", kCharacter);
    known.modifiers = QList<Modifier>{setPrimary(kBattleline)};
    e = entry_picker::effectiveEntry(known, engine);
    ASSERT_EQ(e.categoryLinks->size(), 2);
    EXPECT_EQ((*e.categoryLinks)[1].name, QStringLiteral("Battleline"));
    EXPECT_FALSE((*e.categoryLinks)[1].id.isEmpty());
    SelectionEntry unknown = entry("u", "Unknown", kCharacter);
    unknown.modifiers = QList<Modifier>{setPrimary(QStringLiteral("nowhere"))};
    e = entry_picker::effectiveEntry(unknown, engine);
    EXPECT_EQ(e.categoryLinks->last().name, QStringLiteral("Unknown Category"));
    EXPECT_TRUE(e.categoryLinks->last().primary);

    // Of two that hold, the later wins; an entry without links gets them.
    SelectionEntry twice;
    twice.id = "t";
    twice.name = "Twice";
    twice.modifiers = QList<Modifier>{setPrimary(kBattleline), setPrimary(kCharacter)};
    e = entry_picker::effectiveEntry(twice, engine);
    ASSERT_EQ(e.categoryLinks->size(), 2);
    EXPECT_FALSE((*e.categoryLinks)[0].primary);
    EXPECT_EQ((*e.categoryLinks)[1].targetId, kCharacter);
    EXPECT_TRUE((*e.categoryLinks)[1].primary);
}

TEST(EntryPickerRules, CostPreview)
{
    struct Case {
        const char* what;
        SelectionEntry entry;
        QString expected;
    };
    auto priced = [](const char* id, QList<Cost> costs) {
        SelectionEntry e;
        e.id = id;
        e.name = id;
        e.costs = std::move(costs);
        return e;
    };
    SelectionEntry childPriced = priced("parent", {pts("0")});
    childPriced.selectionEntries = QList<SelectionEntry>{priced("free", {pts("0")}), priced("child", {pts("20")}),
                                                         priced("later", {pts("30")})};
    SelectionEntry groupPriced = priced("parent", {});
    SelectionEntryGroup group;
    group.selectionEntries = {priced("g0", {}), priced("g1", {pts("15")})};
    groupPriced.selectionEntryGroups = QList<SelectionEntryGroup>{group};
    SelectionEntry bare;
    bare.id = "bare";
    const std::vector<Case> cases = {
        {"own price", priced("own", {Cost{"CP", "cp", "1"}, pts("85")}), "85"},
        {"a points modifier that applies is included", priced("raised+5", {pts("85")}), "90"},
        {"\"0.0\" counts as a price", priced("odd", {pts("0.0")}), "0.0"},
        {"the first priced child when the own price is 0", childPriced, "20"},
        {"a group's entry when neither entry nor children are priced", groupPriced, "15"},
        {"nothing anywhere", bare, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry_picker::previewCost(c.entry, tableEngine()).value, c.expected) << c.what;
    }
    EXPECT_EQ(entry_picker::costLine(pts("20")), QStringLiteral("Cost: 20 pts"));
    EXPECT_TRUE(entry_picker::costLine(Cost{{}, {}, "0"}).isEmpty());
}

} // namespace
