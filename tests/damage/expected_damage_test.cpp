/*
 * Pins down the expected-value arithmetic of DamageCalculator one step at a time: dice averages,
 * attacks, hits, wounds, saves, damage and kills, then whole weapon rows. Step tests pass the
 * output of the previous stage in as a plain number, so a failure points at one stage, while the
 * pipeline tests feed a CalculatorInput and read the finished WeaponBreakdown. Expected values are
 * written as fractions of a six-sided die, so each can be checked by hand. Closed-form results are
 * compared almost exactly; results that come from the calculator's inner simulation get a wider,
 * statistical tolerance.
 */
#include "damage_test_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Absorbs floating-point rounding and nothing more. Values that come from the inner simulation
// need a far wider margin, as in InnerSimulationOfVariableDamage.
constexpr double kEps = 1e-9;

DamageCalculator calculatorWith(const CalculatorModifiers& modifiers, bool isRanged = true,
                                const QList<WeaponProfile>& weapons = {})
{
    // The weapon list may stay empty because the step methods take the profile as an argument;
    // only the settings and the ranged or melee mode matter here. The constant seed makes
    // simulated results repeat from run to run.
    return DamageCalculator(inputFor(weapons, modifiers, isRanged), 12345u);
}

// ---------------------------------------------------------------------------------------
// Dice averages

struct DiceCase {
    const char* text;
    // Switches on the reroll of low attack dice. Flat numbers must come out the same with it on,
    // as the "3" rows show.
    bool attackReroll;
    double expected;
};

class DiceAverageTest : public ::testing::TestWithParam<DiceCase> {};

TEST_P(DiceAverageTest, AveragesTheNotation)
{
    CalculatorModifiers mods;
    mods.attackReroll = GetParam().attackReroll;
    EXPECT_NEAR(calculatorWith(mods).parseDiceNotation(QString::fromUtf8(GetParam().text)),
                GetParam().expected, kEps)
        << GetParam().text;
}

// Surrounding spaces are trimmed and decimals accepted, but text that is not understood counts as
// 1, which includes a lower-case "d6". With the reroll, D6 rolls 1 to 3 again: (4+5+6)/6 + 3/6 ×
// 3.5 = 4.25. D3 rolls 1 and 2 again: 3/3 + 2/3 × 2 = 7/3. The reroll works per die and leaves the
// bonus alone, so 2D6+1 gives 2 × 4.25 + 1 = 9.5. A die with no sides averages 0 rather than
// dividing by zero.
INSTANTIATE_TEST_SUITE_P(
    Table, DiceAverageTest,
    ::testing::Values(DiceCase{"D6", false, 3.5}, DiceCase{"2D3+1", false, 5.0},
                      DiceCase{"D6+2", false, 5.5}, DiceCase{"D3-1", false, 1.0},
                      DiceCase{"3", false, 3.0}, DiceCase{" 2 ", false, 2.0},
                      DiceCase{"1.5", false, 1.5}, DiceCase{"-", false, 1.0},
                      DiceCase{"d6", false, 1.0}, DiceCase{"", false, 1.0},
                      // Reroll # of Attacks: dice at most floor((X+1)/2) are rolled again.
                      DiceCase{"D6", true, 4.25}, DiceCase{"D3", true, 7.0 / 3.0},
                      DiceCase{"2D6+1", true, 9.5}, DiceCase{"D6+2", true, 6.25},
                      DiceCase{"D1", true, 1.0}, DiceCase{"3", true, 3.0},
                      DiceCase{"D0", true, 0.0}));

// ---------------------------------------------------------------------------------------
// Attacks

TEST(AttacksTest, ModifierRapidFireAndBlast)
{
    CalculatorModifiers mods;
    // 3.5 − 5 would be −1.5 attacks; the result is floored at 0, so a negative count never reaches
    // the hit step.
    mods.attacksModifier = -5;
    const WeaponProfile d6 = rangedWeapon("Gun", "D6", "3+", "4", "0", "1", "Assault");
    EXPECT_DOUBLE_EQ(calculatorWith(mods).getWeaponAttacks(d6), 0.0);

    // Extra Attacks ignore the attacks setting but still gain Rapid Fire and Blast.
    mods.attacksModifier = 3;
    mods.withinHalfRange = true;
    const WeaponProfile extra =
        rangedWeapon("Extra", "2", "3+", "4", "0", "1", "Extra Attacks, Rapid Fire 1, Blast");
    DamageCalculator calc = calculatorWith(mods);
    EXPECT_DOUBLE_EQ(calc.getWeaponAttacks(extra), 2.0);
    // The base of 2 ignores the +3 setting. Rapid Fire 1 adds 1 within half range, and Blast adds
    // one attack per full five models, 10 / 5 = 2.
    EXPECT_DOUBLE_EQ(calc.getWeaponAttacksWithKeywords(extra, 10, calc.getWeaponKeywords(extra)),
                     2.0 + 1.0 + 2.0);

    struct Case {
        const char* keywords;
        bool halfRange;
        int models;
        double expected;
    };
    // Rapid Fire needs half range, and without a number it adds nothing. Its dice value is
    // averaged: D3 adds 2 to the base 2, giving 4. Blast rounds down: 9 models add 1, 4 models add
    // 0, and an empty unit adds 0 too.
    const Case cases[] = {
        {"Rapid Fire 1", false, 1, 2.0}, {"Rapid Fire 1", true, 1, 3.0},
        {"Rapid Fire", true, 1, 2.0},    {"Rapid Fire D3", true, 1, 4.0},
        {"Blast", false, 20, 6.0},       {"Blast", false, 9, 3.0},
        {"Blast", false, 4, 2.0},        {"Blast", false, 0, 2.0},
    };
    for (const Case& c : cases) {
        CalculatorModifiers m;
        m.withinHalfRange = c.halfRange;
        DamageCalculator calculator = calculatorWith(m);
        const WeaponProfile w = rangedWeapon("W", "2", "3+", "4", "0", "1", c.keywords);
        EXPECT_DOUBLE_EQ(calculator.getWeaponAttacksWithKeywords(w, c.models,
                                                                 calculator.getWeaponKeywords(w)),
                         c.expected)
            << c.keywords << " vs " << c.models;
    }
}

