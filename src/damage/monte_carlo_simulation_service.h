#pragma once

#include "damage/calculator_modifiers.h"
#include "damage/damage_distribution.h"
#include "damage/monte_carlo_models.h"
#include "damage/target_definitions.h"
#include "damage/weapon_profile.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace varnhold {

// One weapon to simulate: the profile with the user's overrides applied and, when it was
// overridden, the profile key of the profile before overrides (which its count is kept under).
struct SimulationWeapon {
    WeaponProfile profile;
    std::optional<QString> originalProfileKey;
};

// The inputs of a simulation.
struct SimulationParameters {
    QList<SimulationWeapon> weaponProfiles;
    QHash<QString, int> profileCounts; // by the profile key before overrides
    TargetRecord target;
    CalculatorModifiers modifiers;
    bool isRanged = true;
};

// A simulation that cannot give results; its message is meant for the user.
class SimulationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A worker's random source: a QRandomGenerator read in blocks, since the simulation
// draws hundreds of thousands of numbers and one call per number dominated the runs.
class SimulationRandom {
public:
    // Seeded from the system's entropy.
    SimulationRandom();
    // A fixed seed; tests only.
    explicit SimulationRandom(quint32 seed);

    // A uniform whole number from 1 to sides (sides at least 1).
    int die(int sides)
    {
        return static_cast<int>((static_cast<quint64>(next()) * static_cast<quint64>(sides)) >> 32) + 1;
    }
    int d6() { return die(6); }
    // A uniform real number in [0, 1).
    double uniform() { return next() * (1.0 / 4294967296.0); }

private:
    quint32 next()
    {
        if (m_index == kBlock) {
            m_generator.fillRange(m_block, kBlock);
            m_index = 0;
        }
        return m_block[m_index++];
    }

    static constexpr int kBlock = 512;
    QRandomGenerator m_generator;
    quint32 m_block[kBlock];
    int m_index = kBlock;
};

// A dice expression as the simulation rolls it: n dice of x sides plus c, or a plain number.
struct SimulationDice {
    bool isDice = false;
    int count = 0;
    int sides = 0;
    int modifier = 0;
    double value = 1.0;

    static SimulationDice parse(const QString& text);
    // Throws SimulationError for a die of fewer than 1 side.
    double roll(SimulationRandom& generator) const;
};

// One die of a hit or wound roll.
struct DieOutcome {
    bool success = false;
    bool critical = false;
};

// Everything the dice of one weapon need, worked out once from the profile, the target
// and the settings before the runs start.
struct MonteCarloWeaponPlan {
    QString key;   // profile key of the profile as simulated (overrides included)
    QString name;
    int count = 1; // identical copies

    SimulationDice attacks;
    bool extraAttacks = false;
    std::optional<SimulationDice> rapidFire; // only within half range
    int blastBonus = 0;
    int attacksModifier = 0;

    bool torrent = false;
    int skill = 3;
    int hitRoll = 3;
    int criticalHitOn = 6;
    int hitRerollLevel = 0;
    int sustainedLevel = 0;
    bool lethalHits = false;

    int strength = 4;
    int baseWoundRoll = 4;
    int woundRoll = 4;
    int criticalWoundOn = 6;
    int woundRerollLevel = 0;

    int ap = 0;
    int modifiedAp = 0;
    int saveRoll = 7; // 7 or more can never be made
    bool devastatingWounds = false;

    QString damageText;
    DamageDistribution damage;
    std::vector<int> damageValues;
    std::vector<double> damageCumulative;
    double damageMean = 0.0;
    bool damageReroll = false;
    int targetWounds = 1;
    int targetNumber = 1;
    int feelNoPain = 0;
};

// The Monte Carlo simulation: 10,000 runs of the whole attack sequence, rolled dice by dice
// in 10 workers of 1,000 runs. Each worker gets its own copy of the inputs and its own
// generator and answers with one batch; nothing is shared between them.
class MonteCarloSimulationService {
public:
    static constexpr int kTotalRuns = 10000;
    static constexpr int kRunsPerWorker = 1000;
    static constexpr int kWorkerCount = (kTotalRuns + kRunsPerWorker - 1) / kRunsPerWorker;

    // Runs the simulation off the calling thread and computes the statistics on it.
    // Fails with SimulationError when no run finished (every worker failed).
    // `seed` fixes the workers' generators (worker i uses seed + i); tests only. Without
    // it every worker seeds itself from the system's entropy.
    static QCoro::Task<MonteCarloResults> runSimulation(
        SimulationParameters parameters, std::optional<quint32> seed = std::nullopt);

    // One worker's answer: its runs in the order rolled, or the error that ended it.
    struct WorkerBatch {
        QList<MonteCarloRun> runs;
        std::optional<QString> error;
    };
    static WorkerBatch runBatch(SimulationParameters parameters, std::optional<quint32> seed,
                                int runs = kRunsPerWorker);

    static QList<MonteCarloWeaponPlan> planWeapons(const SimulationParameters& parameters);
    static MonteCarloWeaponPlan planWeapon(const WeaponProfile& profile, int count,
                                           const TargetRecord& target,
                                           const CalculatorModifiers& modifiers, bool isRanged);
    static MonteCarloRun simulateSingleRun(SimulationRandom& generator,
                                           const QList<MonteCarloWeaponPlan>& plans,
                                           const TargetRecord& target);
    static WeaponRunResult simulateWeapon(SimulationRandom& generator,
                                          const MonteCarloWeaponPlan& plan);

    // The dice rules, one die at a time.
    static DieOutcome resolveDie(int face, int rollNeeded, int criticalOn);
    static bool shouldReroll(int level, int face, DieOutcome outcome);
    static DieOutcome rollDie(SimulationRandom& generator, int rollNeeded, int criticalOn,
                              int rerollLevel);

    static DamageDistribution parseDamageDistribution(const QString& text,
                                                      const CalculatorModifiers& modifiers,
                                                      const TargetRecord& target);
    static DamageDistribution parseDamageDistributionWithMelta(const QString& text,
                                                               const WeaponProfile& profile,
                                                               const CalculatorModifiers& modifiers,
                                                               const TargetRecord& target);
    // Models removed by pooled damage: whole models only, at most the unit's number.
    static int modelsKilledByDamage(double damage, int wounds, int number);

    static MonteCarloResults calculateStatistics(const QList<MonteCarloRun>& runs,
                                                 const SimulationParameters& parameters);
    static StepStatistics calculateStepStats(const QList<int>& values);

private:
    static void logSimulationSetup(const SimulationParameters& parameters);
};

} // namespace varnhold
