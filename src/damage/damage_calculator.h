#pragma once

#include "damage/calculator_modifiers.h"
#include "damage/damage_distribution.h"
#include "damage/target_definitions.h"
#include "damage/weapon_profile.h"

#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold {

// The snapshot of the calculator screen that one evaluation reads.
struct CalculatorInput {
    bool isRanged = true;
    QList<WeaponProfile> weaponProfiles;
    QHash<QString, int> profileCounts;                // profile key -> identical weapons
    QList<QList<WeaponProfile>> groupedProfiles;      // variant groups, as the weapon card built them
    QHash<int, int> selectedVariants;                 // group position -> chosen variant
    QList<WeaponProfile> ungroupedProfiles;           // weapons shown alone
    QSet<QString> removedProfileKeys;
    QHash<QString, QString> characteristicOverrides;  // "<profile key>::<name>" -> value
    CalculatorModifiers modifiers;
    QList<TargetRecord> targets;                      // the current target list, for target keywords

    // Sets the user's override of one characteristic of a profile, under the profile's own
    // key. Dice or numbers beyond the calculator's bounds (in A, D, S, AP or a keyword's
    // value) are refused: the message for the user comes back and nothing changes.
    std::optional<QString> setCharacteristicOverride(const WeaponProfile& profile,
                                                     const QString& name, const QString& value);
};

// The per-target values that the engine takes, read from a target record.
struct TargetParameters {
    int toughness = 1;
    int save = 6;
    int invul = 0;
    int wounds = 1;
    int apModifier = 0;
    QString apModifierType = QStringLiteral("all");
    int damageModifier = 0;
    int feelNoPain = 0;
    int hitModifier = 0;
    QString hitModifierType = QStringLiteral("all");
    int number = 1;
    int woundModifier = 0;
    QString woundModifierCondition = QStringLiteral("always");
    QString woundModifierType = QStringLiteral("all");
    // The target's own keywords. Without them the engine looks the target up by its profile
    // in the current target list.
    std::optional<QStringList> keywords;

    static TargetParameters fromTarget(const TargetRecord& target);
};

struct HitResult {
    double normalHits = 0.0;
    double criticalHits = 0.0;
    double totalHits = 0.0;
    double sustainedBonusHits = 0.0;
};

struct WoundResult {
    double normalWounds = 0.0;
    double criticalWounds = 0.0;
    double totalWounds = 0.0;
};

struct DamageResult {
    double damage = 0.0;
    double modelsKilled = 0.0; // not capped at the target's number of models
};

// The expected values of one weapon profile against one target.
struct WeaponBreakdown {
    QString weaponName;
    int count = 1;
    double attacks = 0.0;
    double hits = 0.0;
    double wounds = 0.0;
    double failedSaves = 0.0;
    double damage = 0.0;
    double modelsKilled = 0.0;
};

// The expected-damage engine: averages by formula over one snapshot of the calculator.
// It changes nothing outside itself; only its own generator advances, for the inner
// simulation of variable damage against several multi-wound models.
class DamageCalculator {
public:
    explicit DamageCalculator(CalculatorInput input);
    // A fixed seed makes the inner simulation reproducible; tests only.
    DamageCalculator(CalculatorInput input, quint32 seed);

    const CalculatorInput& input() const { return m_input; }

    // One row per evaluated weapon (chosen variants, then single weapons), in that order.
    QList<WeaponBreakdown> calculateTotalDamageWithBreakdown(const TargetParameters& target);
    WeaponBreakdown calculateWeaponBreakdown(const WeaponProfile& profile,
                                             const TargetParameters& target, int count);

    QString getCharacteristicValue(const WeaponProfile& profile, const QString& name) const;
    QStringList getWeaponKeywords(const WeaponProfile& profile) const;