TEST(AttacksTest, SkillIsClampedAndFallsBackToWeaponSkill)
{
    CalculatorModifiers mods;
    // A positive setting improves the skill, so it is subtracted from the roll needed. 3+ with +2
    // would be 1+ and stops at 2+; 6+ with −1 would be 7+ and stops at 6+. The hit step can
    // therefore rely on a skill from 2 to 6.
    mods.skillModifier = 2;
    EXPECT_EQ(calculatorWith(mods).getWeaponSkill(rangedWeapon("W", "1", "3+", "4", "0", "1")), 2);
    mods.skillModifier = -1;
    EXPECT_EQ(calculatorWith(mods, false).getWeaponSkill(meleeWeapon("W", "1", "6+", "4", "0", "1")),
              6);

    // The profile carries an empty BS and a WS appended behind the usual ranged values, so both
    // lookups can be tried on one weapon.
    WeaponProfile both = rangedWeapon("W", "1", "", "4", "0", "1");
    both.characteristics.append({QStringLiteral("WS"), QStringLiteral("4+")});
    EXPECT_EQ(calculatorWith({}).getWeaponSkill(both), 4); // empty BS uses WS
    // Index 2 is the BS entry, because rangedWeapon lists Range, A, BS, S, AP and D in that order.
    // If the helper's order changes, this line would overwrite another characteristic.
    both.characteristics[2].value = QStringLiteral("2+");
    EXPECT_EQ(calculatorWith({}, false).getWeaponSkill(both), 4); // melee never reads BS
    // A profile without any skill, and a skill that holds no number, both fall back to 3+.
    EXPECT_EQ(calculatorWith({}).getWeaponSkill(WeaponProfile{"Bare", {}}), 3);
    EXPECT_EQ(DamageCalculator::parseWeaponSkill(QStringLiteral("N/A")), 3);
}

// ---------------------------------------------------------------------------------------
// Hits

struct HitCase {
    const char* name;
    int skill;
    int criticalHitOn;
    int rerollLevel;
    // Normal hits exclude critical ones; the two are separate shares that add up to the total.
    double normal;   // per attack
    double critical; // per attack
};

class HitRerollTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitRerollTest, SplitsHitsByRerollLevel)
{
    const HitCase& c = GetParam();
    CalculatorModifiers mods;
    mods.criticalHitOn = c.criticalHitOn;
    mods.hitRerollLevel = c.rerollLevel;
    // The 3+ in this profile plays no part in the result. The threshold comes from the skill
    // argument of the call below, which is why the 4+ and 5+ rows work with the same weapon.
    const WeaponProfile w = rangedWeapon("W", "1", "3+", "4", "0", "1");
    const HitResult r = calculatorWith(mods).calculateHitResults(w, c.skill, {}, true, 0, 12.0,
                                                                 QStringLiteral("all"));
    EXPECT_NEAR(r.normalHits, 12.0 * c.normal, kEps) << c.name;
    EXPECT_NEAR(r.criticalHits, 12.0 * c.critical, kEps) << c.name;
    EXPECT_NEAR(r.totalHits, r.normalHits + r.criticalHits, kEps) << c.name;
}

// Level 1 rolls ones again, so every share grows by 1/6 and is multiplied by 7/6. Level 2 repeats
// all misses: on 4+ half the dice miss, so shares grow by 1.5. Level 3 repeats every non-critical
// die, even hits: criticals are 1/6 + 5/6 × 1/6 = 11/36, and normal hits come from the second roll
// alone, 5/6 × 3/6. An unknown level yields no hits. A critical roll hits even below the skill, so
// "crit 4+" on a 5+ skill gives 3/6 critical and normal hits stop at 0 instead of going negative.
INSTANTIATE_TEST_SUITE_P(
    Table, HitRerollTest,
    ::testing::Values(
        HitCase{"4+ no rerolls", 4, 6, 0, 2.0 / 6, 1.0 / 6},
        HitCase{"4+ reroll 1s", 4, 6, 1, 2.0 / 6 * 7 / 6, 1.0 / 6 * 7 / 6},
        HitCase{"4+ reroll failed", 4, 6, 2, 0.5, 0.25},
        HitCase{"3+ fish", 3, 6, 3, 5.0 / 6 * 3 / 6, 11.0 / 36},
        HitCase{"level 4 scores nothing", 3, 6, 4, 0.0, 0.0},
        HitCase{"crit 5+ on 4+", 4, 5, 0, 1.0 / 6, 2.0 / 6},
        HitCase{"crit 4+ below a 5+ roll", 5, 4, 0, 0.0, 3.0 / 6}));

TEST(HitsTest, ModifiersAreSummedAndClamped)
{
    CalculatorModifiers mods;
    mods.hitModifier = 1;
    mods.stationary = true;
    DamageCalculator calc = calculatorWith(mods);
    const WeaponProfile heavy = rangedWeapon("W", "1", "4+", "4", "0", "1", "Heavy");
    // +1 setting, +1 Heavy while stationary, -1 target: +1 in all, so 3+.
    const HitResult r = calc.calculateHitResults(heavy, 4, calc.getWeaponKeywords(heavy), true,
                                                 -1, 6.0, QStringLiteral("all"));
    // The order of steps matters. Clamping +2 to +1 before adding the target's −1 would leave 4+
    // and 3 hits; summing first gives 3+ and 4 hits.
    EXPECT_NEAR(r.normalHits + r.criticalHits, 6.0 * 4.0 / 6.0, kEps);
    // A melee-only target option does not touch ranged weapons: +2 clamps to +1.
    const HitResult melee = calc.calculateHitResults(heavy, 4, calc.getWeaponKeywords(heavy), true,
                                                     -1, 6.0, QStringLiteral("melee"));
    // Without the clamp, +2 would mean 2+ and 5 hits, so the expected 4 proves that the limit is
    // applied here.
    EXPECT_NEAR(melee.normalHits + melee.criticalHits, 6.0 * 4.0 / 6.0, kEps);
}

