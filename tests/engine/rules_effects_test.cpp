/*
 * Checks two effects a recalculation has on the roster tree: selections that have become hidden
 * are removed, and categories are added or made primary. Each test loads a small catalogue, links
 * the recalculator's evaluator to the context, builds units with RosterBuilder and runs engine
 * passes over that tree. The builder returns the same selection objects it puts in the roster, so
 * a test sees a pass's result through the pointers it already holds. Later steps edit the tree and
 * run again, so the steps of a test depend on their order.
 */
#include "rules_fixture.h"

namespace varnhold::test {
namespace {

// Direct children only, in list order, so a comparison also checks that the survivors keep their
// order. A selection without a child list gives an empty result.
QStringList childNames(const Selection& s)
{
    QStringList names;
    for (const auto& c : orEmpty(s.selections)) {
        names.append(c->name);
    }
    return names;
}

TEST(HiddenPruning, RemovesSelectionsWhoseEntryGroupOrFlagIsHidden)
{
    auto context = FixtureContext::load(QStringLiteral("hidden.cat"));
    RosterRecalculator engine(*context);
    // The engine takes the context, and the context then takes the engine's evaluator, so this
    // link can be set only once both exist.
    context->modelEngine = &engine.evaluator();
    RosterBuilder build(*context);
    auto squad = build.unit(QStringLiteral("l-squad"), QStringLiteral("u-squad"), QStringLiteral("Squad"));
    build.child(squad, QStringLiteral("m-trooper"), QStringLiteral("Trooper"), 5, QStringLiteral("model"));
    build.child(squad, QStringLiteral("w-banner"), QStringLiteral("Banner"));
    auto relic = build.child(squad, QStringLiteral("w-relic"), QStringLiteral("Relic"));
    build.child(relic, QStringLiteral("w-gem"), QStringLiteral("Gem"));
    // The last argument puts the Flag in the group g-special. The other children carry no group
    // id, so the Flag alone covers hiding through a group.
    build.child(squad, QStringLiteral("w-flag"), QStringLiteral("Flag"), 1, QStringLiteral("upgrade"),
                QStringLiteral("g-special"));
    auto detachment = build.unit(QStringLiteral("l-det"), QStringLiteral("u-det"),
                                 QStringLiteral("Detachment Choice"));
    build.child(detachment, QStringLiteral("e-det"), QStringLiteral("Detachment"));

    // Nothing hides yet: everything stays, and the entry named "Detachment" is never hidden.
    engine.updateArmyList(build.roster, false, true);
    EXPECT_EQ(childNames(*squad),
              (QStringList{QStringLiteral("Trooper"), QStringLiteral("Banner"), QStringLiteral("Relic"),
                           QStringLiteral("Flag")}));
    EXPECT_EQ(childNames(*detachment), QStringList{QStringLiteral("Detachment")});

    // A Plasma Gun hides the Banner (its own modifier sets the selection hidden).
    build.child(squad, QStringLiteral("w-plasma"), QStringLiteral("Plasma Gun"));
    engine.updateArmyList(build.roster, false, true);
    EXPECT_EQ(childNames(*squad),
              (QStringList{QStringLiteral("Trooper"), QStringLiteral("Relic"), QStringLiteral("Flag"),
                           QStringLiteral("Plasma Gun")}));

    // A Melta Gun hides the Relic entry (taking the Gem below it along) and the Special group.
    build.child(squad, QStringLiteral("w-melta"), QStringLiteral("Melta Gun"));
    // With reassessHidden off, the Relic and the Flag stay although the Melta Gun already hides
    // them: Trooper, Relic, Flag, Plasma Gun and Melta Gun make five.
    engine.updateArmyList(build.roster, false, false);
    EXPECT_EQ(squad->selections->size(), 5) << "no pruning without reassessHidden";
    engine.updateArmyList(build.roster, false, true);
    // The Gem is not listed even before this pass, because it sits in the Relic's own child list
    // and goes when the Relic is dropped.
    EXPECT_EQ(childNames(*squad),
              (QStringList{QStringLiteral("Trooper"), QStringLiteral("Plasma Gun"),
                           QStringLiteral("Melta Gun")}));
}

TEST(HiddenPruning, KeepsSelectionsWhoseEntryIsGone)
{
    auto context = FixtureContext::load(QStringLiteral("hidden.cat"));
    RosterRecalculator engine(*context);
    context->modelEngine = &engine.evaluator();
    RosterBuilder build(*context);
    auto squad = build.unit(QStringLiteral("l-squad"), QStringLiteral("u-squad"), QStringLiteral("Squad"));
    // No catalogue entry means nothing can mark the selection hidden, and the pass must keep the
    // player's choice instead of dropping it.
    build.child(squad, QStringLiteral("w-removed-by-update"), QStringLiteral("Old Option"));
    engine.updateArmyList(build.roster, false, true);
    EXPECT_EQ(childNames(*squad), QStringList{QStringLiteral("Old Option")});
}

TEST(CategoryEffects, AddAndSetPrimary)
{
    auto context = FixtureContext::load(QStringLiteral("categories.cat"));
    RosterRecalculator engine(*context);
    context->modelEngine = &engine.evaluator();
    RosterBuilder build(*context);
    auto squad = build.unit(QStringLiteral("l-squad"), QStringLiteral("u-squad"), QStringLiteral("Squad"));
    build.child(squad, QStringLiteral("m-trooper"), QStringLiteral("Trooper"), 5, QStringLiteral("model"));
    auto banner = build.child(squad, QStringLiteral("w-banner"), QStringLiteral("Banner"));
    auto odd = build.unit(QStringLiteral("l-odd"), QStringLiteral("u-odd"), QStringLiteral("Odd Squad"));

    engine.updateArmyList(build.roster);

    // Battleline becomes the one primary category of the squad.
    QStringList primaries;
    // Collects every primary category, so that the one-element comparison also proves any earlier
    // primary lost its flag.
    for (const auto& c : *squad->categories) {
        if (c.primary) {
            primaries.append(c.entryId);
        }
    }
    EXPECT_EQ(primaries, QStringList{QStringLiteral("cat-bl")});
    // "model-or-unit" adds to the unit, once for two modifiers; an unknown category adds nothing.
    int characters = 0;
    // Counts matches instead of calling hasCategory, which would also be true if the category had
    // been added twice.
    for (const auto& c : *squad->categories) {
        characters += c.entryId == QStringLiteral("cat-char") ? 1 : 0;
    }
    EXPECT_EQ(characters, 1);
    EXPECT_FALSE(hasCategory(*banner, QStringLiteral("cat-char")));
    EXPECT_FALSE(hasCategory(*banner, QStringLiteral("cat-missing")));
    // A category that neither the selection nor the game system knows.
    ASSERT_EQ(odd->categories->size(), 1);
    EXPECT_TRUE(odd->categories->at(0).primary);
    EXPECT_EQ(odd->categories->at(0).name, QStringLiteral("Unknown Category"));

    // The categories stay after the modifier stops holding, through a reset too.
    squad->selections->removeLast();
    engine.updateSelectedSelection(*squad, squad.get(), true);
    EXPECT_TRUE(hasCategory(*squad, QStringLiteral("cat-char")));
}

} // namespace
} // namespace varnhold::test