    // Attacks and hits.
    double parseDiceNotation(const QString& text) const;
    double getWeaponAttacks(const WeaponProfile& profile) const;
    double getWeaponAttacksWithKeywords(const WeaponProfile& profile, int number,
                                        const QStringList& keywords) const;
    int getWeaponSkill(const WeaponProfile& profile) const;
    static int parseWeaponSkill(const QString& text);
    int calculateKeywordHitModifier(const QStringList& keywords) const;
    HitResult calculateHitResults(const WeaponProfile& profile, int skill,
                                  const QStringList& keywords, bool isRanged,
                                  int targetHitModifier, double totalAttacks,
                                  const QString& targetHitModifierType) const;
    int getSustainedHitsLevel(const QStringList& keywords) const;
    bool hasLethalHits(const QStringList& keywords) const;

    // Wounds and saves.
    int getWeaponStrength(const WeaponProfile& profile) const;
    WoundResult calculateWoundResults(const WeaponProfile& profile, int toughness,
                                      const QStringList& keywords,
                                      const QStringList& targetKeywords, bool isRanged,
                                      double hitsToWound, double lethalWounds,
                                      int targetWoundModifier,
                                      const QString& targetWoundModifierCondition,
                                      const QString& targetWoundModifierType) const;
    int getWeaponAP(const WeaponProfile& profile) const;
    double calculateSaveProbability(const WeaponProfile& profile, int save, int invul,
                                    const QStringList& keywords, bool isRanged,
                                    int targetApModifier,
                                    const QString& targetApModifierType) const;
    bool hasDevastatingWounds(const QStringList& keywords) const;

    // Damage and models killed.
    DamageResult calculateAccurateDamage(const QString& damageText, int wounds, int number,
                                         int feelNoPain, int targetDamageModifier,
                                         double unsavedWounds, const WeaponProfile& profile);
    static DamageDistribution parseDamageDistribution(const QString& text);
    DamageDistribution applyAllDamageModifiersToDistribution(const QString& damageText,
                                                             const WeaponProfile& profile,
                                                             int targetDamageModifier) const;
    double getMeltaBonus(const WeaponProfile& profile) const;
    static DamageResult calculateFixedDamage(int value, int wounds, int feelNoPain,
                                             double unsavedWounds);
    DamageResult calculateVariableDamageSimple(const DamageDistribution& distribution,
                                               int wounds, int feelNoPain,
                                               double unsavedWounds) const;
    DamageResult calculateVariableDamageComplex(const DamageDistribution& distribution,
                                                int wounds, int number, int feelNoPain,
                                                double unsavedWounds);
    static DamageResult calculateFractionalWoundDamage(const DamageDistribution& distribution,
                                                       int wounds, int feelNoPain,
                                                       double unsavedWounds);
    DamageResult simulateVariableDamageWithDistribution(const DamageDistribution& distribution,
                                                        int wounds, int number,
                                                        int feelNoPain, double unsavedWounds);
    static double calculateModelsKilledFromFixedDamage(int wounds, double unsavedWounds,
                                                       double damagePerWound);
    double calculateAverageDamageWithRerolls(const DamageDistribution& distribution,
                                             int wounds) const;
    // 10,000 trials when models × unsaved wounds reach 50, else 5,000.
    static int innerSimulationTrials(int number, double unsavedWounds);
    // The chance that one point of damage is ignored: (7 - F) / 6 for F from 1 to 6.
    static double feelNoPainChance(int feelNoPain);

private:
    // A distribution's values with their running probabilities, for drawing many values.
    struct DamagePicker;

    QStringList targetKeywordsFor(const TargetParameters& target) const;
    int rollDamage(const DamagePicker& picker, double average, int wounds);
    int rollDamageWithReroll(const DamagePicker& picker, double average, int wounds);
    int pickDamage(const DamagePicker& picker);
    int applyFeelNoPainToDamage(int damage, int feelNoPain);

    CalculatorInput m_input;
    QRandomGenerator m_random;
};

} // namespace varnhold
