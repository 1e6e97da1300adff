#pragma once

// The wound and save rules that the expected-damage calculator and the simulation both
// apply, so that the two engines roll against the same numbers.

#include "damage/calculator_modifiers.h"

#include <QString>
#include <QStringList>

namespace varnhold::damage_rules {

// A target option applies to all weapons ("all"), or to the mode it names ("ranged", "melee").
bool weaponTypeApplies(const QString& type, bool isRanged);

// The roll needed to wound before modifiers, strength against toughness.
int baseWoundRoll(int strength, int toughness);

// The roll needed to wound. The target's modifier counts when its weapon type matches and
// its condition ("always", "s_gt_t", "s_gte_t") holds; Lance adds one on the charge. All
// modifiers together move the roll by at most one, and it stays between 2 and 6.
int modifiedWoundRoll(int strength, int toughness, const QStringList& keywords,
                      const CalculatorModifiers& mods, bool isRanged, int targetModifier,
                      const QString& targetCondition, const QString& targetType);

// How a matching "Anti-X 0+" is read. The expected-damage calculator reads no threshold
// from it and forgets the thresholds read before it; the simulation takes 0 as it stands,
// so every wound roll is critical.
enum class AntiZero { Ignored, Counts };

// The critical wound threshold: `base`, lowered by each Anti-X keyword whose X the target
// has (case-insensitive).
int criticalWoundThreshold(const QStringList& keywords, const QStringList& targetKeywords,
                           int base, AntiZero zero);

// The wound reroll level: Twin-linked raises none and ones (0, 1) to failures (2).
int woundRerollLevel(const QStringList& keywords, int setting);

// The AP after the target's and the setting's modifiers, never above 0.
int modifiedAp(int ap, int targetModifier, int settingModifier);

// The save roll needed against that AP. Cover improves it by one, except for a 3+ save
// against AP 0, when the weapon ignores cover and in melee; an invulnerable save (0 for
// none) stands in when better. At least 2; above 6 no save is possible.
int saveRoll(int save, int modifiedAp, int invul, const QStringList& keywords,
             const CalculatorModifiers& mods, bool isRanged);

} // namespace varnhold::damage_rules
