/*
 * Exercises the damage calculator's screen state and its simulation view through their public
 * calls, without any widgets. Small builders turn weapon values into the argument map the screen
 * receives through a callback; the fixture opens a screen on it, and the tests read rows, texts
 * and notifications back as a view would. Numbers arrive asynchronously, so a test that changes an
 * input has to wait for the calculation or the simulation run before it reads damage. Screens
 * opened within one fixture test share one storage object, which is how closing and reopening
 * shows what was really persisted.
 */
#include "ui/damage/calculator_arguments.h"
#include "ui/damage/calculator_screen_state.h"
#include "ui/damage/monte_carlo_view_state.h"

#include "core/endpoints.h"
#include "core/secure_storage_service.h"
#include "ui/widgets/notifier.h"
#include "support/full_disk.h"
#include "support/test_env.h"
#include "ui_log_capture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Builds a complete weapon profile from plain texts. The values are not validated here, so a test
// can pass an attacks text such as D0 that the override editor has no part in checking. The name
// doubles as the id, so two profiles given the same name also share an id.
Profile weapon(const QString& name, const QString& range, const QString& a, const QString& skill, const QString& s,
               const QString& ap, const QString& d, const QString& keywords = QStringLiteral("-"))
{
    // An exact match on "Melee" decides both the profile's type and whether the skill is called WS
    // or BS; other range texts give a ranged weapon.
    const bool melee = range == QLatin1String("Melee");
    Profile p;
    p.name = name;
    p.typeName = melee ? QStringLiteral("Melee Weapons") : QStringLiteral("Ranged Weapons");
    p.id = name;
    // The order matters to the tests: apart from the keywords, it is the column order of the
    // weapon card, where cell 1 is A and cell 3 is S.
    for (const auto& [n, v] : QList<std::pair<QString, QString>>{{QStringLiteral("Range"), range},
                                                                 {QStringLiteral("A"), a},
                                                                 {melee ? QStringLiteral("WS") : QStringLiteral("BS"), skill},
                                                                 {QStringLiteral("S"), s},
                                                                 {QStringLiteral("AP"), ap},
                                                                 {QStringLiteral("D"), d},
                                                                 {QStringLiteral("Keywords"), keywords}}) {
        p.characteristics.append(Characteristic{n, QString(), v, false});
    }
    return p;
}

// A ranged weapon with fixed range, BS 3+, S 4 and AP -1. Several tests compare against these
// values literally, for example the summary row "2, 3+, 4, -1, 1", so changing a default here
// breaks their expected texts.
Profile gun(const QString& name, const QString& a = QStringLiteral("2"), const QString& d = QStringLiteral("1"),
            const QString& keywords = QStringLiteral("-"))
{
    return weapon(name, QStringLiteral("24\""), a, QStringLiteral("3+"), QStringLiteral("4"), QStringLiteral("-1"), d,
                  keywords);
}

// Packs a unit into the map the screen takes as arguments. Tests give the counts by weapon name;
// they are translated here to the profile keys under which the screen looks them up. A name listed
// in counts but absent from the profiles is ignored.
QVariantMap argumentsFor(const QString& unit, const QList<Profile>& profiles, const QHash<QString, int>& counts = {})
{
    QVariantList list;
    for (const Profile& p : profiles) list.append(profileToVariant(p));
    QVariantMap countMap;
    for (const Profile& p : profiles) {
        // The key is computed from the name together with the characteristics, so these must be
        // converted in full and in their own order. With a different list the key could differ
        // from the screen's, and a count such as "(x3)" would be missing from the row title.
        const QString key = profileKey(WeaponProfile{p.name, [&] {
                                                         QList<WeaponCharacteristic> cs;
                                                         for (const Characteristic& c : p.characteristics)
                                                             cs.append({c.name, c.value});
                                                         return cs;
                                                     }()});
        // A weapon without a given count gets no entry at all, rather than an entry of 0, which
        // keeps "not given" distinct from a number.
        if (counts.contains(p.name)) countMap.insert(key, counts.value(p.name));
    }
    // The selection needs a non-empty id: the last test shows that the screen asks to be closed
    // when the id is empty.
    return {{QStringLiteral("selection"), QVariantMap{{QStringLiteral("id"), QStringLiteral("sel-1")},
                                                      {QStringLiteral("name"), unit},
                                                      {QStringLiteral("entryId"), QStringLiteral("e-1")},
                                                      {QStringLiteral("number"), 1}}},
            {QStringLiteral("weaponProfiles"), list},
            {QStringLiteral("profileCounts"), countMap}};
}

// Shared setup for the screen tests. A test holds its screens in local variables, so they are
// destroyed before the storage and the notifier they point to.
class CalculatorTest : public ::testing::Test {
protected:
    // Declared first, so it is in place before the storage is constructed and is destroyed after
    // it.
    TempDataDir dataDir;
    // Shared by the screens a test opens, one after another or at the same time, so that one can
    // read what another stored.
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>();
    Notifier notifier;

    // Runs the start sequence and then waits for the first expected damage, so a test can read the
    // target rows at once. The screen keeps a raw pointer to the fixture's notifier in its
    // services.
    std::unique_ptr<CalculatorScreenState> open(const QVariant& arguments)
    {
        CalculatorServices services;
        services.store = storage;
        services.notifier = &notifier;
        // The arguments are captured by value because the callback is held by the screen and
        // outlives this function's parameter.
        services.arguments = [arguments]() { return arguments; };
        auto state = std::make_unique<CalculatorScreenState>(services);
        run(state->start());
        settle(*state);
        return state;
    }

    // Waits for the expected damage of the latest inputs.
    static void settle(CalculatorScreenState& state)
    {
        // Without this check a screen with nothing left to compute would emit no further signal,
        // and the wait would run into its 20 second limit and fail.
        if (state.computing()) {
            QSignalSpy ready(&state, &CalculatorScreenState::resultsReady);
            // A fatal assertion needs a function returning void, and it leaves this function
            // alone: after a timeout the failure is recorded, but the calling test goes on.
            ASSERT_TRUE(ready.wait(20000));
        }
    }

    // Takes over the old screen, closes it and destroys it before opening the next one. What the
    // new screen shows beyond its arguments can therefore only come from storage, not from an
    // object still alive.
    std::unique_ptr<CalculatorScreenState> reopen(std::unique_ptr<CalculatorScreenState> state, const QVariant& arguments)
    {
        // Closing has to finish before the reset, since changes made shortly before are still
        // waiting to be written at that point.
        run(state->close());
        state.reset();
        return open(arguments);
    }

    static QStringList rowTitles(const CalculatorScreenState& state)
    {
        QStringList titles;
        for (const QVariant& row : state.weaponRows()) titles << row.toMap().value(QStringLiteral("title")).toString();
        return titles;
    }

