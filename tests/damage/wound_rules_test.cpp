// The wound roll, the critical wound threshold and the save roll as the two engines
// read them: the expected-damage calculator through its wound and save results, the
// simulation through its weapon plan. Both engines share these rules, except where a
// case gives two thresholds.

#include "damage_test_helpers.h"
#include "damage/monte_carlo_simulation_service.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Tolerance for comparing expected values, which are sums and products of sixths and so not exact
// in binary floating point.
constexpr double kEps = 1e-9;

// One row of the rule table: the inputs of a single attack and the die thresholds both engines
// must arrive at. Rolls are stored as the lowest successful face, so 4 means 4+. Rows are filled
// by position, which makes the field order part of the table's format.
struct WoundCase {
    const char* name;
    const char* s;
    const char* ap;
    const char* keywords;
    TargetRecord target;
    CalculatorModifiers mods;
    bool isRanged;
    int woundRoll;
    int calculatorCritical; // the critical wound threshold of the expected-damage engine
    int simulationCritical; // ... and of the simulation
    int saveRoll;           // 7 when no save is possible
};

// Builds a target in which only toughness, saves and keywords vary between rows. An invul of 0
// stands for no invulnerable save.
TargetRecord target(int toughness, int save, int invul = 0, QStringList keywords = {})
{
    TargetRecord t = simpleTarget(1, toughness, 1, save, invul);
    t.keywords = std::move(keywords);
    return t;
}

// Takes the target by value and returns the changed copy, so it can wrap target() directly inside
// a table row. The condition compares strength with toughness, and the type limits the modifier to
// ranged or melee attacks.
TargetRecord woundModified(TargetRecord t, int modifier, const char* condition, const char* type = "all")
{
    t.woundModifier = modifier;
    t.woundModifierCondition = QString::fromLatin1(condition);
    t.woundModifierType = QString::fromLatin1(type);
    return t;
}

// Sets the critical wound threshold that comes from the user's settings rather than from a weapon
// keyword. Where an Anti keyword applies as well, the lower number wins: a setting of 3 beats
// Anti-Infantry 4+.
CalculatorModifiers critOn(int value)
{
    CalculatorModifiers mods;
    mods.criticalWoundOn = value;
    return mods;
}

