/*
 * Rolls a set of weapon profiles against a target many times and sums the runs up as distributions
 * and statistics. runSimulation hands each worker its own copy of the parameters; runBatch turns
 * them into plans once and rolls those run after run, with simulateWeapon going through attacks,
 * hits, wounds, saves and damage in that order. Planning rolls nothing, so the randomness of a
 * batch comes from its one generator. The batches are joined in worker order and passed to
 * calculateStatistics. An exception inside a worker becomes an error text in its batch.
 */
#include "damage/monte_carlo_simulation_service.h"

#include "damage/internal/damage_log.h"
#include "damage/internal/wound_rules.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace varnhold {

using namespace damage_rules;

namespace {

// A copy that owns its text: each worker works on memory of its own.
QString ownCopy(const QString& text)
{
    // A plain QString copy would share the buffer and its reference count; building from pointer
    // and length copies the characters.
    return QString(text.constData(), text.size());
}

QStringList ownCopy(const QStringList& texts)
{
    QStringList copy;
    copy.reserve(texts.size());
    for (const QString& text : texts) {
        copy.append(ownCopy(text));
    }
    return copy;
}

// Weapons are rebuilt field by field, so a field added to them has to be copied here too, or the
// workers would simulate without it.
SimulationParameters ownCopy(const SimulationParameters& parameters)
{
    SimulationParameters copy;
    for (const SimulationWeapon& weapon : parameters.weaponProfiles) {
        SimulationWeapon w;
        w.profile.name = ownCopy(weapon.profile.name);
        for (const WeaponCharacteristic& c : weapon.profile.characteristics) {
            w.profile.characteristics.append({ownCopy(c.name), ownCopy(c.value)});
        }
        if (weapon.originalProfileKey) {
            w.originalProfileKey = ownCopy(*weapon.originalProfileKey);
        }
        copy.weaponProfiles.append(std::move(w));
    }
    for (auto it = parameters.profileCounts.cbegin(); it != parameters.profileCounts.cend(); ++it) {
        copy.profileCounts.insert(ownCopy(it.key()), it.value());
    }
    copy.target = parameters.target;
    // The assignment above carries the numbers, but its strings still share their text, so each
    // one is replaced. A new string field of the target needs its own line.
    copy.target.name = ownCopy(parameters.target.name);
    copy.target.keywords = ownCopy(parameters.target.keywords);
    copy.target.hitModifierType = ownCopy(parameters.target.hitModifierType);
    copy.target.woundModifierType = ownCopy(parameters.target.woundModifierType);
    copy.target.woundModifierCondition = ownCopy(parameters.target.woundModifierCondition);
    copy.target.apModifierType = ownCopy(parameters.target.apModifierType);
    copy.target.customId = ownCopy(parameters.target.customId);
    copy.target.orderId = ownCopy(parameters.target.orderId);
    copy.modifiers = parameters.modifiers;
    copy.isRanged = parameters.isRanged;
    return copy;
}

// Returns the fallback itself when parsing fails, so it does not matter what the parser left in
// value.
int wholeNumberOr(const QString& text, int fallback)
{
    int value = fallback;
    return parseWholeNumber(text, &value) ? value : fallback;
}

int halveUp(int value)
{
    // Dividing by 2.0 keeps the half for ceil to round up: 3 becomes 2, and 1 stays 1.
    return static_cast<int>(std::ceil(value / 2.0));
}

int rollD6(SimulationRandom& generator)
{
    return generator.d6();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Dice expressions

SimulationRandom::SimulationRandom()
    : m_generator(QRandomGenerator::securelySeeded())
{
}

SimulationRandom::SimulationRandom(quint32 seed)
    : m_generator(seed)
{
}

// Tries dice notation first and a flat number second. Text that is neither counts as 1, while
// empty text keeps the defaults of SimulationDice.
SimulationDice SimulationDice::parse(const QString& text)
{
    SimulationDice dice;
    if (text.isEmpty()) {
        return dice;
    }
    DiceNotation notation;
    if (damage_rules::parseDiceNotation(text, &notation)) {
        dice.isDice = true;
        dice.count = static_cast<int>(notation.count);
        dice.sides = static_cast<int>(notation.sides);
        dice.modifier = static_cast<int>(notation.modifier);
        return dice;
    }
    double value = 1.0;
    dice.value = parseFlatNumber(text, &value) ? value : 1.0;
    return dice;
}

double SimulationDice::roll(SimulationRandom& generator) const
{
    if (!isDice) {
        return value;
    }
    // Checked before the loop, so it throws even when count is 0. In a worker the exception ends
    // the whole batch.
    if (sides < 1) {
        throw SimulationError("A die needs at least one side");
    }
    // The modifier counts once, not per die: 2D6+3 starts at 3 and adds two faces, giving 5 to 15.
    double sum = modifier;
    for (int i = 0; i < count; ++i) {
        sum += generator.die(sides);
    }
    return sum;
}

// ---------------------------------------------------------------------------------------
// Plans

DamageDistribution MonteCarloSimulationService::parseDamageDistribution(
    const QString& text, const CalculatorModifiers& modifiers, const TargetRecord& target)
{
    // kHalfDamage is a marker among the modifiers, not an amount, so it is counted here and kept
    // out of the sum below. The setting and the target can each halve once.
    const int halvings = (modifiers.damageModifier == kHalfDamage ? 1 : 0)
        + (target.damageModifier == kHalfDamage ? 1 : 0);
    const int added = (modifiers.damageModifier == kHalfDamage ? 0 : modifiers.damageModifier)
        + (target.damageModifier == kHalfDamage ? 0 : target.damageModifier);

    DamageDistribution distribution;
    DiceNotation dice;
    if (damage_rules::parseDiceNotation(text, &dice)) {
        const qint64 n = dice.count, x = dice.sides, c = dice.modifier;
        if (n == 1) {
            // One die is exact: its faces are shifted by the modifier, so D6+1 gives 2 to 7 at 1/6
            // each.
            for (qint64 v = c + 1; v <= c + x; ++v) {
                distribution.probabilities[static_cast<int>(v)] += 1.0 / static_cast<double>(x);
            }
        } else if (n > 1) {
            // Flat over the range of the dice: their mean, not the bell shape of their sum.
            const double p = 1.0 / static_cast<double>(n * (x - 1) + 1);
            // 2D6+1 spans 3 to 13, which is 2 * 5 + 1 = 11 values at 1/11 each, with mean 8.
            for (qint64 v = n + c; v <= n * x + c; ++v) {
                distribution.probabilities[static_cast<int>(v)] += p;
            }
        } else {
            distribution.probabilities[static_cast<int>(c)] = 1.0; // no dice: the modifier alone
        }
    } else {
        distribution.probabilities[wholeNumberOr(text, 1)] = 1.0;
    }
    // Halving comes before the added modifiers. A halved D6 gives 1, 2 and 3 at 1/3 each; halved
    // twice it gives 1 at 2/3 and 2 at 1/3.
    for (int i = 0; i < halvings; ++i) {
        distribution.transformValues(halveUp);
    }
    // No damage value falls below 1: D3 with -1 gives 1 at 2/3 and 2 at 1/3. An empty distribution
    // stays empty.
    distribution.transformValues([added](int v) { return std::max(1, v + added); });
    distribution.updateRange();
    return distribution;
}

DamageDistribution MonteCarloSimulationService::parseDamageDistributionWithMelta(
    const QString& text, const WeaponProfile& profile, const CalculatorModifiers& modifiers,
    const TargetRecord& target)
{
    // The Melta bonus goes on last, after the halving and the floor of 1, so it is not halved
    // itself: a halved D6 with Melta 2 covers 3 to 5.
    DamageDistribution distribution = parseDamageDistribution(text, modifiers, target);
    const QString melta = firstKeywordStartingWith(
        splitKeywords(profile.characteristic(QStringLiteral("Keywords"))), QStringLiteral("melta"));
    if (melta.isEmpty() || !modifiers.withinHalfRange) {
        return distribution;
    }
    const QString value = valueAfterPrefix(melta, QStringLiteral("melta"));
    if (value.isEmpty()) {
        return distribution;
    }
    int bonus = 0;
    DiceNotation dice;
    if (damage_rules::parseDiceNotation(value, &dice)) {
        // Dice in the bonus count with their rounded mean: D6 has 3.5 and adds 4.
        bonus = static_cast<int>(
            roundHalfAwayFromZero(dice.count * (dice.sides + 1) / 2.0 + dice.modifier));
    } else {
        bonus = wholeNumberOr(value, 0);
    }
    distribution.transformValues([bonus](int v) { return v + bonus; });
    return distribution;
}

// Settles what stays the same from run to run, so that simulateWeapon has only dice left to roll.
// Attacks stay dice expressions, since each copy of the weapon rolls its own.
MonteCarloWeaponPlan MonteCarloSimulationService::planWeapon(const WeaponProfile& profile,
                                                             int count,
                                                             const TargetRecord& target,
                                                             const CalculatorModifiers& mods,
                                                             bool isRanged)
{
    MonteCarloWeaponPlan plan;
    plan.key = profileKey(profile);
    plan.name = profile.name;
    plan.count = count;
    const QStringList keywords = splitKeywords(profile.characteristic(QStringLiteral("Keywords")));

    // Attacks of one copy.
    plan.attacks = SimulationDice::parse(profile.characteristic(QStringLiteral("A")));
    plan.extraAttacks = std::any_of(keywords.cbegin(), keywords.cend(), [](const QString& k) {
        return k.toLower() == QLatin1String("extra attacks");
    });
    // Kept apart from the dice because simulateWeapon skips it for Extra Attacks weapons; Rapid
    // Fire and Blast still count for them.
    plan.attacksModifier = mods.attacksModifier;
    const QString rapidFire = firstKeywordStartingWith(keywords, QStringLiteral("rapid fire"));
    if (!rapidFire.isEmpty() && mods.withinHalfRange) {
        const QString value = valueAfterPrefix(rapidFire, QStringLiteral("rapid fire"));
        if (!value.isEmpty()) {
            plan.rapidFire = SimulationDice::parse(value);
        }
    }
    if (hasKeyword(keywords, QStringLiteral("blast"))) {
        // One attack for each five whole models, later added to each copy: 11 models give 2, 4
        // give 0.
        plan.blastBonus = static_cast<int>(std::floor(target.number / 5.0));
    }

    // Hits.
    plan.torrent = hasKeyword(keywords, QStringLiteral("torrent"));
    const QString skillText = profile.characteristic(isRanged ? QStringLiteral("BS")
                                                              : QStringLiteral("WS"));
    // The skill modifier sits outside the cap on hit modifiers: skill 4+ with a skill modifier of
    // 1 and a hit modifier of 1 needs 2.
    if (skillText.isEmpty()) {
        plan.skill = 3 - mods.skillModifier;
    } else {
        QString digits = skillText;
        if (digits.endsWith(QLatin1Char('+'))) {
            digits.chop(1);
        }
        plan.skill = wholeNumberOr(digits, 3) - mods.skillModifier;
    }
    const int targetHit = weaponTypeApplies(target.hitModifierType, isRanged) ? target.hitModifier : 0;
    const int keywordHit = hasKeyword(keywords, QStringLiteral("heavy")) && mods.stationary ? 1 : 0;
    // The three sources are summed before the cap, so with two bonuses and a target modifier of -1
    // the result is still 1.
    plan.hitRoll = std::clamp(plan.skill - std::clamp(mods.hitModifier + keywordHit + targetHit, -1, 1), 2, 6);
    plan.criticalHitOn = mods.criticalHitOn;
    // Has to follow the assignments above, which it overrides. Each hit rolled in overwatch is
    // then a 6 and so critical, which still sets off Sustained and Lethal Hits.
    if (isRanged && mods.overwatch) {
        plan.hitRoll = 6;
        plan.criticalHitOn = 6;
    }
    plan.hitRerollLevel = mods.hitRerollLevel;
    plan.sustainedLevel = mods.sustainedHits;
    const QString sustained = firstKeywordStartingWith(keywords, QStringLiteral("sustained hits"));
    if (!sustained.isEmpty()) {
        // Workers plan at the same time; thread_local gives each thread its own pattern, built
        // once and reused for later weapons.
        thread_local const QRegularExpression pattern(
            QStringLiteral("sustained hits\\s+(\\d+)"),
            QRegularExpression::CaseInsensitiveOption
                | QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch match = pattern.match(sustained);
        int level = 0;
        if (match.hasMatch() && parseWholeNumber(match.captured(1), &level)) {
            // Keyword and setting do not add up, the higher one counts: a setting of 1 with
            // Sustained Hits 2 gives 2.
            plan.sustainedLevel = std::max(plan.sustainedLevel, level);
        }
    }
    plan.lethalHits = hasKeyword(keywords, QStringLiteral("lethal hits")) || mods.lethalHits;

    // Wounds.
    plan.strength = wholeNumberOr(profile.characteristic(QStringLiteral("S")), 4) + mods.strengthModifier;
    plan.baseWoundRoll = baseWoundRoll(plan.strength, target.toughness);
    plan.woundRoll = modifiedWoundRoll(plan.strength, target.toughness, keywords, mods, isRanged,
                                       target.woundModifier, target.woundModifierCondition,
                                       target.woundModifierType);
    // Works apart from woundRoll: a face at or above this threshold wounds even when woundRoll
    // asks for more.
    plan.criticalWoundOn = criticalWoundThreshold(keywords, target.keywords, mods.criticalWoundOn,
                                                  AntiZero::Counts);
    plan.woundRerollLevel = woundRerollLevel(keywords, mods.woundRerollLevel);

    // Saves.
    plan.ap = wholeNumberOr(profile.characteristic(QStringLiteral("AP")), 0);
    const int targetAp = weaponTypeApplies(target.apModifierType, isRanged) ? target.apModifier : 0;
    plan.modifiedAp = modifiedAp(plan.ap, targetAp, mods.apModifier);
    plan.saveRoll = saveRoll(target.save, plan.modifiedAp, target.invul, keywords, mods, isRanged);
    plan.devastatingWounds = hasKeyword(keywords, QStringLiteral("devastating wounds"))
        || mods.devastatingWounds;

    // Damage.
    plan.damageText = profile.characteristic(QStringLiteral("D"));
    plan.damage = parseDamageDistributionWithMelta(plan.damageText, profile, mods, target);
    // Both lists share their indexes and ascend by value. For a D3 the values 1, 2, 3 get the
    // running sums 1/3, 2/3, 1, which pickDamage searches.
    double running = 0.0;
    for (const auto& [value, probability] : plan.damage.probabilities) {
        running += probability;
        plan.damageValues.push_back(value);
        plan.damageCumulative.push_back(running);
    }
    plan.damageMean = plan.damage.mean();
    plan.damageReroll = mods.damageReroll;
    plan.targetWounds = target.wounds;
    plan.targetNumber = target.number;
    plan.feelNoPain = target.feelNoPain;
    return plan;
}

QList<MonteCarloWeaponPlan> MonteCarloSimulationService::planWeapons(
    const SimulationParameters& parameters)
{
    QList<MonteCarloWeaponPlan> plans;
    plans.reserve(parameters.weaponProfiles.size());
    for (const SimulationWeapon& weapon : parameters.weaponProfiles) {
        // A weapon with an originalProfileKey is counted under that key, the others under the key
        // of their own profile. A key without a count stands for one copy.
        const QString countKey = weapon.originalProfileKey.value_or(profileKey(weapon.profile));
        const int count = parameters.profileCounts.value(countKey, 1);
        plans.append(planWeapon(weapon.profile, count, parameters.target, parameters.modifiers,
                                parameters.isRanged));
    }
    return plans;
}

// ---------------------------------------------------------------------------------------
// Dice

DieOutcome MonteCarloSimulationService::resolveDie(int face, int rollNeeded, int criticalOn)
{
    DieOutcome outcome;
    // A face at or above criticalOn succeeds even below rollNeeded: with rollNeeded 6 and
    // criticalOn 4, a 4 is a critical success. A 6 is critical whatever the threshold, and a 1
    // fails unless criticalOn is 1 or less.
    outcome.critical = face == 6 || face >= criticalOn;
    outcome.success = outcome.critical || face == 6 || (face != 1 && face >= rollNeeded);
    return outcome;
}

bool MonteCarloSimulationService::shouldReroll(int level, int face, DieOutcome outcome)
{
    // Level 3 also gives up normal successes in search of a critical, so it can turn a hit into a
    // miss. Levels outside 1 to 3 reroll nothing.
    switch (level) {
    case 1:
        return face == 1;
    case 2:
        return !outcome.success && !outcome.critical;
    case 3:
        return !outcome.critical;
    default:
        return false;
    }
}

DieOutcome MonteCarloSimulationService::rollDie(SimulationRandom& generator, int rollNeeded,
                                                int criticalOn, int rerollLevel)
{
    int face = rollD6(generator);
    DieOutcome outcome = resolveDie(face, rollNeeded, criticalOn);
    // One reroll at most, and its result stands even when it is worse.
    if (shouldReroll(rerollLevel, face, outcome)) {
        face = rollD6(generator);
        outcome = resolveDie(face, rollNeeded, criticalOn);
    }
    return outcome;
}

// Counts whole models only: 7 damage against 3 wounds each kills 2. The check below also keeps the
// division away from 0 wounds.
int MonteCarloSimulationService::modelsKilledByDamage(double damage, int wounds, int number)
{
    if (wounds < 1 || number < 1 || damage <= 0.0) {
        return 0;
    }
    return static_cast<int>(std::min<double>(number, std::floor(damage / wounds)));
}

namespace {

// Takes the first value whose running sum reaches u: for a D3 and u = 0.5 that sum is 2/3, so the
// damage is 2. A plan without damage values throws, which ends the worker's batch.
int pickDamage(SimulationRandom& generator, const MonteCarloWeaponPlan& plan)
{
    if (plan.damageValues.empty()) {
        throw SimulationError(
            QStringLiteral("Damage \"%1\" has no values to roll").arg(plan.damageText).toStdString());
    }
    const double u = generator.uniform();
    for (size_t i = 0; i < plan.damageValues.size(); ++i) {
        if (plan.damageCumulative[i] >= u) {
            return plan.damageValues[i];
        }
    }
    return plan.damageValues.front();
}

// Gives the wounds one at a time to the current model and returns the damage that sticks. Excess
// is lost with the model: damage 3, 3, 3 against two models of 2 wounds deals 2, 2 and nothing, so
// 4. The counters are local, so each weapon starts on a full, unhurt unit.
double rollWeaponDamage(SimulationRandom& generator, const MonteCarloWeaponPlan& plan,
                        int unsavedWounds)
{
    const int w = plan.targetWounds;
    const int n = plan.targetNumber;
    if (unsavedWounds <= 0 || w < 1 || n < 1) {
        return 0.0;
    }
    int left = w;
    int model = 1;
    double dealt = 0.0;
    for (int i = 0; i < unsavedWounds; ++i) {
        if (left <= 0) {
            break; // the last model is gone: further wounds deal nothing
        }
        int d = pickDamage(generator, plan);
        // A low roll is kept when it would already fell an unhurt model: with D6 (mean 3.5)
        // against 3 wounds, 1 and 2 are rerolled but 3 is not.
        if (plan.damageReroll && d < plan.damageMean && d < w) {
            d = pickDamage(generator, plan);
        }
        // Each point gets its die before the cap below, so 3 damage on a model with 1 wound left
        // takes three dice. At feelNoPain 5, a point stays on faces 1 to 4.
        if (plan.feelNoPain > 0) {
            int kept = 0;
            for (int point = 0; point < d; ++point) {
                if (rollD6(generator) < plan.feelNoPain) {
                    ++kept;
                }
            }
            d = kept;
        }
        const int lost = std::min(d, left);
        dealt += lost;
        left -= lost;
        // After the last model left stays 0, which stops the loop at the next wound.
        if (left <= 0 && model < n) {
            ++model;
            left = w;
        }
    }
    return dealt;
}

} // namespace

WeaponRunResult MonteCarloSimulationService::simulateWeapon(SimulationRandom& generator,
                                                            const MonteCarloWeaponPlan& plan)
{
    WeaponRunResult result;

    double attackSum = 0.0;
    for (int copy = 0; copy < plan.count; ++copy) {
        double a = plan.attacks.roll(generator);
        if (!plan.extraAttacks) {
            a += plan.attacksModifier;
        }
        if (plan.rapidFire) {
            a += plan.rapidFire->roll(generator);
        }
        a += plan.blastBonus;
        // The floor applies to each copy, so a copy brought below 0 takes nothing from the others.
        attackSum += std::max(0.0, a);
    }
    const int attacks = static_cast<int>(roundHalfAwayFromZero(attackSum));
    result.attacks = attacks;

    int hitsToWound = 0;
    int lethal = 0;
    // Without hit dice there are no critical hits, so Sustained and Lethal Hits have no effect.
    if (plan.torrent) {
        result.hits = attacks;
        hitsToWound = attacks;
    } else {
        int critical = 0;
        int normal = 0;
        for (int i = 0; i < attacks; ++i) {
            const DieOutcome die = rollDie(generator, plan.hitRoll, plan.criticalHitOn,
                                           plan.hitRerollLevel);
            if (die.critical) {
                ++critical;
            } else if (die.success) {
                ++normal;
            }
        }
        // Extra hits are not critical themselves. With 3 normal and 2 critical hits at level 1 the
        // total is 7; under Lethal Hits 5 of them roll to wound and 2 wound at once.
        const int extra = plan.sustainedLevel >= 1 ? plan.sustainedLevel * critical : 0;
        result.hits = critical + normal + extra;
        if (plan.lethalHits) {
            hitsToWound = normal + extra;
            lethal = critical;
        } else {
            hitsToWound = result.hits;
        }
    }

    int criticalWounds = 0;
    int normalWounds = 0;
    for (int i = 0; i < hitsToWound; ++i) {
        const DieOutcome die = rollDie(generator, plan.woundRoll, plan.criticalWoundOn,
                                       plan.woundRerollLevel);
        if (die.critical) {
            ++criticalWounds;
        } else if (die.success) {
            ++normalWounds;
        }
    }
    result.wounds = criticalWounds + normalWounds + lethal;

    // Lethal hits skip the wound roll, so they are never critical wounds and face a save even with
    // Devastating Wounds.
    int toSave = normalWounds + lethal;
    int devastating = 0;
    if (plan.devastatingWounds) {
        devastating = criticalWounds;
    } else {
        toSave += criticalWounds;
    }
    int failed = 0;
    for (int i = 0; i < toSave; ++i) {
        const int face = rollD6(generator);
        // A saveRoll above 6 fails on each face: a 3+ save at AP -4, without cover or an
        // invulnerable save, needs 7.
        if (face == 1 || face < plan.saveRoll) {
            ++failed;
        }
    }
    result.failedSaves = failed + devastating;
    // Devastating wounds skipped the save but take the same damage path: one at a time, excess
    // lost, feelNoPain rolled.
    result.damage = rollWeaponDamage(generator, plan, failed + devastating);
    result.modelsKilled = modelsKilledByDamage(result.damage, plan.targetWounds, plan.targetNumber);
    return result;
}

MonteCarloRun MonteCarloSimulationService::simulateSingleRun(
    SimulationRandom& generator, const QList<MonteCarloWeaponPlan>& plans,
    const TargetRecord& target)
{
    MonteCarloRun run;
    run.weaponResults.reserve(plans.size());
    for (const MonteCarloWeaponPlan& plan : plans) {
        const WeaponRunResult weapon = simulateWeapon(generator, plan);
        // Two plans with the same key both count in the totals, while the entry holds the later
        // one's result.
        run.setWeaponResult(plan.key, weapon);
        run.attacks += weapon.attacks;
        run.hits += weapon.hits;
        run.wounds += weapon.wounds;
        run.failedSaves += weapon.failedSaves;
        // Each weapon met an unhurt unit, so this sum can exceed the unit's total wounds; the kill
        // count is capped afterwards.
        run.damage += weapon.damage;
    }
    // Pooled: damage that different weapons leave on their last model adds up here.
    run.modelsKilled = modelsKilledByDamage(run.damage, target.wounds, target.number);
    return run;
}

// ---------------------------------------------------------------------------------------
// Workers

MonteCarloSimulationService::WorkerBatch MonteCarloSimulationService::runBatch(
    SimulationParameters parameters, std::optional<quint32> seed, int runs)
{
    WorkerBatch batch;
    try {
        // One generator serves the whole batch; starting anew from the same seed for each run
        // would repeat one run over and over.
        SimulationRandom generator = seed ? SimulationRandom(*seed) : SimulationRandom();
        const QList<MonteCarloWeaponPlan> plans = planWeapons(parameters);
        batch.runs.reserve(runs);
        for (int i = 0; i < runs; ++i) {
            batch.runs.append(simulateSingleRun(generator, plans, parameters.target));
        }
    } catch (const std::exception& e) {
        // Finished runs are dropped too, so a batch carries either all its runs or an error.
        batch.runs.clear();
        batch.error = QString::fromStdString(e.what());
    } catch (...) {
        batch.runs.clear();
        batch.error = QStringLiteral("unknown error");
    }
    return batch;
}

// The parameters are taken by value because the coroutine has to own them across each co_await.
QCoro::Task<MonteCarloResults> MonteCarloSimulationService::runSimulation(
    SimulationParameters parameters, std::optional<quint32> seed)
{
    QElapsedTimer timer;
    timer.start();
    kDamageLog.info(QStringLiteral("Starting Monte Carlo simulation with %1 weapons")
                        .arg(parameters.weaponProfiles.size()));
    logSimulationSetup(parameters);

    QList<QFuture<WorkerBatch>> workers;
    for (int i = 0; i < kWorkerCount; ++i) {
        // The last worker gets the remainder when the total does not divide evenly: 10 runs at 3
        // per worker split into 3, 3, 3 and 1.
        const int runs = std::min(kRunsPerWorker, kTotalRuns - i * kRunsPerWorker);
        std::optional<quint32> workerSeed;
        if (seed) {
            // Different seeds keep the workers from rolling the same runs; the unsigned sum wraps
            // around instead of overflowing.
            workerSeed = *seed + static_cast<quint32>(i);
        }
        workers.append(QtConcurrent::run(QThreadPool::globalInstance(), &runBatch,
                                         ownCopy(parameters), workerSeed, runs));
    }

    QList<MonteCarloRun> runs;
    runs.reserve(kTotalRuns);
    QString firstError;
    for (int i = 0; i < workers.size(); ++i) {
        // Awaited in worker order, not in order of finish, so a seed gives the same run order each
        // time, on which the tie-break of the mode depends.
        const WorkerBatch batch = co_await workers[i];
        if (batch.error) {
            kDamageLog.warning(QStringLiteral("Monte Carlo worker %1 failed").arg(i),
                               *batch.error);
            if (firstError.isEmpty()) {
                firstError = *batch.error;
            }
            continue;
        }
        runs.append(batch.runs);
    }

    // Fewer runs than planned still give results; only the loss of all of them throws, with the
    // first worker's error as the reason.
    if (runs.isEmpty()) {
        const QString message = QStringLiteral("No simulation runs finished: %1").arg(firstError);
        kDamageLog.error(QStringLiteral("Monte Carlo simulation finished no runs"), firstError);
        throw SimulationError(message.toStdString());
    }

    MonteCarloResults results = calculateStatistics(runs, parameters);
    kDamageLog.info(QStringLiteral("Monte Carlo simulation completed in %1ms").arg(timer.elapsed()));
    co_return results;
}

// ---------------------------------------------------------------------------------------
// Statistics

StepStatistics MonteCarloSimulationService::calculateStepStats(const QList<int>& values)
{
    StepStatistics stats;
    const qsizetype n = values.size();
    if (n == 0) {
        return stats;
    }
    const auto [low, high] = std::minmax_element(values.cbegin(), values.cend());
    const int minimum = *low;
    const int maximum = *high;
    // Widened before subtracting, since the difference of two ints can exceed an int.
    const qint64 range = static_cast<qint64>(maximum) - minimum + 1;

    double sum = 0.0;
    for (int v : values) {
        sum += v;
    }
    stats.mean = sum / n;

    // The limit of 1048576 bounds the memory for the counts; wider ranges take the sorting branch.
    if (range <= (1 << 20)) {
        // Run values are small whole numbers: one count per value gives the median and the
        // mode without sorting.
        std::vector<qsizetype> counts(static_cast<size_t>(range), 0);
        for (int v : values) {
            ++counts[static_cast<size_t>(v - minimum)];
        }
        auto nth = [&](qsizetype k) { // k-th smallest, from 0
            qsizetype seen = 0;
            for (size_t i = 0; i < counts.size(); ++i) {
                seen += counts[i];
                if (seen > k) {
                    return minimum + static_cast<int>(i);
                }
            }
            return maximum;
        };
        // For 2, 5, 1, 5 the counts from 1 upwards are 1, 1, 0, 0, 2. nth(1) is 2 and nth(2) is 5,
        // so the median is 3.5 and the mode 5.
        stats.median = n % 2 == 1 ? nth(n / 2) : (nth(n / 2 - 1) + nth(n / 2)) / 2.0;
        const qsizetype best = *std::max_element(counts.cbegin(), counts.cend());
        for (int v : values) { // ties go to the value seen first in run order
            if (counts[static_cast<size_t>(v - minimum)] == best) {
                stats.mode = v;
                break;
            }
        }
    } else {
        // Sorts a copy, because the mode below needs the values in run order to settle ties as the
        // other branch does.
        QList<int> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        stats.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
        QHash<int, int> counts;
        int best = 0;
        for (int v : values) {
            best = std::max(best, ++counts[v]);
        }
        for (int v : values) {
            if (counts.value(v) == best) {
                stats.mode = v;
                break;
            }
        }
    }

    // A second pass, as the deviations need the finished mean.
    double squares = 0.0;
    for (int v : values) {
        squares += (v - stats.mean) * (v - stats.mean);
    }
    stats.stdDev = std::sqrt(squares / n);
    return stats;
}

namespace {

// The six step lists of a set of per-run values, damage rounded to whole numbers.
struct StepLists {
    QList<int> lists[6];
    // Write pointers into the lists, valid only while these are not resized or moved. They spare
    // append the sharing check that QList's non-const operator[] makes on each access.
    int* data[6];
    qsizetype next = 0;

    // append checks no bounds, so size has to cover all the appends that follow.
    explicit StepLists(qsizetype size)
    {
        for (int i = 0; i < 6; ++i) {
            lists[i].resize(size);
            data[i] = lists[i].data();
        }
    }

    void append(int attacks, int hits, int wounds, int failedSaves, double damage, int killed)
    {
        // The indexes have to match the order of monteCarloSteps, by which store names the lists.
        data[0][next] = attacks;
        data[1][next] = hits;
        data[2][next] = wounds;
        data[3][next] = failedSaves;
        data[4][next] = static_cast<int>(roundHalfAwayFromZero(damage));
        data[5][next] = killed;
        ++next;
    }

    void store(QHash<QString, QList<int>>& distributions, QHash<QString, StepStatistics>& statistics)
    {
        const QStringList& steps = monteCarloSteps();
        for (int i = 0; i < 6; ++i) {
            // The statistics have to come first, since the move below gives the list away; store
            // therefore works once per object.
            statistics.insert(steps[i], MonteCarloSimulationService::calculateStepStats(lists[i]));
            distributions.insert(steps[i], std::move(lists[i]));
        }
    }
};

} // namespace

// The lists keep one value per run in run order, so an index means the same run in each step and
// weapon.
MonteCarloResults MonteCarloSimulationService::calculateStatistics(
    const QList<MonteCarloRun>& runs, const SimulationParameters& parameters)
{
    MonteCarloResults results;
    results.runCount = static_cast<int>(runs.size());

    StepLists overall(runs.size());
    for (const MonteCarloRun& run : runs) {
        overall.append(run.attacks, run.hits, run.wounds, run.failedSaves, run.damage,
                       run.modelsKilled);
    }
    overall.store(results.distributions, results.statistics);

    for (const SimulationWeapon& weapon : parameters.weaponProfiles) {
        const QString key = profileKey(weapon.profile);
        results.weaponKeys.append(key);
        results.weaponNames.insert(key, weapon.profile.name);
        StepLists lists(runs.size());
        for (const MonteCarloRun& run : runs) {
            // Zeros stand in when a run lacks this weapon, which keeps the lists equally long.
            const WeaponRunResult r = run.weaponResult(key);
            lists.append(r.attacks, r.hits, r.wounds, r.failedSaves, r.damage, r.modelsKilled);
        }
        QHash<QString, QList<int>> distributions;
        QHash<QString, StepStatistics> statistics;
        lists.store(distributions, statistics);
        results.weaponDistributions.insert(key, std::move(distributions));
        results.weaponStatistics.insert(key, std::move(statistics));
    }

    // With no runs there is no share to give: 0, and runCount tells the caller why.
    if (!runs.isEmpty()) {
        const int number = parameters.target.number;
        const auto killedAll = std::count_if(runs.cbegin(), runs.cend(), [number](const MonteCarloRun& run) {
            return run.modelsKilled >= number;
        });
        // The cast avoids a whole-number division, which would turn any share below 1 into 0.
        results.killProbability = static_cast<double>(killedAll) / runs.size();
    }
    return results;
}

// Logs the plans as the workers will build them. Planning draws no random numbers, so logging
// cannot shift a seeded result.
void MonteCarloSimulationService::logSimulationSetup(const SimulationParameters& parameters)
{
    const TargetRecord& target = parameters.target;
    kDamageLog.debug(QStringLiteral("=== MONTE CARLO SIMULATION SETUP ==="));
    kDamageLog.debug(QStringLiteral("Target: T%1, Sv %2+, %3, W%4, %5 models, damage modifier %6")
                         .arg(target.toughness)
                         .arg(target.save)
                         .arg(target.invul > 0 ? QStringLiteral("%1+ Invul").arg(target.invul)
                                               : QStringLiteral("No Invul"))
                         .arg(target.wounds)
                         .arg(target.number)
                         .arg(target.damageModifier));
    const CalculatorModifiers& mods = parameters.modifiers;
    auto damageModifierText = [](int modifier) {
        // The halving marker is not an amount, so it is shown as D.
        return modifier == kHalfDamage ? QStringLiteral("D") : QString::number(modifier);
    };
    for (const MonteCarloWeaponPlan& plan : planWeapons(parameters)) {
        kDamageLog.debug(QStringLiteral("Weapon: %1 x%2").arg(plan.name).arg(plan.count));
        // The target's modifier is printed as set, even when its weapon type does not match and it
        // left the roll unchanged.
        kDamageLog.debug(QStringLiteral("  Hit: skill %1, needs %2+, crit %3+, reroll %4, target %5")
                             .arg(plan.skill)
                             .arg(plan.hitRoll)
                             .arg(plan.criticalHitOn)
                             .arg(plan.hitRerollLevel)
                             .arg(target.hitModifier));
        kDamageLog.debug(QStringLiteral("  Wound: S%1 vs T%2, base %3+, needs %4+, crit %5+, reroll %6, target %7")
                             .arg(plan.strength)
                             .arg(target.toughness)
                             .arg(plan.baseWoundRoll)
                             .arg(plan.woundRoll)
                             .arg(plan.criticalWoundOn)
                             .arg(plan.woundRerollLevel)
                             .arg(target.woundModifier));
        // The value after AP leaves out cover and the invulnerable save, so a gap to the final
        // roll shows their effect: 6+ and then 4+ means an invulnerable 4+.
        kDamageLog.debug(QStringLiteral("  Save: AP %1, modified %2, after AP %3+, final %4+, target %5")
                             .arg(plan.ap)
                             .arg(plan.modifiedAp)
                             .arg(target.save - plan.modifiedAp)
                             .arg(plan.saveRoll)
                             .arg(target.apModifier));
        kDamageLog.debug(QStringLiteral("  Damage: %1, modifiers %2/%3, range %4-%5, average %6, FNP %7, reroll %8")
                             .arg(plan.damageText, damageModifierText(mods.damageModifier),
                                  damageModifierText(target.damageModifier))
                             .arg(plan.damage.min)
                             .arg(plan.damage.max)
                             .arg(plan.damageMean, 0, 'f', 2)
                             .arg(target.feelNoPain > 0 ? QStringLiteral("%1+").arg(target.feelNoPain)
                                                        : QStringLiteral("None"))
                             .arg(plan.damageReroll ? QStringLiteral("yes") : QStringLiteral("no")));
    }
    kDamageLog.debug(QStringLiteral("=== MONTE CARLO SIMULATION SETUP END ==="));
}

} // namespace varnhold
