/*
 * Pins how entry links are resolved against the shared pools and how a link's own content is
 * merged into the entry or group it points to. poolsOf builds and indexes the pools, an
 * EntryLinkResolver looks the link up in them, and asEntry unwraps the variant that comes back.
 * Failed lookups give placeholders rather than errors, and the searches through nested entries are
 * tested with the same resolver. The root-link merge, the modifier flattening and the save
 * formatting are free functions called without one. Merged lists are often checked by index, so
 * their order is part of the expected behaviour.
 */
#include "engine/internal/entry_links.h"
#include "engine/entry_pools.h"

#include "fixtures_builders.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Both lists are assigned before reindex() runs, so the index covers them. A test that changes the
// pools afterwards would have to reindex them itself.
EntryPools poolsOf(QList<SelectionEntry> entries, QList<SelectionEntryGroup> groups = {})
{
    EntryPools pools;
    pools.sharedSelectionEntries = entries;
    pools.sharedSelectionEntryGroups = groups;
    pools.reindex();
    return pools;
}

// Throws std::bad_variant_access when the result holds a group, which fails the test. The
// reference points into the argument: a caller that passes a temporary must copy the entry or use
// it within the same expression, as the tests below do.
const SelectionEntry& asEntry(const ResolvedEntry& resolved)
{
    return std::get<SelectionEntry>(resolved);
}

// Reduces entries to their names so that one comparison checks content, order and count.
QStringList names(const QList<SelectionEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries) {
        out << e.name;
    }
    return out;
}

} // namespace

// A link that adds nothing leaves the target's id and single cost as they are, and entryLinkid
// stays empty, unlike in the root-link merge further down. The rename comes from a modifier on the
// target itself, so name modifiers are applied even when the link has none.
TEST(EntryLinks, LinkWithoutContentGivesThePoolEntry)
{
    SelectionEntry target = entry(QStringLiteral("t"), QStringLiteral("Target"));
    target.costs = QList<Cost>{pointsCost(QStringLiteral("10"))};
    target.modifiers = QList<Modifier>{modifier(QStringLiteral("set"), QStringLiteral("name"), QStringLiteral("Renamed"))};
    EntryPools pools = poolsOf({target});
    const ResolvedEntry resolved = EntryLinkResolver(pools).getSelectionEntryFromEntryLink(link(QStringLiteral("l"), QStringLiteral("t")));
    const SelectionEntry& e = asEntry(resolved);
    EXPECT_EQ(e.id, QStringLiteral("t"));
    // Unchanged apart from the unconditional rename.
    EXPECT_EQ(e.name, QStringLiteral("Renamed"));
    EXPECT_EQ(e.costs->size(), 1);
    EXPECT_TRUE(e.entryLinkid.isEmpty());
}

// The target's categories come first and the link's are appended. Because the link brings a
// primary one, infantry loses its flag: infantry true, imperium false plus battleline true gives
// false, false, true, so a single primary is left.
TEST(EntryLinks, PrimaryCategoryOfTheLinkWins)
{
    SelectionEntry target = entry(QStringLiteral("t"), QStringLiteral("Target"));
    target.categoryLinks = QList<CategoryLink>{categoryLink(QStringLiteral("infantry"), true),
                                               categoryLink(QStringLiteral("imperium"), false)};
    EntryLink l = link(QStringLiteral("l"), QStringLiteral("t"));
    l.categoryLinks = QList<CategoryLink>{categoryLink(QStringLiteral("battleline"), true)};
    EntryPools pools = poolsOf({target});
    const SelectionEntry e = asEntry(EntryLinkResolver(pools).getSelectionEntryFromEntryLink(l));
    ASSERT_EQ(e.categoryLinks->size(), 3);
    EXPECT_FALSE(e.categoryLinks->at(0).primary);
    EXPECT_EQ(e.categoryLinks->at(0).id, QStringLiteral("cl-infantry"));
    EXPECT_FALSE(e.categoryLinks->at(1).primary);
    EXPECT_TRUE(e.categoryLinks->at(2).primary);
    EXPECT_EQ(e.categoryLinks->at(2).targetId, QStringLiteral("battleline"));
    // The pool entry itself is untouched.
    EXPECT_TRUE(pools.sharedSelectionEntries.first().categoryLinks->first().primary);
}

