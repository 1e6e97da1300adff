// Quantity limits of automatic additions, asked of small hand-built trees.

#include "building_fixture.h"

#include <gtest/gtest.h>

namespace varnhold::test {
namespace {

// Checks how many copies of an entry the builder will still add, using selection trees and rules
// made in code. The helpers fill in constraints, conditions, modifiers and selections, and the
// tests combine them into rows. getMaxAllowedToAdd gives the whole answer, in which maximums,
// hidden modifiers and error modifiers can each cut the wanted number, and
// applyErrorModifierAdjustment is then checked alone. Where a fixture catalogue is loaded, it
// serves to obtain a builder, and the trees are not put into its roster.
Constraint constraint(const char* type, qint64 value, const char* scope)
{
    Constraint c;
    c.type = QString::fromUtf8(type);
    c.value = value;
    c.field = QStringLiteral("selections");
    c.scope = QString::fromUtf8(scope);
    c.id = QStringLiteral("c-") + c.type;
    return c;
}

Condition condition(const char* type, qint64 value, const char* childId, const char* scope = "parent")
{
    Condition c;
    c.type = QString::fromUtf8(type);
    c.value = value;
    c.childId = QString::fromUtf8(childId);
    c.scope = QString::fromUtf8(scope);
    c.field = QStringLiteral("selections");
    return c;
}

Modifier modifier(const char* type, const char* field, const char* value, QList<Condition> conditions)
{
    Modifier m;
    m.type = QString::fromUtf8(type);
    m.field = QString::fromUtf8(field);
    m.value = QString::fromUtf8(value);
    m.conditions = std::move(conditions);
    // An empty list is not the same as no list: the adjustment skips a modifier whose group list
    // is absent, as the "absent group list" row below shows. Modifiers made here must therefore
    // carry one for their plain conditions to count.
    m.conditionGroups = QList<ConditionGroup>();
    return m;
}

// All nodes share the id "x" and the name "n", so the entry path and the group are what tell them
// apart.
SelectionPtr node(const char* entryId, qint64 number, std::optional<QString> group = {})
{
    auto s = Selection::create(QString::fromUtf8(entryId), QStringLiteral("x"), QStringLiteral("n"), number);
    s->entryGroupId = std::move(group);
    // The list must exist before a test appends through it, as is done for the "k" node and the
    // holder below.
    s->selections = QList<SelectionPtr>();
    return s;
}

// An unset groupId means the entry is added outside a group, and parentNumber is the factor by
// which a parent-scoped maximum grows.
struct LimitCase {
    const char* name;
    QList<Constraint> constraints;
    QList<Modifier> modifiers;
    qint64 desired;
    std::optional<QString> groupId;
    qint64 parentNumber;
    qint64 expected;
};

TEST(QuantityLimits, MaxAllowedToAdd)
{
    auto context = BuildingContext::fixture(QStringLiteral("building_special.cat"));
    // The context selection "u" holds: two "e" in group g1 and g2, and a "k" in g1
    // whose own child is another "e".
    auto unit = node("l::u", 1);
    auto inG1 = node("l::u::e", 1, QStringLiteral("g0::g1"));
    auto inG2 = node("l::u::e", 1, QStringLiteral("g2"));
    auto other = node("l::u::k", 1, QStringLiteral("g1"));
    // This nested "e" counts too, so the unit holds three in all. A maximum of 5 scoped to "u"
    // leaves 5 - 3 = 2, a unit maximum of 4 leaves 1, and a maximum of 1 is already exceeded and
    // gives 0 instead of a negative number.
    other->selections->append(node("l::u::k::e", 1));
    unit->selections = QList<SelectionPtr>{inG1, inG2, other};

    // An error modifier stops the count just short of its condition. "atLeast 2" with none present
    // allows 2 - 0 - 1 = 1, while "greaterThan 4" with one "k" present allows 4 - 1 = 3. In the
    // scaled parent row, "g1" already holds an "e", so a maximum of 2 that was not doubled would
    // leave room for 1 at most.
    const QList<LimitCase> cases = {
        {"nothing wanted", {constraint("max", 9, "u")}, {}, 0, {}, 1, 0},
        {"no constraints or modifiers", {}, {}, 5, {}, 1, 5},
        {"max scoped to the context entry", {constraint("max", 5, "u")}, {}, 5, {}, 1, 2},
        {"max scoped to the unit", {constraint("max", 4, "unit")}, {}, 5, {}, 1, 1},
        {"parent max without group id is ignored", {constraint("max", 1, "parent")}, {}, 5, {}, 1, 5},
        {"parent max within the group, scaled", {constraint("max", 2, "parent")}, {}, 5, QStringLiteral("g1"), 2, 2},
        {"force max is not the builder's", {constraint("max", 1, "force")}, {}, 5, {}, 1, 5},
        {"exceeded max gives 0", {constraint("max", 1, "u")}, {}, 5, {}, 1, 0},
        {"error modifier atLeast 2 on an absent child", {},
         {modifier("add", "error", "x", {condition("atLeast", 2, "nothing")})}, 5, {}, 1, 1},
        {"error modifier greaterThan counts present ones", {},
         {modifier("add", "error", "x", {condition("greaterThan", 4, "k")})}, 5, {}, 1, 3},
        {"hidden once the context holds one", {},
         {modifier("set", "hidden", "true", {condition("atLeast", 1, "k", "u")})}, 5, {}, 1, 0},
        {"hidden modifier scoped elsewhere is ignored", {},
         {modifier("set", "hidden", "true", {condition("atLeast", 1, "k", "force")})}, 5, {}, 1, 5},
    };
    for (const LimitCase& c : cases) {
        SelectionEntry entry;
        // Matches the last section of the "e" nodes' paths, which is how the copies already
        // present are found.
        entry.id = QStringLiteral("e");
        entry.name = QStringLiteral("E");
        entry.constraints = c.constraints;
        entry.modifiers = c.modifiers;
        // The unit fills both selection arguments. The null pointer means there is no top-level
        // entry, whose modifiers are tested separately below.
        const qint64 got = context->builder->getMaxAllowedToAdd(*unit, entry, c.desired, *unit, nullptr,
                                                               c.parentNumber, c.groupId);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(QuantityLimits, ModifiersOfTheTopLevelEntryCountOnlyForRelevantChildren)
{
    auto context = BuildingContext::fixture(QStringLiteral("building_special.cat"));
    auto unit = node("l::u", 1);
    SelectionEntry entry;
    entry.id = QStringLiteral("e");
    entry.name = QStringLiteral("E");
    SelectionEntry top;
    top.id = QStringLiteral("u");
    // The condition counts "other", which is neither the entry being added nor the top-level
    // entry, so the modifier is passed over and all 3 are allowed.
    top.modifiers = QList<Modifier>{modifier("add", "error", "x", {condition("atLeast", 1, "other")})};
    EXPECT_EQ(context->builder->getMaxAllowedToAdd(*unit, entry, 3, *unit, &top), 3);
    // Now the condition names the top-level entry's own id, so it applies: 2 - 0 - 1 = 1.
    top.modifiers = QList<Modifier>{modifier("add", "error", "x", {condition("atLeast", 2, "u")})};
    EXPECT_EQ(context->builder->getMaxAllowedToAdd(*unit, entry, 3, *unit, &top), 1);
}

TEST(QuantityLimits, ErrorModifierAdjustment)
{
    auto holder = node("l::u", 1);
    // One node with number 2 counts as two, so "atLeast 4" leaves 4 - 2 - 1 = 1.
    holder->selections->append(node("l::u::k", 2));
    // Puts the conditions into a group and none on the modifier itself, so that the group alone
    // decides the row.
    auto grouped = [](const char* type, QList<Condition> conditions) {
        Modifier m;
        m.type = QStringLiteral("add");
        m.field = QStringLiteral("error");
        ConditionGroup g;
        g.type = QString::fromUtf8(type);
        g.conditions = std::move(conditions);
        m.conditionGroups = QList<ConditionGroup>{g};
        return m;
    };
    Modifier absentGroups = modifier("add", "error", "x", {condition("atLeast", 1, "nothing")});
    // Turns the empty list from modifier() into an absent one. The quantity then stays at 4, even
    // though the plain condition names a child that is not there.
    absentGroups.conditionGroups.reset();
    // The adjustment does not stop at zero: "greaterThan 1" with two present gives 1 - 2 = -1, so
    // a caller has to cope with a negative result. A quantity already below one comes back
    // unchanged.
    struct Row {
        const char* name;
        qint64 quantity;
        QList<Modifier> modifiers;
        qint64 expected;
    } rows[] = {
        {"and group that holds", 4, {grouped("and", {condition("equalTo", 2, "k")})}, 1},
        {"and group that fails", 4, {grouped("and", {condition("lessThan", 2, "k")})}, 4},
        {"or group never counts", 4, {grouped("or", {condition("equalTo", 2, "k")})}, 4},
        {"plain atLeast", 4, {modifier("add", "error", "x", {condition("atLeast", 4, "k")})}, 1},
        {"plain greaterThan can go below one", 4, {modifier("add", "error", "x", {condition("greaterThan", 1, "k")})}, -1},
        {"absent group list takes neither step", 4, {absentGroups}, 4},
        {"quantity below one is returned", 0, {grouped("and", {condition("equalTo", 2, "k")})}, 0},
        {"other modifiers are ignored", 4, {modifier("set", "error", "x", {condition("atLeast", 1, "k")})}, 4},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SelectionBuilder::applyErrorModifierAdjustment(row.quantity, row.modifiers,
                                                                 *holder->selections, u"group"),
                  row.expected)
            << row.name;
    }
}

} // namespace
} // namespace varnhold::test
