#include "damage/damage_calculator.h"
#include "damage/monte_carlo_simulation_service.h"
#include "damage/profile_adapter.h"

#include "damage_test_helpers.h"
#include "gamedata/army_list.h"
#include "support/test_env.h"

#include <QDir>
#include <QHash>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <memory>

using namespace varnhold;
using namespace varnhold::test;

namespace {

using Service = MonteCarloSimulationService;

struct RealWeapon {
    const char* file;
    const char* name;
    int count;
};

// Real profiles covering the rules both computations share: Rapid Fire, Blast, Torrent,
// Heavy, Sustained and Lethal Hits, Twin-linked, Anti-X, Lance, Melta, Devastating Wounds,
// fixed and variable damage, ranged and melee.
const RealWeapon kWeapons[] = {
    {"Imperium - Space Marines.cat", "Bolt Rifle", 5},
    {"Imperium - Space Marines.cat", "Heavy Bolter", 1},
    {"Imperium - Space Marines.cat", "Meltagun", 2},
    {"Imperium - Space Marines.cat", "Flamer", 1},
    {"Imperium - Space Marines.cat", "Lascannon", 1},
    {"Imperium - Space Marines.cat", "Twin assault cannon", 1},
    {"Imperium - Space Marines.cat", "Grav-gun", 2},
    {"Imperium - Space Marines.cat", "Thunder Hammer", 1},
    {"Imperium - Space Marines.cat", "Paired Combat Blades", 1},
    {"Imperium - Space Marines.cat", "\u27A4 Astartes grenade launcher - frag", 1},
    {"Imperium - Space Marines.cat", "Centurion missile launcher", 1},
    {"Necrons.cat", "Gauss flayer", 10},
    {"Orks.cat", "Choppa", 10},
    {"Imperium - Astra Militarum - Library.cat", "Autocannon", 1},
    {"Imperium - Astra Militarum - Library.cat", "Power sword and Manus Mortis", 1},
};

// The first weapon profile of that name in the catalogue, through the game-data model.
std::optional<WeaponProfile> loadWeapon(const QString& dataDir, const RealWeapon& weapon)
{
    static QHash<QString, std::shared_ptr<pugi::xml_document>> documents;
    const QString path = QDir(dataDir).filePath(QString::fromUtf8(weapon.file));
    auto& doc = documents[path];
    if (!doc) {
        doc = std::make_shared<pugi::xml_document>();
        if (!doc->load_file(path.toLocal8Bit().constData())) {
            return std::nullopt;
        }
    }
    const pugi::xml_node node = doc->find_node([&](const pugi::xml_node& n) {
        return std::string_view(n.name()) == "profile"
            && std::string_view(n.attribute("name").value()) == weapon.name
            && std::string_view(n.attribute("typeName").value()).ends_with("Weapons");
    });
    if (!node) {
        return std::nullopt;
    }
    return weaponProfileFromProfile(Profile::fromXml(node));
}

double largest(const SimulationDice& dice)
{
    return dice.isDice ? dice.count * dice.sides + dice.modifier : dice.value;
}

// How far the mean of 10,000 runs may stray from the true mean: the empirical Bernstein
// bound at a risk of 10^-9 per comparison, from the runs' own variance and the largest
// value a run can take. Unlike a plain multiple of the standard error it also holds for
// rare events, whose runs may show no spread at all.
double tolerance(const StepStatistics& stats, double largestValue)
{
    const double n = Service::kTotalRuns;
    const double logTerm = std::log(2.0 / 1e-9);
    const double sampleVariance = stats.stdDev * stats.stdDev * n / (n - 1.0);
    return std::sqrt(2.0 * sampleVariance * logTerm / n) + 7.0 * largestValue * logTerm / (3.0 * (n - 1.0))
        + 1e-9;
}

TEST(RealDataAgreementTest, SimulationMeanAgreesWithTheExpectedDamage)
{
    const QString dataDir = bsdataDir();
    VARNHOLD_REQUIRE_REAL_DATA(!dataDir.isEmpty());

    CalculatorModifiers situational;
    situational.withinHalfRange = true;
    situational.stationary = true;
    situational.cover = true;
    situational.charged = true;
    situational.hitRerollLevel = 1;
    const CalculatorModifiers settings[] = {CalculatorModifiers{}, situational};

    int compared = 0;
    QHash<QString, int> differences;
    for (const RealWeapon& real : kWeapons) {
        const std::optional<WeaponProfile> weapon = loadWeapon(dataDir, real);
        ASSERT_TRUE(weapon) << real.name << " not found in " << real.file;
        const bool ranged = isRangedProfile(*weapon);
        for (const CalculatorModifiers& mods : settings) {
            const CalculatorInput input = inputFor({*weapon}, mods, ranged);
            for (const TargetRecord& target : input.targets) {
                SCOPED_TRACE(std::string(real.name) + " vs " + target.name.toStdString()
                             + (mods == situational ? " (situational)" : ""));
                DamageCalculator engine(input);
                const WeaponBreakdown expected = engine.calculateWeaponBreakdown(
                    *weapon, TargetParameters::fromTarget(target), real.count);

                SimulationParameters params;
                params.weaponProfiles = {{*weapon, std::nullopt}};
                params.profileCounts = {{profileKey(*weapon), real.count}};
                params.target = target;
                params.modifiers = mods;
                params.isRanged = ranged;
                const MonteCarloResults results = run(Service::runSimulation(params));
                auto check = [&](const char* step, double engineValue, double largestValue) {
                    const StepStatistics stats = *results.getStatisticsForStep(QString::fromLatin1(step));
                    EXPECT_NEAR(stats.mean, engineValue, tolerance(stats, largestValue)) << step;
                    ++compared;
                };

                // The most a run can reach in each step.
                const MonteCarloWeaponPlan plan =
                    Service::planWeapon(*weapon, real.count, target, mods, ranged);
                const double maxAttacks = real.count
                    * (largest(plan.attacks) + (plan.rapidFire ? largest(*plan.rapidFire) : 0.0)
                       + plan.blastBonus);
                const double maxWounds = maxAttacks * (1 + std::max(0, plan.sustainedLevel));
                const int w = target.wounds;
                const double maxDamage = std::min<double>(maxWounds * plan.damage.max, target.number * w);

                // Attacks, hits, wounds and unsaved wounds follow the same rules in both.
                check("attacks", expected.attacks, maxAttacks);
                check("hits", expected.hits, maxWounds);
                check("wounds", expected.wounds, maxWounds);
                check("failedSaves", expected.failedSaves, maxWounds);

                // Damage is the same only where no damage is lost beyond a model's wounds:
                // the engine averages that loss by formula or by a fixed number of wounds
                // per trial, the simulation rolls how many wounds there are and caps one
                // weapon's damage at the unit's total wounds.
                const bool fixed = plan.damage.min == plan.damage.max;
                const bool noOverkill = w == 1 || (fixed && (plan.damage.min >= w || w % plan.damage.min == 0))
                    || (target.number == 1 && maxWounds * plan.damage.max <= w);
                const bool withinUnit = maxWounds * std::min(plan.damage.max, w) <= target.number * w;
                if (!noOverkill) {
                    ++differences[QStringLiteral("damage lost beyond a model's wounds")];
                    continue;
                }
                if (!withinUnit) {
                    ++differences[QStringLiteral("simulation caps damage at the unit's wounds")];
                    continue;
                }
                check("damage", expected.damage, maxDamage);

                // Models killed: the engine counts partly killed models, the simulation
                // whole ones; equal where every model dies to whole wounds.
                if (w == 1 || (fixed && plan.damage.min >= w)) {
                    check("modelsKilled", expected.modelsKilled, std::min<double>(maxWounds, target.number));
                } else {
                    ++differences[QStringLiteral("partly killed models")];
                }
            }
        }
    }
    EXPECT_GT(compared, 700);
    // Every named difference shows up in this table, so each exclusion above is exercised.
    EXPECT_GT(differences.value(QStringLiteral("damage lost beyond a model's wounds")), 0);
    EXPECT_GT(differences.value(QStringLiteral("simulation caps damage at the unit's wounds")), 0);
    EXPECT_GT(differences.value(QStringLiteral("partly killed models")), 0);
}

} // namespace
