#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold {

// The six steps of a run, in their fixed order.
inline const QStringList& monteCarloSteps()
{
    static const QStringList steps{QStringLiteral("attacks"),     QStringLiteral("hits"),
                                   QStringLiteral("wounds"),      QStringLiteral("failedSaves"),
                                   QStringLiteral("damage"),      QStringLiteral("modelsKilled")};
    return steps;
}

// One weapon's values in one run.
struct WeaponRunResult {
    int attacks = 0;
    int hits = 0;        // critical and sustained hits included
    int wounds = 0;      // lethal hits included
    int failedSaves = 0; // devastating wounds included
    double damage = 0.0; // always a whole value
    int modelsKilled = 0;

    // The value of a step by its key; 0 for an unknown key.
    double valueForStep(const QString& step) const;
};

// One weapon's entry in a run, under the profile key of the profile as simulated.
struct WeaponRunEntry {
    QString profileKey;
    WeaponRunResult result;
};

// One run over all weapons.
struct MonteCarloRun {
    int attacks = 0;
    int hits = 0;
    int wounds = 0;
    int failedSaves = 0;
    double damage = 0.0;
    int modelsKilled = 0; // from the pooled damage, at most the target's number of models
    // The per-weapon map by profile key. A run holds a handful of weapons, so a short list
    // serves as the map: one allocation per run instead of a hash table.
    QList<WeaponRunEntry> weaponResults;

    double valueForStep(const QString& step) const;
    // Sets a weapon's result; a later result under the same key replaces the earlier one.
    void setWeaponResult(const QString& profileKey, const WeaponRunResult& result);
    bool hasWeaponResult(const QString& profileKey) const;
    // Zeros when the run has no entry for the key.
    WeaponRunResult weaponResult(const QString& profileKey) const;
};

struct StepStatistics {
    double mean = 0.0;
    double median = 0.0;
    double mode = 0.0;
    double stdDev = 0.0; // population standard deviation

    bool operator==(const StepStatistics&) const = default;
};

// The results of a simulation: per step (and per weapon) the value of every run and
// their statistics, and the share of runs that destroyed the whole target unit.
struct MonteCarloResults {
    QHash<QString, QList<int>> distributions;
    QHash<QString, StepStatistics> statistics;
    QHash<QString, QHash<QString, QList<int>>> weaponDistributions;
    QHash<QString, QHash<QString, StepStatistics>> weaponStatistics;
    QStringList weaponKeys;               // in input order; a shared key occurs twice
    QHash<QString, QString> weaponNames;  // profile key -> profile name
    double killProbability = 0.0;
    // The runs the results cover: fewer than 10,000 when workers failed, 0 when none ran.
    int runCount = 0;

    // Empty when there is none.
    QList<int> getDistributionForStep(const QString& step) const;
    std::optional<StepStatistics> getStatisticsForStep(const QString& step) const;
    QList<int> getWeaponDistributionForStep(const QString& profileKey, const QString& step) const;
    std::optional<StepStatistics> getWeaponStatisticsForStep(const QString& profileKey,
                                                             const QString& step) const;
};

} // namespace varnhold
