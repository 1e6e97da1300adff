// The building rules on small catalogues: each catalogue shows one scenario, each
// table row one unit and the tree its defaults give.

#include "building_fixture.h"

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

// Builds units from small fixture catalogues and compares the resulting selection tree, written
// out by describe(), with an expected string. The table rows share one test body, which makes a
// new context per row, adds the unit and compares. The tests after the tables read fields of built
// selections, add children to a bare unit, change numbers on hand-made nodes and add whole forces.
// Because the comparison is by text, child order, numbers other than 1 and the last section of a
// group id all matter there, while ids and costs do not show and get checks of their own.
struct UnitCase {
    const char* catalogue;
    const char* unit;
    const char* expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of UnitCase. Failing rows are then labelled like "building_fill.cat: Crew" instead of by a dump
// of the struct's bytes.
void PrintTo(const UnitCase& c, std::ostream* os)
{
    *os << c.catalogue << ": " << c.unit;
}

class UnitDefaults : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitDefaults, GivesTheExpectedTree)
{
    const UnitCase& c = GetParam();
    auto context = BuildingContext::fixture(QString::fromUtf8(c.catalogue));
    SelectionPtr unit = context->addUnit(QString::fromUtf8(c.unit));
    // addUnit gives null when the catalogue offers no root entry under that name, so the test has
    // to stop here, before describe() dereferences the pointer.
    ASSERT_TRUE(unit);
    EXPECT_EQ(describe(*unit).toStdString(), c.expected);
    // describe() sees only the returned unit. This check catches a build that puts a second
    // selection beside it in the force, which force() creates on first use.
    EXPECT_EQ(context->force()->selections.size(), 1);
}

// Group minimums over sub-groups: each sub-group's own minimum first (its default
// entry, entries with a minimum, largest first, then entries with a maximum), then,
// while the enclosing group still lacks models, the sub-groups' maxima.
INSTANTIATE_TEST_SUITE_P(
    SubGroups, UnitDefaults,
    ::testing::Values(
        UnitCase{"building_subgroups.cat", "Squad", "Squad{Sergeant [g-sarge], Trooper x4 [g-troop]}"},
        UnitCase{"building_subgroups.cat", "Veterans",
                 "Veterans{Heavy Gunner x2 [g-heavy], Leader [g-lead]}"},
        UnitCase{"building_subgroups.cat", "Pack", "Pack{Alpha B x4 [g-alpha]}"}));

// Scaling by the parent's number: a model added twice gets twice its children,
// and its groups' minimum and maximum double.
INSTANTIATE_TEST_SUITE_P(
    Scaling, UnitDefaults,
    ::testing::Values(
        UnitCase{"building_scaling.cat", "Retinue",
                 "Retinue{Bodyguard x2{Sword x2 [g-guard-arms], Blade x2, Cloak x2}}"},
        // A linked child's own minimum scales with the model; a parent-scoped
        // maximum does not limit a default outside a group.
        UnitCase{"building_scaling.cat", "Mob", "Mob{Boy x3{Squig x3, Choppa x3}}"},
        UnitCase{"building_scaling.cat", "Walker",
                 "Walker{Walker Hull x2{Cannon x2 [g-weapons], Claw x2 [g-weapons]}}"}));

// The fill by maximum, and 99 (or no maximum) read as no maximum.
INSTANTIATE_TEST_SUITE_P(
    FillByMaximum, UnitDefaults,
    ::testing::Values(
        UnitCase{"building_fill.cat", "Crew", "Crew{Gunner [g-crew], Loader x2 [g-crew]}"},
        // Without digits in the names the later entry comes first ...
        UnitCase{"building_fill.cat", "Battery", "Battery{Cannon [g-battery]}"},
        // ... with them the order is kept; an entry with an error modifier is tried
        // first, and that modifier's condition limits it to nothing.
        UnitCase{"building_fill.cat", "Mortars", "Mortars{Mortar 1 [g-mortars]}"},
        UnitCase{"building_fill.cat", "Horde", "Horde{Grot x6 [g-horde]}"},
        UnitCase{"building_fill.cat", "Closed", "Closed"},
        // Free optional wargear fills a group up to its maximum; paid wargear never.
        UnitCase{"building_fill.cat", "Wild", "Wild{Horn [g-wild], Gun Drone [g-wild]}"}));

