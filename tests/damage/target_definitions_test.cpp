/*
 * Checks how targetDefinitions builds the target list: built-in rows first, then the custom
 * records not flagged hidden, with an optional stored order laid over both. The order tests
 * compare order ids, which are the plain name for a built-in target and a custom_ prefix plus id
 * for a custom one. Field tests pick single records by position, so they depend on that sequence.
 * A last table checks the hit and wound option parsers, whose three results match the modifier
 * fields seen on custom targets.
 */
#include "damage/target_definitions.h"

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// Reduces a list to its order ids, so one comparison checks both which targets are present and
// their sequence.
QStringList orderIds(const QList<TargetRecord>& targets)
{
    QStringList ids;
    for (const TargetRecord& t : targets) {
        ids << t.orderId;
    }
    return ids;
}

TEST(TargetDefinitionsTest, BuiltInTargetsInTableOrder)
{
    const QList<TargetRecord> targets = targetDefinitions({}, {}, std::nullopt);
    ASSERT_EQ(targets.size(), 6);
    EXPECT_EQ(orderIds(targets),
              (QStringList{"Light Infantry", "Elite Infantry", "Heavy Infantry", "Light Vehicle",
                           "Heavy Vehicle", "Titanic Vehicle"}));
    const TargetRecord& heavy = targets[2];
    EXPECT_EQ(heavy.number, 5);
    EXPECT_EQ(heavy.toughness, 5);
    EXPECT_EQ(heavy.wounds, 3);
    EXPECT_EQ(heavy.save, 2);
    EXPECT_EQ(heavy.invul, 4);
    EXPECT_EQ(targets[5].keywords, (QStringList{"Vehicle", "Character", "Titanic"}));
    EXPECT_EQ(targets[5].wounds, 28);
    EXPECT_FALSE(targets[0].isCustom);
}

TEST(TargetDefinitionsTest, CustomTargetsHiddenAndDefaults)
{
    CustomTargetRecord unnamed;
    CustomTargetRecord hidden;
    hidden.hidden = true;
    CustomTargetRecord named;
    named.id = QStringLiteral("abc");
    named.name = QStringLiteral("Elite Infantry");
    named.hitModifierOption = QStringLiteral("ranged_only");
    named.woundModifierOption = QStringLiteral("melee_s_gte_t");
    named.apModifierOption = QStringLiteral("always");
    named.keywords = QStringList{QStringLiteral("Monster")};

    // Seven entries remain: six built-ins less the one hidden by name, plus two custom records not
    // flagged hidden. The customs follow the five built-ins and so start at index 5.
    const QList<TargetRecord> targets =
        targetDefinitions({unnamed, hidden, named}, {QStringLiteral("Elite Infantry")}, std::nullopt);
    ASSERT_EQ(targets.size(), 7);
    const TargetRecord& first = targets[5];
    EXPECT_EQ(first.name, QStringLiteral("Custom Target 1"));
    // A record without an id takes its position in the input, here 0, and the order id is built
    // from that.
    EXPECT_EQ(first.customId, QStringLiteral("0"));
    EXPECT_EQ(first.orderId, QStringLiteral("custom_0"));
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.save, 6);
    EXPECT_EQ(first.keywords, QStringList{QStringLiteral("Custom")});
    EXPECT_EQ(first.hitModifier, 0);

    const TargetRecord& second = targets[6];
    EXPECT_EQ(second.name, QStringLiteral("Elite Infantry")); // custom names are never hidden
    // The index counts the hidden record too, so it points into the list passed in: unnamed is 0,
    // hidden 1, named 2.
    EXPECT_EQ(second.customIndex, 2);
    EXPECT_EQ(second.orderId, QStringLiteral("custom_abc"));
    EXPECT_EQ(second.hitModifier, -1);
    EXPECT_EQ(second.hitModifierType, QStringLiteral("ranged"));
    EXPECT_EQ(second.woundModifier, -1);
    EXPECT_EQ(second.woundModifierType, QStringLiteral("melee"));
    EXPECT_EQ(second.woundModifierCondition, QStringLiteral("s_gte_t"));
    EXPECT_EQ(second.apModifier, -1);
    EXPECT_EQ(second.apModifierType, QStringLiteral("all"));
}

TEST(TargetDefinitionsTest, StoredOrderPutsUnknownTargetsLast)
{
    CustomTargetRecord a;
    a.id = QStringLiteral("abc");
    CustomTargetRecord b;
    b.id = QStringLiteral("def");
    // The two stored ids lead in stored order; the other five built-ins and custom_def follow in
    // their default sequence.
    const QList<TargetRecord> ordered = targetDefinitions(
        {a, b}, {}, QStringList{QStringLiteral("Heavy Vehicle"), QStringLiteral("custom_abc")});
    EXPECT_EQ(orderIds(ordered),
              (QStringList{"Heavy Vehicle", "custom_abc", "Light Infantry", "Elite Infantry",
                           "Heavy Infantry", "Light Vehicle", "Titanic Vehicle", "custom_def"}));

    const QList<TargetRecord> unknown =
        targetDefinitions({a}, {}, QStringList{QStringLiteral("Nothing here")});
    EXPECT_EQ(orderIds(unknown), orderIds(targetDefinitions({a}, {}, std::nullopt)));
}

// A wound option holds a scope and a condition: ranged_s_gte_t gives -1, ranged and s_gte_t. A hit
// option holds a scope alone, and its condition stays at always. Unrecognised text gives 0, all
// and always, so melee_sometimes loses even its readable melee part.
TEST(TargetDefinitionsTest, OptionTexts)
{
    struct Case {
        const char* text;
        bool wound;
        int modifier;
        const char* type;
        const char* condition;
    };
    const Case cases[] = {
        {"none", false, 0, "all", "always"},       {"always", false, -1, "all", "always"},
        {"melee_only", false, -1, "melee", "always"}, {"ranged_only", false, -1, "ranged", "always"},
        {"bogus", false, 0, "all", "always"},       {"all_always", true, -1, "all", "always"},
        {"all_s_gt_t", true, -1, "all", "s_gt_t"},  {"ranged_s_gte_t", true, -1, "ranged", "s_gte_t"},
        {"melee_always", true, -1, "melee", "always"}, {"melee_sometimes", true, 0, "all", "always"},
        {"none", true, 0, "all", "always"},
    };
    for (const Case& c : cases) {
        const TargetOption o = c.wound ? parseWoundModifierOption(QString::fromLatin1(c.text))
                                       : parseHitModifierOption(QString::fromLatin1(c.text));
        EXPECT_EQ(o.modifier, c.modifier) << c.text;
        EXPECT_EQ(o.type, QString::fromLatin1(c.type)) << c.text;
        EXPECT_EQ(o.condition, QString::fromLatin1(c.condition)) << c.text;
    }
}

} // namespace