TEST(HitsTest, TorrentSustainedLethalAndOverwatch)
{
    CalculatorModifiers mods;
    mods.overwatch = true;
    DamageCalculator calc = calculatorWith(mods);
    const WeaponProfile torrent =
        rangedWeapon("Flamer", "6", "-", "4", "0", "1", "Torrent, Sustained Hits 2, Lethal Hits");
    // Torrent hits without rolling. With no dice there are no criticals, so neither Sustained Hits
    // nor Lethal Hits has anything to act on, and Overwatch does not cut the six hits down.
    const HitResult t = calc.calculateHitResults(torrent, 3, calc.getWeaponKeywords(torrent), true,
                                                 0, 6.0, QStringLiteral("all"));
    EXPECT_DOUBLE_EQ(t.normalHits, 6.0);
    EXPECT_DOUBLE_EQ(t.criticalHits, 0.0);
    EXPECT_DOUBLE_EQ(t.sustainedBonusHits, 0.0);
    EXPECT_DOUBLE_EQ(t.totalHits, 6.0);

    // Overwatch: only 6s hit, and every hit is critical, so Sustained Hits 1 doubles them.
    const WeaponProfile sustained = rangedWeapon("W", "6", "2+", "4", "0", "1", "Sustained Hits 1");
    const HitResult ow = calc.calculateHitResults(sustained, 2,
                                                  calc.getWeaponKeywords(sustained), true, 0, 6.0,
                                                  QStringLiteral("all"));
    EXPECT_NEAR(ow.criticalHits, 1.0, kEps);
    EXPECT_NEAR(ow.normalHits, 0.0, kEps);
    EXPECT_NEAR(ow.sustainedBonusHits, 1.0, kEps);
    // Overwatch is for ranged weapons only.
    DamageCalculator meleeCalc = calculatorWith(mods, false);
    // The same Overwatch setting is on, but in melee mode the 2+ skill counts again: 6 × 5/6 = 5
    // hits before any sustained extras.
    const HitResult melee = meleeCalc.calculateHitResults(sustained, 2,
                                                          calc.getWeaponKeywords(sustained), false,
                                                          0, 6.0, QStringLiteral("all"));
    EXPECT_NEAR(melee.normalHits + melee.criticalHits, 5.0, kEps);

    struct Case {
        const char* keywords;
        int setting;
        int level;
    };
    // The larger of keyword and setting wins; they are not added, so 2 with a setting of 1 stays
    // 2. D3 counts as its average of 2, a keyword without a number counts as 0, and the setting
    // alone gives the ability to a weapon that lacks it.
    const Case levels[] = {{"Sustained Hits 2", 1, 2}, {"Sustained Hits 2", 3, 3},
                           {"Sustained Hits D3", 0, 2}, {"Sustained Hits", 0, 0},
                           {"Assault", 1, 1}};
    for (const Case& c : levels) {
        CalculatorModifiers m;
        m.sustainedHits = c.setting;
        EXPECT_EQ(calculatorWith(m).getSustainedHitsLevel(damage_rules::splitKeywords(c.keywords)),
                  c.level)
            << c.keywords << " setting " << c.setting;
    }
}

TEST(HitsTest, LethalHitsWoundAutomaticallyButSustainedExtrasDoNot)
{
    // 6 attacks hitting on 4+ with Lethal and Sustained Hits 1, wounding on 4+, no save.
    const WeaponProfile w = rangedWeapon("W", "6", "4+", "4", "0", "1", "Lethal Hits, Sustained Hits 1");
    DamageCalculator calc(inputFor({w}), 1u);
    TargetParameters target;
    target.toughness = 4;
    // A 7+ cannot be rolled on a D6, so every wound becomes a failed save and the two columns must
    // match.
    target.save = 7;
    target.number = 1;
    target.wounds = 10;
    const WeaponBreakdown row = calc.calculateWeaponBreakdown(w, target, 1);
    const double critical = 1.0, normal = 2.0, sustained = 1.0; // 6 × 1/6, 6 × 2/6, 1 × crit
    EXPECT_NEAR(row.hits, normal + critical + sustained, kEps);
    // The critical hit wounds without a roll, 1.0. The two normal hits and the extra sustained hit
    // still roll 4+, (2 + 1) × 0.5 = 1.5, for 2.5 wounds. If sustained extras were lethal as well,
    // the result would be 3.0.
    EXPECT_NEAR(row.wounds, critical + (normal + sustained) * 0.5, kEps);
    EXPECT_NEAR(row.failedSaves, row.wounds, kEps);

    // The setting gives every weapon Lethal Hits.
    CalculatorModifiers mods;
    mods.lethalHits = true;
    const WeaponProfile plain = rangedWeapon("P", "6", "4+", "4", "0", "1");
    DamageCalculator withSetting(inputFor({plain}, mods), 1u);
    // Here there is no Sustained Hits, so 1 + 2 × 0.5 = 2 wounds.
    EXPECT_NEAR(withSetting.calculateWeaponBreakdown(plain, target, 1).wounds,
                critical + normal * 0.5, kEps);
}

// ---------------------------------------------------------------------------------------
// Wounds

double normalWoundsFor(int roll, double hits)
{
    // The share of dice that reach the roll, less the sixth that is critical and counted
    // separately. For 4+ and 6 hits that is 6 × (3/6 − 1/6) = 2; for 6+ nothing is left, since
    // every success is critical.
    return hits * ((7.0 - roll) / 6.0 - 1.0 / 6.0);
}

TEST(WoundsTest, RollNeededByStrengthAgainstToughness)
{
    struct Case {
        const char* s;
        int t;
        int roll;
    };
    // Twice the toughness or more needs 2+, above it 3+, equal 4+, below it 5+, half or less 6+.
    // The rows at the borders guard the comparisons: S3 against T5 is still 5+, against T6 it is
    // 6+. Strength text may also be relative to a base of 4: "+1" reads as 5 and "*2" as 8, while
    // unreadable text falls back to 4.
    const Case cases[] = {{"8", 4, 2}, {"5", 4, 3}, {"4", 4, 4}, {"3", 4, 5}, {"3", 5, 5},
                          {"3", 6, 6}, {"4", 8, 6}, {"2", 4, 6}, {"6", 3, 2}, {"-", 4, 4},
                          {"+1", 4, 3}, {"*2", 4, 2}, {"x+", 4, 4}};
    DamageCalculator calc = calculatorWith({});
    for (const Case& c : cases) {
        const WeaponProfile w = rangedWeapon("W", "1", "3+", c.s, "0", "1");
        const WoundResult r = calc.calculateWoundResults(w, c.t, {}, {}, true, 6.0, 0.0, 0,
                                                         QStringLiteral("always"),
                                                         QStringLiteral("all"));
        EXPECT_NEAR(r.normalWounds, normalWoundsFor(c.roll, 6.0), kEps) << "S" << c.s << " T" << c.t;
        // One of six hits is critical whatever the strength, so this expectation has no case
        // value.
        EXPECT_NEAR(r.criticalWounds, 1.0, kEps);
    }

    CalculatorModifiers weak;
    // "+1" reads as 5, and 5 − 10 would be negative; strength stops at 1.
    weak.strengthModifier = -10;
    EXPECT_EQ(calculatorWith(weak).getWeaponStrength(rangedWeapon("W", "1", "3+", "+1", "0", "1")), 1);
}

