/*
 * Checks how upgrades change profile characteristics, and that repeated passes neither add changes
 * twice nor mix up units. The fixture loads one catalogue and builds squads whose Troopers carry
 * rifles and, if asked, halos; a pass then rewrites profiles and may split a model selection in
 * two. Tests read the characteristics back, edit or reset the tree and run again. The last test
 * calls the text parsing of ProfileModifierService directly, without a roster.
 */
#include "rules_fixture.h"

namespace varnhold::test {
namespace {

// profiles.cat: Iron Halo raises its Trooper's profile (scope "upgrade"); Master-crafted
// changes every ranged weapon of the unit; the Veteran's profile carries its own modifiers.
class ProfilesTest : public ::testing::Test {
protected:
    // The order matters: the engine is made from the context, the context then needs that engine's
    // evaluator, and the builder hands its roster to the context.
    void SetUp() override
    {
        context = FixtureContext::load(QStringLiteral("profiles.cat"));
        engine = std::make_unique<RosterRecalculator>(*context);
        context->modelEngine = &engine->evaluator();
        build = std::make_unique<RosterBuilder>(*context);
    }

    // A squad of `troopers` Troopers, each with a Bolt Rifle, one of them with an Iron Halo.
    SelectionPtr squad(qint64 troopers, qint64 halos, bool masterCrafted = false)
    {
        auto s = build->unit(QStringLiteral("l-squad"), QStringLiteral("u-squad"), QStringLiteral("Squad"));
        auto trooper = build->child(s, QStringLiteral("m-trooper"), QStringLiteral("Trooper"), troopers,
                                    QStringLiteral("model"));
        // A child's number is a total over all models, not a count per model: squad(5, 1) holds 5
        // Troopers, 5 rifles and 1 halo.
        build->child(trooper, QStringLiteral("w-bolt"), QStringLiteral("Bolt Rifle"), troopers);
        if (halos > 0) {
            build->child(trooper, QStringLiteral("w-halo"), QStringLiteral("Iron Halo"), halos);
        }
        // Master-crafted hangs on the unit, not on the Trooper, and is appended last; a test that
        // takes it off again with removeLast relies on that.
        if (masterCrafted) {
            build->child(s, QStringLiteral("w-mc"), QStringLiteral("Master-crafted"));
        }
        return s;
    }

    // The last argument resets every unit before its modifiers run, so each call starts from the
    // catalogue's values.
    void recalculate() { engine->updateArmyList(build->roster, false, true, true); }