    static QStringList targetNames(const CalculatorScreenState& state)
    {
        QStringList names;
        for (const QVariant& row : state.targetRows()) names << row.toMap().value(QStringLiteral("name")).toString();
        return names;
    }

    // Finds a row by its displayed name and returns the first match. A hidden or unknown target
    // gives an empty map, whose values read as empty text or 0, so tests about visibility use
    // targetNames() instead.
    static QVariantMap targetRow(const CalculatorScreenState& state, const QString& name)
    {
        for (const QVariant& row : state.targetRows()) {
            if (row.toMap().value(QStringLiteral("name")).toString() == name) return row.toMap();
        }
        return {};
    }
};

// ---- Weapon card ----------------------------------------------------------------------------

TEST_F(CalculatorTest, WeaponCardGroupsVariantsAndNamesRows)
{
    // Seven profiles make five ranged rows: the first two join as "Bolt rifle", the repeated
    // standard variant and the storm gun each stand alone under their full names, and the melee
    // weapon waits for the other mode.
    const QList<Profile> profiles{
        gun(QStringLiteral("\u27A4 Bolt rifle - standard")),
        gun(QStringLiteral("\u27A4 Bolt rifle - rapid"), QStringLiteral("3")),
        // The same variant name again opens a group of its own, which stays alone.
        gun(QStringLiteral("\u27A4 Bolt rifle - standard"), QStringLiteral("4")),
        gun(QStringLiteral("\u27A4 Storm-gun - overcharge")),
        gun(QStringLiteral("Heavy bolter"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("Heavy, Sustained Hits 1")),
        gun(QStringLiteral("Split"), QStringLiteral("2 \u25A0 3")),
        weapon(QStringLiteral("Close combat weapon"), QStringLiteral("Melee"), QStringLiteral("3"), QStringLiteral("3+"),
               QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("1")),
    };
    // The count of 4 belongs to the rapid variant, while the group starts on the standard one.
    // That is why the group's title has no count at first and "Heavy bolter" shows its own
    // straight away.
    auto state = open(argumentsFor(QStringLiteral("Squad"),
                                   profiles, {{QStringLiteral("\u27A4 Bolt rifle - rapid"), 4},
                                              {QStringLiteral("Heavy bolter"), 3}}));
    EXPECT_EQ(state->weaponTitle(), QStringLiteral("Ranged Weapon Profiles"));
    EXPECT_EQ(state->weaponHeader(), (QStringList{"Range", "A", "BS", "S", "AP", "D"}));
    EXPECT_EQ(rowTitles(*state), (QStringList{"Bolt rifle", "\u27A4 Bolt rifle - standard",
                                              "\u27A4 Storm-gun - overcharge", "Heavy bolter (x3)", "Split"}));

    const QVariantMap group = state->weaponRows()[0].toMap();
    QStringList labels;
    // Inside a group the labels are cut down to the part after the dash, as the shared part is
    // already the row's title.
    for (const QVariant& v : group.value(QStringLiteral("variants")).toList()) labels << v.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"standard", "rapid"}));
    EXPECT_EQ(state->weaponRows()[3].toMap().value("keywords").toStringList(),
              (QStringList{"Heavy", "Sustained Hits 1"}));
    const QVariantMap splitA = state->weaponRows()[4].toMap().value("cells").toList()[1].toMap();
    EXPECT_EQ(splitA.value("lines").toStringList(), (QStringList{"2", "\u25A0 3"}));

    // A chosen variant titles the group with its own count.
    state->chooseVariant(0, 1);
    EXPECT_EQ(rowTitles(*state)[0], QStringLiteral("Bolt rifle (x4)"));

    // Removing the group row removes both variants; the mode switch keeps the removal.
    state->removeWeaponRow(0);
    // Rows close up after a removal: the lone standard variant, formerly row 1, is now row 0.
    EXPECT_EQ(rowTitles(*state).first(), QStringLiteral("\u27A4 Bolt rifle - standard"));
    state->setRanged(false);
    EXPECT_EQ(state->weaponHeader()[2], QStringLiteral("WS"));
    EXPECT_EQ(rowTitles(*state), QStringList{QStringLiteral("Close combat weapon")});
    state->setRanged(true);
    // Five rows less the removed group leave four. A removal forgotten by the mode switch would
    // bring back the fifth.
    EXPECT_EQ(rowTitles(*state).size(), 4);
}

TEST_F(CalculatorTest, UnitWithoutWeaponsOfTheModeStillShowsEveryTarget)
{
    // The screen opens in ranged mode, so a unit with just a melee weapon starts with an empty
    // card. The target list must not depend on that: all six rows stay, with a damage of 0.00.
    auto state = open(argumentsFor(QStringLiteral("Brawler"),
                                   {weapon(QStringLiteral("Fist"), QStringLiteral("Melee"), QStringLiteral("4"),
                                           QStringLiteral("3+"), QStringLiteral("8"), QStringLiteral("-2"),
                                           QStringLiteral("2"))}));
    EXPECT_EQ(state->noWeaponsText(), QStringLiteral("No ranged weapons found"));
    EXPECT_TRUE(state->weaponRows().isEmpty());
    ASSERT_EQ(state->targetRows().size(), 6);
    EXPECT_EQ(targetRow(*state, QStringLiteral("Heavy Infantry")).value("averageDamage"), QStringLiteral("0.00"));

    // No weapons at all is a different case from none in the current mode and has its own message.
    // The screen must also leave its loading state, although there is nothing to calculate.
    auto empty = open(argumentsFor(QStringLiteral("Nothing"), {}));
    EXPECT_FALSE(empty->loading());
    EXPECT_EQ(empty->resultsMessage(), QStringLiteral("No weapons available for calculation"));
}

// ---- Overrides ------------------------------------------------------------------------------

