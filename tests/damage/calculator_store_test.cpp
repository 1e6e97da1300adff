/*
 * Checks that calculator settings, custom targets, hidden targets and the target order survive
 * saving and loading, and that bad stored values are limited or replaced before they reach the
 * calculator. Tests either save through the store or plant raw values through the storage service
 * beneath it. Both use the same storage object, so the store reads what was planted. The storage
 * calls are coroutines, and run finishes each one before the next step.
 */
#include "damage/calculator_store.h"
#include "damage/damage_calculator.h"

#include "core/secure_storage_service.h"
#include "damage_test_helpers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// The real secure store over the encrypted file of a temporary data folder.
class CalculatorStoreTest : public ::testing::Test {
protected:
    // Must stay the first member: the folder is then set up before the storage is built and
    // removed after it is gone, as members are destroyed in reverse order.
    TempDataDir dataDir;
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>();
    CalculatorStore store{storage};

    // Writes a raw value under its stored key without passing through CalculatorStore, so a test
    // can plant values of the wrong range or kind.
    void storeSetting(const char* key, Json value) { run(storage->saveDeviceSetting(QString::fromLatin1(key), value)); }
};

TEST_F(CalculatorStoreTest, StoredSettingsAreReadWithinTheirRanges)
{
    // The key is the name in storage, the other name the one modifierValue knows. Flags are
    // expected as 0 or 1, so one integer column serves all kinds.
    struct Case {
        const char* key;
        Json stored;
        const char* name;
        int expected;
    };
    // A number out of range moves to the nearest end: 3 becomes 2 and -99 becomes -8. The
    // criticals start at 2, so a stored 0 gives 2. A wrong kind is not converted, so the number 1
    // does not switch cover on. The 2.0 has no fraction and is read as 2.
    const Case cases[] = {
        {"zidarevuzo_hitModifier", 3, "hitModifier", 2},
        {"zidarevuzo_woundModifier", -40, "woundModifier", -2},
        {"zidarevuzo_apModifier", -99, "apModifier", -8},
        {"zidarevuzo_damageModifier", 5, "damageModifier", 2},
        {"zidarevuzo_attacksModifier", -6, "attacksModifier", -5},
        {"zidarevuzo_hitRerollLevel", 9, "hitRerollLevel", 3},
        {"zidarevuzo_sustainedHits", -1, "sustainedHits", 0},
        {"zidarevuzo_criticalHitOn", 0, "criticalHitOn", 2},
        {"zidarevuzo_criticalWoundOn", 12, "criticalWoundOn", 6},
        {"zidarevuzo_skillModifier", "two", "skillModifier", 0}, // wrong kind: the default
        {"zidarevuzo_cover", 1, "cover", 0},                     // wrong kind: the default
        {"zidarevuzo_charged", true, "charged", 1},              // read after the bad ones
        {"zidarevuzo_strengthModifier", 2.0, "strengthModifier", 2},
    };
    // All rows are stored before one single load, so a bad value must not keep the others from
    // being read.
    for (const Case& c : cases) {
        storeSetting(c.key, c.stored);
    }
    const CalculatorModifiers loaded = run(store.loadModifiers());
    for (const Case& c : cases) {
        EXPECT_EQ(modifierValue(loaded, QString::fromLatin1(c.name)), c.expected) << c.key;
    }
}

TEST_F(CalculatorStoreTest, OneBadStoredValueLeavesTheResults)
{
    // Read as -5, the low end of the range, which leaves 5 of the weapon's 10 attacks and so some
    // damage to compute.
    storeSetting("zidarevuzo_attacksModifier", -50);
    const CalculatorModifiers loaded = run(store.loadModifiers());
    const WeaponProfile bolter = rangedWeapon(QStringLiteral("Bolter"), QStringLiteral("10"), QStringLiteral("3+"),
                                              QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("1"));
    DamageCalculator calculator(inputFor({bolter}, loaded), 3);
    const auto rows = calculator.calculateTotalDamageWithBreakdown(TargetParameters::fromTarget(builtInTargets()[0]));
    // An ASSERT, because the next line indexes the first row.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_GT(rows[0].damage, 0.0);
}

TEST_F(CalculatorStoreTest, SettingsRoundTripAndAbsentOnesTakeDefaults)
{
    // Nothing has been stored yet; missing keys are no error.
    EXPECT_EQ(run(store.loadModifiers()), CalculatorModifiers{});
    CalculatorModifiers changed;
    changed.hitModifier = -1;
    changed.criticalWoundOn = 4;
    changed.overwatch = true;
    changed.charged = true;
    run(store.saveModifiers(changed));
    // Compares the whole struct, so fields left at their defaults must come back unchanged as
    // well.
    EXPECT_EQ(run(store.loadModifiers()), changed);
}

TEST_F(CalculatorStoreTest, CustomTargetsLoadWithIdsAndKeywords)
{
    // A single stored object counts as a list of one; it lacks an id and keywords.
    run(storage->saveCustomTargetsData(Json{{"name", "Ogryn"}, {"number", 3}, {"toughness", 6}, {"wounds", 3}}));
    CalculatorStore::LoadedTargets loaded = run(store.loadCustomTargets());
    ASSERT_EQ(loaded.targets.size(), 1);
    // Tells the caller that the loaded list now differs from the stored one. Saving it makes the
    // new id last: the second load below finds it and adds none.
    EXPECT_TRUE(loaded.idsAdded);
    ASSERT_TRUE(loaded.targets[0].id);
    EXPECT_TRUE(loaded.targets[0].id->contains(QStringLiteral("_0_")));
    EXPECT_EQ(loaded.targets[0].keywords, QStringList());
    EXPECT_EQ(loaded.targets[0].wounds, 3);

    run(store.saveCustomTargets(loaded.targets));
    const CalculatorStore::LoadedTargets again = run(store.loadCustomTargets());
    EXPECT_FALSE(again.idsAdded);
    EXPECT_EQ(again.targets[0].id, loaded.targets[0].id);
}

TEST_F(CalculatorStoreTest, HiddenTargetsAndOrderRoundTripAndRefuseMalformedText)
{
    EXPECT_FALSE(run(store.loadHiddenTargets()));
    EXPECT_FALSE(run(store.loadTargetOrder()));

    // Built-in targets are recorded by name and custom ones by index.
    run(store.saveHiddenTargets({{QStringLiteral("Light Infantry")}, {1}}));
    run(store.saveTargetOrder({QStringLiteral("Heavy Vehicle"), QStringLiteral("custom_1_2")}));
    const auto hidden = run(store.loadHiddenTargets());
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->defaultTargets, QStringList{QStringLiteral("Light Infantry")});
    EXPECT_EQ(hidden->customIndices, QList<int>{1});
    EXPECT_EQ(run(store.loadTargetOrder()), (QStringList{QStringLiteral("Heavy Vehicle"), QStringLiteral("custom_1_2")}));

    // The first text is valid JSON of the wrong shape, the second no JSON at all. Both overwrite
    // the good values saved above, and both must load as no value, just as when nothing was saved.
    storeSetting("zidarevuzo_hidden_targets", "[1, 2]");
    storeSetting("zidarevuzo_target_order", "{not json");
    EXPECT_FALSE(run(store.loadHiddenTargets()));
    EXPECT_FALSE(run(store.loadTargetOrder()));
}

} // namespace