TEST(WoundsTest, LanceAndTargetWoundOptions)
{
    const WeaponProfile lance = rangedWeapon("W", "1", "3+", "4", "0", "1", "Lance");
    // Runs one wound step and turns the result back into the roll that was needed, so the
    // expectations below read like dice thresholds. The mode goes both into the calculator and
    // into the call, and has to match in the two places.
    auto rollFor = [&](int woundModifier, bool charged, int targetModifier,
                       const char* condition, const WeaponProfile& weapon, int toughness,
                       bool isRanged = true, const char* type = "all") {
        CalculatorModifiers mods;
        mods.woundModifier = woundModifier;
        mods.charged = charged;
        DamageCalculator calc = calculatorWith(mods, isRanged);
        const WoundResult r = calc.calculateWoundResults(
            weapon, toughness, calc.getWeaponKeywords(weapon), {}, isRanged, 6.0, 0.0,
            targetModifier, QString::fromLatin1(condition), QString::fromLatin1(type));
        // Six hits on N+ give 7 − N wounds in all, so 7 minus the wounds is the roll: 3 wounds
        // mean 4+. This inversion needs exactly 6 hits and no rerolls. Rounding removes the
        // floating-point error before the cast, which would otherwise cut 2.999… down to 2.
        return 7 - static_cast<int>(std::lround(r.normalWounds + r.criticalWounds));
    };
    EXPECT_EQ(rollFor(1, true, 0, "always", lance, 4), 3);  // +2 clamps to +1
    EXPECT_EQ(rollFor(1, false, -1, "always", lance, 4), 4);
    // +1 setting, +1 Lance and −1 target sum to +1 before the clamp. Clamping the first two
    // beforehand would end at 4+ instead.
    EXPECT_EQ(rollFor(1, true, -1, "always", lance, 4), 3);
    const WeaponProfile s4 = rangedWeapon("W", "1", "3+", "4", "0", "1");
    const WeaponProfile s3 = rangedWeapon("W", "1", "3+", "3", "0", "1");
    // The condition compares strength with toughness: S4 meets T4 for "s_gte_t" but not for
    // "s_gt_t". A condition the calculator does not know counts as not met.
    EXPECT_EQ(rollFor(0, false, -1, "s_gte_t", s4, 4), 5);
    EXPECT_EQ(rollFor(0, false, -1, "s_gte_t", s3, 4), 5); // not applied: still 5+
    EXPECT_EQ(rollFor(0, false, -1, "s_gt_t", s4, 4), 4);
    EXPECT_EQ(rollFor(0, false, -1, "sometimes", s4, 4), 4);
    EXPECT_EQ(rollFor(0, false, -1, "always", s4, 4, true, "melee"), 4);
    // The weapon is still built as a ranged profile. The mode passed in decides whether a melee
    // option applies, not the Range value.
    EXPECT_EQ(rollFor(0, false, -1, "always", s4, 4, false, "melee"), 5);
}

TEST(WoundsTest, AntiKeywordsLowerTheCriticalThreshold)
{
    struct Case {
        const char* keywords;
        QStringList targetKeywords;
        int criticalWoundOn;
        int threshold;
    };
    // Matching ignores case. The critical threshold is the lowest of the setting and every Anti
    // entry the target matches, so a setting of 3 beats Anti 4+, and Titanic 2+ beats Vehicle 4+.
    // An entry without a matching target keyword leaves the setting as it was.
    const Case cases[] = {
        {"Anti-Infantry 4+", {"Infantry"}, 6, 4},
        {"anti-INFANTRY 4+", {"infantry"}, 6, 4},
        {"Anti-Infantry 4+", {"Vehicle"}, 6, 6},
        {"Anti-Infantry 4+", {"Infantry"}, 3, 3},
        {"Anti-Vehicle 4+, Anti-Titanic 2+", {"Vehicle", "Character", "Titanic"}, 6, 2},
        {"Anti-Fly 2+", {}, 6, 6},
    };
    DamageCalculator base = calculatorWith({});
    for (const Case& c : cases) {
        CalculatorModifiers mods;
        mods.criticalWoundOn = c.criticalWoundOn;
        DamageCalculator calc = calculatorWith(mods);
        // S 3 against T 4: 5+ to wound.
        const WeaponProfile w = rangedWeapon("W", "1", "3+", "3", "0", "1", c.keywords);
        const WoundResult r = calc.calculateWoundResults(w, 4, calc.getWeaponKeywords(w),
                                                         c.targetKeywords, true, 6.0, 0.0, 0,
                                                         QStringLiteral("always"),
                                                         QStringLiteral("all"));
        const double m = (7.0 - c.threshold) / 6.0;
        EXPECT_NEAR(r.criticalWounds, 6.0 * m, kEps) << c.keywords;
        // Normal wounds are what remains of the 5+ roll once criticals are taken out. With a
        // threshold of 4, criticals cover 3/6 and the 5+ only 2/6, so the remainder is floored at
        // 0: a critical roll wounds even where the strength roll would fail.
        EXPECT_NEAR(r.normalWounds, 6.0 * std::max(0.0, 2.0 / 6.0 - m), kEps) << c.keywords;
    }
}

