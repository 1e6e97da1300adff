/*
 * Works out the expected hits, wounds, failed saves, damage and kills of each chosen weapon
 * against one target. A weapon passes through the stages in a fixed order, and each hands
 * fractional expected counts to the next without rounding them. Characteristics are read through
 * the user's overrides, and the modifiers in m_input are consulted at every stage. Only the damage
 * stage may need random numbers: simple cases are solved by formula, and the rest are simulated
 * with m_random, which is why those methods are not const. Rows therefore repeat exactly only with
 * the same seed and the same order of calls.
 */
#include "damage/damage_calculator.h"

#include "damage/internal/damage_log.h"
#include "damage/internal/wound_rules.h"

#include <algorithm>
#include <cmath>

namespace varnhold {

using namespace damage_rules;

namespace {

// The two counts do not overlap: normal leaves out the critical successes, so their sum is the
// total.
struct RollSplit {
    double critical = 0.0;
    double normal = 0.0;
};

// Expected critical and normal successes of `count` dice under a reroll level, with l the
// chance of a success, m of a critical and o of a normal success.
RollSplit applyRerollLevel(int level, double count, double l, double m, double o)
{
    // When criticals start below the needed roll, m exceeds l and every critical still succeeds.
    // Needing a 6 with criticals on 4+ gives l = 1/6 and m = 3/6, so the chance of success is 3/6.
    const double lPrime = std::max(l, m);
    switch (level) {
    case 0:
        return {count * m, count * o};
    case 1: // a reroll of 1s: the chance of a 1 is 1/6 whatever the roll needed
        // With 36 dice needing 3+ and criticals on 6, m is 1/6 and o is 3/6. That gives 36 * 7/36
        // = 7 critical and 36 * 21/36 = 21 normal successes.
        return {count * (m + m / 6.0), count * (o + o / 6.0)};
    case 2:
        // Every failed die is rolled once more. The same 36 dice fail one time in three, so both
        // parts grow by a third, to 8 critical and 24 normal.
        return {count * (m + (1.0 - lPrime) * m), count * (o + (1.0 - lPrime) * o)};
    case 3:
        // Every die that is not critical is rolled again, including normal successes, so normal
        // ones can come only from the second roll. The same 36 dice give 6 + 5 = 11 critical and
        // 15 normal: fewer successes than level 2 but more criticals.
        return {count * m + count * (1.0 - m) * m, count * (1.0 - m) * o};
    default:
        // A level outside 0 to 3 yields no successes at all, so levels must be kept in range
        // before they get here.
        return {0.0, 0.0};
    }
}

// Six significant digits, for log lines only. No result is passed through this text.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

std::optional<QString> CalculatorInput::setCharacteristicOverride(const WeaponProfile& profile,
                                                                  const QString& name,
                                                                  const QString& value)
{
    // These characteristics are checked as dice text, and the label is what the refusal shows the
    // user. Names in neither this table nor the Keywords branch, such as BS or WS, are stored
    // unchecked.
    static const QHash<QString, QString> labels{
        {QStringLiteral("A"), QStringLiteral("A (Attacks)")},
        {QStringLiteral("D"), QStringLiteral("D (Damage)")},
        {QStringLiteral("S"), QStringLiteral("S (Strength)")},
        {QStringLiteral("AP"), QStringLiteral("AP")},
    };
    std::optional<QString> refusal;
    if (labels.contains(name)) {
        refusal = diceTextRefusal(labels.value(name), value);
    } else if (name == QLatin1String("Keywords")) {
        // Only the values behind these three prefixes are later read as dice, so only they are
        // checked. Other keywords pass as they are.
        for (const QString& keyword : splitKeywords(value)) {
            for (const QString& prefix : {QStringLiteral("rapid fire"), QStringLiteral("sustained hits"),
                                          QStringLiteral("melta")}) {
                // Testing refusal first means the first bad keyword is the one reported, since
                // later ones are no longer examined.
                if (!refusal && keyword.toLower().startsWith(prefix)) {
                    refusal = diceTextRefusal(QStringLiteral("Keywords (%1)").arg(keyword.left(40)),
                                              valueAfterPrefix(keyword, prefix));
                }
            }
        }
    }
    // Returns before the insert, so a refused value leaves an earlier override in force.
    if (refusal) {
        kDamageLog.debug(QStringLiteral("REFUSED MODIFICATION: %1").arg(*refusal));
        return refusal;
    }
    // The key must be built exactly as in getCharacteristicValue, or the override would be stored
    // but not found. Inserting again under the same key replaces the old value.
    characteristicOverrides.insert(profileKey(profile) + QLatin1String("::") + name, value);
    return std::nullopt;
}

TargetParameters TargetParameters::fromTarget(const TargetRecord& target)
{
    TargetParameters p;
    p.toughness = target.toughness;
    p.save = target.save;
    p.invul = target.invul;
    p.wounds = target.wounds;
    p.apModifier = target.apModifier;
    p.apModifierType = target.apModifierType;
    p.damageModifier = target.damageModifier;
    p.feelNoPain = target.feelNoPain;
    p.hitModifier = target.hitModifier;
    p.hitModifierType = target.hitModifierType;
    p.number = target.number;
    p.woundModifier = target.woundModifier;
    p.woundModifierCondition = target.woundModifierCondition;
    p.woundModifierType = target.woundModifierType;
    // This sets the optional even when the target's list is empty, so targetKeywordsFor takes it
    // as the answer and does not search for a look-alike target.
    p.keywords = target.keywords;
    return p;
}

// Seeds from the system's secure source, so simulated rows differ slightly from one calculator to
// the next.
DamageCalculator::DamageCalculator(CalculatorInput input)
    : m_input(std::move(input))
    , m_random(QRandomGenerator::securelySeeded())
{
}

// A fixed seed makes the simulated rows repeatable, provided the same calls are made in the same
// order.
DamageCalculator::DamageCalculator(CalculatorInput input, quint32 seed)
    : m_input(std::move(input))
    , m_random(seed)
{
}

// ---------------------------------------------------------------------------------------
// Pipeline

QList<WeaponBreakdown> DamageCalculator::calculateTotalDamageWithBreakdown(
    const TargetParameters& target)
{
    kDamageLog.debug(QStringLiteral("=== TOTAL DAMAGE CALCULATION START ==="));
    kDamageLog.debug(QStringLiteral("Target: T%1 Sv%2+ Invul %3 W%4 x%5 FNP %6")
                         .arg(target.toughness)
                         .arg(target.save)
                         .arg(target.invul)
                         .arg(target.wounds)
                         .arg(target.number)
                         .arg(target.feelNoPain));
    QList<WeaponBreakdown> rows;

    // This only decides whether there is anything to do. The rows come from the grouped and
    // ungrouped lists, which are not filtered again below, so the caller must have left removed
    // profiles and those of the other weapon type out of them.
    const bool anySelected = std::any_of(
        m_input.weaponProfiles.cbegin(), m_input.weaponProfiles.cend(),
        [this](const WeaponProfile& p) {
            return !m_input.removedProfileKeys.contains(profileKey(p))
                && isRangedProfile(p) == m_input.isRanged;
        });
    if (!anySelected) {
        kDamageLog.debug(QStringLiteral("No weapons found for calculation"));
        kDamageLog.debug(QStringLiteral("=== TOTAL DAMAGE CALCULATION END ==="));
        return rows;
    }

    auto evaluate = [&](const WeaponProfile& profile) {
        // A profile without an entry counts as one weapon.
        const int count = m_input.profileCounts.value(profileKey(profile), 1);
        rows.append(calculateWeaponBreakdown(profile, target, count));
    };
    for (qsizetype g = 0; g < m_input.groupedProfiles.size(); ++g) {
        const QList<WeaponProfile>& group = m_input.groupedProfiles[g];
        if (group.isEmpty()) {
            // Skipping with continue still advances g, which has to stay the group's own index
            // because selectedVariants is keyed by it.
            continue;
        }
        int chosen = m_input.selectedVariants.value(static_cast<int>(g), 0);
        // A choice can outlive a change to its group, so an index outside the group falls back to
        // the first variant.
        if (chosen < 0 || chosen >= group.size()) {
            chosen = 0;
        }
        evaluate(group[chosen]);
    }
    // Ungrouped profiles come after the groups, which fixes both the order of the rows and the
    // order in which random numbers are drawn.
    for (const WeaponProfile& profile : m_input.ungroupedProfiles) {
        evaluate(profile);
    }
    kDamageLog.debug(QStringLiteral("=== TOTAL DAMAGE CALCULATION END ==="));
    return rows;
}

WeaponBreakdown DamageCalculator::calculateWeaponBreakdown(const WeaponProfile& profile,
                                                           const TargetParameters& target,
                                                           int count)
{
    kDamageLog.debug(QStringLiteral("=== WEAPON BREAKDOWN CALCULATION START ==="));
    const QStringList keywords = getWeaponKeywords(profile);
    const double attacksPerWeapon = getWeaponAttacksWithKeywords(profile, target.number, keywords);
    // Scaling the attacks here is enough to cover all the weapons, as every later stage works on
    // the total.
    const double totalAttacks = attacksPerWeapon * count;
    const int skill = getWeaponSkill(profile);
    const HitResult hits = calculateHitResults(profile, skill, keywords, m_input.isRanged,
                                               target.hitModifier, totalAttacks,
                                               target.hitModifierType);

    // Critical hits of a Lethal Hits weapon wound automatically; extra hits never do.
    double hitsToWound = hits.normalHits + hits.criticalHits + hits.sustainedBonusHits;
    double lethalWounds = 0.0;
    if (hasLethalHits(keywords)) {
        // With 18 normal and 6 critical hits and no extra hits, 18 go on to the wound roll and 6
        // are set aside as wounds. Leaving the 6 in both would count them twice.
        hitsToWound = hits.normalHits + hits.sustainedBonusHits;
        lethalWounds = hits.criticalHits;
    }

    const QStringList targetKeywords = targetKeywordsFor(target);
    const WoundResult wounds = calculateWoundResults(
        profile, target.toughness, keywords, targetKeywords, m_input.isRanged, hitsToWound,
        lethalWounds, target.woundModifier, target.woundModifierCondition,
        target.woundModifierType);

    const double saveChance = calculateSaveProbability(profile, target.save, target.invul,
                                                       keywords, m_input.isRanged,
                                                       target.apModifier,
                                                       target.apModifierType);
    // Lethal wounds join the normal ones because they still face a save. They made no wound roll
    // and so cannot be critical wounds.
    const double normal = wounds.normalWounds + lethalWounds;
    const double critical = wounds.criticalWounds;
    // With devastating wounds the critical ones skip the save. For 6 normal and 2 critical wounds
    // and a save chance of 0.5, that leaves 6 * 0.5 + 2 = 5 unsaved, against 4 without.
    const double unsaved = hasDevastatingWounds(keywords)
        ? normal * (1.0 - saveChance) + critical
        : (normal + critical) * (1.0 - saveChance);

    const DamageResult damage = calculateAccurateDamage(
        getCharacteristicValue(profile, QStringLiteral("D")), target.wounds, target.number,
        target.feelNoPain, target.damageModifier, unsaved, profile);

    // The row carries expected values, so fractions such as 2.67 hits are normal and rounding is
    // left to whoever shows them.
    WeaponBreakdown row;
    row.weaponName = profile.name;
    row.count = count;
    row.attacks = totalAttacks;
    row.hits = hits.totalHits;
    row.wounds = wounds.totalWounds;
    row.failedSaves = unsaved;
    row.damage = damage.damage;
    row.modelsKilled = damage.modelsKilled;
    kDamageLog.debug(QStringLiteral("%1 x%2: A %3, hits %4, wounds %5, unsaved %6, "
                                    "damage %7, killed %8")
                         .arg(profile.name)
                         .arg(count)
                         .arg(number(row.attacks), number(row.hits),
                              number(row.wounds), number(row.failedSaves),
                              number(row.damage), number(row.modelsKilled)));
    kDamageLog.debug(QStringLiteral("=== WEAPON BREAKDOWN CALCULATION END ==="));
    return row;
}

QStringList DamageCalculator::targetKeywordsFor(const TargetParameters& target) const
{
    // Keywords given with the target win, even an empty list. The search below is only for
    // parameters that came without any.
    if (target.keywords) {
        return *target.keywords;
    }
    if (target.number <= 0) {
        return {};
    }
    // Finds a known target by its numbers alone, and the first match wins. Two targets with the
    // same toughness, wounds, save, invul and number therefore both get the keywords of the first.
    for (const TargetRecord& record : m_input.targets) {
        if (record.toughness == target.toughness && record.wounds == target.wounds
            && record.save == target.save && record.invul == target.invul
            && record.number == target.number) {
            return record.keywords;
        }
    }
    return {};
}

QString DamageCalculator::getCharacteristicValue(const WeaponProfile& profile,
                                                 const QString& name) const
{
    // The test for emptiness spares building a key on each read when nothing is overridden.
    if (!m_input.characteristicOverrides.isEmpty()) {
        const auto it = m_input.characteristicOverrides.constFind(
            profileKey(profile) + QLatin1String("::") + name);
        if (it != m_input.characteristicOverrides.constEnd()) {
            // An override wins even when its text is empty, so it can blank out a characteristic
            // of the profile.
            return it.value();
        }
    }
    return profile.characteristic(name);
}

QStringList DamageCalculator::getWeaponKeywords(const WeaponProfile& profile) const
{
    // An override replaces the whole keyword list and does not add to the profile's own.
    return splitKeywords(getCharacteristicValue(profile, QStringLiteral("Keywords")));
}

// ---------------------------------------------------------------------------------------
// Attacks and hits

double DamageCalculator::parseDiceNotation(const QString& text) const
{
    // Empty and unreadable text both count as 1. Callers for which a missing value means nothing
    // have to test for empty text before calling.
    if (text.isEmpty()) {
        return 1.0;
    }
    DiceNotation dice;
    if (!damage_rules::parseDiceNotation(text, &dice)) {
        double value = 1.0;
        return parseFlatNumber(text, &value) ? value : 1.0;
    }
    const double n = static_cast<double>(dice.count);
    const double x = static_cast<double>(dice.sides);
    const double c = static_cast<double>(dice.modifier);
    // The average of one die, so 2D6+1 gives 2 * 3.5 + 1 = 8.
    const double m = (x + 1.0) / 2.0;
    // Keyword values such as those of rapid fire are averaged here too, so the attack reroll
    // setting raises them as well.
    if (!m_input.modifiers.attackReroll || n < 1.0) {
        return n * m + c;
    }
    // Each die showing at most floor(m) is rolled once more and the second roll stands.
    if (dice.sides == 0) {
        // Without sides the division by x below would have no meaning, so only the flat part
        // remains.
        return c;
    }
    // For a D6, m is 3.5 and t is 3, so half the rolls are repeated.
    const qint64 t = static_cast<qint64>(std::floor(m));
    const double rerollChance = static_cast<double>(t) / x;
    const double keepChance = 1.0 - rerollChance;
    double keptAverage = 0.0;
    // A one-sided die has t equal to x and keeps nothing, and the division below would then be by
    // zero.
    if (keepChance > 0.0) {
        // (t+1 + … + X) / (X - t)
        const double sum = (x * (x + 1.0) - static_cast<double>(t) * (t + 1.0)) / 2.0;
        keptAverage = sum / (x - static_cast<double>(t));
    }
    // For a D6 the kept faces 4, 5 and 6 average 5, so a die is worth 0.5 * 3.5 + 0.5 * 5 = 4.25,
    // and 2D6+1 rises from 8 to 9.5.
    return n * (rerollChance * m + keepChance * keptAverage) + c;
}

double DamageCalculator::getWeaponAttacks(const WeaponProfile& profile) const
{
    const double a = parseDiceNotation(getCharacteristicValue(profile, QStringLiteral("A")).trimmed());
    for (const QString& keyword : getWeaponKeywords(profile)) {
        // A weapon with this keyword returns before the attacks modifier is applied. For the rest,
        // the sum cannot drop below zero.
        if (keyword.toLower() == QLatin1String("extra attacks")) {
            return a;
        }
    }
    return std::max(0.0, a + m_input.modifiers.attacksModifier);
}

double DamageCalculator::getWeaponAttacksWithKeywords(const WeaponProfile& profile, int number,
                                                      const QStringList& keywords) const
{
    const double attacks = getWeaponAttacks(profile);
    if (keywords.isEmpty()) {
        return attacks;
    }
    double bonus = 0.0;
    const QString rapidFire = firstKeywordStartingWith(keywords, QStringLiteral("rapid fire"));
    if (!rapidFire.isEmpty() && m_input.modifiers.withinHalfRange) {
        const QString value = valueAfterPrefix(rapidFire, QStringLiteral("rapid fire"));
        // A bare keyword without a number adds nothing. Without this test parseDiceNotation would
        // read the empty text as 1.
        if (!value.isEmpty()) {
            bonus += parseDiceNotation(value);
        }
    }
    if (hasKeyword(keywords, QStringLiteral("blast"))) {
        // One extra attack for every five full models in the target, so 11 models add 2 and 4 add
        // none.
        bonus += std::floor(number / 5.0);
    }
    return attacks + bonus;
}

int DamageCalculator::parseWeaponSkill(const QString& text)
{
    QString digits = text;
    // The plus sign is optional, so "4+" and "4" both read as 4. Text that is not a whole number
    // reads as 3.
    if (digits.endsWith(QLatin1Char('+'))) {
        digits.chop(1);
    }
    int value = 3;
    return parseWholeNumber(digits, &value) ? value : 3;
}

int DamageCalculator::getWeaponSkill(const WeaponProfile& profile) const
{
    int skill = 3;
    // A ranged calculation uses BS and turns to WS only when BS is empty. A melee calculation does
    // not look at BS, and if neither is given the skill stays 3.
    const QString bs = m_input.isRanged ? getCharacteristicValue(profile, QStringLiteral("BS"))
                                        : QString();
    if (!bs.isEmpty()) {
        skill = parseWeaponSkill(bs);
    } else {
        const QString ws = getCharacteristicValue(profile, QStringLiteral("WS"));
        if (!ws.isEmpty()) {
            skill = parseWeaponSkill(ws);
        }
    }
    // The modifier is subtracted because a lower number is easier to roll: +1 turns 4+ into 3+.
    // The clamp keeps a 1 failing and a 6 succeeding.
    return std::clamp(skill - m_input.modifiers.skillModifier, 2, 6);
}

int DamageCalculator::calculateKeywordHitModifier(const QStringList& keywords) const
{
    // Both the keyword and the stationary setting are needed for the +1.
    return hasKeyword(keywords, QStringLiteral("heavy")) && m_input.modifiers.stationary ? 1 : 0;
}

HitResult DamageCalculator::calculateHitResults(const WeaponProfile& profile, int skill,
                                                const QStringList& keywords, bool isRanged,
                                                int targetHitModifier, double totalAttacks,
                                                const QString& targetHitModifierType) const
{
    Q_UNUSED(profile);
    const CalculatorModifiers& mods = m_input.modifiers;
    const int keywordModifier = calculateKeywordHitModifier(keywords);
    const int targetModifier = targetHitModifier != 0
            && weaponTypeApplies(targetHitModifierType, isRanged)
        ? targetHitModifier
        : 0;
    // The parts are added first and only the sum is held to one step either way. Heavy +1, setting
    // +2 and target -1 make 2, which counts as 1. Clamping each part alone would give a different
    // answer.
    const int totalModifier = std::clamp(keywordModifier + mods.hitModifier + targetModifier, -1, 1);
    int roll = std::clamp(skill - totalModifier, 2, 6);
    int threshold = mods.criticalHitOn;

    HitResult result;
    // Every attack hits and none is critical, so neither sustained nor lethal hits can follow.
    // Returning here also puts torrent ahead of rerolls and overwatch.
    if (hasKeyword(keywords, QStringLiteral("torrent"))) {
        result.normalHits = totalAttacks;
        result.totalHits = totalAttacks;
        kDamageLog.debug(QStringLiteral("=== HIT CALCULATION START === torrent, hits %1")
                             .arg(number(totalAttacks)));
        return result;
    }
    // Comes after the modifiers so that it overrides them: only a 6 hits, and that 6 is critical.
    if (isRanged && mods.overwatch) {
        roll = 6;
        threshold = 6;
    }
    // Turns a needed roll into a chance: 3+ succeeds on four faces, 4/6.
    const double l = (7.0 - roll) / 6.0;
    const double m = (7.0 - threshold) / 6.0;
    // Normal successes are those that are not critical. The floor at zero covers criticals
    // starting below the needed roll, as with 5+ to hit and criticals on 4+.
    const double o = std::max(0.0, l - m);
    const RollSplit split = applyRerollLevel(mods.hitRerollLevel, totalAttacks, l, m, o);
    result.criticalHits = split.critical;
    result.normalHits = split.normal;
    const int sustained = getSustainedHitsLevel(keywords);
    // Extra hits depend on critical hits alone, so 6 criticals at level 2 add 12. They are kept
    // apart because they can neither be critical nor wound automatically.
    result.sustainedBonusHits = sustained >= 1 ? sustained * result.criticalHits : 0.0;
    result.totalHits = result.normalHits + result.criticalHits + result.sustainedBonusHits;
    kDamageLog.debug(QStringLiteral("=== HIT CALCULATION START === roll %1+, crit %2+, "
                                    "reroll %3, normal %4, critical %5, sustained %6")
                         .arg(roll)
                         .arg(threshold)
                         .arg(mods.hitRerollLevel)
                         .arg(number(result.normalHits), number(result.criticalHits),
                              number(result.sustainedBonusHits)));
    return result;
}

// The weapon's own value and the setting do not add up: the higher one is used. A weapon value of
// 1 with a setting of 2 gives level 2.
int DamageCalculator::getSustainedHitsLevel(const QStringList& keywords) const
{
    double weaponValue = 0.0;
    const QString keyword = firstKeywordStartingWith(keywords, QStringLiteral("sustained hits"));
    if (!keyword.isEmpty()) {
        const QString value = valueAfterPrefix(keyword, QStringLiteral("sustained hits"));
        if (!value.isEmpty()) {
            // Dice are averaged, so without the attack reroll a value of D3 counts as 2.
            weaponValue = parseDiceNotation(value);
        }
    }
    const double setting = m_input.modifiers.sustainedHits;
    const double level = weaponValue > setting ? weaponValue : setting;
    return static_cast<int>(roundHalfAwayFromZero(level));
}

bool DamageCalculator::hasLethalHits(const QStringList& keywords) const
{
    return hasKeyword(keywords, QStringLiteral("lethal hits")) || m_input.modifiers.lethalHits;
}

// ---------------------------------------------------------------------------------------
// Wounds and saves

int DamageCalculator::getWeaponStrength(const WeaponProfile& profile) const
{
    const QString text = getCharacteristicValue(profile, QStringLiteral("S"));
    // Text between the first sign and the next one (or the end) read as a whole number.
    auto afterSign = [&text](QChar sign, int* out) {
        const qsizetype first = text.indexOf(sign);
        const qsizetype next = text.indexOf(sign, first + 1);
        const QString part = next < 0 ? text.mid(first + 1) : text.mid(first + 1, next - first - 1);
        return parseWholeNumber(part, out);
    };
    // Text that is not a plain number builds on a base of 4: "+2" and "x+2" give 6, "*2" gives 8.
    // Text that cannot be read at all leaves 4.
    int strength = 4;
    int value = 0;
    if (text.contains(QLatin1Char('+'))) {
        // An unreadable bonus ("x+") counts as none.
        strength = afterSign(QLatin1Char('+'), &value) ? 4 + value : 4;
    } else if (text.contains(QLatin1Char('*'))) {
        strength = afterSign(QLatin1Char('*'), &value) ? 4 * value : 4;
    } else if (parseWholeNumber(text, &value)) {
        strength = value;
    }
    // The modifier comes last, after any sum or product, and strength cannot fall below 1.
    return std::max(1, strength + m_input.modifiers.strengthModifier);
}

WoundResult DamageCalculator::calculateWoundResults(const WeaponProfile& profile, int toughness,
                                                    const QStringList& keywords,
                                                    const QStringList& targetKeywords,
                                                    bool isRanged, double hitsToWound,
                                                    double lethalWounds,
                                                    int targetWoundModifier,
                                                    const QString& targetWoundModifierCondition,
                                                    const QString& targetWoundModifierType) const
{
    const CalculatorModifiers& mods = m_input.modifiers;
    const int s = getWeaponStrength(profile);
    const int t = toughness;
    // The wound roll has its own modifiers, but from here the arithmetic is the same as for hits:
    // two chances, their difference, then the reroll split.
    const int roll = modifiedWoundRoll(s, t, keywords, mods, isRanged, targetWoundModifier,
                                       targetWoundModifierCondition, targetWoundModifierType);
    const int threshold = criticalWoundThreshold(keywords, targetKeywords, mods.criticalWoundOn,
                                                 AntiZero::Ignored);
    const int level = woundRerollLevel(keywords, mods.woundRerollLevel);
    const double l = (7.0 - roll) / 6.0;
    const double m = (7.0 - threshold) / 6.0;
    const double o = std::max(0.0, l - m);
    const RollSplit split = applyRerollLevel(level, hitsToWound, l, m, o);

    WoundResult result;
    result.criticalWounds = split.critical;
    result.normalWounds = split.normal;
    // Lethal wounds enter only the total. They are left out of normalWounds because
    // calculateWeaponBreakdown adds them itself before the saves.
    result.totalWounds = lethalWounds + result.normalWounds + result.criticalWounds;
    kDamageLog.debug(QStringLiteral("=== WOUND CALCULATION START === S%1 vs T%2, roll %3+, "
                                    "crit %4+, reroll %5, normal %6, critical %7, lethal %8")
                         .arg(s)
                         .arg(t)
                         .arg(roll)
                         .arg(threshold)
                         .arg(level)
                         .arg(number(result.normalWounds), number(result.criticalWounds),
                              number(lethalWounds)));
    return result;
}

int DamageCalculator::getWeaponAP(const WeaponProfile& profile) const
{
    int ap = 0;
    // Text that is not a whole number counts as no AP.
    return parseWholeNumber(getCharacteristicValue(profile, QStringLiteral("AP")), &ap) ? ap : 0;
}

double DamageCalculator::calculateSaveProbability(const WeaponProfile& profile, int save,
                                                  int invul, const QStringList& keywords,
                                                  bool isRanged, int targetApModifier,
                                                  const QString& targetApModifierType) const
{
    const CalculatorModifiers& mods = m_input.modifiers;
    // The target's own AP change counts only when its weapon type fits this attack. The modifier
    // from the settings applies either way.
    const int targetModifier = weaponTypeApplies(targetApModifierType, isRanged) ? targetApModifier : 0;
    const int ap = modifiedAp(getWeaponAP(profile), targetModifier, mods.apModifier);
    const int value = damage_rules::saveRoll(save, ap, invul, keywords, mods, isRanged);
    // A needed roll above 6 cannot be made, so nothing is saved. Without the test a 9 would give a
    // negative chance and more failed saves than wounds. A 4+ gives 3/6.
    const double probability = value > 6 ? 0.0 : (7.0 - value) / 6.0;
    kDamageLog.debug(QStringLiteral("=== SAVE CALCULATION START === AP %1, save %2+, "
                                    "probability %3")
                         .arg(ap)
                         .arg(value)
                         .arg(number(probability)));
    return probability;
}

bool DamageCalculator::hasDevastatingWounds(const QStringList& keywords) const
{
    return hasKeyword(keywords, QStringLiteral("devastating wounds"))
        || m_input.modifiers.devastatingWounds;
}

// ---------------------------------------------------------------------------------------
// Damage and models killed

double DamageCalculator::feelNoPainChance(int feelNoPain)
{
    // Values outside 1 to 6 mean no such roll and give 0. A 5+ ignores 2 points in 6.
    return feelNoPain >= 1 && feelNoPain <= 6 ? (7.0 - feelNoPain) / 6.0 : 0.0;
}

DamageDistribution DamageCalculator::parseDamageDistribution(const QString& text)
{
    DamageDistribution distribution;
    DiceNotation dice;
    int whole = 0;
    if (damage_rules::parseDiceNotation(text, &dice)) {
        const qint64 n = dice.count;
        const qint64 x = dice.sides;
        const qint64 c = dice.modifier;
        if (n == 1) {
            // One die is exact: every face is equally likely, so D6+1 gives 2 to 7 at 1/6 each.
            for (qint64 v = c + 1; v <= c + x; ++v) {
                distribution.probabilities[static_cast<int>(v)] = 1.0 / static_cast<double>(x);
            }
        } else {
            // Several dice are approximated by a bell curve with the same mean and spread as the
            // real sum. For 2D6 it runs from 2 to 12 around 7 with a sigma of about 2.42.
            const qint64 low = n + c;
            const qint64 high = n * x + c;
            const double mu = n * (x + 1) / 2.0 + c;
            const double sigma = std::sqrt(n * (static_cast<double>(x) * x - 1.0) / 12.0);
            if (low > high) {
                // Dice without sides: nothing to roll, read as unreadable damage.
            } else if (sigma <= 0.0) {
                // "2D1" or "0D6": every roll gives the same sum, so there is no spread to
                // approximate (and nothing to divide by).
                distribution.probabilities[static_cast<int>(high)] = 1.0;
            } else {
                double total = 0.0;
                for (qint64 v = low; v <= high; ++v) {
                    const double z = (static_cast<double>(v) - mu) / sigma;
                    const double weight = std::exp(-z * z / 2.0) / (2.5066282746310002 * sigma);
                    distribution.probabilities[static_cast<int>(v)] = weight;
                    total += weight;
                }
                for (auto& entry : distribution.probabilities) {
                    // The curve is cut off at low and high, so its weights do not sum to 1 by
                    // themselves. Dividing by the total makes them probabilities, which the
                    // averages and DamagePicker rely on.
                    entry.second /= total;
                }
            }
        }
    } else if (parseWholeNumber(text, &whole)) {
        // Flat damage is a single value with probability 1. Unreadable text leaves the
        // distribution empty.
        distribution.probabilities[whole] = 1.0;
    }
    distribution.updateRange();
    return distribution;
}

DamageDistribution DamageCalculator::applyAllDamageModifiersToDistribution(
    const QString& damageText, const WeaponProfile& profile, int targetDamageModifier) const
{
    DamageDistribution distribution = parseDamageDistribution(damageText);
    const int settingModifier = m_input.modifiers.damageModifier;

    // The setting and the target can each ask for half damage, and then it is halved twice.
    const int halvings = (settingModifier == kHalfDamage ? 1 : 0)
        + (targetDamageModifier == kHalfDamage ? 1 : 0);
    for (int i = 0; i < halvings; ++i) {
        // Rounds up each time, so 5 becomes 3 and a second halving makes it 2.
        distribution.transformValues([](int v) { return static_cast<int>(std::ceil(v / 2.0)); });
    }
    // kHalfDamage is a marker and not an amount, so it must be kept out of the sum.
    const int sum = (settingModifier == kHalfDamage ? 0 : settingModifier)
        + (targetDamageModifier == kHalfDamage ? 0 : targetDamageModifier);
    if (sum != 0) {
        // The floor of 1 holds before melta is added: damage 1 with -2 stays 1, and melta 2 then
        // makes it 3. Adding melta first would give 1 instead.
        distribution.transformValues([sum](int v) { return std::max(1, v + sum); });
    }
    const double melta = getMeltaBonus(profile);
    if (melta > 0.0) {
        // Melta dice enter as their average with the fraction dropped, so 3.5 adds 3 to every
        // value.
        const int bonus = static_cast<int>(melta);
        distribution.transformValues([bonus](int v) { return v + bonus; });
    }
    // calculateAccurateDamage chooses its method by min and max, so they have to match the changed
    // values.
    distribution.updateRange();
    return distribution;
}

double DamageCalculator::getMeltaBonus(const WeaponProfile& profile) const
{
    const QString keyword = firstKeywordStartingWith(getWeaponKeywords(profile),
                                                     QStringLiteral("melta"));
    if (keyword.isEmpty() || !m_input.modifiers.withinHalfRange) {
        return 0.0;
    }
    const QString value = valueAfterPrefix(keyword, QStringLiteral("melta"));
    // A keyword without a number adds nothing, where parseDiceNotation would make it 1.
    return value.isEmpty() ? 0.0 : parseDiceNotation(value);
}

DamageResult DamageCalculator::calculateAccurateDamage(const QString& damageText, int wounds,
                                                       int number, int feelNoPain,
                                                       int targetDamageModifier,
                                                       double unsavedWounds,
                                                       const WeaponProfile& profile)
{
    const DamageDistribution distribution =
        applyAllDamageModifiersToDistribution(damageText, profile, targetDamageModifier);
    DamageResult result;
    const char* path = "fixed";
    // One possible damage value needs no dice. With a feel-no-pain roll this holds only for damage
    // 1, because several points that may each be ignored make the result vary again.
    if (distribution.min == distribution.max && (feelNoPain <= 0 || distribution.min == 1)) {
        result = calculateFixedDamage(distribution.min, wounds, feelNoPain, unsavedWounds);
    } else if (number == 1 || (wounds == 1 && feelNoPain <= 0)) {
        // A single model, or one-wound models without feel no pain, can be handled with the
        // average damage. D6 against ten one-wound models comes here.
        path = "simple";
        result = calculateVariableDamageSimple(distribution, wounds, feelNoPain, unsavedWounds);
    } else {
        // What remains is varying damage against several models, where the damage lost on each
        // kill depends on the order of the rolls. Damage 2 against five models with a 5+ feel no
        // pain is such a case.
        path = "complex";
        result = calculateVariableDamageComplex(distribution, wounds, number, feelNoPain,
                                                unsavedWounds);
    }
    kDamageLog.debug(QStringLiteral("=== ACCURATE DAMAGE CALCULATION START === D %1 "
                                    "(%2-%3), W%4 x%5, FNP %6, unsaved %7, path %8, "
                                    "damage %9, killed %10")
                         .arg(damageText)
                         .arg(distribution.min)
                         .arg(distribution.max)
                         .arg(wounds)
                         .arg(number)
                         .arg(feelNoPain)
                         .arg(QString::number(unsavedWounds), QLatin1String(path),
                              QString::number(result.damage),
                              QString::number(result.modelsKilled)));
    return result;
}

DamageResult DamageCalculator::calculateFixedDamage(int value, int wounds, int feelNoPain,
                                                    double unsavedWounds)
{
    // Damage beyond a model's wounds is lost and does not carry over, so damage 3 against
    // two-wound models counts as 2.
    const double perWound = std::min(value, wounds) * (1.0 - feelNoPainChance(feelNoPain));
    return {unsavedWounds * perWound,
            calculateModelsKilledFromFixedDamage(wounds, unsavedWounds, perWound)};
}

DamageResult DamageCalculator::calculateVariableDamageSimple(
    const DamageDistribution& distribution, int wounds, int feelNoPain,
    double unsavedWounds) const
{
    // The average is already capped at the model's wounds. Feel no pain then scales it as a plain
    // share, without rolling point by point.
    const double perWound = calculateAverageDamageWithRerolls(distribution, wounds)
        * (1.0 - feelNoPainChance(feelNoPain));
    return {unsavedWounds * perWound,
            calculateModelsKilledFromFixedDamage(wounds, unsavedWounds, perWound)};
}

double DamageCalculator::calculateAverageDamageWithRerolls(const DamageDistribution& distribution,
                                                           int wounds) const
{
    double average = 0.0;
    if (!m_input.modifiers.damageReroll) {
        for (const auto& [v, p] : distribution.probabilities) {
            average += std::min(v, wounds) * p;
        }
        return average;
    }
    // The mean is taken before the cap, as it is also the limit below which a roll is repeated.
    const double uncapped = distribution.mean();
    for (const auto& [v, p] : distribution.probabilities) {
        // A roll that already kills a fresh model is kept even if it is below the mean. For a D6
        // against ten wounds, 1, 2 and 3 are each replaced by 3.5, and the average becomes 25.5 /
        // 6 = 4.25.
        if (v < uncapped && v < wounds) {
            average += std::min(uncapped, static_cast<double>(wounds)) * p;
        } else {
            average += std::min(v, wounds) * p;
        }
    }
    return average;
}

DamageResult DamageCalculator::calculateVariableDamageComplex(
    const DamageDistribution& distribution, int wounds, int number, int feelNoPain,
    double unsavedWounds)
{
    // With less than one unsaved wound expected there is no run of wounds to play through, so a
    // formula replaces the simulation.
    if (unsavedWounds < 1.0) {
        return calculateFractionalWoundDamage(distribution, wounds, feelNoPain, unsavedWounds);
    }
    return simulateVariableDamageWithDistribution(distribution, wounds, number, feelNoPain,
                                                  unsavedWounds);
}

DamageResult DamageCalculator::calculateFractionalWoundDamage(
    const DamageDistribution& distribution, int wounds, int feelNoPain, double unsavedWounds)
{
    const double pass = 1.0 - feelNoPainChance(feelNoPain);
    double perWound = 0.0;
    for (const auto& [v, p] : distribution.probabilities) {
        // The cap comes before the feel-no-pain share: a 6 against a three-wound model counts as 3
        // and is then reduced.
        perWound += std::min(v, wounds) * pass * p;
    }
    return {unsavedWounds * perWound,
            calculateModelsKilledFromFixedDamage(wounds, unsavedWounds, perWound)};
}

double DamageCalculator::calculateModelsKilledFromFixedDamage(int wounds, double unsavedWounds,
                                                              double damagePerWound)
{
    // Also keeps the divisions by w below from dividing by zero.
    if (unsavedWounds <= 0.0 || wounds < 1) {
        return 0.0;
    }
    const double w = wounds;
    const double d = damagePerWound;
    const qint64 nearest = roundHalfAwayFromZero(d);
    // Below half a point per wound the nearest whole damage is 0: no multiple test can be
    // made, and with so little damage per wound none is lost to overkill, so the
    // proportional count holds.
    const bool sequential = d != 1.0 && wounds != 1 && unsavedWounds * d >= w && nearest != 0
        && wounds % nearest != 0 && d < w && unsavedWounds > 1.0;
    if (!sequential) {
        // Four wounds of damage 2 against four-wound models kill 4 * 2 / 4 = 2.
        return unsavedWounds * std::min(d, w) / w;
    }
    double left = w;
    double killed = 0.0;
    const qint64 whole = static_cast<qint64>(std::floor(unsavedWounds));
    for (qint64 i = 0; i < whole; ++i) {
        // Four wounds of damage 2 against three-wound models leave 1, kill, leave 1, kill: 2
        // models, where the proportional count would claim 2.67.
        left -= d;
        if (left <= 0.0) {
            killed += 1.0;
            // The next model starts at full wounds, so the excess of the killing blow is dropped.
            left = w;
        }
    }
    const double fraction = unsavedWounds - static_cast<double>(whole);
    if (fraction > 0.0) {
        // A part of a wound deals that part of the damage. With 4.5 wounds in the example above,
        // the last half takes the third model from 3 to 2.
        left -= d * fraction;
        if (left <= 0.0) {
            killed += 1.0;
            left = w;
        }
    }
    if (left > 0.0 && left < w) {
        // A wounded survivor counts by the share it has lost, here 1/3, which makes 2.33 in all.
        killed += (w - left) / w;
    }
    return killed;
}

int DamageCalculator::innerSimulationTrials(int number, double unsavedWounds)
{
    // Ten models and 5 unsaved wounds reach 50 and get 10000 trials, while 4.9 wounds get 5000.
    return number * unsavedWounds >= 50.0 ? 10000 : 5000;
}

// Turns the distribution into running sums so that one random number picks a value. It is built
// once per simulation and only read afterwards. A D3 becomes the values 1, 2, 3 with sums 0.33,
// 0.67 and 1.
struct DamageCalculator::DamagePicker {
    std::vector<int> values;
    std::vector<double> running; // summed in ascending value order, never decreasing