// Costs are matched by type, not by position. The target's 100 points are dropped, the 2 Crusade
// Points have no counterpart on the link and stay, and the link's 85 is appended, which gives
// Crusade Points at index 0 and 85 at index 1.
TEST(EntryLinks, LinkCostReplacesTheTargetCostOfTheSameType)
{
    SelectionEntry target = entry(QStringLiteral("t"), QStringLiteral("Target"));
    target.costs = QList<Cost>{pointsCost(QStringLiteral("100")),
                               pointsCost(QStringLiteral("2"), QStringLiteral("Crusade Points"), QStringLiteral("crp"))};
    EntryLink l = link(QStringLiteral("l"), QStringLiteral("t"));
    l.costs = QList<Cost>{pointsCost(QStringLiteral("85"))};
    EntryPools pools = poolsOf({target});
    const SelectionEntry e = asEntry(EntryLinkResolver(pools).getSelectionEntryFromEntryLink(l));
    ASSERT_EQ(e.costs->size(), 2);
    EXPECT_EQ(e.costs->at(0).name, QStringLiteral("Crusade Points"));
    EXPECT_EQ(e.costs->at(1).value, QStringLiteral("85"));
}

// An unresolvable nested link must not cost the target its own children, nor add a placeholder
// beside them. The group list comes back set but empty, so code that reads it has to tell an empty
// list from an unset one.
TEST(EntryLinks, NestedLinksThatFailStillMerge)
{
    SelectionEntry child = entry(QStringLiteral("c"), QStringLiteral("Child"));
    SelectionEntry target = entry(QStringLiteral("t"), QStringLiteral("Target"));
    target.selectionEntries = QList<SelectionEntry>{child};
    EntryLink l = link(QStringLiteral("l"), QStringLiteral("t"));
    l.entryLinks = QList<EntryLink>{link(QStringLiteral("n1"), QStringLiteral("missing"))};
    EntryPools pools = poolsOf({target});
    const SelectionEntry e = asEntry(EntryLinkResolver(pools).getSelectionEntryFromEntryLink(l));
    EXPECT_EQ(names(*e.selectionEntries), QStringList{QStringLiteral("Child")});
    ASSERT_TRUE(e.selectionEntryGroups.has_value());
    EXPECT_TRUE(e.selectionEntryGroups->isEmpty());
}

// Each nested link lands in the list that fits what it resolves to: n1 finds an entry, n2 a group.
// The group is accepted although the outer call did not allow groups, so that flag governs only
// the outer result. Resolved groups come before those the link declares itself, hence Options,
// then Declared.
TEST(EntryLinks, NestedLinksAddEntriesAndGroups)
{
    SelectionEntry target = entry(QStringLiteral("t"), QStringLiteral("Target"));
    SelectionEntry extra = entry(QStringLiteral("x"), QStringLiteral("Extra"));
    SelectionEntryGroup extraGroup = group(QStringLiteral("g"), QStringLiteral("Options"));
    EntryLink l = link(QStringLiteral("l"), QStringLiteral("t"));
    l.entryLinks = QList<EntryLink>{link(QStringLiteral("n1"), QStringLiteral("x")), link(QStringLiteral("n2"), QStringLiteral("g"))};
    l.selectionEntryGroups = QList<SelectionEntryGroup>{group(QStringLiteral("d"), QStringLiteral("Declared"))};
    EntryPools pools = poolsOf({target, extra}, {extraGroup});
    const SelectionEntry e = asEntry(EntryLinkResolver(pools).getSelectionEntryFromEntryLink(l));
    EXPECT_EQ(names(*e.selectionEntries), QStringList{QStringLiteral("Extra")});
    ASSERT_EQ(e.selectionEntryGroups->size(), 2);
    EXPECT_EQ(e.selectionEntryGroups->at(0).name, QStringLiteral("Options"));
    EXPECT_EQ(e.selectionEntryGroups->at(1).name, QStringLiteral("Declared"));
}