TEST_F(CalculatorTest, OverrideInputIsValidatedAndNormalised)
{
    const QString attacks = QStringLiteral("A (Attacks) must be an integer between 1 and 40, or dice notation (e.g., D6+2, 2D6, D3)");
    struct Case {
        const char* name;
        const char* input;
        // Empty means the input is accepted; otherwise it holds the exact message expected.
        std::optional<QString> message;
        // Compared just for accepted inputs, so the refused cases leave it blank.
        const char* stored;
    };
    // The limits differ by form. A plain number stops at 40, so 41 fails, yet 99D6 passes because
    // that limit does not apply to the number of dice. Dice need a capital D and allow a bonus of
    // +1 to +20, never a minus. Accepted AP is stored as a negative, so 2 becomes -2 while 0 stays
    // 0, and a skill of 4 becomes 4+. Other names, such as Type, must merely not be empty.
    const Case cases[] = {
        {"A", "D6+2", std::nullopt, "D6+2"},
        {"A", "2D6", std::nullopt, "2D6"},
        {"A", "12", std::nullopt, "12"},
        {"A", "99D6", std::nullopt, "99D6"},
        {"A", "d6", attacks, ""},
        {"A", "D6-1", attacks, ""},
        {"A", "41", attacks, ""},
        {"A", "2D21", QStringLiteral("A (Attacks): Die sides must be between 1 and 20 (e.g., D6, D3, D12)"), ""},
        {"A", "D6+0", QStringLiteral("A (Attacks): Modifier must be between +1 and +20"), ""},
        {"D", "D6+21", QStringLiteral("D (Damage): Modifier must be between +1 and +20"), ""},
        {"S", "41", QStringLiteral("S (Strength) must be an integer between 1 and 40"), ""},
        {"S", "", QStringLiteral("S (Strength) must be an integer between 1 and 40"), ""},
        {"AP", "2", std::nullopt, "-2"},
        {"AP", "0", std::nullopt, "0"},
        {"AP", "-41", QStringLiteral("AP must be an integer between -40 and 40"), ""},
        {"BS", "4", std::nullopt, "4+"},
        {"BS", "7", QStringLiteral("BS must be 2+, 3+, 4+, 5+, 6+ or just 2-6"), ""},
        {"Type", "", QStringLiteral("Value cannot be empty"), ""},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const QString input = QString::fromLatin1(c.input);
        EXPECT_EQ(CalculatorScreenState::validateCharacteristicInput(name, input), c.message) << c.name << " " << c.input;
        if (!c.message) {
            EXPECT_EQ(CalculatorScreenState::processCharacteristicValue(name, input), QString::fromLatin1(c.stored))
                << c.name << " " << c.input;
        }
    }
}

TEST_F(CalculatorTest, AnOverrideChangesTheCardTheResultsAndTheSummaryUntilTheOwnValueReturns)
{
    auto state = open(argumentsFor(QStringLiteral("Squad"), {gun(QStringLiteral("Bolt rifle"))}));
    // Kept as the displayed text, so the later comparisons are about what the player sees, rounded
    // to two decimals.
    const QString before = targetRow(*state, QStringLiteral("Elite Infantry")).value("averageDamage").toString();

    // The return value is the error message, empty on success. A refused value is also reported
    // through the notifier.
    EXPECT_FALSE(state->saveCharacteristic(0, QStringLiteral("S"), QStringLiteral("41")).isEmpty());
    EXPECT_EQ(notifier.currentTitle(), QStringLiteral("Invalid Input"));

    // Surrounding spaces are accepted and dropped. Strength goes from 4 to 8, a step large enough
    // to move the damage against Elite Infantry even after rounding.
    EXPECT_TRUE(state->saveCharacteristic(0, QStringLiteral("S"), QStringLiteral(" 8 ")).isEmpty());
    settle(*state);
    const QVariantList cells = state->weaponRows()[0].toMap().value("cells").toList();
    // Cell 3 is S, counted after Range, A and BS. The star marks a value that differs from the
    // weapon's own.
    EXPECT_EQ(cells[3].toMap().value("lines").toStringList(), QStringList{QStringLiteral("8*")});
    EXPECT_NE(targetRow(*state, QStringLiteral("Elite Infantry")).value("averageDamage").toString(), before);
    // The summary leaves out the range, so its row starts with the name followed by A, BS, S, AP
    // and D, and it carries the same star as the card.
    EXPECT_TRUE(state->generateTextSummary().contains(QStringLiteral("Bolt rifle\t2\t3+\t8*\t-1\t1\n")));

    EXPECT_EQ(state->characteristicInfo(0, QStringLiteral("S")).value("original"), QStringLiteral("4"));
    // Entering the weapon's own value counts as having no override: the star goes and the damage
    // returns to exactly the earlier text.
    state->saveCharacteristic(0, QStringLiteral("S"), QStringLiteral("4"));
    settle(*state);
    EXPECT_EQ(state->weaponRows()[0].toMap().value("cells").toList()[3].toMap().value("lines").toStringList(),
              QStringList{QStringLiteral("4")});
    EXPECT_EQ(targetRow(*state, QStringLiteral("Elite Infantry")).value("averageDamage").toString(), before);
}

// ---- Targets --------------------------------------------------------------------------------

TEST_F(CalculatorTest, RowsMoveHideAndComeBackAsStored)
{
    const QVariantMap args = argumentsFor(QStringLiteral("Squad"), {gun(QStringLiteral("Bolt rifle"))});
    auto state = open(args);
    // The expected orders below are written as indexes into this first order, so the test does not
    // depend on the built-in names.
    const QStringList natural = targetNames(*state);
    ASSERT_EQ(natural.size(), 6);

    const QString lightDamage = targetRow(*state, natural[0]).value("averageDamage").toString();
    // The second argument is the gap to drop into, counted before the row is taken out. Moving 2
    // to 0 turns 0 1 2 3 4 5 into 2 0 1 3 4 5.
    state->moveTarget(2, 0);
    EXPECT_EQ(targetNames(*state), (QStringList{natural[2], natural[0], natural[1], natural[3], natural[4], natural[5]}));
    EXPECT_FALSE(state->computing()); // a move keeps the numbers
    EXPECT_EQ(targetRow(*state, natural[0]).value("averageDamage").toString(), lightDamage);
    // 6 is one past the last row and means the end. From 2 0 1 3 4 5 the first row goes last: 0 1
    // 3 4 5 2.
    state->moveTarget(0, 6);
    EXPECT_EQ(targetNames(*state), (QStringList{natural[0], natural[1], natural[3], natural[4], natural[5], natural[2]}));

    // Hidden while another row moves, shown again: it comes after all the others. One
    // hidden after the move keeps its place.
    state->toggleTargetHide(natural[1]);
    EXPECT_TRUE(state->hasHiddenTargets());
    EXPECT_FALSE(targetNames(*state).contains(natural[1]));
    // Positions count the visible rows. With target 1 hidden they are 0 3 4 5 2; dropping row 0
    // into gap 2 gives 3 0 4 5 2. Target 5 is hidden after this and returns to its place, whereas
    // target 1 was absent during the move and goes to the end.
    state->moveTarget(0, 2);
    state->toggleTargetHide(natural[5]);
    state->unhideAllTargets();
    settle(*state);
    EXPECT_FALSE(state->hasHiddenTargets());
    EXPECT_EQ(targetNames(*state), (QStringList{natural[3], natural[0], natural[4], natural[5], natural[2], natural[1]}));

    // Leaves both a changed order and a hidden target behind, so that the reopened screen has to
    // restore the two together.
    state->toggleTargetHide(natural[3]);
    settle(*state);
    const QStringList shown = targetNames(*state);
    state = reopen(std::move(state), args);
    EXPECT_EQ(targetNames(*state), shown);
    EXPECT_TRUE(state->hasHiddenTargets());
}

