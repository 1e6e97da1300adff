/*
 * Checks the Monte Carlo damage simulation from its parts up to whole runs. Weapon profiles, a
 * target and settings become weapon plans holding the rolls needed, the plans are rolled with a
 * random generator into runs, and the runs are condensed into distributions and statistics. The
 * early tests feed each stage by hand, so a failure there points at one rule, while the last group
 * awaits the complete simulation and sees only its results. Fixed rules and seeded generators are
 * compared exactly or by hard bounds, and means of unseeded simulations only within a tolerance
 * that depends on their spread.
 */
#include "damage/monte_carlo_simulation_service.h"

#include "damage_test_helpers.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace varnhold;
using namespace varnhold::test;

namespace {

using Service = MonteCarloSimulationService;

constexpr double kRuns = Service::kTotalRuns;

// Six standard errors of a mean over the runs: a false alarm about once in 10⁹ checks.
double meanTolerance(double stdDev)
{
    // A standard deviation of 0.5 over 10,000 runs gives 6 × 0.5 / 100 = 0.03. The small constant
    // keeps the tolerance above zero when there is no spread, so rounding alone cannot fail a
    // check.
    return 6.0 * stdDev / std::sqrt(kRuns) + 1e-9;
}

// Leaves the profile counts empty, so every weapon in the list is planned as a single copy.
SimulationParameters parametersFor(const QList<WeaponProfile>& weapons, const TargetRecord& target,
                                   const CalculatorModifiers& modifiers = {}, bool isRanged = true)
{
    SimulationParameters p;
    for (const WeaponProfile& w : weapons) {
        // The empty second member says the profile was not overridden, so its count is looked up
        // under its own key.
        p.weaponProfiles.append({w, std::nullopt});
    }
    p.target = target;
    p.modifiers = modifiers;
    p.isRanged = isRanged;
    return p;
}

// ---------------------------------------------------------------------------------------
// Statistics

TEST(MonteCarloStatisticsTest, StepStatistics)
{
    // The expected values stand in the order mean, median, mode, standard deviation.
    struct Case {
        QList<int> values;
        StepStatistics expected;
    };
    // A tie for the mode goes to the value that appears first: 3 and 1 both occur twice in the
    // first row, and 3 wins. An even number of values takes the median between the two middle
    // ones. The deviation divides by the number of values, not by one less: 1 to 4 have squared
    // deviations adding up to 5, and 5 / 4 = 1.25.
    const Case cases[] = {
        {{3, 1, 3, 1}, {2.0, 2.0, 3.0, 1.0}},
        {{5, 2, 2, 5, 5, 2}, {3.5, 3.5, 5.0, 1.5}},
        {{7}, {7.0, 7.0, 7.0, 0.0}},
        {{1, 2, 3, 4}, {2.5, 2.5, 1.0, std::sqrt(1.25)}},
        {{}, {0.0, 0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        const StepStatistics s = Service::calculateStepStats(c.values);
        EXPECT_DOUBLE_EQ(s.mean, c.expected.mean);
        EXPECT_DOUBLE_EQ(s.median, c.expected.median);
        EXPECT_DOUBLE_EQ(s.mode, c.expected.mode);
        EXPECT_DOUBLE_EQ(s.stdDev, c.expected.stdDev);
    }
}

TEST(MonteCarloStatisticsTest, KillProbabilityAndMissingWeapons)
{
    const WeaponProfile gun = rangedWeapon("Gun", "1", "3+", "4", "0", "1");
    SimulationParameters params = parametersFor({gun}, simpleTarget(5, 4, 1, 3));
    QList<MonteCarloRun> runs;
    for (int i = 0; i < 8; ++i) {
        MonteCarloRun run;
        // Only a run that kills all five models counts as a kill, so two runs out of eight give
        // the 0.25 expected below.
        run.modelsKilled = i < 2 ? 5 : 1;
        run.damage = 2.5; // rounded half away from zero
        // Only the first run knows the weapon. The other seven show what becomes of a run without
        // a result for it.
        if (i == 0) {
            run.setWeaponResult(profileKey(gun), WeaponRunResult{4, 3, 2, 2, 2.0, 2});
        }
        runs.append(run);
    }
    const MonteCarloResults results = Service::calculateStatistics(runs, params);
    EXPECT_EQ(results.runCount, 8);
    EXPECT_DOUBLE_EQ(results.killProbability, 0.25);
    // Distributions hold whole numbers, so 2.5 damage appears as 3 in all eight runs.
    EXPECT_EQ(results.getDistributionForStep(QStringLiteral("damage")), QList<int>(8, 3));
    const QList<int> weaponAttacks =
        results.getWeaponDistributionForStep(profileKey(gun), QStringLiteral("attacks"));
    // A run without a result for the weapon counts as 0 instead of being left out. The list
    // therefore keeps one entry per run, in run order, and can be read alongside the distributions
    // of the whole unit.
    EXPECT_EQ(weaponAttacks, (QList<int>{4, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(results.weaponKeys, QStringList{profileKey(gun)});
    EXPECT_EQ(results.weaponNames.value(profileKey(gun)), QStringLiteral("Gun"));
    // An unknown step gives an empty list and an unknown weapon an empty optional, so a caller has
    // to test the optional before dereferencing it.
    EXPECT_TRUE(results.getDistributionForStep(QStringLiteral("nothing")).isEmpty());
    EXPECT_FALSE(results.getWeaponStatisticsForStep(QStringLiteral("nope"), QStringLiteral("hits")));

    // With no models in the target, every run has killed at least as many as there are, and the
    // probability becomes 1.
    params.target.number = 0;
    EXPECT_DOUBLE_EQ(Service::calculateStatistics(runs, params).killProbability, 1.0);

    // No runs: zeros everywhere, and the run count says there were none.
    const MonteCarloResults none = Service::calculateStatistics({}, params);
    EXPECT_EQ(none.runCount, 0);
    // The target still has zero models here, so this 0 shows that the absence of runs is decided
    // before kills are compared with the target.
    EXPECT_DOUBLE_EQ(none.killProbability, 0.0);
    // The optional is filled even without runs, so known steps can be dereferenced.
    EXPECT_EQ(*none.getStatisticsForStep(QStringLiteral("damage")), StepStatistics{});
}

// ---------------------------------------------------------------------------------------
// Dice rules

TEST(MonteCarloDiceTest, DieOutcomesAndRerolls)
{
    // A 1 always fails and a 6 always succeeds, whatever the roll needed.
    EXPECT_FALSE(Service::resolveDie(1, 2, 6).success);
    // The arguments are the die, the roll needed and the lowest die that is critical.
    EXPECT_TRUE(Service::resolveDie(6, 6, 6).success);
    EXPECT_TRUE(Service::resolveDie(6, 6, 6).critical);
    // Critical on 5+ with a roll needed of 6: a 5 is a critical success and stands.
    const DieOutcome five = Service::resolveDie(5, 6, 5);
    EXPECT_TRUE(five.critical);
    EXPECT_TRUE(five.success);
    // The first argument is the reroll level. Level 2 rerolls failures, and this 5 succeeded by
    // being critical although a 6 was needed.
    EXPECT_FALSE(Service::shouldReroll(2, 5, five));
    // Level 3 also gives up ordinary successes in the hope of a critical one: the 4 passes on 3+
    // but is not a 6. At level 2 the same die stands.
    EXPECT_TRUE(Service::shouldReroll(3, 4, Service::resolveDie(4, 3, 6))); // fishing
    EXPECT_FALSE(Service::shouldReroll(2, 4, Service::resolveDie(4, 3, 6)));
    // Level 1 rerolls ones only, so the failed 2 on the next line stays, and level 0 leaves even a
    // 1 alone.
    EXPECT_TRUE(Service::shouldReroll(1, 1, Service::resolveDie(1, 3, 6)));
    EXPECT_FALSE(Service::shouldReroll(1, 2, Service::resolveDie(2, 3, 6)));
    EXPECT_FALSE(Service::shouldReroll(0, 1, Service::resolveDie(1, 3, 6)));
}

TEST(MonteCarloDiceTest, RollsNeededFromProfileTargetAndSettings)
{
    // Strength and AP are text, as in a weapon profile, so the rows cover the parsing as well as
    // the rules. Each weapon hits on 3+ before settings.
    struct Case {
        const char* name;
        const char* s;
        const char* ap;
        const char* keywords;
        TargetRecord target;
        CalculatorModifiers mods;
        bool isRanged;
        int hitRoll, woundRoll, criticalWound, saveRoll;
    };
    // One to hit turns the 3+ into 2+. Overwatch replaces the hit roll with 6 for ranged weapons
    // and is ignored in melee, hence the two rows for it.
    CalculatorModifiers plus1;
    plus1.hitModifier = 1;
    CalculatorModifiers cover;
    cover.cover = true;
    CalculatorModifiers overwatch;
    overwatch.overwatch = true;
    // The Anti rows depend on this keyword. A match lowers the critical wound to 4 and leaves the
    // wound roll at 5, because a critical die succeeds whatever the roll needed.
    TargetRecord infantry = simpleTarget(10, 4, 1, 3);
    infantry.keywords = {QStringLiteral("Infantry")};
    // Against toughness 4, strength 8 wounds on 2+, 5 on 3+, 4 on 4+, 3 on 5+ and 2 on 6+. AP-1
    // worsens a 4+ save to 5+ and cover brings it back to 4+, but cover does not improve a 3+ save
    // against AP0. AP-3 would leave a 3+ save at 6+, so the invulnerable 4+ is used. A save of 7
    // is beyond any die and means no save.
    const Case cases[] = {
        {"S8 vs T4", "8", "0", "", simpleTarget(1, 4, 1, 3), {}, true, 3, 2, 6, 3},
        {"S5 vs T4", "5", "0", "", simpleTarget(1, 4, 1, 3), {}, true, 3, 3, 6, 3},
        {"S3 vs T4", "3", "0", "", simpleTarget(1, 4, 1, 3), {}, true, 3, 5, 6, 3},
        {"S2 vs T4", "2", "0", "", simpleTarget(1, 4, 1, 3), {}, true, 3, 6, 6, 3},
        {"+1 strength reads 1", "+1", "0", "", simpleTarget(1, 4, 1, 3), {}, true, 3, 6, 6, 3},
        {"+1 to hit", "4", "0", "", simpleTarget(1, 4, 1, 3), plus1, true, 2, 4, 6, 3},
        {"overwatch", "4", "0", "", simpleTarget(1, 4, 1, 3), overwatch, true, 6, 4, 6, 3},
        {"overwatch in melee", "4", "0", "", simpleTarget(1, 4, 1, 3), overwatch, false, 3, 4, 6, 3},
        {"anti-infantry", "3", "0", "Anti-Infantry 4+", infantry, {}, true, 3, 5, 4, 3},
        {"anti without the keyword", "3", "0", "Anti-Vehicle 4+", infantry, {}, true, 3, 5, 6, 3},
        {"3+ vs AP0 in cover", "4", "0", "", simpleTarget(1, 4, 1, 3), cover, true, 3, 4, 6, 3},
        {"4+ vs AP-1 in cover", "4", "-1", "", simpleTarget(1, 4, 1, 4), cover, true, 3, 4, 6, 4},
        {"invulnerable", "4", "-3", "", simpleTarget(1, 4, 1, 3, 4), {}, true, 3, 4, 6, 4},
        {"6+ vs AP-1", "4", "-1", "", simpleTarget(1, 4, 1, 6), {}, true, 3, 4, 6, 7},
        {"AP dash", "4", "-", "", simpleTarget(1, 4, 1, 4), {}, true, 3, 4, 6, 4},
    };
    for (const Case& c : cases) {
        const WeaponProfile w = c.isRanged ? rangedWeapon("W", "1", "3+", c.s, c.ap, "1", c.keywords)
                                           : meleeWeapon("W", "1", "3+", c.s, c.ap, "1", c.keywords);
        const MonteCarloWeaponPlan plan = Service::planWeapon(w, 1, c.target, c.mods, c.isRanged);
        EXPECT_EQ(plan.hitRoll, c.hitRoll) << c.name;
        EXPECT_EQ(plan.woundRoll, c.woundRoll) << c.name;
        EXPECT_EQ(plan.criticalWoundOn, c.criticalWound) << c.name;
        EXPECT_EQ(plan.saveRoll, c.saveRoll) << c.name;
    }

    CalculatorModifiers fish;
    fish.woundRerollLevel = 3;
    CalculatorModifiers ones;
    ones.woundRerollLevel = 1;
    const WeaponProfile twin = rangedWeapon("W", "1", "3+", "4", "0", "1", "Twin-linked");
    // Twin-linked counts as level 2 and the higher of keyword and setting wins: it raises a
    // setting of 1 but does not pull 3 down.
    EXPECT_EQ(Service::planWeapon(twin, 1, infantry, ones, true).woundRerollLevel, 2);
    EXPECT_EQ(Service::planWeapon(twin, 1, infantry, fish, true).woundRerollLevel, 3);
    // Sustained Hits D3 adds nothing beyond the setting.
    const WeaponProfile sd3 = rangedWeapon("W", "1", "3+", "4", "0", "1", "Sustained Hits D3");
    EXPECT_EQ(Service::planWeapon(sd3, 1, infantry, {}, true).sustainedLevel, 0);
}

TEST(MonteCarloDiceTest, DamageDistributions)
{
    struct Case {
        const char* d;
        const char* keywords;
        int setting;
        int target;
        bool halfRange;
        std::map<int, double> expected;
    };
    const double third = 1.0 / 3.0, sixth = 1.0 / 6.0;
    // The eleven totals of 2D6 are expected to be equally likely at 1/11 each, not weighted like
    // the sum of two dice.
    std::map<int, double> flat2d6;
    for (int v = 2; v <= 12; ++v) {
        flat2d6[v] = 1.0 / 11.0;
    }
    // Halving rounds up, so a D6 becomes 1, 2 or 3 at a third each. The setting and the target
    // halve one after the other: 3 becomes 2, then 1. A reduction stops at 1. Melta counts only
    // within half range, where Melta 2 shifts a D6 to 3 to 8 and Melta D6 adds a fixed 4. A dash
    // reads as 1, and a die without sides gives an empty distribution, not an error.
    const Case cases[] = {
        {"2D6", "", 0, 0, false, flat2d6},
        {"D3+1", "", 0, 0, false, {{2, third}, {3, third}, {4, third}}},
        {"D6", "", kHalfDamage, 0, false, {{1, third}, {2, third}, {3, third}}},
        {"1", "", -1, 0, false, {{1, 1.0}}},
        {"3", "", kHalfDamage, kHalfDamage, false, {{1, 1.0}}},
        {"D6", "Melta 2", 0, 0, true, {{3, sixth}, {4, sixth}, {5, sixth}, {6, sixth}, {7, sixth}, {8, sixth}}},
        {"2", "Melta D6", 0, 0, true, {{6, 1.0}}},
        {"2", "Melta 2", 0, 0, false, {{2, 1.0}}},
        {"-", "", 0, 0, false, {{1, 1.0}}},
        {"2D1", "", 0, 0, false, {{2, 1.0}}},
        {"D0", "", 0, 0, false, {}},
    };
    for (const Case& c : cases) {
        CalculatorModifiers mods;
        // kHalfDamage goes through the same field as plain additions such as -1, for the setting
        // here and for the target below.
        mods.damageModifier = c.setting;
        mods.withinHalfRange = c.halfRange;
        TargetRecord target = simpleTarget(1, 4, 10, 3);
        target.damageModifier = c.target;
        const WeaponProfile w = rangedWeapon("W", "1", "3+", "4", "0", c.d, c.keywords);
        const DamageDistribution d =
            Service::parseDamageDistributionWithMelta(QString::fromLatin1(c.d), w, mods, target);
        // Equal sizes together with finding every expected value prove that there are no extra
        // ones.
        ASSERT_EQ(d.probabilities.size(), c.expected.size()) << c.d;
        for (const auto& [v, p] : c.expected) {
            // Must stop the test on a missing value, since at() would throw on the next line.
            ASSERT_EQ(d.probabilities.count(v), 1u) << c.d << " value " << v;
            EXPECT_NEAR(d.probabilities.at(v), p, 1e-12) << c.d << " value " << v;
        }
    }
}

TEST(MonteCarloDiceTest, DamageIsLostBeyondEachModelAndTheUnit)
{
    // Torrent, S16 and no save: plenty of D6 wounds against five 2-wound models.
    const WeaponProfile w = rangedWeapon("W", "20", "-", "16", "0", "D6", "Torrent");
    const TargetRecord target = simpleTarget(5, 4, 2, 7);
    const MonteCarloWeaponPlan plan = Service::planWeapon(w, 1, target, {}, true);
    // The fixed seed makes the rolls the same each time, so a broken bound fails repeatably.
    SimulationRandom generator(7u);
    for (int i = 0; i < 200; ++i) {
        const WeaponRunResult r = Service::simulateWeapon(generator, plan);
        // Five models with 2 wounds can lose 10 in total. Each unsaved wound removes at most 2,
        // even when its D6 shows 6, because the excess does not pass to the next model.
        EXPECT_LE(r.damage, 10.0);
        EXPECT_LE(r.damage, 2.0 * r.failedSaves);
        EXPECT_LE(r.modelsKilled, 5);
    }

    // One wound of D2 against a single model: a fixed 2 with no Feel No Pain deals 2.
    const WeaponProfile one = rangedWeapon("W", "1", "-", "16", "0", "2", "Torrent");
    TargetRecord single = simpleTarget(1, 4, 3, 7);
    single.feelNoPain = 1; // every point is ignored
    const MonteCarloWeaponPlan ignored = Service::planWeapon(one, 1, single, {}, true);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Service::simulateWeapon(generator, ignored).damage, 0.0);
    }
}

TEST(MonteCarloDiceTest, ModelsKilledArePooledOverWeapons)
{
    // The arguments are damage, wounds per model and number of models. Kills are whole models
    // capped at the unit: 50 / 2 would be 25 but gives 5. Zero wounds or zero models give 0
    // without a division.
    EXPECT_EQ(Service::modelsKilledByDamage(2.0, 2, 5), 1);
    EXPECT_EQ(Service::modelsKilledByDamage(50.0, 2, 5), 5);
    EXPECT_EQ(Service::modelsKilledByDamage(5.0, 0, 5), 0);
    EXPECT_EQ(Service::modelsKilledByDamage(5.0, 2, 0), 0);

    // Two weapons of one damage each against 2-wound models.
    const WeaponProfile a = rangedWeapon("A", "1", "-", "16", "0", "1", "Torrent");
    const WeaponProfile b = rangedWeapon("B", "1", "-", "16", "0", "1", "Torrent");
    const SimulationParameters params = parametersFor({a, b}, simpleTarget(5, 4, 2, 7));
    const QList<MonteCarloWeaponPlan> plans = Service::planWeapons(params);
    SimulationRandom generator(11u);
    int pooled = 0;
    for (int i = 0; i < 500; ++i) {
        const MonteCarloRun run = Service::simulateSingleRun(generator, plans, params.target);
        // Kills come from the damage of all weapons together. Adding up kills per weapon would
        // give 0 here, since 1 damage never finishes a 2-wound model, yet two such hits kill one.
        EXPECT_EQ(run.modelsKilled, Service::modelsKilledByDamage(run.damage, 2, 5));
        EXPECT_EQ(run.weaponResult(profileKey(a)).modelsKilled, 0);
        if (run.damage == 2.0) {
            EXPECT_EQ(run.modelsKilled, 1);
            ++pooled;
        }
    }
    // Guards against a loop that never reached the pooled case and so proved nothing about it.
    EXPECT_GT(pooled, 0); // each weapon wounds on 2+: both land in about 69% of runs
}

TEST(MonteCarloDiceTest, CountsComeByTheKeyBeforeOverrides)
{
    const WeaponProfile original = rangedWeapon("Gun", "2", "-", "4", "0", "1", "Torrent");
    WeaponProfile overridden = original;
    // Raises the attacks from 2 to 3. This also changes the profile's key, which is why the
    // original key has to travel with the overridden profile.
    overridden.characteristics[1].value = QStringLiteral("3");
    const WeaponProfile zero = rangedWeapon("Zero", "2", "-", "4", "0", "1", "Torrent");
    const WeaponProfile loose = rangedWeapon("Loose", "1", "-", "4", "0", "1", "Torrent");

    SimulationParameters params;
    params.weaponProfiles = {{overridden, profileKey(original)}, {zero, std::nullopt},
                             {loose, std::nullopt}, {loose, std::nullopt}};
    // Counts are stored under the key from before the override. The loose weapon has no entry and
    // defaults to one copy, unlike an explicit 0.
    params.profileCounts = {{profileKey(original), 4}, {profileKey(zero), 0}};
    params.target = simpleTarget(10, 4, 1, 3);
    const QList<MonteCarloWeaponPlan> plans = Service::planWeapons(params);
    EXPECT_EQ(plans[0].count, 4);
    EXPECT_EQ(plans[1].count, 0);
    EXPECT_EQ(plans[2].count, 1);

    SimulationRandom generator(3u);
    const MonteCarloRun run = Service::simulateSingleRun(generator, plans, params.target);
    // Reported under the key of the overridden profile; torrent attacks are exact.
    EXPECT_EQ(run.weaponResult(profileKey(overridden)).attacks, 12);
    EXPECT_FALSE(run.hasWeaponResult(profileKey(original)));
    // A weapon with a count of 0 still reports a result, filled with zeros, instead of vanishing
    // from the run.
    ASSERT_TRUE(run.hasWeaponResult(profileKey(zero)));
    EXPECT_EQ(run.weaponResult(profileKey(zero)).attacks, 0);
    EXPECT_EQ(run.weaponResult(profileKey(zero)).damage, 0.0);
    EXPECT_EQ(run.attacks, 12 + 0 + 1 + 1); // both copies of the shared key add up
    // Four entries make three results, because the two loose weapons share a key.
    EXPECT_EQ(run.weaponResults.size(), 3);
}

TEST(MonteCarloDiceTest, AttacksAreRolledPerCopy)
{
    CalculatorModifiers mods;
    mods.attacksModifier = 1;
    mods.withinHalfRange = true;
    const WeaponProfile w = rangedWeapon("W", "D3", "-", "4", "0", "1", "Torrent, Rapid Fire 1, Blast");
    const MonteCarloWeaponPlan plan = Service::planWeapon(w, 3, simpleTarget(10, 4, 1, 3), mods, true);
    SimulationRandom generator(5u);
    for (int i = 0; i < 200; ++i) {
        const int attacks = Service::simulateWeapon(generator, plan).attacks;
        // Per copy: D3 + 1 (setting) + 1 (Rapid Fire) + 2 (Blast vs 10).
        EXPECT_GE(attacks, 3 * 5);
        // One copy makes 5 to 7 attacks, so three copies stay within 15 to 21.
        EXPECT_LE(attacks, 3 * 7);
    }
    const WeaponProfile extra = rangedWeapon("W", "2", "-", "4", "0", "1", "Torrent, Extra Attacks");
    // Extra Attacks shuts out the attacks setting: the same modifiers that added 1 above leave
    // this weapon at exactly 2.
    EXPECT_EQ(Service::simulateWeapon(generator,
                                      Service::planWeapon(extra, 1, simpleTarget(1, 4, 1, 3), mods, true))
                  .attacks,
              2);
}

// ---------------------------------------------------------------------------------------
// Whole simulations

// The error a simulation fails with, empty when it succeeds. Caught inside a coroutine:
// a task that throws would leave the waiting event loop running.
QCoro::Task<QString> simulationError(SimulationParameters parameters)
{
    try {
        // The parameters are taken by value so that they live in the coroutine for as long as it
        // is suspended. Exceptions other than SimulationError are not turned into text.
        co_await Service::runSimulation(std::move(parameters));
    } catch (const SimulationError& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

TEST(MonteCarloSimulationTest, OneAttackMatchesTheExactDistribution)
{
    // One attack, 4+ to hit, 4+ to wound, no save, 1 damage against one 1-wound model:
    // damage is 1 with probability 1/4.
    const WeaponProfile w = rangedWeapon("W", "1", "4+", "4", "0", "1");
    const MonteCarloResults results = run(Service::runSimulation(parametersFor({w}, simpleTarget(1, 4, 1, 7))));
    EXPECT_EQ(results.runCount, 10000);
    const double p = 0.25;
    const double sd = std::sqrt(p * (1 - p));
    const StepStatistics damage = *results.getStatisticsForStep(QStringLiteral("damage"));
    // The deviation is √0.1875, about 0.433, so the mean may stray by about 0.026.
    EXPECT_NEAR(damage.mean, p, meanTolerance(sd));
    EXPECT_NEAR(damage.stdDev, sd, 0.05 * sd);
    // Around 7,500 of the 10,000 runs deal no damage, so median and mode are far from tipping over
    // and need no seed.
    EXPECT_EQ(damage.median, 0.0);
    EXPECT_EQ(damage.mode, 0.0);
    // A single 1-wound model dies exactly when 1 damage is dealt, so both share one probability.
    EXPECT_NEAR(results.killProbability, p, meanTolerance(sd));
    const StepStatistics hits = *results.getStatisticsForStep(QStringLiteral("hits"));
    EXPECT_NEAR(hits.mean, 0.5, meanTolerance(0.5));
    // With a single weapon, its own statistics must equal those of the whole run.
    EXPECT_EQ(*results.getWeaponStatisticsForStep(profileKey(w), QStringLiteral("damage")), damage);
    EXPECT_EQ(results.getDistributionForStep(QStringLiteral("attacks")), QList<int>(10000, 1));
}

TEST(MonteCarloSimulationTest, BinomialDamageMatchesItsStatistics)
{
    // Ten attacks, each dealing 1 damage with probability 1/4: Binomial(10, 1/4) against
    // twenty 1-wound models. Mean 2.5, standard deviation √1.875, mode and median 2.
    const WeaponProfile w = rangedWeapon("W", "10", "4+", "4", "0", "1");
    const SimulationParameters params = parametersFor({w}, simpleTarget(20, 4, 1, 7));
    const double sd = std::sqrt(1.875);

    const MonteCarloResults unseeded = run(Service::runSimulation(params));
    const StepStatistics damage = *unseeded.getStatisticsForStep(QStringLiteral("damage"));
    EXPECT_NEAR(damage.mean, 2.5, meanTolerance(sd));
    EXPECT_NEAR(damage.stdDev, sd, 0.05 * sd);
    // Ten attacks of 1 damage cannot kill twenty models, so this is exactly 0 and needs no
    // tolerance.
    EXPECT_DOUBLE_EQ(unseeded.killProbability, 0.0);
    const StepStatistics killed = *unseeded.getStatisticsForStep(QStringLiteral("modelsKilled"));
    // Each point of damage kills one 1-wound model, so the two agree run by run.
    EXPECT_DOUBLE_EQ(killed.mean, damage.mean);

    // The mode (P(2) = 0.282 against P(3) = 0.250) and the median are decided by a few
    // percent of the runs: checked on a seeded simulation so that they cannot flake.
    const MonteCarloResults seeded = run(Service::runSimulation(params, 2024u));
    const StepStatistics s = *seeded.getStatisticsForStep(QStringLiteral("damage"));
    EXPECT_EQ(s.mode, 2.0);
    EXPECT_EQ(s.median, 2.0);
    const MonteCarloResults again = run(Service::runSimulation(params, 2024u));
    // Compares the runs one by one, in order. Equal statistics alone would not show that a seed
    // repeats the simulation.
    EXPECT_EQ(again.getDistributionForStep(QStringLiteral("damage")),
              seeded.getDistributionForStep(QStringLiteral("damage")));
}

TEST(MonteCarloSimulationTest, UnseededWorkersRollApart)
{
    // Ten attacks with D6 damage spread the results widely, so two long lists of runs will not
    // match by chance.
    const WeaponProfile w = rangedWeapon("W", "10", "4+", "4", "0", "D6");
    const SimulationParameters params = parametersFor({w}, simpleTarget(10, 4, 2, 4));
    const MonteCarloResults first = run(Service::runSimulation(params));
    const MonteCarloResults second = run(Service::runSimulation(params));
    const QList<int> a = first.getDistributionForStep(QStringLiteral("damage"));
    const QList<int> b = second.getDistributionForStep(QStringLiteral("damage"));
    EXPECT_NE(a, b);
    for (int i = 0; i < Service::kWorkerCount; ++i) {
        for (int j = i + 1; j < Service::kWorkerCount; ++j) {
            // Relies on the runs being joined in worker order with 1,000 from each, so worker 3
            // owns entries 3000 to 3999. Workers that started from the same seed would produce
            // identical slices.
            EXPECT_NE(a.mid(i * 1000, 1000), a.mid(j * 1000, 1000)) << i << " and " << j;
        }
    }
}

TEST(MonteCarloSimulationTest, EmptyWeaponListGivesRunsOfZeros)
{
    // Having no weapons is a valid request: the full number of runs is made, each with zeros, and
    // no error is raised.
    const MonteCarloResults results = run(Service::runSimulation(parametersFor({}, simpleTarget(5, 4, 1, 3))));
    EXPECT_EQ(results.runCount, 10000);
    EXPECT_EQ(*results.getStatisticsForStep(QStringLiteral("damage")), StepStatistics{});
    EXPECT_TRUE(results.weaponKeys.isEmpty());
}

TEST(MonteCarloSimulationTest, FailedWorkersAreLoggedAndNoRunsIsAnError)
{
    // Has to exist before the simulation starts so that the workers' messages are caught.
    LogCapture logs;
    // A die without sides cannot be rolled: every worker fails.
    const WeaponProfile w = rangedWeapon("W", "D0", "4+", "4", "0", "1");
    // The caller gets one error for the simulation as a whole, while the cause in each worker is
    // found only in the log.
    const QString error = run(simulationError(parametersFor({w}, simpleTarget(5, 4, 1, 3))));
    EXPECT_TRUE(error.startsWith(QStringLiteral("No simulation runs finished"))) << qPrintable(error);
    EXPECT_TRUE(logs.contains(QStringLiteral("Monte Carlo worker 0 failed")));
    // One failing worker does not keep the others from running and reporting.
    EXPECT_TRUE(logs.contains(QStringLiteral("Monte Carlo worker 9 failed")));
    EXPECT_TRUE(logs.contains(QStringLiteral("A die needs at least one side")));

    // A damage without values is only an error once a wound has to be rolled for it.
    const WeaponProfile noDamage = rangedWeapon("W", "5", "-", "8", "0", "D0", "Torrent");
    // Calls one batch directly to show that a failure comes back inside the batch, not as an
    // exception, and that no runs come with it. Strength 8 wounds toughness 4 on 2+ and there is
    // no save, so a damage roll is soon needed.
    const Service::WorkerBatch batch =
        Service::runBatch(parametersFor({noDamage}, simpleTarget(5, 4, 1, 7)), 1u, 10);
    ASSERT_TRUE(batch.error.has_value());
    EXPECT_TRUE(batch.runs.isEmpty());
}

} // namespace