TEST(WoundsTest, TwinLinkedRaisesLowRerollLevels)
{
    const WeaponProfile twin = rangedWeapon("W", "1", "3+", "4", "0", "1", "twin linked");
    // Twin-linked lifts levels 0, 1 and 2 to the same full reroll of failures, but must not pull
    // level 3 down. The missing hyphen in the keyword is deliberate input for the loose matching.
    for (int level : {0, 1, 2, 3}) {
        CalculatorModifiers mods;
        mods.woundRerollLevel = level;
        DamageCalculator calc = calculatorWith(mods);
        const WoundResult r = calc.calculateWoundResults(twin, 4, calc.getWeaponKeywords(twin), {},
                                                         true, 36.0, 0.0, 0,
                                                         QStringLiteral("always"),
                                                         QStringLiteral("all"));
        // Level 3 repeats everything that is not critical, which gives 11 critical and 10 normal
        // wounds out of 36. The lower levels give 9 and 18: more wounds in total, fewer critical
        // ones.
        if (level == 3) {
            EXPECT_NEAR(r.criticalWounds, 36.0 * 11.0 / 36.0, kEps);
            EXPECT_NEAR(r.normalWounds, 36.0 * 5.0 / 6.0 * 2.0 / 6.0, kEps);
        } else {
            EXPECT_NEAR(r.criticalWounds, 36.0 * (1.0 / 6 + 0.5 / 6), kEps) << level;
            EXPECT_NEAR(r.normalWounds, 36.0 * (2.0 / 6 + 0.5 * 2.0 / 6), kEps) << level;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Saves

struct SaveCase {
    const char* name;
    const char* ap;
    int save;
    // 0 means the target has no invulnerable save.
    int invul;
    bool cover;
    const char* keywords;
    bool isRanged;
    // The two AP numbers are added to the weapon's AP with opposite signs: a positive setting
    // makes the weapon pierce more, a negative target option makes it pierce less.
    int apSetting;
    int targetAp;
    double probability;
};

class SaveTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveTest, ProbabilityOfASave)
{
    const SaveCase& c = GetParam();
    CalculatorModifiers mods;
    mods.cover = c.cover;
    mods.apModifier = c.apSetting;
    DamageCalculator calc = calculatorWith(mods, c.isRanged);
    const WeaponProfile w = rangedWeapon("W", "1", "3+", "4", c.ap, "1", c.keywords);
    EXPECT_NEAR(calc.calculateSaveProbability(w, c.save, c.invul, calc.getWeaponKeywords(w),
                                              c.isRanged, c.targetAp, QStringLiteral("all")),
                c.probability, kEps)
        << c.name;
}

// AP−2 turns 3+ into 5+, 2/6, and cover brings it back to 4+. Cover gives nothing to a 3+ or
// better save against AP0, but does lift 4+ to 3+. With AP−3 the armour save is 6+, so the 4+
// invulnerable save is taken. Setting +1 makes AP−1 into AP−2, leaving 5+; the target option −1
// makes AP−2 into AP−1, leaving 4+. AP cannot be reduced past 0, so it never improves a save, and
// an unreadable AP counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveTest,
    ::testing::Values(
        SaveCase{"AP-2 vs 3+", "-2", 3, 0, false, "", true, 0, 0, 2.0 / 6},
        SaveCase{"AP-2 vs 3+ cover", "-2", 3, 0, true, "", true, 0, 0, 3.0 / 6},
        SaveCase{"ignores cover", "-2", 3, 0, true, "Ignores Cover", true, 0, 0, 2.0 / 6},
        SaveCase{"3+ vs AP0 in cover", "0", 3, 0, true, "", true, 0, 0, 4.0 / 6},
        SaveCase{"4+ vs AP0", "0", 4, 0, false, "", true, 0, 0, 3.0 / 6},
        SaveCase{"4+ vs AP0 cover", "0", 4, 0, true, "", true, 0, 0, 4.0 / 6},
        SaveCase{"2+ cover stays 2+", "0", 2, 0, true, "", true, 0, 0, 5.0 / 6},
        SaveCase{"invulnerable used", "-3", 3, 4, false, "", true, 0, 0, 3.0 / 6},
        SaveCase{"save of 7", "0", 7, 0, false, "", true, 0, 0, 0.0},
        SaveCase{"no cover in melee", "0", 4, 0, true, "", false, 0, 0, 3.0 / 6},
        SaveCase{"AP setting +1", "-1", 3, 0, false, "", true, 1, 0, 2.0 / 6},
        SaveCase{"target option -1", "-2", 3, 0, false, "", true, 0, -1, 3.0 / 6},
        SaveCase{"target option at AP0", "0", 3, 0, false, "", true, 0, -1, 4.0 / 6},
        SaveCase{"unreadable AP", "-", 3, 0, false, "", true, 0, 0, 4.0 / 6}));

TEST(SavesTest, DevastatingWoundsSkipTheSave)
{
    // 36 attacks, 2+ to hit, S8 vs T4 (2+), 2+ save: critical wounds go straight through.
    const WeaponProfile dev = rangedWeapon("W", "36", "2+", "8", "0", "1", "Devastating Wounds");
    DamageCalculator calc(inputFor({dev}), 1u);
    TargetParameters target;
    target.toughness = 4;
    target.save = 2;
    target.number = 1;
    // Large enough that the single model survives, so damage is not cut short and can be compared
    // with the failed saves directly.
    target.wounds = 100;
    const WeaponBreakdown row = calc.calculateWeaponBreakdown(dev, target, 1);
    const double hits = 30.0;
    // 36 × 5/6 = 30 hits, of which 5 wound critically and 20 normally. Only the 20 face the 2+
    // save and a sixth of them fail, 3.33 + 5 = 8.33.
    const double critical = hits / 6.0, normal = hits * 4.0 / 6.0;
    EXPECT_NEAR(row.failedSaves, normal / 6.0 + critical, kEps);
    EXPECT_NEAR(row.damage, row.failedSaves, kEps);
}

// ---------------------------------------------------------------------------------------
// Damage

TEST(DamageDistributionTest, ParsesAndModifies)
{
    const DamageDistribution d6 = DamageCalculator::parseDamageDistribution(QStringLiteral("D6"));
    EXPECT_EQ(d6.min, 1);
    EXPECT_EQ(d6.max, 6);
    EXPECT_NEAR(d6.mean(), 3.5, kEps);

    const DamageDistribution twoD6 = DamageCalculator::parseDamageDistribution(QStringLiteral("2D6"));
    EXPECT_EQ(twoD6.min, 2);
    EXPECT_EQ(twoD6.max, 12);
    double total = 0.0;
    for (const auto& [v, p] : twoD6.probabilities) {
        total += p;
        // Two dice are symmetric around 7, so 2 must be as likely as 12, and 3 as likely as 11. A
        // value missing on the other side makes at() throw and fails the test.
        EXPECT_NEAR(p, twoD6.probabilities.at(14 - v), 1e-12) << v;
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_GT(twoD6.probabilities.at(7), twoD6.probabilities.at(6));
    // An unreadable damage value gives an empty distribution, unlike parseDiceNotation, which
    // answers 1 for the same text. Callers have to handle the empty case.
    EXPECT_TRUE(DamageCalculator::parseDamageDistribution(QStringLiteral("-")).isEmpty());

    struct Case {
        const char* d;
        int setting;
        int target;
        bool halfRange;
        const char* keywords;
        std::map<int, double> expected;
    };
    const double third = 1.0 / 3.0, sixth = 1.0 / 6.0;
    // kHalfDamage is a special value for either source, not an amount to add. Halving rounds up,
    // so 3 becomes 2, and with both sources 1; D6 pairs its faces into 1, 2 and 3. Damage stays at
    // 1 or more. Setting +1 and target −1 cancel out on a D3: flooring after the −1 alone would
    // first give 1, 1, 2 and end at 2, 2, 3. Melta adds its value within half range only. An empty
    // distribution stays empty whatever is added.
    const Case cases[] = {
        {"3", kHalfDamage, 0, false, "", {{2, 1.0}}},
        {"3", kHalfDamage, kHalfDamage, false, "", {{1, 1.0}}},
        {"1", kHalfDamage, 0, false, "", {{1, 1.0}}},
        {"D3", 1, 0, false, "", {{2, third}, {3, third}, {4, third}}},
        {"1", -1, 0, false, "", {{1, 1.0}}},
        {"D3", 1, -1, false, "", {{1, third}, {2, third}, {3, third}}},
        {"D6", kHalfDamage, 0, false, "", {{1, third}, {2, third}, {3, third}}},
        {"D6", 0, 0, true, "Melta 2", {{3, sixth}, {4, sixth}, {5, sixth}, {6, sixth}, {7, sixth}, {8, sixth}}},
        {"D6", 0, 0, false, "Melta 2", {{1, sixth}, {2, sixth}, {3, sixth}, {4, sixth}, {5, sixth}, {6, sixth}}},
        {"-", 2, 0, true, "Melta 2", {}},
    };
    for (const Case& c : cases) {
        CalculatorModifiers mods;
        mods.damageModifier = c.setting;
        mods.withinHalfRange = c.halfRange;
        DamageCalculator calc = calculatorWith(mods);
        const WeaponProfile w = rangedWeapon("W", "1", "3+", "4", "0", c.d, c.keywords);
        const DamageDistribution d =
            calc.applyAllDamageModifiersToDistribution(QString::fromLatin1(c.d), w, c.target);
        // Equal sizes rule out surplus values, which the loop over the expected ones would not
        // notice.
        ASSERT_EQ(d.probabilities.size(), c.expected.size()) << c.d << " " << c.setting;
        for (const auto& [v, p] : c.expected) {
            // Stops before at() below would throw on a missing key, so the message names the
            // damage value.
            ASSERT_EQ(d.probabilities.count(v), 1u) << c.d << " value " << v;
            EXPECT_NEAR(d.probabilities.at(v), p, kEps) << c.d << " value " << v;
        }
    }
}

TEST(DamageDistributionTest, DiceWithoutSpreadDoNotDivideByZero)
{
    // One-sided dice and zero dice each leave a single certain outcome, 2 and 0 + 1 = 1. Dice with
    // no sides have no outcome at all, and the distribution is empty.
    const DamageDistribution twoD1 = DamageCalculator::parseDamageDistribution(QStringLiteral("2D1"));
    ASSERT_EQ(twoD1.probabilities.size(), 1u);
    EXPECT_DOUBLE_EQ(twoD1.probabilities.at(2), 1.0);
    const DamageDistribution zeroD6 = DamageCalculator::parseDamageDistribution(QStringLiteral("0D6+1"));
    ASSERT_EQ(zeroD6.probabilities.size(), 1u);
    EXPECT_DOUBLE_EQ(zeroD6.probabilities.at(1), 1.0);
    EXPECT_TRUE(DamageCalculator::parseDamageDistribution(QStringLiteral("2D0")).isEmpty());
    EXPECT_TRUE(DamageCalculator::parseDamageDistribution(QStringLiteral("D0")).isEmpty());

    // Through the whole pipeline the damage stays a finite number.
    for (const char* d : {"2D1", "2D0", "D0", "0D6"}) {
        const WeaponProfile w = rangedWeapon("W", "10", "3+", "4", "0", d);
        DamageCalculator calc(inputFor({w}), 1u);
        for (const TargetRecord& target : builtInTargets()) {
            const WeaponBreakdown row =
                calc.calculateWeaponBreakdown(w, TargetParameters::fromTarget(target), 1);
            EXPECT_TRUE(std::isfinite(row.damage)) << d << " vs " << qPrintable(target.name);
            EXPECT_TRUE(std::isfinite(row.modelsKilled)) << d << " vs " << qPrintable(target.name);
        }
    }
}

struct DamageCase {
    const char* name;
    const char* d;
    int wounds;
    int number;
    // 0 means no Feel No Pain roll; otherwise it is the number needed to ignore a point of damage.
    int feelNoPain;
    double unsaved;
    bool damageReroll;
    double damage;
    // Counts partly wounded models as fractions, so it need not be whole.
    double killed;
};

class DamageFormulaTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageFormulaTest, ExpectedDamageAndModelsKilled)
{
    const DamageCase& c = GetParam();
    CalculatorModifiers mods;
    mods.damageReroll = c.damageReroll;
    DamageCalculator calc = calculatorWith(mods);
    const WeaponProfile w = rangedWeapon("W", "1", "3+", "4", "0", c.d);
    const DamageResult r = calc.calculateAccurateDamage(QString::fromLatin1(c.d), c.wounds,
                                                        c.number, c.feelNoPain, 0, c.unsaved, w);
    // The tight tolerance is possible because none of these combinations is left to the inner
    // simulation. A new row that ends up there needs a wider margin.
    EXPECT_NEAR(r.damage, c.damage, 1e-9) << c.name;
    EXPECT_NEAR(r.modelsKilled, c.killed, 1e-9) << c.name;
}

// Damage beyond a model's wounds is lost: flat 3 on W2 deals 2 per unsaved wound, 5 × 2 = 10. Flat
// 2 on W3 needs two hits per model, so three hits kill one and take 2 of 3 wounds from the next.
// Half an unsaved D6 on W3 averages (1+2+3+3+3+3)/6 = 2.5, times 0.5. A lone W3 model can lose no
// more than 3, even with rerolls. Feel No Pain 5+ lets 4/6 through, 3 × 4/6 = 2. Unreadable damage
// counts as 1, and zero unsaved wounds or zero-wound models give zeros.
INSTANTIATE_TEST_SUITE_P(
    Table, DamageFormulaTest,
    ::testing::Values(
        DamageCase{"D3 vs W2 proportional", "3", 2, 5, 0, 5.0, false, 10.0, 5.0},
        DamageCase{"D2 vs W3 sequential", "2", 3, 5, 0, 3.0, false, 6.0, 1.0 + 2.0 / 3.0},
        DamageCase{"D6 vs a single W12", "D6", 12, 1, 0, 2.0, false, 7.0, 2.0 * 3.5 / 12.0},
        DamageCase{"D6 vs W1 models", "D6", 1, 10, 0, 4.0, false, 4.0, 4.0},
        DamageCase{"half a wound, D6 vs W3", "D6", 3, 5, 0, 0.5, false, 1.25, 0.5 * 2.5 / 3.0},
        DamageCase{"reroll D6 vs a single W3", "D6", 3, 1, 0, 1.0, true, 3.0, 1.0},
        DamageCase{"FNP 5+ with D1", "1", 1, 10, 5, 3.0, false, 2.0, 2.0},
        DamageCase{"unreadable D", "-", 3, 5, 0, 2.0, false, 2.0, 2.0 / 3.0},
        DamageCase{"no unsaved wounds", "D6", 3, 5, 0, 0.0, false, 0.0, 0.0},
        DamageCase{"models without wounds", "3", 0, 5, 0, 2.0, false, 0.0, 0.0}));

TEST(ModelsKilledTest, FixedDamageBelowHalfAPointDoesNotDivideByZero)
{
    // D1 with a 2+ Feel No Pain: 1/6 damage per unsaved wound against 2-wound models.
    const double killed = DamageCalculator::calculateModelsKilledFromFixedDamage(2, 20.0, 1.0 / 6.0);
    EXPECT_NEAR(killed, 20.0 / 6.0 / 2.0, 1e-12);
    DamageCalculator calc = calculatorWith({});
    const WeaponProfile w = rangedWeapon("W", "1", "3+", "4", "0", "1");
    // Repeats the case through the normal entry point, where the 1/6 comes from the Feel No Pain
    // value. Ten models hold 20 wounds, so the unit is not used up and caps nothing.
    const DamageResult r = calc.calculateAccurateDamage(QStringLiteral("1"), 2, 10, 2, 0, 20.0, w);
    EXPECT_NEAR(r.damage, 20.0 / 6.0, 1e-12);
    EXPECT_NEAR(r.modelsKilled, 20.0 / 6.0 / 2.0, 1e-12);
}

TEST(ModelsKilledTest, InnerSimulationOfVariableDamage)
{
    // The first pair matches the D3 case below, 5 models and 4 unsaved wounds. The tolerance there
    // rests on these 5,000 trials and has to be reconsidered if the number drops.
    EXPECT_EQ(DamageCalculator::innerSimulationTrials(5, 4.0), 5000);
    EXPECT_EQ(DamageCalculator::innerSimulationTrials(10, 5.0), 10000);

    // D3 against 5 models of 2 wounds, 4 unsaved wounds. Exact expectation by walking the
    // states (wounds left on the model in front) of the sequential allocation.
    std::map<int, double> states{{2, 1.0}};
    double damage = 0.0, killed = 0.0;
    for (int wound = 0; wound < 4; ++wound) {
        // The next states are collected apart from the current ones. Writing into the map being
        // walked would let one unsaved wound act on results it has just produced.
        std::map<int, double> next;
        for (const auto& [left, p] : states) {
            for (int roll = 1; roll <= 3; ++roll) {
                // Excess damage does not carry over: a roll of 3 against a model with 1 wound left
                // applies 1.
                const int applied = std::min(roll, left);
                damage += p / 3.0 * applied;
                // The next model steps forward at full wounds. No limit on the number of models is
                // needed, since four unsaved wounds can kill at most four of the five. After the
                // first wound, for example, a kill has probability 2/3 and the expected damage is
                // 1/3 + 2/3 × 2 = 5/3.
                if (left - applied <= 0) {
                    killed += p / 3.0;
                    next[2] += p / 3.0;
                } else {
                    next[left - applied] += p / 3.0;
                }
            }
        }
        states = next;
    }
    killed += states[1] * 0.5; // a model left on 1 of 2 wounds is half killed

    DamageCalculator calc = calculatorWith({});
    const WeaponProfile w = rangedWeapon("W", "1", "3+", "4", "0", "D3");
    const DamageResult r = calc.calculateAccurateDamage(QStringLiteral("D3"), 2, 5, 0, 0, 4.0, w);
    // 5,000 trials; the spread of one trial's damage is below 1.5, so 0.1 is over 4.7 σ.
    EXPECT_NEAR(r.damage, damage, 0.1);
    EXPECT_NEAR(r.modelsKilled, killed, 0.1);

    // D2 with Feel No Pain 5+ against ten 2-wound models also takes the simulation: each
    // point passes with 2/3, so a wound deals 0, 1 or 2 with 1/9, 4/9, 4/9 and 1 wound
    // left over on a model loses the second point.
    const DamageResult fnp = calc.calculateAccurateDamage(QStringLiteral("2"), 2, 10, 5, 0, 1.0, w);
    // The expectation is 4/9 × 1 + 4/9 × 2 = 4/3 damage, and 4/9 + 2/9 = 2/3 models. Flat damage
    // becomes variable here because each point gets its own roll.
    EXPECT_NEAR(fnp.damage, 4.0 / 9.0 + 2.0 * 4.0 / 9.0, 0.05);
    EXPECT_NEAR(fnp.modelsKilled, 4.0 / 9.0 + 4.0 / 9.0 * 0.5, 0.05);
}

// ---------------------------------------------------------------------------------------
// Pipeline, weapon list and lookups

TEST(PipelineTest, WeaponListFollowsModeRemovalsAndVariants)
{
    const WeaponProfile gun = rangedWeapon("Gun", "2", "3+", "4", "0", "1");
    const WeaponProfile blade = meleeWeapon("Blade", "3", "3+", "4", "0", "1");
    const WeaponProfile bare{QStringLiteral("Fists"), {{QStringLiteral("A"), QStringLiteral("2")}}};
    const WeaponProfile lowerMelee{QStringLiteral("Odd"),
                                   {{QStringLiteral("Range"), QStringLiteral("melee")}}};
    // A profile without a Range value counts as melee. The comparison is case-sensitive, so a
    // Range of "melee" in lower case counts as ranged.
    EXPECT_FALSE(isRangedProfile(bare));
    EXPECT_TRUE(isRangedProfile(lowerMelee));
    EXPECT_TRUE(isRangedProfile(gun));

    // Starts in ranged mode with melee weapons only, so every one is filtered out; switching the
    // mode brings both back, including the profile that has no Range.
    CalculatorInput melee = inputFor({blade, bare}, {}, true);
    const TargetParameters target = TargetParameters::fromTarget(builtInTargets()[1]);
    EXPECT_TRUE(DamageCalculator(melee, 1u).calculateTotalDamageWithBreakdown(target).isEmpty());
    melee.isRanged = false;
    EXPECT_EQ(DamageCalculator(melee, 1u).calculateTotalDamageWithBreakdown(target).size(), 2);

    // A group of three whose chosen position is 5 evaluates its first variant; counts
    // come by profile key, 1 when absent.
    const WeaponProfile v1 = rangedWeapon("➤ Mode A", "1", "3+", "4", "0", "1");
    const WeaponProfile v2 = rangedWeapon("➤ Mode B", "2", "3+", "4", "0", "1");
    const WeaponProfile v3 = rangedWeapon("➤ Mode C", "3", "3+", "4", "0", "1");
    CalculatorInput input = inputFor({v1, v2, v3, gun});
    input.groupedProfiles = {{v1, v2, v3}};
    // The same profile twice gives two rows, and each takes the full count of 2 stored under the
    // shared key.
    input.ungroupedProfiles = {gun, gun};
    // Position 5 lies outside the group of three, as a stale selection might, and must not be used
    // as an index.
    input.selectedVariants.insert(0, 5);
    input.profileCounts.insert(profileKey(gun), 2);
    const QList<WeaponBreakdown> rows =
        DamageCalculator(input, 1u).calculateTotalDamageWithBreakdown(target);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].weaponName, QStringLiteral("➤ Mode A"));
    EXPECT_EQ(rows[0].count, 1);
    EXPECT_EQ(rows[1].count, 2);
    // The row holds the attacks of all copies: 2 weapons × 2 attacks.
    EXPECT_DOUBLE_EQ(rows[1].attacks, 4.0);
    EXPECT_EQ(rows[2].count, 2);

    // Removing every weapon of the mode leaves nothing to show.
    input.removedProfileKeys = {profileKey(v1), profileKey(v2), profileKey(v3), profileKey(gun)};
    EXPECT_TRUE(DamageCalculator(input, 1u).calculateTotalDamageWithBreakdown(target).isEmpty());
}

