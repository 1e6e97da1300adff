/*
 * Checks the limits on dice and numbers read from weapon text, from the parsers up to the code
 * that relies on them. The same oversized values go through the parsers, the expected-value
 * calculator, the simulation and the user's overrides. The calculator and the simulation treat a
 * value beyond the limits as unreadable and carry on with a small one, while an override is
 * refused with a message. The parsers also log a warning for such values, which one test captures
 * and counts.
 */
#include "damage/monte_carlo_simulation_service.h"

#include "damage_test_helpers.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// ---------------------------------------------------------------------------------------
// Reading dice and numbers

struct DiceBoundCase {
    const char* text;
    bool accepted;
    // Compared only for accepted rows, so refused rows can leave these at zero.
    qint64 count = 0;
    qint64 sides = 0;
    qint64 modifier = 0;
};

TEST(DiceBoundsTest, DiceBeyondTheBoundsAreNotRead)
{
    // Several limits apply together: at most 100 dice, at most 100 sides, a modifier no lower than
    // -1000 and a largest roll of at most 1000. So D6+994 passes with 6 + 994 = 1000 and D6+995
    // fails with 1001, while 10D100 already reaches 1000 and has no room for +1. A missing count
    // means one die.
    const DiceBoundCase cases[] = {
        // The largest of the real game data.
        {"4D6", true, 4, 6, 0},
        {"D6+8", true, 1, 6, 8},
        {"2D6+6", true, 2, 6, 6},
        // The edges.
        {"100D6", true, 100, 6, 0},
        {"101D6", false},
        {"D100", true, 1, 100, 0},
        {"D101", false},
        {"10D100", true, 10, 100, 0}, // largest roll 1000
        {"10D100+1", false},
        {"D6+994", true, 1, 6, 994},
        {"D6+995", false},
        {"D6-1000", true, 1, 6, -1000},
        {"D6-1001", false},
        {"99D6", true, 99, 6, 0},
        {"0000000000002D6", true, 2, 6, 0}, // leading zeros are no large number
        // Hostile values from data or overrides.
        {"051510515D6", false},
        {"5102D652", false},
        {"99999999999999999999D6", false},
        {"D99999999999999999999", false},
        {"D6+99999999999999999999", false},
    };
    // The runs of twenty nines exceed even a 64-bit integer, so they must be refused and not wrap
    // round to some smaller number that passes the limits.
    for (const DiceBoundCase& c : cases) {
        damage_rules::DiceNotation dice;
        ASSERT_EQ(damage_rules::parseDiceNotation(QString::fromLatin1(c.text), &dice), c.accepted)
            << c.text;
        if (c.accepted) {
            EXPECT_EQ(dice.count, c.count) << c.text;
            EXPECT_EQ(dice.sides, c.sides) << c.text;
            EXPECT_EQ(dice.modifier, c.modifier) << c.text;
        }
    }
}

TEST(DiceBoundsTest, PlainNumbersBeyondTheBoundsAreNotReadAndAreLogged)
{
    struct Case {
        const char* text;
        std::optional<double> whole; // as a whole number; none when refused
        std::optional<double> flat;  // with a fraction allowed
    };
    // Both ends, -1000 and 1000, are included, and spaces around the number are ignored. Only 1.5
    // separates the two readers: it is no whole number but a valid flat one. 1e999 is larger than
    // a double can hold and must not come through as infinity.
    const Case cases[] = {
        {"32", 32, 32},
        {" -1000 ", -1000, -1000},
        {"1000", 1000, 1000},
        {"1001", std::nullopt, std::nullopt},
        {"-1001", std::nullopt, std::nullopt},
        {"51000000", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, 1.5},
        {"1e9", std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        int whole = 0;
        ASSERT_EQ(damage_rules::parseWholeNumber(text, &whole), c.whole.has_value()) << c.text;
        if (c.whole) {
            EXPECT_EQ(whole, *c.whole) << c.text;
        }
        double flat = 0.0;
        ASSERT_EQ(damage_rules::parseFlatNumber(text, &flat), c.flat.has_value()) << c.text;
        if (c.flat) {
            EXPECT_EQ(flat, *c.flat) << c.text;
        }
    }

    // Capturing starts after the table, so the warnings of its refused rows do not count towards
    // the two expected below.
    LogCapture logs;
    int unused = 0;
    damage_rules::parseWholeNumber(QStringLiteral("-"), &unused);
    EXPECT_TRUE(logs.messages(LogLevel::Warning).isEmpty()) << "plain bad text is no data fault";
    damage_rules::parseWholeNumber(QStringLiteral("51000000"), &unused);
    damage_rules::DiceNotation dice;
    damage_rules::parseDiceNotation(QStringLiteral("5102D652"), &dice);
    // One warning for each oversized value, in call order and with the text itself, so that the
    // bad data can be found. The "-" adds none.
    const QStringList warnings = logs.messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("51000000")));
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("5102D652")));
}

// ---------------------------------------------------------------------------------------
// Hostile values in the engines: read as unreadable, so no giant work is done

