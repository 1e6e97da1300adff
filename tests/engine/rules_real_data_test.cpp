/*
 * Runs the engine over a full Space Marines roster built from real catalogue data and checks
 * points, counting and validation on it. The data is loaded once for the suite, while each test
 * gets its own context, engine and roster. SetUp adds a detachment, the listed units and one
 * Warlord, and sums the catalogue's base points as it goes, so tests can compare the engine's
 * total with an independent figure. Tests then recalculate, edit the roster and compare the
 * violation messages.
 */
#include "real_roster.h"
#include "engine/internal/condition_evaluator.h"
#include "rules_fixture.h"
#include "support/test_env.h"

#include <QSet>

#include <functional>

namespace varnhold::test {
namespace {

using realdata::DefaultRosterBuilder;

// Keeps order and duplicates, so the comparisons below check both.
QStringList messagesOf(const QList<ConstraintViolation>& violations)
{
    QStringList out;
    for (const auto& v : violations) {
        out.append(v.message);
    }
    return out;
}

class SpaceMarinesRoster : public ::testing::Test {
protected:
    // Loads once, because all tests of the suite read the same parsed data. Without a data
    // directory s_data stays null, which SetUp checks before using it.
    static void SetUpTestSuite()
    {
        const QString dir = bsdataDir();
        if (!dir.isEmpty()) {
            s_data = new realdata::GameData(realdata::loadSpaceMarines(dir));
        }
    }
    static void TearDownTestSuite()
    {
        delete s_data;
        s_data = nullptr;
    }

    void SetUp() override
    {
        // Has to come first: the lines below dereference s_data and its catalogue. The pointer is
        // tested before the member for the same reason.
        VARNHOLD_REQUIRE_REAL_DATA(s_data && s_data->catalogue);
        // Uses the inherited constructor instead of load(), since the real catalogue comes with
        // libraries.
        context = std::make_unique<FixtureContext>(s_data->gameSystem, s_data->catalogue,
                                                   s_data->libraries);
        engine = std::make_unique<RosterRecalculator>(*context);
        context->modelEngine = &engine->evaluator();
        roster = ArmyList::create(s_data->gameSystem->id, generateUniqueId(),
                                  QStringLiteral("Two Thousand"));
        force = Force::create();
        force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
        force->name = QStringLiteral("Army Roster");
        force->catalogueId = s_data->catalogue->id;
        roster->addForce(force);
        context->roster = roster;

        DefaultRosterBuilder builder(context->pools);
        detachment = builder.addUnit(*force, QStringLiteral("Detachment"));
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so tests can rely
        // on the detachment, the units and the Warlord being there.
        ASSERT_TRUE(detachment);
        ASSERT_TRUE(builder.addFromLinkedGroup(*detachment, *builder.rootEntry(QStringLiteral("Detachment")),
                                               QStringLiteral("Gladius Task Force")));
        for (const auto& name : realdata::spaceMarineUnits()) {
            auto unit = builder.addUnit(*force, name);
            ASSERT_TRUE(unit) << name.toStdString();
            units.append(unit);
            // Adds the root entry's own cost only, so the sum matches the engine's total as long
            // as the default units carry no paid options.
            expectedPoints += catalogueBasePoints(*builder.rootEntry(name));
        }
        // Relies on the Captain being the first name in spaceMarineUnits(), because the option is
        // looked up in the Captain's entry but added to units[0].
        warlord = builder.addLinkedOption(*units[0], *builder.rootEntry(QStringLiteral("Captain")),
                                          QStringLiteral("Warlord"));
        ASSERT_TRUE(warlord);
    }

    // Takes the first cost named "pts". toLongLong gives 0 for text that is not a whole number:
    // "80" counts as 80, "80.5" as 0.
    static qint64 catalogueBasePoints(const SelectionEntry& entry)
    {
        for (const auto& c : orEmpty(entry.costs)) {
            if (c.name == QStringLiteral("pts")) {
                return c.value.toLongLong();
            }
        }
        return 0;
    }

    // Returns the first unit of that name, or null; the tests use the result without a check, so
    // the name must be among the units built in SetUp.
    SelectionPtr unitNamed(const QString& name)
    {
        for (const auto& u : units) {
            if (u->name == name) {
                return u;
            }
        }
        return nullptr;
    }

