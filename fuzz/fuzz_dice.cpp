// Dice and characteristic texts, as they come from game data or the user's overrides:
// six lines give a weapon's A, BS, S, AP, D and Keywords; the expected-damage engine and
// a few Monte Carlo runs evaluate it against one target.
#include "fuzz_support.h"
#include "damage/damage_calculator.h"
#include "damage/monte_carlo_simulation_service.h"
#include "damage/target_definitions.h"
#include "damage/weapon_profile.h"

#include <QString>
#include <QStringList>

#include <exception>

using namespace varnhold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = text.split(QLatin1Char('\n'));

    damage_rules::DiceNotation notation;
    for (const QString& line : lines) {
        (void)damage_rules::parseDiceNotation(line, &notation);
        int whole = 0;
        (void)damage_rules::parseWholeNumber(line, &whole);
        (void)DamageCalculator::parseDamageDistribution(line);
        (void)DamageCalculator::parseWeaponSkill(line);
    }

    WeaponProfile profile;
    profile.name = QStringLiteral("Fuzzed weapon");
    const char* names[] = {"A", "BS", "S", "AP", "D", "Keywords"};
    for (int i = 0; i < 6; ++i) {
        profile.characteristics.append({QString::fromLatin1(names[i]), lines.value(i)});
    }
    profile.characteristics.append({QStringLiteral("Range"), QStringLiteral("24\"")});

    CalculatorInput input;
    input.weaponProfiles = {profile};
    input.ungroupedProfiles = {profile};
    input.targets = builtInTargets();
    const TargetRecord target = input.targets.value(0);
    try {
        DamageCalculator calculator(input, 1);
        (void)calculator.calculateTotalDamageWithBreakdown(TargetParameters::fromTarget(target));

        SimulationRandom generator(1);
        const MonteCarloWeaponPlan plan =
            MonteCarloSimulationService::planWeapon(profile, 1, target, CalculatorModifiers{}, true);
        for (int run = 0; run < 3; ++run) {
            (void)MonteCarloSimulationService::simulateWeapon(generator, plan);
        }
    } catch (const SimulationError&) {
    }
    return 0;
}
