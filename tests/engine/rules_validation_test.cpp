/*
 * Checks the constraint messages of a recalculation word for word, along with the selection and
 * constraint each one reports. The helpers build squads and captains with chosen numbers, and
 * validate() runs a full pass and returns the violations. Expected lists also fix the order: the
 * force's Warlord rule comes first, then the units in roster order. The last test bypasses the
 * roster and applies constraint modifiers to hand-made data.
 */
#include "rules_fixture.h"

namespace varnhold::test {
namespace {

// Keeps order and repeats, since one broken rule may be reported by several units.
QStringList messages(const QList<ConstraintViolation>& violations)
{
    QStringList out;
    for (const auto& v : violations) {
        out.append(v.message);
    }
    return out;
}

// validation.cat: at most two Squads (three with a Captain), 5 to 10 Troopers, one Wargear
// choice, no Banner; at most one Captain, at most 150 points of Captains, a Warlord upgrade.
class ValidationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = FixtureContext::load(QStringLiteral("validation.cat"));
        engine = std::make_unique<RosterRecalculator>(*context);
        context->modelEngine = &engine->evaluator();
        build = std::make_unique<RosterBuilder>(*context);
    }

    SelectionPtr squad(qint64 troopers)
    {
        auto s = build->unit(QStringLiteral("l-squad"), QStringLiteral("u-squad"), QStringLiteral("Squad"));
        build->child(s, QStringLiteral("m-trooper"), QStringLiteral("Trooper"), troopers,
                     QStringLiteral("model"));
        return s;
    }

    // With warlords at 0 the upgrade is left out altogether. A different warlordName changes only
    // the name; the entry id stays w-warlord.
    SelectionPtr captain(qint64 number, qint64 warlords, const QString& warlordName = QStringLiteral("Warlord"))
    {
        auto s = build->unit(QStringLiteral("l-captain"), QStringLiteral("u-captain"),
                             QStringLiteral("Captain"), number);
        if (warlords > 0) {
            build->child(s, QStringLiteral("w-warlord"), warlordName, warlords);
        }
        return s;
    }

    // Returns a copy, so a test can keep a result while later passes replace the context's list.
    QList<ConstraintViolation> validate()
    {
        engine->updateArmyList(build->roster, false, true, true);
        return context->violations;
    }

    std::unique_ptr<FixtureContext> context;
    std::unique_ptr<RosterRecalculator> engine;
    std::unique_ptr<RosterBuilder> build;
};

TEST_F(ValidationTest, BrokenSquadsReportEveryRuleWordForWord)
{
    // Breaks three rules by itself: 4 Troopers where 5 are needed, two choices from the one-choice
    // Wargear group, and a Banner.
    auto first = squad(4);
    build->child(first, QStringLiteral("w-plasma"), QStringLiteral("Plasma Gun"), 1,
                 QStringLiteral("upgrade"), QStringLiteral("g-wargear"));
    build->child(first, QStringLiteral("w-melta"), QStringLiteral("Melta Gun"), 1,
                 QStringLiteral("upgrade"), QStringLiteral("g-wargear"));
    build->child(first, QStringLiteral("w-banner"), QStringLiteral("Banner"));
    auto second = squad(11);
    // Valid on its own; it is here to bring the force to three Squads against a limit of two.
    auto third = squad(5);

    const auto violations = validate();
    // After the Warlord message come four for the first squad, two for the second and one for the
    // third. The limit on Squads in the force is repeated for each of them.
    EXPECT_EQ(messages(violations),
              (QStringList{
                  QStringLiteral("Force must have exactly one Warlord, but has none"),
                  QStringLiteral("Squad (in force): requires max of 2, but has 3"),
                  QStringLiteral("Squad > Squad cannot take a Banner"),
                  QStringLiteral("Squad > Trooper: requires min of 5, but has 4"),
                  QStringLiteral("Squad > Wargear: requires max of 1, but has 2"),
                  QStringLiteral("Squad (in force): requires max of 2, but has 3"),
                  QStringLiteral("Squad > Trooper: requires max of 10, but has 11"),
                  QStringLiteral("Squad (in force): requires max of 2, but has 3"),
              }));
    // The message comparison above does not stop the test, so this check guards the indexes below.
    ASSERT_EQ(violations.size(), 8);
    // A rule of the whole force has no unit of its own, so it is attached to the first one.
    EXPECT_EQ(violations[0].selection, first);
    EXPECT_EQ(violations[0].constraint.type, QStringLiteral("min"));
    // The id keeps the placeholder {this}, while the message has the unit's name in its place.
    EXPECT_EQ(violations[2].constraint.id, QStringLiteral("add-error-{this} cannot take a Banner"));
    EXPECT_EQ(violations[2].constraint.field, QStringLiteral("error"));
    EXPECT_EQ(violations[6].selection, second);
    EXPECT_EQ(violations[7].selection, third);
}