TEST_F(CalculatorTest, RemovingACustomTargetKeepsTheHiddenSetOnTheSameTargets)
{
    const QVariantMap args = argumentsFor(QStringLiteral("Squad"), {gun(QStringLiteral("Bolt rifle"))});
    auto state = open(args);
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        // The returned index is the target's place among the custom targets, not its row in the
        // list; the calls that edit or remove a custom target take the same index.
        const int index = state->addCustomTarget();
        EXPECT_TRUE(state->saveCustomTarget(index, QString::fromLatin1(name), "2", "4", "2").isEmpty());
    }
    settle(*state);
    // The order id has to be read while the target is still shown, since a hidden one has no row
    // to read it from.
    state->toggleTargetHide(targetRow(*state, QStringLiteral("Gamma")).value("orderId").toString());
    // Gamma moves from place 2 to place 1 here. A hidden set that still referred to the old places
    // would show Gamma again or hide the wrong target.
    state->removeCustomTarget(0);
    settle(*state);
    EXPECT_TRUE(targetNames(*state).contains(QStringLiteral("Beta")));
    EXPECT_FALSE(targetNames(*state).contains(QStringLiteral("Gamma")));

    state = reopen(std::move(state), args);
    EXPECT_TRUE(targetNames(*state).contains(QStringLiteral("Beta")));
    EXPECT_FALSE(targetNames(*state).contains(QStringLiteral("Gamma")));
    ASSERT_EQ(state->customTargets().size(), 2);
    // Alpha is gone, so Beta is at 0 and the hidden Gamma at 1, also after the stored state has
    // been read back.
    EXPECT_TRUE(state->customTargets()[1].hidden);
}

TEST_F(CalculatorTest, CustomTargetEditorValidatesAndAddsAtMostTen)
{
    auto state = open(argumentsFor(QStringLiteral("Squad"), {gun(QStringLiteral("Bolt rifle"))}));
    const int index = state->addCustomTarget();
    // A new target is usable at once under a default name numbered from 1, while indexes start at
    // 0.
    EXPECT_EQ(state->customTarget(index).value("name"), QStringLiteral("Custom Target 1"));
    EXPECT_EQ(state->customTarget(index).value("title").toString(), QStringLiteral("Edit Custom Target 1"));
    struct Case {
        const char* name;
        const char* number;
        const char* toughness;
        const char* wounds;
        bool saved;
    };
    // The cases run in order on one target. Refused are a number of 0, a toughness of 100 and a
    // name made of spaces; the last case is saved without its outer spaces, which the name check
    // after the loop relies on.
    const Case cases[] = {
        {"Ogryn", "", "6", "3", true}, // an empty number reads as 1
        {"Ogryn", "0", "6", "3", false},
        {"Ogryn", "3", "100", "3", false},
        {"   ", "3", "6", "3", false},
        {"  Bullgryn  ", "3", "6", "3", true},
    };
    for (const Case& c : cases) {
        const QString message = state->saveCustomTarget(index, QString::fromLatin1(c.name), QString::fromLatin1(c.number),
                                                        QString::fromLatin1(c.toughness), QString::fromLatin1(c.wounds));
        // An empty message means saved, as with the weapon overrides.
        EXPECT_EQ(message.isEmpty(), c.saved) << c.name << c.number << c.toughness;
    }
    EXPECT_EQ(state->customTarget(index).value("name"), QStringLiteral("Bullgryn"));
    // The title names the target by its place, whatever its name.
    EXPECT_EQ(state->customTarget(index).value("title").toString(), QStringLiteral("Edit Custom Target 1"));
    // The save is set by name and takes effect without another call to saveCustomTarget(). The row
    // shows 7 as "7+".
    state->setCustomTargetValue(index, QStringLiteral("save"), 7);
    settle(*state);
    EXPECT_EQ(targetRow(*state, QStringLiteral("Bullgryn")).value("save"), QStringLiteral("7+"));
    EXPECT_TRUE(targetRow(*state, QStringLiteral("Bullgryn")).value("isCustom").toBool());

    while (state->canAddCustomTarget()) state->addCustomTarget();
    // The loop stops when the screen says that nothing more can be added. A further attempt
    // returns -1 instead of an index, so callers must check it before using it.
    EXPECT_EQ(state->customTargets().size(), CalculatorScreenState::kMaxCustomTargets);
    EXPECT_EQ(state->addCustomTarget(), -1);
    // Index 9 is the tenth target. It got its default name from its place, although the first
    // target had been renamed in the meantime.
    EXPECT_EQ(state->customTarget(9).value("name"), QStringLiteral("Custom Target 10"));
    EXPECT_EQ(state->customTarget(9).value("title").toString(), QStringLiteral("Edit Custom Target 10"));
    // The targets after a removed one move up a place, and their titles with them.
    state->removeCustomTarget(0);
    settle(*state);
    EXPECT_EQ(state->customTarget(8).value("title").toString(), QStringLiteral("Edit Custom Target 9"));
}

TEST_F(CalculatorTest, AVehicleKeywordMakesACustomTargetAVehicleToAnti)
{
    auto state = open(argumentsFor(QStringLiteral("Squad"),
                                   {weapon(QStringLiteral("Haywire"), QStringLiteral("18\""), QStringLiteral("6"),
                                           QStringLiteral("2+"), QStringLiteral("1"), QStringLiteral("0"),
                                           QStringLiteral("1"), QStringLiteral("Anti-Vehicle 2+"))}));
    const int index = state->addCustomTarget();
    // Twenty models with toughness 3, 1 wound and a save of 5+ give the same damage as the
    // built-in Light Infantry. The equality check below confirms that the target starts out as
    // ordinary infantry, so a later difference comes from the keyword alone.
    state->saveCustomTarget(index, QStringLiteral("Odd transport"), "20", "3", "1");
    state->setCustomTargetValue(index, QStringLiteral("save"), 5);
    settle(*state);
    const QString asInfantry = targetRow(*state, QStringLiteral("Odd transport")).value("averageDamage").toString();
    EXPECT_EQ(asInfantry, targetRow(*state, QStringLiteral("Light Infantry")).value("averageDamage").toString());
    // Nothing else changes between the two measurements; the weapon's Anti-Vehicle 2+ has no
    // effect until the target carries this keyword.
    state->toggleCustomTargetKeyword(index, QStringLiteral("Vehicle"));
    settle(*state);
    EXPECT_EQ(state->customTarget(index).value("keywords").toStringList(), QStringList{QStringLiteral("Vehicle")});
    // The displayed texts are compared as numbers. Demanding more than double keeps a mere
    // rounding difference from passing as the effect of the keyword.
    EXPECT_GT(targetRow(*state, QStringLiteral("Odd transport")).value("averageDamage").toString().toDouble(),
              2 * asInfantry.toDouble());
}

// ---- Modifier settings ----------------------------------------------------------------------