std::vector<WoundCase> cases()
{
    const QStringList infantry{QStringLiteral("Infantry")};
    const QStringList character{QStringLiteral("Infantry"), QStringLiteral("Character")};
    CalculatorModifiers charged;
    charged.charged = true;
    CalculatorModifiers minusOne;
    // This modifier adds to the one on the target before the total is limited. With -1 from each,
    // the sum of -2 is cut to -1, so S4 against T4 goes from 4+ to 5+ and not to 6+.
    minusOne.woundModifier = -1;
    CalculatorModifiers cover;
    cover.cover = true;
    CalculatorModifiers apBonus;
    // A positive value here strengthens the weapon, opposite in sign to the AP text: AP-1 with
    // this bonus acts as AP-2 and turns a 3+ save into 5+.
    apBonus.apModifier = 1;
    // After the target and the settings, each row gives the ranged flag, wound roll, calculator
    // critical, simulation critical and save roll. AP worsens the armour save, and an invulnerable
    // save replaces it when lower: AP-3 turns 3+ into 6+, so a 4+ invulnerable save gives 4. Cover
    // takes back one point, so a 4+ save against AP-1 stays at 4+.
    return {
        // Strength against toughness.
        {"S8 vs T4", "8", "0", "", target(4, 3), {}, true, 2, 6, 6, 3},
        {"S5 vs T4", "5", "0", "", target(4, 3), {}, true, 3, 6, 6, 3},
        {"S4 vs T4", "4", "0", "", target(4, 3), {}, true, 4, 6, 6, 3},
        {"S3 vs T5", "3", "0", "", target(5, 3), {}, true, 5, 6, 6, 3},
        {"S2 vs T5", "2", "0", "", target(5, 3), {}, true, 6, 6, 6, 3},
        {"S2 vs T4", "2", "0", "", target(4, 3), {}, true, 6, 6, 6, 3},
        // Modifiers: at most one either way, the roll between 2 and 6.
        {"lance on the charge", "4", "0", "Lance", target(4, 3), charged, false, 3, 6, 6, 3},
        {"lance without a charge", "4", "0", "Lance", target(4, 3), {}, false, 4, 6, 6, 3},
        {"setting -1", "8", "0", "", target(4, 3), minusOne, true, 3, 6, 6, 3},
        {"target -1 always", "4", "0", "", woundModified(target(4, 3), -1, "always"), {}, true, 5, 6, 6, 3},
        {"target -1 when S > T, S equal", "4", "0", "", woundModified(target(4, 3), -1, "s_gt_t"), {}, true, 4, 6, 6, 3},
        {"target -1 when S >= T", "4", "0", "", woundModified(target(4, 3), -1, "s_gte_t"), {}, true, 5, 6, 6, 3},
        {"target -1 against melee only, shooting", "4", "0", "", woundModified(target(4, 3), -1, "always", "melee"), {}, true, 4, 6, 6, 3},
        {"target and setting -1 clamp", "4", "0", "", woundModified(target(4, 3), -1, "always"), minusOne, true, 5, 6, 6, 3},
        {"lance and target -1 cancel", "4", "0", "Lance", woundModified(target(4, 3), -1, "always"), charged, false, 4, 6, 6, 3},
        // Anti-X lowers the critical threshold when the target has the keyword.
        {"anti on its keyword", "3", "0", "Anti-Infantry 4+", target(4, 3, 0, infantry), {}, true, 5, 4, 4, 3},
        {"anti, keyword in other case", "3", "0", "anti-INFANTRY 4+", target(4, 3, 0, {QStringLiteral("infantry")}), {}, true, 5, 4, 4, 3},
        {"anti without the keyword", "3", "0", "Anti-Vehicle 4+", target(4, 3, 0, infantry), {}, true, 5, 6, 6, 3},
        {"anti above the setting", "3", "0", "Anti-Infantry 4+", target(4, 3, 0, infantry), critOn(3), true, 5, 3, 3, 3},
        {"the lowest of two antis", "3", "0", "Anti-Infantry 4+, Anti-Character 2+", target(4, 3, 0, character), {}, true, 5, 2, 2, 3},
        // "Anti-X 0+": the calculator reads no threshold and forgets the ones read before
        // it; the simulation takes 0, so every wound is critical.
        {"anti 0+", "3", "0", "Anti-Infantry 0+", target(4, 3, 0, infantry), {}, true, 5, 6, 0, 3},
        {"anti 4+ then anti 0+", "3", "0", "Anti-Infantry 4+, Anti-Character 0+", target(4, 3, 0, character), {}, true, 5, 6, 0, 3},
        {"anti 0+ then anti 4+", "3", "0", "Anti-Character 0+, Anti-Infantry 4+", target(4, 3, 0, character), {}, true, 5, 4, 0, 3},
        {"anti 0+ without the keyword", "3", "0", "Anti-Vehicle 0+", target(4, 3, 0, infantry), {}, true, 5, 6, 6, 3},
        // Saves: AP, cover (not for a 3+ save against AP 0), invulnerable saves.
        {"AP-1 against 3+", "4", "-1", "", target(4, 3), {}, true, 4, 6, 6, 4},
        {"AP-1 against 6+", "4", "-1", "", target(4, 6), {}, true, 4, 6, 6, 7},
        {"AP-3 against 3+ and a 4+ invulnerable", "4", "-3", "", target(4, 3, 4), {}, true, 4, 6, 6, 4},
        {"AP 0 against 2+", "4", "0", "", target(4, 2), {}, true, 4, 6, 6, 2},
        {"cover, 3+ against AP 0", "4", "0", "", target(4, 3), cover, true, 4, 6, 6, 3},
        {"cover, 4+ against AP-1", "4", "-1", "", target(4, 4), cover, true, 4, 6, 6, 4},
        {"cover, 2+ against AP 0", "4", "0", "", target(4, 2), cover, true, 4, 6, 6, 2},
        {"cover ignored", "4", "-1", "Ignores Cover", target(4, 4), cover, true, 4, 6, 6, 5},
        {"cover in melee", "4", "-1", "", target(4, 4), cover, false, 4, 6, 6, 5},
        {"AP bonus of the setting", "4", "-1", "", target(4, 3), apBonus, true, 4, 6, 6, 5},
        {"positive AP counts as 0", "4", "2", "", target(4, 3), {}, true, 4, 6, 6, 3},
    };
}

WeaponProfile weaponOf(const WoundCase& c)
{
    return c.isRanged ? rangedWeapon("W", "1", "3+", c.s, c.ap, "1", c.keywords)
                      : meleeWeapon("W", "1", "3+", c.s, c.ap, "1", c.keywords);
}

} // namespace

