#include "damage/damage_calculator.h"
#include "damage/monte_carlo_simulation_service.h"

#include "damage_test_helpers.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// A custom target with the stats of the built-in "Light Infantry" (20 models, T3, W1, 5+)
// that the user marked "Vehicle". Anti-Vehicle 2+ wounds it on a 2+ in both computations.
CustomTargetRecord vehicleWithInfantryStats()
{
    CustomTargetRecord record;
    record.id = QStringLiteral("1_1");
    record.name = QStringLiteral("Odd transport");
    record.number = 20;
    record.toughness = 3;
    record.wounds = 1;
    record.save = 5;
    record.keywords = QStringList{QStringLiteral("Vehicle")};
    return record;
}

TEST(TargetKeywordsTest, ExpectedDamageReadsTheTargetsOwnKeywords)
{
    // S1 against T3 wounds on 6s only, unless Anti-Vehicle applies.
    const WeaponProfile weapon = rangedWeapon(QStringLiteral("Haywire"), QStringLiteral("6"),
                                              QStringLiteral("2+"), QStringLiteral("1"),
                                              QStringLiteral("0"), QStringLiteral("1"),
                                              QStringLiteral("Anti-Vehicle 2+"));
    CalculatorInput input = inputFor({weapon});
    // The built-in targets come first in the list, Light Infantry among them.
    input.targets = targetDefinitions({vehicleWithInfantryStats()}, {}, std::nullopt);
    const TargetRecord target = input.targets.last();
    DamageCalculator calculator(input, 7);

    const QList<WeaponBreakdown> rows =
        calculator.calculateTotalDamageWithBreakdown(TargetParameters::fromTarget(target));
    ASSERT_EQ(rows.size(), 1);
    // 6 attacks, 5 hits, 5/6 of them wound on a 2+.
    EXPECT_NEAR(rows[0].wounds, 6 * (5.0 / 6) * (5.0 / 6), 1e-9);

    const QList<TargetRecord> builtIns = builtInTargets();
    const QList<WeaponBreakdown> infantry =
        calculator.calculateTotalDamageWithBreakdown(TargetParameters::fromTarget(builtIns[0]));
    EXPECT_NEAR(infantry[0].wounds, 6 * (5.0 / 6) * (1.0 / 6), 1e-9);

    // The simulation reads the record's keywords as well.
    const MonteCarloWeaponPlan plan = MonteCarloSimulationService::planWeapon(
        weapon, 1, target, CalculatorModifiers{}, true);
    EXPECT_EQ(plan.criticalWoundOn, 2);
}

} // namespace