double fingerprint(const CalculatorScreenState& state)
{
    // Folds the breakdowns of all targets into one number, so that a test can tell whether
    // anything in the results moved without naming the stage.
    double sum = 0.0;
    double weight = 1.0;
    for (const TargetResult& r : state.results()) {
        for (const WeaponBreakdown& b : r.breakdowns) {
            // The stages have different factors, so a change at one stage is unlikely to be
            // cancelled by another. With 2 attacks and 1 each of hits, wounds, failed saves and
            // damage the sum is 2 + 3 + 7 + 11 + 13 = 36; on the second target the same breakdown
            // counts 72.
            sum += weight * (b.attacks + 3 * b.hits + 7 * b.wounds + 11 * b.failedSaves + 13 * b.damage);
        }
        // Raised once per target, after its weapons, so all breakdowns of a target share a weight
        // and results swapped between targets still show.
        weight += 1.0;
    }
    return sum;
}

TEST_F(CalculatorTest, EachOfTheTwentyOneSettingsChangesTheResults)
{
    // Weapons on which every setting matters; the damage is whole-valued so only settings move it.
    auto state = open(argumentsFor(
        QStringLiteral("Squad"),
        {weapon(QStringLiteral("Gun"), QStringLiteral("24\""), QStringLiteral("D6"), QStringLiteral("4+"),
                QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("D3"),
                QStringLiteral("Rapid Fire 1, Heavy, Sustained Hits 1")),
         weapon(QStringLiteral("Lance"), QStringLiteral("Melee"), QStringLiteral("D6"), QStringLiteral("4+"),
                QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("D3"), QStringLiteral("Lance"))}));
    // A setting is tried in the mode where it matters: "charged" needs the melee weapon with the
    // Lance keyword, and the others use the gun.
    struct Case {
        const char* name;
        int value;
        bool ranged;
    };
    // Values are picked to differ from what already applies: the gun has Sustained Hits 1, so that
    // setting is tried with 2, and critical hits start at 6, so 5 is tried.
    const Case cases[] = {
        {"hitModifier", 1, true},       {"woundModifier", 1, true},      {"apModifier", 1, true},
        {"damageModifier", 1, true},    {"hitRerollLevel", 1, true},     {"woundRerollLevel", 1, true},
        {"damageReroll", 1, true},      {"attackReroll", 1, true},       {"cover", 1, true},
        {"withinHalfRange", 1, true},   {"stationary", 1, true},         {"devastatingWounds", 1, true},
        {"lethalHits", 1, true},        {"overwatch", 1, true},          {"sustainedHits", 2, true},
        {"criticalHitOn", 5, true},     {"criticalWoundOn", 5, true},    {"charged", 1, false},
        {"attacksModifier", 1, true},   {"skillModifier", 1, true},      {"strengthModifier", 1, true},
    };
    // Fails as soon as a setting is added to the shared list without a case here. The loop could
    // not notice that by itself.
    ASSERT_EQ(std::size(cases), modifierSettings().size());
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // The mode is set before the baseline is taken, so switching weapons is not mistaken for
        // an effect of the setting.
        state->setRanged(c.ranged);
        settle(*state);
        const double baseline = fingerprint(*state);
        state->setModifier(name, c.value);
        settle(*state);
        // The tolerance is relative: with a baseline of 1000 the change must be greater than
        // 0.001, which is far above floating point noise.
        EXPECT_GT(std::abs(fingerprint(*state) - baseline), 1e-6 * std::abs(baseline)) << c.name;
        // Undone before the next case, so that settings are measured one at a time and not on top
        // of each other.
        state->setNeutral(name);
        // Toggles are switched off explicitly as well, so the next case starts with them off
        // whatever their neutral value is.
        if (modifierSetting(name)->isBool) state->setModifier(name, 0);
        settle(*state);
    }
}

TEST_F(CalculatorTest, SteppersFollowTheirBoundsLabelsAndNeutralValues)
{
    auto state = open(argumentsFor(QStringLiteral("Squad"), {gun(QStringLiteral("Bolt rifle"))}));
    // Looks the control up anew on each call, because labels and enabled flags change with the
    // steps. An empty map means that the panel does not show the control in the current mode.
    auto control = [&](const QString& name) {
        for (const QVariant& c : state->modifierControls()) {
            if (c.toMap().value("name").toString() == name) return c.toMap();
        }
        return QVariantMap();
    };
    EXPECT_EQ(control("criticalHitOn").value("label"), QStringLiteral("Crit Hit on 6+"));
    // Stepping up makes the setting better for the attacker, so for this one the number goes down,
    // from 6 to 5.
    state->stepUp(QStringLiteral("criticalHitOn"));
    EXPECT_EQ(control("criticalHitOn").value("label"), QStringLiteral("Crit Hit on 5+"));
    // Three of the six steps go 5, 4, 3, 2; the remaining ones must have no effect, and the
    // control reports that up is no longer available.
    for (int i = 0; i < 6; ++i) state->stepUp(QStringLiteral("criticalHitOn"));
    EXPECT_EQ(control("criticalHitOn").value("label"), QStringLiteral("Crit Hit on 2+"));
    EXPECT_FALSE(control("criticalHitOn").value("upEnabled").toBool());
    state->setNeutral(QStringLiteral("criticalHitOn"));
    EXPECT_EQ(modifierValue(state->modifiers(), QStringLiteral("criticalHitOn")), 6);

    // Four steps against a limit of +2: the label stays at the bound, and the surplus steps are
    // not remembered or wrapped round.
    for (int i = 0; i < 4; ++i) state->stepUp(QStringLiteral("hitModifier"));
    EXPECT_EQ(control("hitModifier").value("label"), QStringLiteral("+2 to Hit"));
    EXPECT_FALSE(control("hitModifier").value("upEnabled").toBool());
    state->stepDown(QStringLiteral("apModifier"));
    EXPECT_EQ(control("apModifier").value("label"), QStringLiteral("-1 to AP"));
    EXPECT_EQ(control("apModifier").value("tone"), QStringLiteral("negative"));
    // Two steps down from neutral reach the lowest label, which is a halving and not a subtraction
    // of 2.
    state->stepDown(QStringLiteral("damageModifier"));
    state->stepDown(QStringLiteral("damageModifier"));
    EXPECT_EQ(control("damageModifier").value("label"), QStringLiteral("Half Damage"));

    // The mode decides which toggles and which skill label the panel shows.
    EXPECT_TRUE(control("cover").size() > 0);
    state->setRanged(false);
    // The cover control is gone in melee, while the skill control stays and changes its label from
    // BS to WS.
    EXPECT_TRUE(control("cover").isEmpty());
    EXPECT_EQ(control("charged").value("label"), QStringLiteral("Charged"));
    EXPECT_EQ(control("skillModifier").value("label"), QStringLiteral("WS"));
}