TEST(PipelineTest, OverridesChangeTheStepsButNotTheKey)
{
    const WeaponProfile gun = rangedWeapon("Gun", "6", "3+", "4", "0", "1");
    // The key is the name followed by each characteristic in profile order. Counts, removals and
    // overrides are all looked up by this text, so a change in its format would detach them from
    // their weapons.
    EXPECT_EQ(profileKey(gun),
              QStringLiteral("Gun::Range:24\"::A:6::BS:3+::S:4::AP:0::D:1"));
    CalculatorInput input = inputFor({gun});
    input.profileCounts.insert(profileKey(gun), 3);
    // An override is stored under the profile key plus "::" and the characteristic name. The
    // profile itself stays as it was, so its key does too, and the count of 3 stored above is
    // still found.
    input.characteristicOverrides.insert(profileKey(gun) + QStringLiteral("::S"), QStringLiteral("8"));
    DamageCalculator calc(input, 1u);
    EXPECT_EQ(calc.getWeaponStrength(gun), 8);
    EXPECT_EQ(calc.getCharacteristicValue(gun, QStringLiteral("Missing")), QStringLiteral("-"));
    const QList<WeaponBreakdown> rows = calc.calculateTotalDamageWithBreakdown(
        TargetParameters::fromTarget(builtInTargets()[1])); // T4: S8 wounds on 2+
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].count, 3);
    // 3 × 6 = 18 attacks, 12 hits on 3+, 10 wounds on 2+. With the printed strength of 4 it would
    // be 4+ and 6 wounds, so the value shows that the override reaches the wound step.
    EXPECT_NEAR(rows[0].wounds, 18.0 * 4.0 / 6.0 * 5.0 / 6.0, kEps);
}

