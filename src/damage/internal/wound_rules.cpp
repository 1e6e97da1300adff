/*
 * Turns weapon, target and setting values into the numbers that wound and save dice are checked
 * against. The functions keep no state and feed each other only through results: modifiedWoundRoll
 * starts from baseWoundRoll, and the AP from modifiedAp goes into saveRoll. Bonuses are
 * subtracted, since a lower needed roll is the better one.
 */
#include "damage/internal/wound_rules.h"

#include "damage/weapon_profile.h"

#include <algorithm>

namespace varnhold::damage_rules {

bool weaponTypeApplies(const QString& type, bool isRanged)
{
    return type == QLatin1String("all") || (type == QLatin1String("ranged") && isRanged)
        || (type == QLatin1String("melee") && !isRanged);
}

int baseWoundRoll(int strength, int toughness)
{
    const int s = strength;
    const int t = toughness;
    // The tests run from strongest to weakest, each relying on the earlier ones having failed.
    // Against toughness 4, strength 8 needs 2, 5 needs 3, 4 needs 4, 3 needs 5 and 2 needs 6.
    return s >= 2 * t ? 2 : s > t ? 3 : s == t ? 4 : 2 * s > t ? 5 : 6;
}

int modifiedWoundRoll(int strength, int toughness, const QStringList& keywords,
                      const CalculatorModifiers& mods, bool isRanged, int targetModifier,
                      const QString& targetCondition, const QString& targetType)
{
    const bool conditionHolds = targetCondition == QLatin1String("always")
        || (targetCondition == QLatin1String("s_gt_t") && strength > toughness)
        || (targetCondition == QLatin1String("s_gte_t") && strength >= toughness);
    const int target = weaponTypeApplies(targetType, isRanged) && conditionHolds ? targetModifier : 0;
    const int setting = mods.woundModifier + (hasKeyword(keywords, QStringLiteral("lance")) && mods.charged ? 1 : 0);
    // The cap applies to the sum: an even match with a setting of 1 and Lance on the charge needs
    // 3, not 2.
    return std::clamp(baseWoundRoll(strength, toughness) - std::clamp(target + setting, -1, 1), 2, 6);
}

int criticalWoundThreshold(const QStringList& keywords, const QStringList& targetKeywords,
                           int base, AntiZero zero)
{
    int lowest = base;
    int antiLowest = 0; // 0: none read yet (AntiZero::Ignored)
    for (const QString& keyword : keywords) {
        QString name;
        int value = 0;
        if (!parseAntiKeyword(keyword, &name, &value)) {
            continue;
        }
        const QString wanted = name.toLower();
        const bool applies = std::any_of(targetKeywords.cbegin(), targetKeywords.cend(),
                                         [&](const QString& k) { return k.toLower() == wanted; });
        if (!applies) {
            continue;
        }
        if (zero == AntiZero::Counts) {
            lowest = std::min(lowest, value);
        } else if (antiLowest == 0 || value < antiLowest) {
            // Under Ignored, thresholds 4, 0, 5 end at 5, as the 0 wipes the 4; under Counts they
            // give 0.
            antiLowest = value;
        }
    }
    if (zero == AntiZero::Ignored && antiLowest != 0) {
        lowest = std::min(lowest, antiLowest);
    }
    return lowest;
}

int woundRerollLevel(const QStringList& keywords, int setting)
{
    if (hasKeyword(keywords, QStringLiteral("twin-linked")) && (setting == 0 || setting == 1)) {
        return 2;
    }
    return setting;
}

int modifiedAp(int ap, int targetModifier, int settingModifier)
{
    return std::clamp(ap - targetModifier - settingModifier, -99, 0);
}

int saveRoll(int save, int modifiedAp, int invul, const QStringList& keywords,
             const CalculatorModifiers& mods, bool isRanged)
{
    const int afterAp = save - modifiedAp;
    // A 2+ save at AP -1 also reaches 3 here, but keeps its cover because of the second test.
    const bool cover = isRanged && mods.cover && !hasKeyword(keywords, QStringLiteral("ignores cover"))
        && !(afterAp == 3 && save > 2);
    int need = afterAp - (cover ? 1 : 0);
    if (invul > 0 && invul < need) {
        need = invul;
    }
    return std::max(2, need);
}

} // namespace varnhold::damage_rules
