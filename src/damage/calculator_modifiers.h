#pragma once

namespace varnhold {

// The 21 situational modifier settings of the damage calculator, with their defaults.
// Both the expected-damage engine and the simulation read them.
struct CalculatorModifiers {
    int hitModifier = 0;
    int woundModifier = 0;
    int apModifier = 0;
    int damageModifier = 0; // -2 halves damage, any other value is added
    int hitRerollLevel = 0; // 0 none, 1 ones, 2 failed rolls, 3 every non-critical result
    int woundRerollLevel = 0;
    bool damageReroll = false;
    bool attackReroll = false;
    bool cover = false;
    bool withinHalfRange = false;
    bool stationary = false;
    bool devastatingWounds = false;
    bool lethalHits = false;
    bool overwatch = false;
    int sustainedHits = 0;
    int criticalHitOn = 6;
    int criticalWoundOn = 6;
    bool charged = false;
    int attacksModifier = 0;
    int skillModifier = 0;
    int strengthModifier = 0;

    bool operator==(const CalculatorModifiers&) const = default;
};

// The value of "Half Damage" among the damage modifiers.
inline constexpr int kHalfDamage = -2;

} // namespace varnhold