TEST(PipelineTest, KeywordsAreComparedLoosely)
{
    DamageCalculator calc = calculatorWith({});
    const WeaponProfile w = rangedWeapon("W", "1", "3+", "4", "0", "1", "LETHAL HITS, Twin Linked");
    const QStringList keywords = calc.getWeaponKeywords(w);
    EXPECT_TRUE(damage_rules::hasKeyword(keywords, QStringLiteral("lethal hits")));
    EXPECT_TRUE(damage_rules::hasKeyword(keywords, QStringLiteral("twin-linked")));
    // The whole keyword has to match, not just its beginning. Keywords with a number need their
    // own lookup, such as getSustainedHitsLevel.
    EXPECT_FALSE(damage_rules::hasKeyword({QStringLiteral("Sustained Hits 1")},
                                          QStringLiteral("sustained hits")));
    EXPECT_TRUE(calc.getWeaponKeywords(rangedWeapon("W", "1", "3+", "4", "0", "1", "")).isEmpty());
    // A profile without a keyword entry yields the placeholder "-" as its one keyword, while an
    // empty entry yields an empty list. Code that tests for "no keywords" meets both.
    EXPECT_EQ(calc.getWeaponKeywords(WeaponProfile{"Bare", {}}), QStringList{QStringLiteral("-")});
}