// Entries and groups known by name.
INSTANTIATE_TEST_SUITE_P(
    NamedCases, UnitDefaults,
    ::testing::Values(
        UnitCase{"building_special.cat", "Hero",
                 "Hero{Grenade, Knife x2, Free Pistol, Frag Charges x2}"},
        UnitCase{"building_special.cat", "Lord", "Lord{Warlord}"},
        UnitCase{"building_special.cat", "Terminators",
                 "Terminators{Terminator{Twin Lightning Claws, Storm Shield [g-term-gear], Power Fist}}"},
        UnitCase{"building_special.cat", "Drone Team", "Drone Team{Shield Drone [g-drones]}"}));

TEST(UnitDefaultsFields, UnitCarriesTheEntryAndMergesRepeatedCosts)
{
    auto context = BuildingContext::fixture(QStringLiteral("building_special.cat"));
    SelectionPtr hero = context->addUnit(QStringLiteral("Hero"));
    ASSERT_TRUE(hero);
    // The path starts with the link the unit was offered through, followed by "::" and the id of
    // the entry it points to.
    EXPECT_EQ(hero->entryId, QStringLiteral("l-hero::u-hero"));
    // A unit does not take over its entry's id as its own, whereas a child such as the knife below
    // does.
    EXPECT_NE(hero->id, QStringLiteral("u-hero"));
    ASSERT_TRUE(hero->costs);
    ASSERT_EQ(hero->costs->size(), 1);
    // After merging, one cost holds the total. The value is text, so it is compared as a string.
    EXPECT_EQ(hero->costs->first().value, QStringLiteral("80"));
    // Index 1 relies on the default order shown in the Hero row above, where Knife x2 comes right
    // after Grenade. A change to that order breaks the checks below as well.
    const SelectionPtr& knife = hero->selections->at(1);
    EXPECT_EQ(knife->id, QStringLiteral("w-two"));
    // A child's path is its parent's whole path plus its own entry id.
    EXPECT_EQ(knife->entryId, QStringLiteral("l-hero::u-hero::w-two"));
}

TEST(UnitDefaultsFields, SkippingDefaultsGivesABareUnit)
{
    auto context = BuildingContext::fixture(QStringLiteral("building_special.cat"));
    // The final argument skips the defaults. The same entry built with them gives a Terminator
    // with its gear, as the Terminators row above shows, so an empty tree here proves the flag
    // reaches the top level.
    SelectionPtr unit = context->builder->addSelectionFromEntry(
        *context->force(), *context->rootEntry(QStringLiteral("Terminators")), true);
    EXPECT_EQ(describe(*unit), QStringLiteral("Terminators"));
}

// ---- Adding a selection to a selection --------------------------------------------

class AddToSelection : public ::testing::Test {
protected:
    // The unit is built bare because its defaults would put a Shield Drone into the tree. This way
    // the children a test sees are only those it added itself.
    void SetUp() override
    {
        context = BuildingContext::fixture(QStringLiteral("building_special.cat"));
        unit = context->builder->addSelectionFromEntry(
            *context->force(), *context->rootEntry(QStringLiteral("Drone Team")), true);
    }
    // Looks an entry up by its own id, not by name. EXPECT_TRUE is used because the ASSERT_ macros
    // return without a value and so do not compile in a function that returns a reference.
    const SelectionEntry& pool(const char* id)
    {
        const SelectionEntry* e = context->pools.firstEntryWithId(QString::fromUtf8(id));
        EXPECT_TRUE(e) << id;
        return *e;
    }
    std::unique_ptr<BuildingContext> context;
    // The builder has also placed this selection in the context's force, so the tests edit a unit
    // that is part of a roster, not a loose node.
    SelectionPtr unit;
};