    static inline realdata::GameData* s_data = nullptr;
    std::unique_ptr<FixtureContext> context;
    std::unique_ptr<RosterRecalculator> engine;
    ArmyListPtr roster;
    ForcePtr force;
    SelectionPtr detachment;
    SelectionPtr warlord;
    QList<SelectionPtr> units;
    qint64 expectedPoints = 0;
};

TEST_F(SpaceMarinesRoster, RecalculatesToTheCataloguePointsWithoutViolations)
{
    engine->updateArmyList(roster, false, true, true);
    // Ties the test to the loaded data: other catalogue costs change this figure, while the
    // comparisons below still hold roster against catalogue.
    EXPECT_EQ(expectedPoints, 2020);
    EXPECT_EQ(context->totalPoints, expectedPoints);
    EXPECT_EQ(roster->points, expectedPoints);
    EXPECT_EQ(messagesOf(context->violations), QStringList());

    // One tap on a unit: the same roster again, still valid, same points.
    auto squad = unitNamed(QStringLiteral("Intercessor Squad"));
    engine->updateSelectedSelection(*squad, squad.get(), true);
    // Only one unit was edited, yet the total must still cover the whole roster and not just that
    // unit.
    EXPECT_EQ(context->totalPoints, expectedPoints);
    EXPECT_EQ(messagesOf(context->violations), QStringList());
    // An edit of the detachment resets and re-modifies every unit.
    engine->updateSelectedSelection(*detachment, detachment.get(), true);
    EXPECT_EQ(context->totalPoints, expectedPoints);
}

// Validation counts the force scope for every id in one walk: on the real
// roster each id's count equals counting that id alone.
TEST_F(SpaceMarinesRoster, EveryIdCountedAtOnceAsAlone)
{
    engine->updateArmyList(roster, false, true, true);
    // The keys are views that do not own their text, so the roster must stay unchanged while the
    // counts are in use.
    QHash<QStringView, qint64> counts;
    ConditionEvaluator::countEveryId(force->selections, counts);
    // Without a fair number of ids the comparison loop below would prove little.
    ASSERT_GT(counts.size(), 100);
    QSet<QString> ids;
    // A std::function, because the lambda has to call itself by name for the children.
    const std::function<void(const QList<SelectionPtr>&)> collect = [&](const QList<SelectionPtr>& list) {
        for (const auto& s : list) {
            // Each section of an entry path counts as an id of its own, so "a::b" adds both "a"
            // and "b". The group id below is added whole.
            for (const auto& section : s->entryId.split(QStringLiteral("::"))) {
                ids.insert(section);
            }
            if (s->entryGroupId) {
                ids.insert(*s->entryGroupId);
            }
            for (const auto& c : orEmpty(s->categories)) {
                ids.insert(c.entryId);
            }
            collect(orEmpty(s->selections));
        }
    };
    collect(force->selections);
    // An id that occurs nowhere must give 0 both ways.
    ids.insert(QStringLiteral("no-such-id"));
    for (const auto& id : ids) {
        if (!id.isEmpty()) {
            EXPECT_EQ(counts.value(id, 0), ConditionEvaluator::countMatchingSelections(force->selections, id, {}))
                << id.toStdString();
        }
    }
}

TEST_F(SpaceMarinesRoster, BrokenRosterGivesExactlyTheExpectedViolations)
{
    engine->updateArmyList(roster, false, true, true);
    // Starts from a valid roster, so that every message further down comes from the two edits.
    ASSERT_EQ(messagesOf(context->violations), QStringList());

    // A second Warlord on the Lieutenant, and an Intercessor Squad of eleven models.
    DefaultRosterBuilder builder(context->pools);
    auto lieutenant = unitNamed(QStringLiteral("Lieutenant"));
    ASSERT_TRUE(builder.addLinkedOption(*lieutenant, *builder.rootEntry(QStringLiteral("Lieutenant")),
                                        QStringLiteral("Warlord")));
    auto squad = unitNamed(QStringLiteral("Intercessor Squad"));
    SelectionPtr intercessors;
    for (const auto& child : *squad->selections) {
        if (child->name == QStringLiteral("Intercessor")) {
            intercessors = child;
        }
    }
    ASSERT_TRUE(intercessors);
    // Eleven models, each with its wargear, as the selection editor would leave them.
    intercessors->number = 10;
    // Child numbers are totals over the models, so the weapons have to follow the new model count.
    for (const auto& weapon : *intercessors->selections) {
        weapon->number = 10;
    }

    engine->updateArmyList(roster, false, true, true);
    // The list is compared in order. The ten Intercessors and the squad's one other model make 11
    // in the group, whose limit is 10, while the Intercessor entry alone has 10 against a limit of
    // 9.
    EXPECT_EQ(messagesOf(context->violations),
              (QStringList{
                  QStringLiteral("Force must have exactly one Warlord, but has 2"),
                  // The Warlord category allows one per roster; every character offering the
                  // Warlord upgrade reports it.
                  QStringLiteral("Captain > Warlord > Warlord: requires max of 1, but has 2"),
                  QStringLiteral("Lieutenant > Warlord > Warlord: requires max of 1, but has 2"),
                  QStringLiteral("Librarian > Warlord > Warlord: requires max of 1, but has 2"),
                  QStringLiteral("Intercessor Squad > Intercessors: requires max of 10, but has 11"),
                  QStringLiteral("Intercessor Squad > Intercessor: requires max of 9, but has 10"),
              }));
}

} // namespace
} // namespace varnhold::test