TEST(DiceBoundsTest, ExpectedEngineReadsHostileValuesAsUnreadable)
{
    // Attacks, damage and the keyword value are all beyond the limits, while skill, strength and
    // AP are ordinary, so the weapon can still hit and wound.
    const WeaponProfile w =
        rangedWeapon("W", "051510515D6", "3+", "4", "0", "5102D652", "Sustained Hits 999999999");
    DamageCalculator calc(inputFor({w}), 1u);

    EXPECT_EQ(calc.getWeaponAttacks(w), 1.0); // as for "-"
    // An empty distribution marks damage that could not be read; the breakdown below then counts 1
    // per attack that gets through.
    EXPECT_TRUE(DamageCalculator::parseDamageDistribution(QStringLiteral("5102D652")).isEmpty());
    // As for any unreadable keyword value.
    EXPECT_EQ(calc.getSustainedHitsLevel(calc.getWeaponKeywords(w)),
              calc.getSustainedHitsLevel({QStringLiteral("Sustained Hits x")}));

    // Runs over all built-in targets, as their differing values may lead the calculation along
    // different paths.
    for (const TargetRecord& target : builtInTargets()) {
        const WeaponBreakdown row =
            calc.calculateWeaponBreakdown(w, TargetParameters::fromTarget(target), 1);
        EXPECT_EQ(row.attacks, 1.0) << qPrintable(target.name);
        EXPECT_TRUE(std::isfinite(row.damage)) << qPrintable(target.name);
        // The average of 5102D652 is about 1.7 million, so a limit of 2 clearly separates the two
        // readings.
        EXPECT_LT(row.damage, 2.0) << qPrintable(target.name); // one attack of damage 1
    }
}

TEST(DiceBoundsTest, SimulationReadsHostileValuesAsUnreadable)
{
    // A save that cannot be made: every wound is a failed save of damage 1.
    const TargetRecord target = simpleTarget(1, 4, 1000, 7);
    const WeaponProfile w =
        rangedWeapon("W", "051510515D6", "3+", "4", "0", "5102D652", "Sustained Hits 999999999");
    SimulationParameters parameters;
    parameters.weaponProfiles.append({w, std::nullopt});
    parameters.target = target;

    const MonteCarloSimulationService::WorkerBatch batch =
        MonteCarloSimulationService::runBatch(parameters, 7u, 200);
    // The message dereferences the error only when the assertion fails, which is exactly when
    // there is one.
    ASSERT_FALSE(batch.error.has_value()) << qPrintable(*batch.error);
    ASSERT_EQ(batch.runs.size(), 200);
    for (const MonteCarloRun& run : batch.runs) {
        EXPECT_EQ(run.attacks, 1);
        // A single attack hits at most once, so a higher count could only come from the keyword.
        EXPECT_LE(run.hits, 1); // no sustained extras
        // Holds because each failed save costs exactly 1 wound, and the target's 1000 wounds are
        // far more than one attack can use up.
        EXPECT_EQ(run.damage, run.failedSaves);
    }
}

// ---------------------------------------------------------------------------------------
// The user's overrides

TEST(DiceBoundsTest, OverridesBeyondTheBoundsAreRefusedWithAMessage)
{
    struct Case {
        const char* name;
        const char* value;
        const char* refusal; // null when accepted
    };
    // A message names the characteristic and the limit that was broken. For keywords it also names
    // the entry at fault, so of "Assault, Rapid Fire 2000" only the second part appears. The
    // modifier limit and the largest roll share one message, which D6+1001 triggers.
    const Case cases[] = {
        {"A", "051510515D6", "A (Attacks): Number of dice must be at most 100"},
        {"D", "5102D652", "D (Damage): Number of dice must be at most 100"},
        {"D", "D652", "D (Damage): Die sides must be at most 100"},
        {"A", "D6+1001",
         "A (Attacks): Modifier must be between -1000 and +1000, and the largest roll at most 1000"},
        {"A", " 51000000 ", "A (Attacks) must be a number between -1000 and 1000"},
        {"S", "5000", "S (Strength) must be a number between -1000 and 1000"},
        {"AP", "-99999999999999999999", "AP must be a number between -1000 and 1000"},
        {"Keywords", "Assault, Rapid Fire 2000",
         "Keywords (Rapid Fire 2000) must be a number between -1000 and 1000"},
        {"Keywords", "Sustained Hits 200D6",
         "Keywords (Sustained Hits 200D6): Number of dice must be at most 100"},
        {"A", "99D6", nullptr},
        {"D", "10D100", nullptr},
        {"D", "D6+8", nullptr},
        {"AP", "-1000", nullptr},
        {"Keywords", "Sustained Hits D3, Melta 2, Rapid Fire 1", nullptr},
        {"A", "-", nullptr}, // not dice and not a number: read as unreadable, as before
        {"Range", "51000000", nullptr}, // never read as a number
    };
    const WeaponProfile w = rangedWeapon("W", "2", "3+", "4", "0", "1");
    for (const Case& c : cases) {
        // A new input for each row, so that an override accepted earlier cannot upset the check
        // for emptiness below.
        CalculatorInput input = inputFor({w});
        const QString name = QString::fromLatin1(c.name);
        const std::optional<QString> refusal =
            input.setCharacteristicOverride(w, name, QString::fromLatin1(c.value));
        // Overrides are stored under the profile's key, two colons and the characteristic's name,
        // which keeps the overrides of different weapons apart. The key is rebuilt here by hand,
        // so a change of that format fails this test.
        const QString key = profileKey(w) + QStringLiteral("::") + name;
        if (c.refusal) {
            ASSERT_TRUE(refusal.has_value()) << c.name << " " << c.value;
            EXPECT_EQ(*refusal, QString::fromLatin1(c.refusal));
            // The message alone is not enough: a refused value that was stored all the same would
            // still reach the calculation.
            EXPECT_TRUE(input.characteristicOverrides.isEmpty()) << c.name << " " << c.value;
        } else {
            EXPECT_FALSE(refusal.has_value()) << c.name << " " << c.value << ": "
                                              << qPrintable(refusal.value_or(QString()));
            // The text is kept exactly as entered, so even "-" is stored and its meaning is left
            // to the later reading.
            EXPECT_EQ(input.characteristicOverrides.value(key), QString::fromLatin1(c.value));
        }
    }
}

} // namespace