TEST(PipelineTest, TargetKeywordsAreTheTargetsOwnEvenWhenAnotherTargetHasItsProfile)
{
    // Six attacks on 2+ give 5 hits. S3 against T4 wounds on 5+, 2/6; when Anti-Custom applies, a
    // critical on 2+ raises that to 5/6. The two factors tell below which keywords were used.
    const WeaponProfile anti = rangedWeapon("W", "6", "2+", "3", "0", "1", "Anti-Custom 2+");
    CustomTargetRecord first;
    first.name = QStringLiteral("First");
    first.number = 5;
    first.toughness = 4;
    first.wounds = 2;
    first.save = 3;
    // Copying keeps every profile number equal, so a lookup by profile cannot tell the two targets
    // apart; just the name and keywords differ.
    CustomTargetRecord second = first;
    second.name = QStringLiteral("Second");
    second.keywords = QStringList{QStringLiteral("Vehicle")};
    CalculatorInput input = inputFor({anti});
    input.targets = targetDefinitions({first, second}, {}, std::nullopt);
    DamageCalculator calc(input, 1u);
    // "Second" matches "First" on every compared value, yet only "First" is Custom.
    const TargetParameters firstParams = TargetParameters::fromTarget(input.targets[input.targets.size() - 2]);
    EXPECT_NEAR(calc.calculateWeaponBreakdown(anti, firstParams, 1).wounds, 5.0 * 5.0 / 6.0, kEps);
    const TargetParameters params = TargetParameters::fromTarget(input.targets.last());
    EXPECT_NEAR(calc.calculateWeaponBreakdown(anti, params, 1).wounds, 5.0 * 2.0 / 6.0, kEps);

    // Parameters without keywords of their own: looked up by profile, none for an empty unit.
    TargetParameters looked = params;
    // With the keywords unset, the profile lookup takes the first match, which is "First", so
    // Anti-Custom applies although the numbers came from "Second".
    looked.keywords.reset();
    EXPECT_NEAR(calc.calculateWeaponBreakdown(anti, looked, 1).wounds, 5.0 * 5.0 / 6.0, kEps);
    looked.number = 0;
    EXPECT_NEAR(calc.calculateWeaponBreakdown(anti, looked, 1).wounds, 5.0 * 2.0 / 6.0, kEps);
}

} // namespace