// Numbers 0 and -2 must return without adding a node, and the Warlord entry is added only when the
// options allow it. The last row is the plain case, where 3 gives one child numbered x3 and not
// three children.
TEST_F(AddToSelection, NumbersBelowOneAndWarlordsWithoutPermissionChangeNothing)
{
    struct Row {
        const char* entry;
        qint64 number;
        bool warlordAllowed;
        const char* expected;
    } rows[] = {
        {"w-fist", 0, false, "Drone Team"},
        {"w-fist", -2, false, "Drone Team"},
        {"w-warlord", 1, false, "Drone Team"},
        {"w-warlord", 1, true, "Drone Team{Warlord}"},
        {"w-fist", 3, false, "Drone Team{Power Fist x3}"},
    };
    for (const Row& row : rows) {
        // Children of the previous row would otherwise stay in the tree and appear in this row's
        // text.
        unit->selections = QList<SelectionPtr>();
        SelectionBuilder::AddOptions options;
        options.numberToAdd = row.number;
        options.warlordAllowed = row.warlordAllowed;
        context->builder->addSelectionToSelection(*unit, pool(row.entry), options);
        EXPECT_EQ(describe(*unit).toStdString(), row.expected) << row.entry << " " << row.number;
    }
}

// The entry path is the parent's path, then the link id if there is one, then the entry id. The
// group path joins the parent's group and the child's own, so "g-p" and "g-x" give "g-p::g-x". A
// child added without a group gets an empty string even when its parent has a group.
TEST_F(AddToSelection, PathsAndGroupIdsFollowTheParent)
{
    struct Row {
        std::optional<QString> parentGroup;
        QString linkId;
        QString groupId;
        QString expectedEntryId;
        // An empty string and no value are different results for an optional, so the rows that
        // expect QString() would fail if the group were left unset.
        std::optional<QString> expectedGroup;
    } rows[] = {
        {std::nullopt, {}, QStringLiteral("g-x"), QStringLiteral("l-drones::u-drones::w-fist"), QStringLiteral("g-x")},
        {QStringLiteral("g-p"), {}, QStringLiteral("g-x"), QStringLiteral("l-drones::u-drones::w-fist"), QStringLiteral("g-p::g-x")},
        {QStringLiteral("g-p"), {}, {}, QStringLiteral("l-drones::u-drones::w-fist"), QString()},
        {std::nullopt, QStringLiteral("l-fist"), {}, QStringLiteral("l-drones::u-drones::l-fist::w-fist"), QString()},
    };
    for (const Row& row : rows) {
        unit->selections = QList<SelectionPtr>();
        // The parent's group is set on each pass, also to no value, so that a row does not inherit
        // the group of the row before.
        unit->entryGroupId = row.parentGroup;
        SelectionBuilder::AddOptions options;
        options.entryLinkId = row.linkId;
        options.selectionEntryGroupId = row.groupId;
        context->builder->addSelectionToSelection(*unit, pool("w-fist"), options);
        // Stops the test before first() is called on an empty list.
        ASSERT_EQ(unit->selections->size(), 1);
        const Selection& child = *unit->selections->first();
        EXPECT_EQ(child.entryId, row.expectedEntryId);
        EXPECT_EQ(child.entryGroupId, row.expectedGroup);
        // The id stays the bare entry id in all rows, whatever link or group was used. Only
        // entryId carries the path.
        EXPECT_EQ(child.id, QStringLiteral("w-fist"));
    }
}

// The flag is tested on the nested call too: the Terminator arrives without the gear that its
// defaults give it in the Terminators row.
TEST_F(AddToSelection, SkipDefaultsAddsTheChildAlone)
{
    SelectionBuilder::AddOptions options;
    options.skipDefaults = true;
    context->builder->addSelectionToSelection(*unit, pool("m-term"), options);
    EXPECT_EQ(describe(*unit), QStringLiteral("Drone Team{Terminator}"));
}