    explicit DamagePicker(const DamageDistribution& distribution)
    {
        values.reserve(distribution.probabilities.size());
        running.reserve(distribution.probabilities.size());
        double sum = 0.0;
        for (const auto& [v, p] : distribution.probabilities) {
            sum += p;
            values.push_back(v);
            running.push_back(sum);
        }
    }
};

DamageResult DamageCalculator::simulateVariableDamageWithDistribution(
    const DamageDistribution& distribution, int wounds, int number, int feelNoPain,
    double unsavedWounds)
{
    if (wounds < 1) {
        return {}; // models without wounds cannot be killed
    }
    // The model count only steers the number of trials. Kills are not capped by it in the loop
    // below.
    const int trials = innerSimulationTrials(number, unsavedWounds);
    const qint64 whole = static_cast<qint64>(std::floor(unsavedWounds));
    const double fraction = unsavedWounds - static_cast<double>(whole);
    // This is the mean after all damage modifiers, and it decides which rolls are repeated.
    const double average = distribution.mean();
    const DamagePicker picker(distribution);
    double dealtSum = 0.0;
    double killedSum = 0.0;
    for (int trial = 0; trial < trials; ++trial) {
        // Each trial starts with an unhurt model, so trials do not depend on one another.
        double left = wounds;
        double killed = 0.0;
        double dealt = 0.0;
        auto apply = [&](double damage) {
            // Limits the damage to what the current model has left, so dealt leaves out overkill.
            // Two hits of 2 on a three-wound model deal 2 and then 1.
            const double applied = std::min(damage, left);
            dealt += applied;
            left -= applied;
            if (left <= 0.0) {
                killed += 1.0;
                left = wounds;
            }
        };
        for (qint64 i = 0; i < whole; ++i) {
            // The damage is rolled and perhaps rerolled first, and feel no pain is then tried on
            // all its points, including those that would be overkill.
            apply(applyFeelNoPainToDamage(rollDamageWithReroll(picker, average, wounds),
                                          feelNoPain));
        }
        if (fraction > 0.0) {
            // The part of a wound scales the damage and not the chance of it happening: 2.5
            // unsaved wounds are two full rolls and a third at half its damage.
            apply(applyFeelNoPainToDamage(rollDamage(picker, average, wounds), feelNoPain)
                  * fraction);
        }
        if (left < wounds) {
            // Counts a wounded survivor by its lost share, the same rule as in
            // calculateModelsKilledFromFixedDamage.
            killed += (wounds - left) / wounds;
        }
        dealtSum += dealt;
        killedSum += killed;
    }
    return {dealtSum / trials, killedSum / trials};
}

int DamageCalculator::pickDamage(const DamagePicker& picker)
{
    // Rounding to six places can bring r up to exactly 1, which the last running sum may miss by a
    // tiny rounding error. The fallback below covers that case.
    const double r = std::round(m_random.generateDouble() * 1000000.0) / 1000000.0;
    // The first value whose running probability reaches r: a search, since wide dice
    // ("10D100") have hundreds of values and this runs for every wound of every trial.
    const auto it = std::lower_bound(picker.running.begin(), picker.running.end(), r);
    if (it != picker.running.end()) {
        return picker.values[static_cast<size_t>(it - picker.running.begin())];
    }
    // Falls back to the highest value, or to 1 when the distribution is empty because the damage
    // text could not be read.
    return picker.values.empty() ? 1 : picker.values.back();
}

int DamageCalculator::rollDamageWithReroll(const DamagePicker& picker, double average, int wounds)
{
    const int first = pickDamage(picker);
    // A roll is repeated once at most and the second result stands, even if it is lower. With an
    // average of 3.5 and two-wound models, a 1 is repeated but a 2 is kept because it already
    // kills.
    if (m_input.modifiers.damageReroll && first < average && first < wounds) {
        return pickDamage(picker);
    }
    return first;
}

int DamageCalculator::rollDamage(const DamagePicker& picker, double average, int wounds)
{
    // Only passes the call on, so the partial wound follows the same reroll rule as the whole
    // ones.
    return rollDamageWithReroll(picker, average, wounds);
}

int DamageCalculator::applyFeelNoPainToDamage(int damage, int feelNoPain)
{
    // Returns without drawing random numbers, so targets without this roll leave the generator's
    // sequence untouched.
    if (feelNoPain <= 0) {
        return damage;
    }
    int passed = 0;
    for (int point = 0; point < damage; ++point) {
        // The upper bound of bounded is exclusive, so this rolls 1 to 6. With a 5+, rolls of 1 to
        // 4 let the point through. A value above 6 lets every point through, which agrees with
        // feelNoPainChance giving 0.
        if (static_cast<int>(m_random.bounded(1, 7)) < feelNoPain) {
            ++passed;
        }
    }
    return passed;
}

} // namespace varnhold