TEST_F(CalculatorTest, SettingsChangedJustBeforeClosingAreWrittenAndResetStoresDefaults)
{
    const QVariantMap args = argumentsFor(QStringLiteral("Squad"), {gun(QStringLiteral("Bolt rifle"))});
    auto state = open(args);
    state->stepUp(QStringLiteral("hitRerollLevel"));
    state->toggleModifier(QStringLiteral("cover"));
    state->stepUp(QStringLiteral("criticalWoundOn"));
    // The screen is in ranged mode, where this toggle is not on the panel. It must be stored all
    // the same.
    state->toggleModifier(QStringLiteral("charged")); // the last in stored order
    // Copied before the screen is handed over to reopen(), which destroys it.
    const CalculatorModifiers changed = state->modifiers();
    state = reopen(std::move(state), args); // within the write delay
    EXPECT_EQ(state->modifiers(), changed);

    state->resetModifiers();
    EXPECT_EQ(state->modifiers(), CalculatorModifiers{});
    // The earlier settings are already in storage at this point, so the reset has to replace them
    // there and not just on screen.
    state = reopen(std::move(state), args);
    EXPECT_EQ(state->modifiers(), CalculatorModifiers{});
}

// On a full disk a change of the settings is kept on screen for this visit,
// and the player is told once, in the disk's words, that it was not saved.
TEST(CalculatorOnAFullDisk, ASettingsSaveTheDiskRefusesIsSaidOnce)
{
    // Half a mebibyte, small enough to fill quickly. This test does without the fixture because
    // its data directory has to lie on this disk.
    SmallFileSystem disk(512 * 1024);
    // Mounting may be impossible on the machine running the tests; that is a skip and not a
    // failure.
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small file system can be mounted here";
    }
    // Declared after the disk, so the data directory is given up before the file system under it.
    const TempDataDir data(disk.path());
    Notifier notifier;
    CalculatorServices services;
    services.store = std::make_shared<SecureStorageService>();
    services.notifier = &notifier;
    const QVariantMap args = argumentsFor(QStringLiteral("Squad"), {gun(QStringLiteral("Bolt rifle"))});
    services.arguments = [args]() { return QVariant(args); };
    CalculatorScreenState state(services);
    run(state.start());

    // Filled after the start has finished, so that the start sequence is not disturbed and the
    // refused write is that of the settings.
    disk.fillLeaving(0);
    QStringList said;
    // Collects the messages as they become current. The check skips changes in which nothing is
    // showing, such as a message going away.
    QObject::connect(&notifier, &Notifier::currentChanged, &notifier, [&] {
        if (notifier.isShowing()) {
            said << notifier.currentTitle() + QStringLiteral(" / ") + notifier.currentMessage();
        }
    });
    // Two changes in a row, neither of which can be stored. The player should still see a single
    // message.
    state.stepUp(QStringLiteral("hitRerollLevel"));
    state.resetModifiers();
    // The settings are written after a delay, so the message cannot be expected right after the
    // calls.
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_TRUE(said.first().startsWith(
        QStringLiteral("Not saved / The calculator's settings could not be saved.\nThe disk is full: ")))
        << said.first().toStdString();
    // A second refusal reported separately would be waiting here behind the first message.
    EXPECT_EQ(notifier.queuedCount(), 0);
    // Closed while the disk is still full, so closing has to come to an end without any room to
    // write.
    run(state.close());
    disk.free();
}

// ---- Summary --------------------------------------------------------------------------------

TEST_F(CalculatorTest, HelpNamesTheOutsideCalculatorAndSaysWhenItCannotBeOpened)
{
    const QStringList paragraphs = CalculatorScreenState::helpText().split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 5);
    EXPECT_EQ(paragraphs.last(),
              QStringLiteral("For features not yet implemented in this screen, we recommend checking out UnitCrunch."));

    QList<QUrl> asked;
    // Captured by reference, so the same screen can be given a failing launch first and a
    // successful one later.
    bool opens = false;
    CalculatorServices services;
    services.store = storage;
    services.notifier = &notifier;
    services.launchUrl = [&](const QUrl& url) {
        asked << url;
        return opens;
    };
    // The screen is not started here; opening the link and handling the back button do not need a
    // unit.
    CalculatorScreenState state(services);
    state.launchUnitCrunch();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QUrl(Endpoints::current().damageCalculator));
    EXPECT_EQ(notifier.currentMessage(), QStringLiteral("Could not launch UnitCrunch"));
    EXPECT_TRUE(notifier.isCurrentError());
    // Clears the failure message, so that an empty notifier afterwards proves the successful
    // launch says nothing.
    notifier.dismissAll();
    opens = true;
    state.launchUnitCrunch();
    EXPECT_FALSE(notifier.hasAny());

    UiLogCapture log;
    // The capture has to exist before this call, or the line would be logged unseen.
    state.backPressed();
    EXPECT_TRUE(log.contains(QStringLiteral("FINE ZIDAREVUZO BACK BUTTON PRESSED")));
}

TEST_F(CalculatorTest, TwoDecimalsRoundHalvesUp)
{
    // 0.125 is exact in binary and so a true tie: halves going up give 0.13, where rounding to
    // even would give 0.12. 1.995 carries over into the whole part, and 0.004999 stays just below
    // the half and gives 0.00.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.00"}, {2.0, "2.00"}, {0.125, "0.13"}, {0.375, "0.38"}, {1.995, "2.00"},
        {0.004999, "0.00"}, {12.3456, "12.35"}, {3.5, "3.50"}, {1e-12, "0.00"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(twoDecimals(value), QString::fromLatin1(text)) << value;
    }
}