TEST(WoundRulesTest, BothEnginesReadTheWoundAndSaveRules)
{
    for (const WoundCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const WeaponProfile w = weaponOf(c);

        // The plan exposes the thresholds as plain integers, so they are compared directly. The
        // calculator returns only expected amounts, and its thresholds have to be derived from
        // those further down.
        const MonteCarloWeaponPlan plan
            = MonteCarloSimulationService::planWeapon(w, 1, c.target, c.mods, c.isRanged);
        EXPECT_EQ(plan.woundRoll, c.woundRoll);
        EXPECT_EQ(plan.criticalWoundOn, c.simulationCritical);
        EXPECT_EQ(plan.saveRoll, c.saveRoll);

        // Six dice to wound without rerolls: critical and normal wounds show the roll
        // and the threshold.
        const DamageCalculator calc(inputFor({w}, c.mods, c.isRanged), 12345u);
        const WoundResult wounds = calc.calculateWoundResults(
            w, c.target.toughness, calc.getWeaponKeywords(w), c.target.keywords, c.isRanged, 6.0, 0.0,
            c.target.woundModifier, c.target.woundModifierCondition, c.target.woundModifierType);
        // A threshold n succeeds on 7 - n of six faces, so 4+ gives 3/6. With six dice, the
        // expected count equals the number of successful faces.
        const double success = (7.0 - c.woundRoll) / 6.0;
        const double critical = (7.0 - c.calculatorCritical) / 6.0;
        EXPECT_NEAR(wounds.criticalWounds, 6.0 * critical, kEps);
        // A critical wound succeeds whatever the wound roll needs. With a wound roll of 5+ and a
        // critical on 3+, four faces are critical and the difference is 2/6 - 4/6, so it is held
        // at zero instead of counting negative normal wounds.
        EXPECT_NEAR(wounds.normalWounds, 6.0 * std::max(0.0, success - critical), kEps);

        const double save = calc.calculateSaveProbability(w, c.target.save, c.target.invul,
                                                          calc.getWeaponKeywords(w), c.isRanged,
                                                          c.target.apModifier, c.target.apModifierType);
        // A save roll of 7 stands for no save and gives probability 0; a 3+ gives 4/6.
        EXPECT_NEAR(save, c.saveRoll > 6 ? 0.0 : (7.0 - c.saveRoll) / 6.0, kEps);
    }
}

// Twin-linked acts as a floor of 2 on the wound reroll level: 0 and 1 rise to 2, while 2 and 3
// stay. The plain weapon runs beside it to show that the setting passes through unchanged without
// the keyword.
TEST(WoundRulesTest, TwinLinkedRaisesLowRerollLevelsInBothEngines)
{
    struct Case {
        int setting;
        int expected;
    };
    const Case levels[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}};
    const WeaponProfile twin = rangedWeapon("W", "1", "3+", "4", "0", "1", "Twin-linked");
    const WeaponProfile plain = rangedWeapon("W", "1", "3+", "4", "0", "1");
    for (const Case& c : levels) {
        SCOPED_TRACE(c.setting);
        CalculatorModifiers mods;
        mods.woundRerollLevel = c.setting;
        const TargetRecord t = target(4, 3);
        EXPECT_EQ(MonteCarloSimulationService::planWeapon(twin, 1, t, mods, true).woundRerollLevel, c.expected);
        EXPECT_EQ(MonteCarloSimulationService::planWeapon(plain, 1, t, mods, true).woundRerollLevel, c.setting);

        // The calculator rolls twin-linked like a plain weapon at the raised level.
        CalculatorModifiers raised = mods;
        // Only the plain weapon's calculator gets the raised level. The twin-linked one keeps the
        // original setting, so equal results show that the keyword itself did the raising.
        raised.woundRerollLevel = c.expected;
        const DamageCalculator withTwin(inputFor({twin}, mods), 12345u);
        const DamageCalculator atLevel(inputFor({plain}, raised), 12345u);
        const WoundResult a = withTwin.calculateWoundResults(twin, 4, withTwin.getWeaponKeywords(twin), {}, true,
                                                             6.0, 0.0, 0, QStringLiteral("always"), QStringLiteral("all"));
        // The plain weapon has no keywords, so an empty list is passed. Strength, toughness, dice
        // and target modifiers match the call above, leaving the reroll source as the one
        // difference.
        const WoundResult b = atLevel.calculateWoundResults(plain, 4, {}, {}, true, 6.0, 0.0, 0,
                                                            QStringLiteral("always"), QStringLiteral("all"));
        EXPECT_NEAR(a.criticalWounds, b.criticalWounds, kEps);
        EXPECT_NEAR(a.normalWounds, b.normalWounds, kEps);
    }
}