    // Members are destroyed in reverse order, so the builder and the engine, both made from the
    // context, go before it.
    std::unique_ptr<FixtureContext> context;
    std::unique_ptr<RosterRecalculator> engine;
    std::unique_ptr<RosterBuilder> build;
};

TEST_F(ProfilesTest, UpgradeOfSomeModelsSplitsTheModelSelection)
{
    // One halo for five models covers only part of the selection, so the pass has to split it into
    // 1 changed and 4 unchanged Troopers.
    auto unit = squad(5, 1);
    recalculate();
    ASSERT_EQ(unit->selections->size(), 2);
    // The changed part comes first. These references belong to the current split, so after the
    // next pass the parts are fetched from the unit again.
    const auto& modified = *unit->selections->at(0);
    const auto& rest = *unit->selections->at(1);
    EXPECT_EQ(modified.number, 1);
    EXPECT_EQ(rest.number, 4);
    EXPECT_EQ(value(modified, QStringLiteral("Unit"), QStringLiteral("T")), QStringLiteral("5"));
    EXPECT_EQ(value(modified, QStringLiteral("Unit"), QStringLiteral("SV")), QStringLiteral("2+"));
    EXPECT_EQ(value(modified, QStringLiteral("Unit"), QStringLiteral("M")), QStringLiteral("5\""));
    EXPECT_EQ(modified.profiles->at(0).name, QStringLiteral("Trooper (Iron Halo)"));
    EXPECT_TRUE(modified.profiles->at(0).isModified);
    EXPECT_EQ(value(rest, QStringLiteral("Unit"), QStringLiteral("T")), QStringLiteral("4"));
    EXPECT_EQ(rest.profiles->at(0).name, QStringLiteral("Trooper"));

    // The next reset merges the parts again; the pass splits anew, never twice.
    recalculate();
    ASSERT_EQ(unit->selections->size(), 2);
    EXPECT_EQ(unit->selections->at(0)->number, 1);
    EXPECT_EQ(unit->selections->at(1)->number, 4);
    EXPECT_EQ(value(*unit->selections->at(0), QStringLiteral("Unit"), QStringLiteral("T")),
              QStringLiteral("5"));

    // A reset without a following pass shows the merged state by itself: 1 + 4 gives 5 Troopers
    // again, with the catalogue's T of 4.
    engine->resetSelectionToCatalogState(*unit);
    ASSERT_EQ(unit->selections->size(), 1);
    EXPECT_EQ(unit->selections->at(0)->number, 5);
    EXPECT_EQ(value(*unit->selections->at(0), QStringLiteral("Unit"), QStringLiteral("T")),
              QStringLiteral("4"));
}

TEST_F(ProfilesTest, UpgradeForEveryModelChangesWithoutSplit)
{
    // Three halos for three Troopers leave no unchanged remainder, so the selection stays whole
    // and is changed in place.
    auto unit = squad(3, 3);
    recalculate();
    ASSERT_EQ(unit->selections->size(), 1);
    EXPECT_EQ(value(*unit->selections->at(0), QStringLiteral("Unit"), QStringLiteral("T")),
              QStringLiteral("5"));
}

TEST_F(ProfilesTest, TwoUnitsOfOneDatasheetKeepTheirChangesApart)
{
    // The Troopers of both squads carry the id "m-trooper", as the building rules give them.
    auto first = squad(5, 0);
    // Two units with the same split, next to one without a halo, would show a change that was
    // looked up by the shared child id and so landed in the wrong squad.
    auto second = squad(5, 1);
    auto third = squad(5, 1);
    recalculate();

    ASSERT_EQ(first->selections->size(), 1);
    EXPECT_EQ(first->selections->at(0)->number, 5);
    EXPECT_EQ(value(*first->selections->at(0), QStringLiteral("Unit"), QStringLiteral("T")),
              QStringLiteral("4"));
    for (const auto& unit : {second, third}) {
        ASSERT_EQ(unit->selections->size(), 2);
        EXPECT_EQ(unit->selections->at(0)->number, 1);
        EXPECT_EQ(value(*unit->selections->at(0), QStringLiteral("Unit"), QStringLiteral("T")),
                  QStringLiteral("5"));
        EXPECT_EQ(unit->selections->at(1)->number, 4);
        EXPECT_EQ(value(*unit->selections->at(1), QStringLiteral("Unit"), QStringLiteral("T")),
                  QStringLiteral("4"));
    }
    // The same again after a pass without resets of the other units.
    engine->updateArmyList(build->roster, false, true, false);
    // The parts are still split here, so this pass meets them as the last one left them and must
    // neither split them again nor touch the first squad.
    EXPECT_EQ(first->selections->size(), 1);
    EXPECT_EQ(value(*first->selections->at(0), QStringLiteral("Unit"), QStringLiteral("T")),
              QStringLiteral("4"));
    EXPECT_EQ(value(*third->selections->at(0), QStringLiteral("Unit"), QStringLiteral("T")),
              QStringLiteral("5"));
}

TEST_F(ProfilesTest, RecursiveWeaponChangesCoverEveryTransform)
{
    auto unit = squad(5, 0, true);
    recalculate();
    // The rifle is two levels below the unit, under the Trooper, while the upgrade is the
    // Trooper's sibling, so the change has to travel down the whole unit. With no halos there is
    // no split, and the rifle is at index 0 of both lists.
    const auto& rifle = *unit->selections->at(0)->selections->at(0);
    // Reads through the reference on each call, so the same helper shows the values before and
    // after the later edit.
    const auto text = [&](const char* name) {
        return value(rifle, QStringLiteral("Ranged Weapons"), QString::fromUtf8(name)).toStdString();
    };
    // The catalogue's A is 2 and its keywords are "Heavy, Blast", as the end of this test shows:
    // one is raised, the other gets ", Assault" appended.
    EXPECT_EQ(text("A"), "3");
    EXPECT_EQ(text("BS"), "4+");
    EXPECT_EQ(text("Keywords"), "Heavy, Blast, Assault");
    EXPECT_EQ(text("D"), "D3");
    EXPECT_EQ(text("AP"), "-1");
    EXPECT_EQ(text("Range"), "30\"");
    const auto* ap = characteristic(rifle.profiles->at(0), QStringLiteral("AP"));
    ASSERT_NE(ap, nullptr);
    EXPECT_TRUE(ap->isModified) << "a replace that keeps the value still marks it";
    // S is the counterpart to AP: no modifier names it, so it must not be marked.
    const auto* s = characteristic(rifle.profiles->at(0), QStringLiteral("S"));
    EXPECT_FALSE(s->isModified);

    // Without the upgrade the next edit restores the catalogue's weapon.
    unit->selections->removeLast();
    engine->updateSelectedSelection(*unit, unit.get(), true);
    EXPECT_EQ(text("A"), "2");
    EXPECT_EQ(text("Keywords"), "Heavy, Blast");
}

TEST_F(ProfilesTest, ProfileLocalChangesDoNotPileUpAcrossPasses)
{
    auto vet = build->unit(QStringLiteral("l-vet"), QStringLiteral("u-vet"), QStringLiteral("Veteran"));
    auto model = build->child(vet, QStringLiteral("m-vet"), QStringLiteral("Veteran"), 1,
                              QStringLiteral("model"));
    // A second unit is needed so that the edits below can leave the Veteran without a reset of its
    // own.
    auto other = squad(5, 0);
    recalculate();
    EXPECT_EQ(value(*model, QStringLiteral("Unit"), QStringLiteral("W")), QStringLiteral("3"));
    EXPECT_EQ(model->profiles->at(0).name, QStringLiteral("Veteran (Veteran of the Long War)"));

    // Edits of another unit re-run the modifiers of every unit without resetting them.
    for (int i = 0; i < 3; ++i) {
        // A change laid on top of the previous result could show after three rounds as a higher W
        // or as a repeated suffix in the name.
        engine->updateSelectedSelection(*other, other.get(), true);
    }
    EXPECT_EQ(value(*model, QStringLiteral("Unit"), QStringLiteral("W")), QStringLiteral("3"));
    EXPECT_EQ(model->profiles->at(0).name, QStringLiteral("Veteran (Veteran of the Long War)"));
}

TEST_F(ProfilesTest, AffectsTextsAreRead)
{
    EXPECT_EQ(ProfileModifierService::extractProfileType(QStringLiteral("profiles.Unit")),
              QStringLiteral("Unit"));
    // The same text serves both functions: the profile type follows "profiles.", spaces included,
    // and the category id stands just before it.
    EXPECT_EQ(ProfileModifierService::extractProfileType(
                  QStringLiteral("self.entries.recursive.cat-1.profiles.Ranged Weapons")),
              QStringLiteral("Ranged Weapons"));
    EXPECT_EQ(ProfileModifierService::extractCategoryEntryId(
                  QStringLiteral("self.entries.recursive.cat-1.profiles.Ranged Weapons")),
              QStringLiteral("cat-1"));
    EXPECT_EQ(ProfileModifierService::extractEntryIdPrefix(QStringLiteral("a1b2-c3.profiles.Unit")),
              QStringLiteral("a1b2-c3"));
    // "self" is a keyword and not an entry id, so no prefix results. Qt treats null and empty
    // strings as equal, so either passes.
    EXPECT_EQ(ProfileModifierService::extractEntryIdPrefix(QStringLiteral("self.profiles.Unit")),
              QString());

    Profile unitProfile;
    unitProfile.typeName = QStringLiteral("Unit");
    Modifier m;
    m.affects = QStringLiteral("profiles.Unit");
    EXPECT_TRUE(ProfileModifierService::doesModifierAffectProfile(m, unitProfile));
    m.affects = QStringLiteral("profiles.Ranged Weapons");
    EXPECT_FALSE(ProfileModifierService::doesModifierAffectProfile(m, unitProfile));
    // A text in neither known form does not restrict the modifier, so it counts as affecting the
    // profile.
    m.affects = QStringLiteral("something odd");
    EXPECT_TRUE(ProfileModifierService::doesModifierAffectProfile(m, unitProfile));
}

} // namespace
} // namespace varnhold::test
