#include "rules_fixture.h"

namespace varnhold::test {
namespace {

// conditions.cat: every modifier of the Squad adds the category named after its case.
class ConditionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = FixtureContext::load(QStringLiteral("conditions.cat"));
        engine = std::make_unique<RosterRecalculator>(*context);
        context->modelEngine = &engine->evaluator();
        RosterBuilder build(*context);
        squad1 = build.unit(QStringLiteral("l-squad"), QStringLiteral("u-squad"), QStringLiteral("Squad"));
        build.child(squad1, QStringLiteral("m-trooper"), QStringLiteral("Trooper"), 5, QStringLiteral("model"));
        build.child(squad1, QStringLiteral("w-plasma"), QStringLiteral("Plasma Gun"), 1,
                    QStringLiteral("upgrade"), QStringLiteral("g-wargear"));

        squad2 = build.unit(QStringLiteral("l-squad"), QStringLiteral("u-squad"), QStringLiteral("Squad"));
        build.child(squad2, QStringLiteral("m-trooper"), QStringLiteral("Trooper"), 4, QStringLiteral("model"));
        build.child(squad2, QStringLiteral("w-melta"), QStringLiteral("Melta Gun"), 1,
                    QStringLiteral("upgrade"), QStringLiteral("g-wargear"));
        build.child(squad2, QStringLiteral("w-plasma"), QStringLiteral("Plasma Gun"), 1,
                    QStringLiteral("upgrade"), QStringLiteral("g-wargear"));

        captain = build.unit(QStringLiteral("l-captain"), QStringLiteral("u-captain"), QStringLiteral("Captain"));
        roster = build.roster;
    }

    std::unique_ptr<FixtureContext> context;
    std::unique_ptr<RosterRecalculator> engine;
    ArmyListPtr roster;
    SelectionPtr squad1, squad2, captain;
};

TEST_F(ConditionsTest, ScopesTypesAndGroupsDecideWhichModifiersHold)
{
    engine->updateArmyList(roster);

    struct Expect {
        const char* category;
        bool squad1;
        bool squad2;
    };
    const Expect expected[] = {
        {"k-self", true, true},
        {"k-self-noics", false, false},       // the unit itself is no Plasma Gun
        {"k-force", true, true},              // a Captain is in the force
        {"k-roster-equal2", true, true},
        {"k-lessThan", true, false},
        {"k-atMost", false, true},
        {"k-moreThan", true, false},
        {"k-models", true, false},            // 5 models against 4
        {"k-primary-cat", true, true},
        {"k-not-instance", true, true},
        {"k-and", false, true},
        {"k-or", true, true},
        {"k-empty-or", false, false},
        {"k-empty-and", true, true},
        {"k-nested", false, true},
        {"k-forces", true, true},
        {"k-costfield", false, false},
        {"k-unknown-type", false, false},
        {"k-modgroup", true, true},
        {"k-modgroup-or", false, false},
        {"k-category-count", true, true},     // two Infantry units in the force
        {"k-parent", false, true},            // the Plasma Gun's parent holds a Melta Gun
        {"k-scope-entry", false, true},       // counted from the first Wargear choice
        {"k-unit", true, true},
    };
    for (const auto& e : expected) {
        const QString id = QString::fromUtf8(e.category);
        EXPECT_EQ(hasCategory(*squad1, id), e.squad1) << "squad 1, " << e.category;
        EXPECT_EQ(hasCategory(*squad2, id), e.squad2) << "squad 2, " << e.category;
    }
    EXPECT_FALSE(hasCategory(*captain, QStringLiteral("k-self")));
}

TEST_F(ConditionsTest, CountingMatchesSectionsAndStopsAtAMatch)
{
    using Flags = ConditionEvaluator::CountFlags;
    // Any section of the path matches by default; only the last with countLastIdSectionOnly.
    EXPECT_EQ(ConditionEvaluator::countMatchingSelection(*squad1, u"u-squad", Flags{}), 1);
    EXPECT_EQ(ConditionEvaluator::countMatchingSelection(*squad1, u"l-squad", Flags{}), 1);
    EXPECT_EQ(ConditionEvaluator::countMatchingSelection(*squad1, u"l-squad", Flags{true, false, true}), 0);
    // A matching unit counts once by its number; its matching children are not added.
    EXPECT_EQ(ConditionEvaluator::countMatchingSelections(roster->forces()[0]->selections, u"u-squad",
                                                          Flags{}),
              2);
    // One child level without includeChildSelections.
    EXPECT_EQ(ConditionEvaluator::countMatchingSelection(*squad2, u"w-melta", Flags{false, true, false}), 1);
    EXPECT_EQ(ConditionEvaluator::countMatchingSelection(*squad2, u"w-melta", Flags{false, false, false}), 0);
    // Categories count as matches too.
    EXPECT_EQ(ConditionEvaluator::countMatchingSelection(*captain, u"cat-char", Flags{}), 1);

    // Every id counted at once gives what counting each id alone gives, a
    // match above a selection included.
    const auto& top = roster->forces()[0]->selections;
    QHash<QStringView, qint64> counts;
    ConditionEvaluator::countEveryId(top, counts);
    for (const char16_t* id : {u"u-squad", u"l-squad", u"w-melta", u"w-plasma", u"cat-char", u"absent"}) {
        EXPECT_EQ(counts.value(QStringView(id), 0), ConditionEvaluator::countMatchingSelections(top, id, Flags{}))
            << QString::fromUtf16(id).toStdString();
    }
}

TEST_F(ConditionsTest, ParentOfNestedSelectionsFollowsThePath)
{
    auto& evaluator = engine->evaluator();
    const auto tops = roster->forces()[0]->selections;
    const auto plasma = squad2->selections->at(2);
    EXPECT_EQ(&evaluator.getParentSelection(Subject::of(*plasma), tops, *squad2), squad2.get());
    // Nothing holds a path that no selection has.
    auto stray = Selection::create(QStringLiteral("x::y::z"), QStringLiteral("z"), QStringLiteral("Stray"), 1);
    EXPECT_TRUE(evaluator.getParentSelection(Subject::of(*stray), tops, *squad2).id.isEmpty());
}

} // namespace
} // namespace varnhold::test