// The second argument allows a group as the result; the third makes the placeholder for a failed
// lookup a group instead of an entry. Both are off by default.
TEST(EntryLinks, GroupsOnlyWhenAllowed)
{
    SelectionEntryGroup target = group(QStringLiteral("g"), QStringLiteral("Wargear"));
    // Starts as an empty list, so the one constraint counted below can only have come from the
    // link.
    target.constraints = QList<Constraint>{};
    EntryLink l = link(QStringLiteral("l"), QStringLiteral("g"));
    Constraint max;
    max.type = QStringLiteral("max");
    max.value = 1;
    l.constraints = QList<Constraint>{max};
    l.modifiers = {modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"))};
    l.categoryLinks = QList<CategoryLink>{categoryLink(QStringLiteral("cat"), false)};
    EntryPools pools = poolsOf({}, {target});
    EntryLinkResolver resolver(pools);

    // The target exists but is a group, so without permission the lookup counts as failed and
    // yields a hidden placeholder entry.
    const ResolvedEntry plain = resolver.getSelectionEntryFromEntryLink(l);
    ASSERT_TRUE(std::holds_alternative<SelectionEntry>(plain));
    EXPECT_TRUE(isPlaceholder(plain));
    EXPECT_EQ(asEntry(plain).name, QStringLiteral("Default Entry"));
    EXPECT_TRUE(asEntry(plain).hidden);

    const ResolvedEntry allowed = resolver.getSelectionEntryFromEntryLink(l, true);
    ASSERT_TRUE(std::holds_alternative<SelectionEntryGroup>(allowed));
    const auto& g = std::get<SelectionEntryGroup>(allowed);
    EXPECT_EQ(g.id, QStringLiteral("g"));
    EXPECT_EQ(g.constraints->size(), 1);
    EXPECT_EQ(g.modifiers->size(), 1);
    EXPECT_EQ(g.categoryLinks->size(), 1);

    // Groups are not allowed here, yet the placeholder is one: the third argument alone picks its
    // type.
    const ResolvedEntry missing = resolver.getSelectionEntryFromEntryLink(link(QStringLiteral("l2"), QStringLiteral("none")), false, true);
    ASSERT_TRUE(std::holds_alternative<SelectionEntryGroup>(missing));
    EXPECT_TRUE(isPlaceholder(missing));
    EXPECT_EQ(std::get<SelectionEntryGroup>(missing).name, QStringLiteral("Default Entry"));
}

// A name is fixed at resolution only if the modifier holds in all cases. A rename with a condition
// is left out, as its outcome is not known yet, and an empty value is ignored so that an entry
// cannot lose its name.
TEST(EntryLinks, OnlyUnconditionalNonEmptyNameModifiersRename)
{
    SelectionEntry target = entry(QStringLiteral("t"), QStringLiteral("Target"));
    EntryPools pools = poolsOf({target});
    EntryLinkResolver resolver(pools);

    EntryLink conditional = link(QStringLiteral("l"), QStringLiteral("t"));
    Modifier rename = modifier(QStringLiteral("set"), QStringLiteral("name"), QStringLiteral("New"));
    rename.conditions = QList<Condition>{condition(QStringLiteral("x"))};
    conditional.modifiers = {rename};
    EXPECT_EQ(asEntry(resolver.getSelectionEntryFromEntryLink(conditional)).name, QStringLiteral("Target"));

    EntryLink empty = link(QStringLiteral("l"), QStringLiteral("t"));
    empty.modifiers = {modifier(QStringLiteral("set"), QStringLiteral("name"), QString())};
    EXPECT_EQ(asEntry(resolver.getSelectionEntryFromEntryLink(empty)).name, QStringLiteral("Target"));

    EntryLink plainRename = link(QStringLiteral("l"), QStringLiteral("t"));
    plainRename.modifiers = {modifier(QStringLiteral("set"), QStringLiteral("name"), QStringLiteral("New"))};
    EXPECT_EQ(asEntry(resolver.getSelectionEntryFromEntryLink(plainRename)).name, QStringLiteral("New"));
}

// The bolter is not a pool entry of its own; it sits two group levels down in the dreadnought, so
// a plain lookup of tsb finds nothing. The two calls differ only in the link's name, which shows
// that the name, not the target id, opens the fallback.
TEST(EntryLinks, TwinStormBolterFallback)
{
    SelectionEntry bolter = entry(QStringLiteral("tsb"), QStringLiteral("Twin Storm Bolter"));
    SelectionEntryGroup option3 = group(QStringLiteral("o3"), QStringLiteral("Weapon Option 3"), {bolter});
    SelectionEntryGroup wargear = group(QStringLiteral("w"), QStringLiteral("Wargear"));
    // The lists hold copies, so each level has to be complete before it is put into the next;
    // later changes to option3 would not reach the pool.
    wargear.selectionEntryGroups = QList<SelectionEntryGroup>{option3};
    SelectionEntry dreadnought = entry(QStringLiteral("rd"), QStringLiteral("Redemptor Dreadnought"));
    dreadnought.selectionEntryGroups = QList<SelectionEntryGroup>{wargear};
    EntryPools pools = poolsOf({dreadnought});
    EntryLinkResolver resolver(pools);

    EXPECT_EQ(asEntry(resolver.getSelectionEntryFromEntryLink(link(QStringLiteral("l"), QStringLiteral("tsb"), QStringLiteral("Twin Storm Bolter")))).id,
              QStringLiteral("tsb"));
    EXPECT_TRUE(isPlaceholder(resolver.getSelectionEntryFromEntryLink(link(QStringLiteral("l"), QStringLiteral("tsb"), QStringLiteral("Storm Bolter")))));
}

// This merge differs from the resolver's: costs are joined, not replaced, so the target's 100 and
// the link's 90 both stay, and entryLinkid records the link. The target's grouped modifier comes
// first, then the link's own.
TEST(EntryLinks, RootLinkMergeConcatenatesAndSetsTheLinkId)
{
    SelectionEntry target = entry(QStringLiteral("t"), QStringLiteral("Target"));
    target.costs = QList<Cost>{pointsCost(QStringLiteral("100"))};
    // No type is set, and such a group is flattened like an "and" group.
    ModifierGroup mg;
    mg.modifiers = {modifier(QStringLiteral("increment"), QStringLiteral("x"), QStringLiteral("1"))};
    mg.conditions = {condition(QStringLiteral("c"))};
    target.modifierGroups = {mg};
    EntryLink l = link(QStringLiteral("root"), QStringLiteral("t"));
    l.costs = QList<Cost>{pointsCost(QStringLiteral("90"))};
    l.modifiers = {modifier(QStringLiteral("set"), QStringLiteral("hidden"), QStringLiteral("true"))};

    const SelectionEntry e = populateSelectionEntryFromEntryLink(l, QList<SelectionEntry>{target});
    EXPECT_EQ(e.entryLinkid, QStringLiteral("root"));
    EXPECT_EQ(e.costs->size(), 2); // both kept
    ASSERT_EQ(e.modifiers->size(), 2);
    EXPECT_EQ(e.modifiers->at(0).conditions->size(), 1); // the group's condition travels along
    // The group is emptied once its modifier is in the flat list; keeping both would have the
    // modifier present twice.
    EXPECT_TRUE(e.modifierGroups.isEmpty());

    // An unknown target gives a hidden entry with no id and with costs unset rather than empty.
    const SelectionEntry missing = populateSelectionEntryFromEntryLink(link(QStringLiteral("r"), QStringLiteral("none")), QList<SelectionEntry>{target});
    EXPECT_TRUE(missing.id.isEmpty());
    EXPECT_EQ(missing.name, QStringLiteral("Default Entry"));
    EXPECT_TRUE(missing.hidden);
    EXPECT_FALSE(missing.costs.has_value());
}

// The entry's own modifiers come first, then those of the groups in their given order. An "and"
// group and an untyped one contribute theirs, while the "or" group is dropped whole, so own, a, b
// remain and c is missing.
TEST(EntryLinks, FlattenKeepsOnlyAndGroups)
{
    ModifierGroup andGroup;
    andGroup.type = QStringLiteral("and");
    andGroup.modifiers = {modifier(QStringLiteral("set"), QStringLiteral("a"), QStringLiteral("1"))};
    ModifierGroup untyped;
    untyped.modifiers = {modifier(QStringLiteral("set"), QStringLiteral("b"), QStringLiteral("1"))};
    ModifierGroup orGroup;
    orGroup.type = QStringLiteral("or");
    orGroup.modifiers = {modifier(QStringLiteral("set"), QStringLiteral("c"), QStringLiteral("1"))};
    const QList<Modifier> flat = flattenModifiers(QList<Modifier>{modifier(QStringLiteral("set"), QStringLiteral("own"), QStringLiteral("1"))},
                                                  QList<ModifierGroup>{andGroup, untyped, orGroup});
    QStringList fields;
    for (const auto& m : flat) {
        fields << m.field;
    }
    // The extra parentheses are needed because the macro would split its arguments at the commas
    // inside the braces.
    EXPECT_EQ(fields, (QStringList{QStringLiteral("own"), QStringLiteral("a"), QStringLiteral("b")}));
}

// A save with one unqualified value moves that value into the name and shrinks to one
// characteristic. When the text says more than the value, the name gets a star and the
// characteristics stay, so the full wording can still be read.
TEST(EntryLinks, InvulnerableSaves)
{
    struct Case {
        const char* what;
        QString name;
        QString description;
        QString expectedName;
        bool collapsed; // a single Description characteristic afterwards
    };
    // The first value found is the one used: "4+, or 3+ in melee" gives 4+*, not 3+*. A "(Ranged)"
    // suffix is dropped from the name. Without a value, or with a profile of another name, nothing
    // changes, even if the text holds a 4+ as Armour does.
    const Case cases[] = {
        {"plain value", QStringLiteral("Invulnerable Save"), QStringLiteral("This model has a 4+ invulnerable save."),
         QStringLiteral("Invulnerable Save 4+"), true},
        {"ranged only", QStringLiteral("Invulnerable Save (Ranged)"), QStringLiteral("5+ against ranged attacks"),
         QStringLiteral("Invulnerable Save 5+*"), false},
        {"two values", QStringLiteral("Invulnerable Save"), QStringLiteral("4+, or 3+ in melee"),
         QStringLiteral("Invulnerable Save 4+*"), false},
        {"cannot", QStringLiteral("Invulnerable Save"), QStringLiteral("4+; cannot be re-rolled"),
         QStringLiteral("Invulnerable Save 4+*"), false},
        {"no value", QStringLiteral("Invulnerable Save"), QStringLiteral("Special."), QStringLiteral("Invulnerable Save"), false},
        {"other profile", QStringLiteral("Armour"), QStringLiteral("4+"), QStringLiteral("Armour"), false},
    };
    for (const Case& c : cases) {
        SelectionEntry e = entry(QStringLiteral("e"), QStringLiteral("Unit"));
        Profile p = profile(c.name, c.description);
        // A second characteristic makes the collapse visible: 2 before, then 1 if collapsed and
        // still 2 otherwise.
        p.characteristics.append(Characteristic{QStringLiteral("Other"), QStringLiteral("o"), QStringLiteral("x"), false});
        e.profiles = QList<Profile>{p};
        const SelectionEntry once = formatInvulnerableSaves(e);
        const Profile& out = once.profiles->first();
        EXPECT_EQ(out.name, c.expectedName) << c.what;
        if (c.collapsed) {
            ASSERT_EQ(out.characteristics.size(), 1) << c.what;
            EXPECT_EQ(out.characteristics.first().typeId, QStringLiteral("9b8f-694b-e5e-b573"));
            // The old description is replaced by the new name, so the two read the same.
            EXPECT_EQ(out.characteristics.first().value, c.expectedName);
        } else {
            EXPECT_EQ(out.characteristics.size(), 2) << c.what;
        }
        // The result still contains a value such as 4+, so a second pass could append it again and
        // give "Invulnerable Save 4+ 4+". Running it twice has to leave the name and the
        // characteristic count alone.
        const SelectionEntry twice = formatInvulnerableSaves(once);
        EXPECT_EQ(twice.profiles->first().name, out.name) << c.what << " (idempotent)";
        EXPECT_EQ(twice.profiles->first().characteristics.size(), out.characteristics.size()) << c.what;
    }
}

// The search covers groups, groups within them and child entries: deep is reached by way of Outer
// and Inner, child-link by way of Child.
TEST(EntryLinks, FindEntryLinkByIdSearchesTwoGroupLevelsAndChildren)
{
    SelectionEntry unit = entry(QStringLiteral("u"), QStringLiteral("Unit"));
    SelectionEntryGroup inner = group(QStringLiteral("gi"), QStringLiteral("Inner"));
    inner.entryLinks = QList<EntryLink>{link(QStringLiteral("deep"), QStringLiteral("x"))};
    SelectionEntryGroup outer = group(QStringLiteral("go"), QStringLiteral("Outer"));
    outer.selectionEntryGroups = QList<SelectionEntryGroup>{inner};
    // A link on an entry inside a group is not searched.
    SelectionEntry inGroup = entry(QStringLiteral("ig"), QStringLiteral("In group"));
    inGroup.entryLinks = QList<EntryLink>{link(QStringLiteral("hidden-away"), QStringLiteral("x"))};
    outer.selectionEntries = {inGroup};
    SelectionEntry child = entry(QStringLiteral("c"), QStringLiteral("Child"));
    child.entryLinks = QList<EntryLink>{link(QStringLiteral("child-link"), QStringLiteral("x"))};
    // Outer is copied here, so its groups and entries have to be filled in first.
    unit.selectionEntryGroups = QList<SelectionEntryGroup>{outer};
    unit.selectionEntries = QList<SelectionEntry>{child};

    EntryPools pools = poolsOf({unit});
    EntryLinkResolver resolver(pools);
    EXPECT_TRUE(resolver.findEntryLinkById(unit, QStringLiteral("deep")).has_value());
    EXPECT_TRUE(resolver.findEntryLinkById(unit, QStringLiteral("child-link")).has_value());
    // The link does exist in the unit, so this pins the limit of the search and not just a miss on
    // an unknown id.
    EXPECT_FALSE(resolver.findEntryLinkById(unit, QStringLiteral("hidden-away")).has_value());
}

// Links are followed into the pools, so a link that leads back to its own entry could keep the
// search going for ever.
TEST(EntryLinks, FindChildEntryFollowsLinksAndSurvivesCycles)
{
    SelectionEntry weapon = entry(QStringLiteral("w"), QStringLiteral("Weapon"));
    SelectionEntry looping = entry(QStringLiteral("loop"), QStringLiteral("Loop"));
    looping.entryLinks = QList<EntryLink>{link(QStringLiteral("back"), QStringLiteral("loop"))};
    SelectionEntry unit = entry(QStringLiteral("u"), QStringLiteral("Unit"));
    // The looping link comes before the one to the weapon, so a search in list order meets the
    // cycle first and must still go on to l2.
    unit.entryLinks = QList<EntryLink>{link(QStringLiteral("l1"), QStringLiteral("loop")), link(QStringLiteral("l2"), QStringLiteral("w"))};
    EntryPools pools = poolsOf({unit, weapon, looping});
    EntryLinkResolver resolver(pools);
    const auto found = resolver.findChildEntryRecursively(unit, QStringLiteral("w"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, QStringLiteral("Weapon"));
    // A miss cannot stop early at a match, so this also checks that the search ends once it has
    // been through the cycle.
    EXPECT_FALSE(resolver.findChildEntryRecursively(unit, QStringLiteral("nowhere")).has_value());
}