TEST(UpdateChildSelections, RaisesUngroupedChildrenAndLeavesUpgradesAlone)
{
    SelectionEntry model;
    model.type = QStringLiteral("model");
    auto parent = Selection::create(QStringLiteral("::u"), QStringLiteral("u"), QStringLiteral("Unit"), 1);
    // The number is already the new one when updateChildSelections is called: 3 here, after a
    // change of 2, and 1 further down, after a change of -2.
    auto child = Selection::create(QStringLiteral("::u::m"), QStringLiteral("m"), QStringLiteral("Model"), 3);
    child->selections = QList<SelectionPtr>();
    auto weapon = Selection::create(QStringLiteral("::u::m::w"), QStringLiteral("w"), QStringLiteral("Bolter"), 1);
    auto upgrade = Selection::create(QStringLiteral("::u::m::x"), QStringLiteral("x"), QStringLiteral("Sergeant UPGRADE"), 2);
    upgrade->entryGroupId = QStringLiteral("g-up");
    auto gear = Selection::create(QStringLiteral("::u::m::y"), QStringLiteral("y"), QStringLiteral("Gear"), 1);
    gear->entryGroupId = QStringLiteral("g-gear");
    child->selections = QList<SelectionPtr>{weapon, upgrade, gear};

    // With a change of 2 the weapon goes from 1 to 3, and so does the gear, although it is in a
    // group. The "Sergeant UPGRADE" selection in "g-up" keeps its 2.
    SelectionBuilder::updateChildSelections(*parent, *child, model, 2);
    EXPECT_EQ(weapon->number, 3);
    EXPECT_EQ(upgrade->number, 2);
    EXPECT_EQ(gear->number, 3);

    child->number = 1;
    // On the way down the upgrade is not left alone. The weapon goes from 3 to 1, and the upgrade
    // from 2 to 1, not to 0.
    SelectionBuilder::updateChildSelections(*parent, *child, model, -2);
    EXPECT_EQ(weapon->number, 1);
    EXPECT_EQ(upgrade->number, 1);

    // For an entry whose type is not "model" the call changes nothing, so the weapon stays at 1
    // despite a change of 5.
    SelectionEntry notModel;
    notModel.type = QStringLiteral("upgrade");
    SelectionBuilder::updateChildSelections(*parent, *child, notModel, 5);
    EXPECT_EQ(weapon->number, 1);
}

// ---- Forces ---------------------------------------------------------------------------

TEST(AddForce, ConfigurationEntriesFollowTheForceAndCatalogue)
{
    // The expected text is describe() of each selection in the force, joined by " | " in order.
    // All rows load the same fixture, so the differences come from the force id and the catalogue
    // name passed in. For example, "Chaos Daemons" adds two Show entries to the first force but
    // nothing to "force-other".
    struct Row {
        const char* forceId;
        const char* catalogueName;
        const char* expected;
    } rows[] = {
        {"bb9d-299a-ed60-2d8a", "Special",
         "Show/Hide Options | Detachment Choice | Battle Size{2. Strike Force (2000 Point limit) [g-size]}"},
        {"bb9d-299a-ed60-2d8a", "Imperium - Imperial Fists",
         "Show/Hide Options | Detachment | Battle Size{2. Strike Force (2000 Point limit) [g-size]}"},
        {"cac3-71d1-ea4b-795d", "Special", "Show/Hide Options | Order of Battle | Detachment Choice"},
        {"bb9d-299a-ed60-2d8a", "Chaos Daemons",
         "Show/Hide Options | Detachment Choice | Battle Size{2. Strike Force (2000 Point limit) [g-size]} "
         "| Show Khorne Daemons | Show Slaanesh Daemons"},
        {"force-other", "Chaos Daemons", ""},
    };
    for (const Row& row : rows) {
        // A new roster per row keeps the count of one force below true. force() is not called
        // here, since it would add a force of its own.
        auto context = BuildingContext::fixture(QStringLiteral("building_special.cat"));
        ForceEntry entry;
        for (const auto& e : context->gameSystem->forceEntries) {
            if (e.id == QString::fromUtf8(row.forceId)) {
                entry = e;
            }
        }
        // An id that the game system does not list leaves the entry empty, and the row stops here
        // instead of testing a blank force.
        ASSERT_FALSE(entry.id.isEmpty());
        ForcePtr force = context->builder->addForceFromEntry(*context->roster, entry,
                                                             QString::fromUtf8(row.catalogueName));
        ASSERT_EQ(context->roster->forceCount(), 1);
        EXPECT_EQ(force->name, entry.name);
        EXPECT_EQ(force->catalogueName, QString::fromUtf8(row.catalogueName));
        // The force gets one category for each category link of its entry.
        EXPECT_EQ(force->categories.size(), entry.categoryLinks.size());
        QStringList parts;
        for (const auto& s : force->selections) {
            parts.append(describe(*s));
        }
        EXPECT_EQ(parts.join(QStringLiteral(" | ")).toStdString(), row.expected)
            << row.forceId << " " << row.catalogueName;
    }
}

} // namespace
} // namespace varnhold::test