TEST_F(ValidationTest, WarlordsCaptainsAndModifiedLimits)
{
    squad(5);
    squad(5);
    squad(5);
    captain(1, 1);
    captain(1, 1, QStringLiteral("WARLORD"));

    // A Captain raises the squad limit to three; two Captains break their own limits.
    EXPECT_EQ(messages(validate()),
              (QStringList{
                  QStringLiteral("Force must have exactly one Warlord, but has 2"),
                  QStringLiteral("Captain (in force): requires max of 150, but has 160"),
                  QStringLiteral("Captain: requires max of 1, but has 2"),
                  QStringLiteral("Captain (in force): requires max of 150, but has 160"),
                  QStringLiteral("Captain: requires max of 1, but has 2"),
              }));
}

TEST_F(ValidationTest, ParentLimitsScaleWithTheParentNumber)
{
    // Supplies the one Warlord the force needs, so that the expected list can be empty.
    captain(1, 1);
    // Two Squads in one selection double the limits per Squad: 5 to 10 Troopers become 10 to 20,
    // so 20 is still allowed and 21 is not.
    auto pair = build->unit(QStringLiteral("l-squad"), QStringLiteral("u-squad"), QStringLiteral("Squad"), 2);
    auto troopers = build->child(pair, QStringLiteral("m-trooper"), QStringLiteral("Trooper"), 20,
                                 QStringLiteral("model"));
    EXPECT_EQ(messages(validate()), QStringList());

    troopers->number = 21;
    EXPECT_EQ(messages(validate()),
              QStringList{QStringLiteral("Squad > Trooper: requires max of 20, but has 21")});
}

TEST_F(ValidationTest, ForceWithoutUnitsStillNeedsItsWarlord)
{
    const auto violations = validate();
    ASSERT_EQ(violations.size(), 1);
    // With no unit to attach the message to, the violation carries a null selection, so code that
    // reads violations must allow for that.
    EXPECT_EQ(violations[0].selection, nullptr);
    EXPECT_EQ(violations[0].message, QStringLiteral("Force must have exactly one Warlord, but has none"));
}

TEST_F(ValidationTest, ConstraintModifiersSetBeforeTheyRaise)
{
    Constraint c;
    c.id = QStringLiteral("c-x");
    c.type = QStringLiteral("max");
    c.value = 1;
    SelectionEntry source;
    source.id = QStringLiteral("src");
    Modifier raise;
    raise.type = QStringLiteral("increment");
    raise.field = QStringLiteral("c-x");
    raise.value = QStringLiteral("2");
    Modifier set;
    set.type = QStringLiteral("set");
    set.field = QStringLiteral("c-x");
    set.value = QStringLiteral("10");
    // The raise is listed first on purpose. Applied in list order, 1 + 2 = 3 would be overwritten
    // by 10; with the set first, 10 + 2 gives 12.
    source.modifiers = QList<Modifier>{raise, set};
    const auto result = engine->constraints().processConstraintModifiers(
        QList<Constraint>{c}, ConditionEvaluator::emptySelection(), source,
        ConditionEvaluator::emptySelection());
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].value, 12);
    // The modified constraints come back as a new list, and the constraint passed in keeps its
    // value, so a later pass can start from it again.
    EXPECT_EQ(c.value, 1);
}

} // namespace
} // namespace varnhold::test