TEST_F(CalculatorTest, SummaryTextListsWeaponsModifiersAndEveryShownTarget)
{
    auto state = open(argumentsFor(QStringLiteral("Tactical Squad"),
                                   {gun(QStringLiteral("Bolt rifle")),
                                    gun(QStringLiteral("\u27A4 Plasma - standard"), QStringLiteral("1"), QStringLiteral("1")),
                                    gun(QStringLiteral("\u27A4 Plasma - supercharge"), QStringLiteral("1"), QStringLiteral("2")),
                                    weapon(QStringLiteral("Knife"), QStringLiteral("Melee"), QStringLiteral("3"),
                                           QStringLiteral("3+"), QStringLiteral("4"), QStringLiteral("0"),
                                           QStringLiteral("1"))},
                                   {{QStringLiteral("Bolt rifle"), 3}}));
    QStringList lines = state->generateTextSummary().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 16);
    // Plasma comes first although it was passed second, because groups of several variants precede
    // single weapons. The summary drops the arrow but keeps the variant's full name, and two blank
    // lines separate the weapons from the results.
    EXPECT_EQ(lines.mid(0, 9), (QStringList{"Varnhold Zidarevuzo", "Tactical Squad", "Ranged Summary", "",
                                            "Name\tA\tBS\tS\tAP\tD", "Plasma - standard\t1\t3+\t4\t-1\t1",
                                            "Bolt rifle (x3)\t2\t3+\t4\t-1\t1", "", ""}));
    EXPECT_EQ(lines[9], QStringLiteral("Damage Results"));
    EXPECT_EQ(lines[10], QStringLiteral("Target\tT\tW\tSv\tInvul\tAvg Dmg\tAvg Kills"));
    // The expected line is built from the row on screen, so the text and the screen cannot drift
    // apart in their numbers.
    const QVariantMap heavy = targetRow(*state, QStringLiteral("Heavy Infantry"));
    EXPECT_TRUE(lines.contains(QStringLiteral("5x Heavy Infantry\t5\t3\t2+\t4+\t%1\t%2")
                                   .arg(heavy.value("averageDamage").toString(), heavy.value("averageKills").toString())));
    static const QRegularExpression row(QStringLiteral("^\\d+x [^\\t]+\\t\\d+\\t\\d+\\t\\d\\+\\t(-|\\d\\+)\\t\\d+\\.\\d\\d\\t\\d+\\.\\d\\d$"));
    for (int i = 11; i < 17; ++i) EXPECT_TRUE(row.match(lines[i]).hasMatch()) << lines[i].toStdString();

    // Row 0 is the Plasma group, so this selects supercharge, whose damage of 2 tells its line
    // apart from the standard one.
    state->chooseVariant(0, 1);
    state->setModifier(QStringLiteral("hitModifier"), -1);
    state->setModifier(QStringLiteral("criticalHitOn"), 5);
    state->setModifier(QStringLiteral("sustainedHits"), 2);
    state->setModifier(QStringLiteral("skillModifier"), 1);
    state->setModifier(QStringLiteral("cover"), 1);
    state->toggleTargetHide(QStringLiteral("Light Infantry"));
    settle(*state);
    // The entries follow a fixed order and not the order of the calls above: BS was set after the
    // critical hit but is listed before it.
    EXPECT_EQ(state->activeModifierEntries(),
              (QStringList{"Hit: -1", "BS: +1", "Critical hit on 5+", "Sustained Hits 2", "Cover"}));
    lines = state->generateTextSummary().split(QLatin1Char('\n'));
    EXPECT_EQ(lines[5], QStringLiteral("Plasma - supercharge\t1\t3+\t4\t-1\t2"));
    EXPECT_TRUE(lines.contains(QStringLiteral("\u2022 Cover")));
    EXPECT_FALSE(state->generateTextSummary().contains(QStringLiteral("Light Infantry")));

    // Cover is still set but does not apply in melee, so it is left out, and the skill entry is
    // renamed. There is no wait here because the texts checked from now on do not contain damage.
    state->setRanged(false);
    EXPECT_EQ(state->activeModifierEntries(), (QStringList{"Hit: -1", "WS: +1", "Critical hit on 5+", "Sustained Hits 2"}));
    lines = state->generateTextSummary().split(QLatin1Char('\n'));
    EXPECT_EQ(lines[4], QStringLiteral("Name\tA\tWS\tS\tAP\tD"));

    state->copySummaryText();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Varnhold Zidarevuzo\nTactical Squad\nMelee Summary\n")));
    EXPECT_EQ(notifier.currentTitle(), QStringLiteral("Copied"));
}

// ---- Monte Carlo ----------------------------------------------------------------------------

void waitForRun(MonteCarloViewState* view)
{
    // Waits for the signal just when a run is in progress; after a finished run it would not come
    // again and the wait would last its full minute. As in settle(), a timeout leaves this
    // function but not the calling test.
    if (view->loading()) {
        QSignalSpy finished(view, &MonteCarloViewState::runFinished);
        ASSERT_TRUE(finished.wait(60000));
    }
}

TEST_F(CalculatorTest, MonteCarloViewRunsAndRerunsOnChangedInputs)
{
    auto state = open(argumentsFor(QStringLiteral("Squad"), {gun(QStringLiteral("Bolt rifle"), QStringLiteral("2"),
                                                                  QStringLiteral("D3"))},
                                   {{QStringLiteral("Bolt rifle"), 5}}));
    // The target is chosen by its name. Opening the view also starts its first run, so no separate
    // start call is needed.
    state->openMonteCarlo(QStringLiteral("Elite Infantry"));
    // The screen owns the view and hands out a plain pointer. It becomes invalid once the screen
    // closes the view, as happens at the end of this test.
    MonteCarloViewState* view = state->monteCarlo();
    ASSERT_TRUE(view);
    // Started; its end comes from the event loop, however fast the run.
    EXPECT_EQ(view->runsStarted(), 1);
    waitForRun(view);
    ASSERT_TRUE(view->hasResults());
    EXPECT_EQ(view->results()->runCount, 10000);
    EXPECT_EQ(view->title(), QStringLiteral("Simulation: Squad vs Elite Infantry (Ranged)"));
    EXPECT_EQ(view->targetLine(), QStringLiteral("T: 4, W: 2, Sv: 3+, Inv: -, 10 models"));
    const QVariantMap overall = view->overall();
    EXPECT_EQ(overall.value("title"), QStringLiteral("All Weapons"));
    double percent = 0.0;
    const QVariantList points = overall.value("chart").toMap().value("points").toList();
    // The points are shares of all runs, so together they must make up 100 percent; a missing or
    // doubled outcome would show here.
    for (const QVariant& p : points) percent += p.toMap().value("percent").toDouble();
    EXPECT_NEAR(percent, 100.0, 1e-6);
    // The first point is the lowest outcome, and no run can lie below it, so its share "at or
    // above" is the whole.
    EXPECT_NEAR(points.first().toMap().value("atOrAbove").toDouble(), 100.0, 1e-6);
    EXPECT_EQ(view->weaponSections().size(), 1);
    // The summary image shows models killed against a unit of several models.
    state->setModifier(QStringLiteral("criticalHitOn"), 5);
    // The critical hit was set before the hit modifier, yet the chips below list them the other
    // way round, in a fixed order as in the summary.
    state->setModifier(QStringLiteral("hitModifier"), 1);
    waitForRun(view);
    const QVariantMap image = view->exportData();
    EXPECT_EQ(image.value("subtitle"), QStringLiteral("Squad vs Elite Infantry (Ranged)"));
    EXPECT_EQ(image.value("statsTitle"), QStringLiteral("Models Killed"));
    EXPECT_EQ(image.value("modifierChips").toStringList(), (QStringList{"Hit: +1", "Crit Hit: 5+"}));
    EXPECT_EQ(image.value("weaponRows").toList().first().toStringList(),
              (QStringList{"Bolt rifle (x5)", "2", "3+", "4", "-1", "D3"}));
    EXPECT_EQ(image.value("stats").toList().size(), 6);
    view->setStep(QStringLiteral("attacks"));
    // The combined section belongs to the damage step. On another step it is hidden, and its data
    // is empty and not left over from before.
    EXPECT_FALSE(view->overallShown());
    EXPECT_TRUE(view->overall().isEmpty());

    // Counting started runs shows whether a change caused a rerun without depending on how long a
    // run takes.
    const int runs = view->runsStarted();
    state->toggleTargetHide(QStringLiteral("Light Infantry")); // nothing the simulation reads
    EXPECT_EQ(view->runsStarted(), runs);
    state->toggleModifier(QStringLiteral("lethalHits"));
    // The new run is counted before the call returns, so nothing is awaited here. It must be
    // exactly one run, and it must not throw the player back to another step.
    EXPECT_EQ(view->runsStarted(), runs + 1);
    EXPECT_EQ(view->step(), QStringLiteral("attacks"));
    waitForRun(view);

    // Removing the last weapon of the mode closes the view.
    state->removeWeaponRow(0);
    // From here on the local view pointer must not be used. Asking for a new simulation is refused
    // with a message, and no view is created.
    EXPECT_EQ(state->monteCarlo(), nullptr);
    state->openMonteCarlo(QStringLiteral("Elite Infantry"));
    EXPECT_EQ(state->monteCarlo(), nullptr);
    EXPECT_EQ(notifier.currentMessage(), QStringLiteral("No weapons available for simulation"));
}

