/*
 * Answers lookups by step key and profile key, on single runs and on finished results. A run
 * collects its weapons through setWeaponResult, and weaponResult reads them back. An unknown key
 * is no error: values come back as zeros, lists as empty and statistics as no value.
 */
#include "damage/monte_carlo_models.h"

#include <algorithm>

namespace varnhold {

double WeaponRunResult::valueForStep(const QString& step) const
{
    if (step == QLatin1String("attacks")) {
        return attacks;
    }
    if (step == QLatin1String("hits")) {
        return hits;
    }
    if (step == QLatin1String("wounds")) {
        return wounds;
    }
    if (step == QLatin1String("failedSaves")) {
        return failedSaves;
    }
    if (step == QLatin1String("damage")) {
        return damage;
    }
    if (step == QLatin1String("modelsKilled")) {
        return modelsKilled;
    }
    return 0.0;
}

double MonteCarloRun::valueForStep(const QString& step) const
{
    // Filled by position, so the order has to follow the fields of WeaponRunResult.
    const WeaponRunResult totals{attacks, hits, wounds, failedSaves, damage, modelsKilled};
    return totals.valueForStep(step);
}

void MonteCarloRun::setWeaponResult(const QString& profileKey, const WeaponRunResult& result)
{
    // The search keeps each key unique in the list, so the lookups below can stop at the first
    // match.
    for (WeaponRunEntry& entry : weaponResults) {
        if (entry.profileKey == profileKey) {
            entry.result = result;
            return;
        }
    }
    weaponResults.append({profileKey, result});
}

bool MonteCarloRun::hasWeaponResult(const QString& profileKey) const
{
    return std::any_of(weaponResults.cbegin(), weaponResults.cend(),
                       [&](const WeaponRunEntry& e) { return e.profileKey == profileKey; });
}

WeaponRunResult MonteCarloRun::weaponResult(const QString& profileKey) const
{
    for (const WeaponRunEntry& entry : weaponResults) {
        if (entry.profileKey == profileKey) {
            return entry.result;
        }
    }
    return {};
}

QList<int> MonteCarloResults::getDistributionForStep(const QString& step) const
{
    // QHash::value gives a default-constructed list for a missing key.
    return distributions.value(step);
}

std::optional<StepStatistics> MonteCarloResults::getStatisticsForStep(const QString& step) const
{
    const auto it = statistics.constFind(step);
    // No value, rather than zeros, tells a missing step from one whose statistics are all 0.
    if (it == statistics.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

QList<int> MonteCarloResults::getWeaponDistributionForStep(const QString& profileKey,
                                                           const QString& step) const
{
    // An unknown weapon yields an empty inner hash, whose lookup then yields an empty list.
    return weaponDistributions.value(profileKey).value(step);
}

std::optional<StepStatistics> MonteCarloResults::getWeaponStatisticsForStep(
    const QString& profileKey, const QString& step) const
{
    const auto weapon = weaponStatistics.constFind(profileKey);
    if (weapon == weaponStatistics.constEnd()) {
        return std::nullopt;
    }
    const auto it = weapon->constFind(step);
    if (it == weapon->constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

} // namespace varnhold