TEST_F(CalculatorTest, ASimulationWhoseWorkersFailShowsTheErrorNotZeros)
{
    // D0 would not get through the override editor, but arguments are taken as they come, so the
    // text reaches the simulation and makes its workers fail.
    auto state = open(argumentsFor(QStringLiteral("Squad"), {gun(QStringLiteral("Broken"), QStringLiteral("D0"))}));
    state->openMonteCarlo(QStringLiteral("Heavy Vehicle"));
    MonteCarloViewState* view = state->monteCarlo();
    ASSERT_TRUE(view);
    // A failed run ends with the same signal as a successful one; otherwise this wait would time
    // out and the view would stay in its loading state.
    waitForRun(view);
    EXPECT_FALSE(view->loading());
    EXPECT_FALSE(view->hasResults());
    // Having no sections at all is the point: rows filled with zeros would look like a genuine
    // result.
    EXPECT_TRUE(view->weaponSections().isEmpty());
    EXPECT_TRUE(notifier.currentMessage().startsWith(QStringLiteral("Error running simulation: ")))
        << notifier.currentMessage().toStdString();
}

// Whoever starts a run listens once the starting call has returned, as the calculator's
// holder and the walk-through do: the end must still come after it, however fast the
// workers were, with results or with an error. Fast runs make the race likely; each is
// tried many times.
TEST_F(CalculatorTest, ASimulationEndsAfterTheCallThatStartedItReturned)
{
    struct Case {
        const char* name;
        QString attacks;
        // Whether results are expected. Zero attacks is a valid run that does no damage, while D0
        // makes the run fail.
        bool results;
    };
    for (const Case& c : {Case{"no attacks", QStringLiteral("0"), true},
                          Case{"workers failing at once", QStringLiteral("D0"), false}}) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            // Works on the view alone, without a screen, and creates a new one for each attempt so
            // that no earlier run can deliver its signal into this one.
            MonteCarloViewState view(QStringLiteral("Squad"), &notifier);
            SimulationParameters p;
            p.weaponProfiles = {SimulationWeapon{WeaponProfile{QStringLiteral("Gun"),
                                                               {{QStringLiteral("A"), c.attacks},
                                                                {QStringLiteral("BS"), QStringLiteral("3+")},
                                                                {QStringLiteral("S"), QStringLiteral("4")},
                                                                {QStringLiteral("AP"), QStringLiteral("0")},
                                                                {QStringLiteral("D"), QStringLiteral("1")}}},
                                                 std::nullopt}};
            p.target.number = 1 + attempt; // a fresh run each time
            view.setInputs(p);
            // Must still be true even if the workers are already done, since the end is delivered
            // later through the event loop.
            EXPECT_TRUE(view.loading()) << c.name << ", attempt " << attempt;
            // Connected only after the starting call, as a real listener would be. An end
            // signalled from within setInputs() would be missed, and the wait below would time
            // out.
            QSignalSpy finished(&view, &MonteCarloViewState::runFinished);
            ASSERT_TRUE(finished.wait(10000)) << c.name << ", attempt " << attempt;
            EXPECT_FALSE(view.loading());
            EXPECT_EQ(view.hasResults(), c.results) << c.name;
        }
    }
}

// ---- Start and close ------------------------------------------------------------------------

TEST_F(CalculatorTest, StartSequenceRestoresTheStoredCopyAndClosingDeletesIt)
{
    QVariantMap args = argumentsFor(QStringLiteral("Squad"), {gun(QStringLiteral("Bolt rifle"))},
                                    {{QStringLiteral("Bolt rifle"), 5}});
    auto state = open(args);
    // Opening with arguments stores a copy of them; this is what a later start without arguments
    // falls back on.
    ASSERT_TRUE(run(storage->loadZidarevuzoData()));

    // The screen opened again without arguments (a restart) reads the stored copy.
    auto restored = open(QVariant());
    EXPECT_EQ(restored->unitName(), QStringLiteral("Squad"));
    // The count is part of the stored copy too, so the title comes back complete.
    EXPECT_EQ(rowTitles(*restored), QStringList{QStringLiteral("Bolt rifle (x5)")});
    run(restored->close());
    run(state->close());
    // Both screens have been closed, and closing removes the copy, so a finished visit is not
    // restored by a later start.
    EXPECT_FALSE(run(storage->loadZidarevuzoData()));

    // Neither arguments nor a stored copy: the previous step has just deleted it. The services are
    // filled by position here, so the order of storage, notifier and arguments callback matters.
    auto nothing = std::make_unique<CalculatorScreenState>(CalculatorServices{storage, &notifier, [] { return QVariant(); }});
    // Attached before the start, because the request to close is made while the start sequence
    // runs.
    QSignalSpy closed(nothing.get(), &CalculatorScreenState::closeRequested);
    run(nothing->start());
    EXPECT_EQ(closed.size(), 1);

    QVariantMap noId = args;
    // Replaces the whole selection with one whose id is empty, while the weapons stay. The id
    // alone therefore decides that the screen refuses to open.
    noId[QStringLiteral("selection")] = QVariantMap{{QStringLiteral("id"), QString()}};
    auto refused = std::make_unique<CalculatorScreenState>(CalculatorServices{storage, &notifier, [noId] { return QVariant(noId); }});
    QSignalSpy refusedClosed(refused.get(), &CalculatorScreenState::closeRequested);
    run(refused->start());
    EXPECT_EQ(refusedClosed.size(), 1);
    // Refused arguments must not be stored either, or the next start without arguments would pick
    // them up.
    EXPECT_FALSE(run(storage->loadZidarevuzoData()));
}

} // namespace
