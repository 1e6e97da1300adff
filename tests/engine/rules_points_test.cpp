#include "rules_fixture.h"

namespace varnhold::test {
namespace {

// points.cat: one unit per rule, each with a Trooper model child and an optional Upgrade.
class PointsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = FixtureContext::load(QStringLiteral("points.cat"));
        engine = std::make_unique<RosterRecalculator>(*context);
        context->modelEngine = &engine->evaluator();
        build = std::make_unique<RosterBuilder>(*context);
    }

    SelectionPtr squad(const QString& key, qint64 troopers, bool upgrade = false)
    {
        auto s = build->unit(QStringLiteral("l-") + key, QStringLiteral("u-") + key, key);
        build->child(s, QStringLiteral("m-trooper"), QStringLiteral("Trooper"), troopers,
                     QStringLiteral("model"));
        if (upgrade) {
            build->child(s, QStringLiteral("w-up"), QStringLiteral("Upgrade"));
        }
        return s;
    }

    void recalculate() { engine->updateArmyList(build->roster, false, true, true); }

    std::unique_ptr<FixtureContext> context;
    std::unique_ptr<RosterRecalculator> engine;
    std::unique_ptr<RosterBuilder> build;
};

TEST_F(PointsTest, RepeatsCountStepsAndRoundAsAsked)
{
    struct Case {
        const char* key;
        qint64 troopers;
        const char* points;
    };
    const Case cases[] = {
        {"floor", 5, "110"},       // 5 Troopers in steps of 2: 2 repeats of +5
        {"ceil", 5, "115"},        // rounded up: 3 repeats
        {"zero", 5, "100"},        // a step of 0 counts nothing
        {"models", 5, "125"},      // one repeat per model
        {"none", 5, "100"},        // nothing counted: the modifier is skipped
        {"noics", 5, "100"},       // the unit's own level holds no Trooper
        {"guarded", 5, "100"},     // its condition fails, whatever the repeats say
        {"huge", 5, "9223372036854775807"},
    };
    QList<SelectionPtr> units;
    for (const auto& c : cases) {
        units.append(squad(QString::fromUtf8(c.key), c.troopers));
    }
    recalculate();
    for (qsizetype i = 0; i < units.size(); ++i) {
        EXPECT_EQ(pointsValue(*units[i]).toStdString(), cases[i].points) << cases[i].key;
    }
}

TEST_F(PointsTest, SetIncrementDecrementAndReset)
{
    auto set = squad(QStringLiteral("set"), 1);
    auto inc = squad(QStringLiteral("inc"), 1);
    auto dec = squad(QStringLiteral("dec"), 1);
    auto cond = squad(QStringLiteral("cond"), 1, true);
    auto other = squad(QStringLiteral("other-type"), 1);
    auto nocost = squad(QStringLiteral("nocost"), 1);
    recalculate();
    EXPECT_EQ(pointsValue(*set), QStringLiteral("0"));
    EXPECT_EQ(pointsValue(*inc), QStringLiteral("105"));
    EXPECT_EQ(pointsValue(*dec), QStringLiteral("-30"));
    EXPECT_EQ(pointsValue(*cond), QStringLiteral("120"));
    EXPECT_EQ(pointsValue(*other), QStringLiteral("100"));
    // A selection without a points cost gets one named "pts" before the change.
    EXPECT_EQ(pointsValue(*nocost), QStringLiteral("5"));
    EXPECT_EQ(nocost->costs->constLast().name, QStringLiteral("pts"));
    EXPECT_EQ(context->totalPoints, 0 + 105 - 30 + 120 + 100 + 5);
    EXPECT_EQ(build->roster->points, context->totalPoints);

    // The upgrade goes: the next pass leaves the catalogue's points, without a reset of the unit.
    cond->selections->removeLast();
    engine->updateArmyList(build->roster, false, true, false);
    EXPECT_EQ(pointsValue(*cond), QStringLiteral("100"));
    // Passes without a reset do not pile increments up.
    engine->updateArmyList(build->roster);
    engine->updateArmyList(build->roster);
    EXPECT_EQ(pointsValue(*inc), QStringLiteral("105"));
}

TEST_F(PointsTest, PipelineRecordsTotalsViolationsAndSave)
{
    squad(QStringLiteral("inc"), 1);
    engine->updateArmyList(build->roster, true, false, true);
    EXPECT_EQ(context->totalPoints, 105);
    EXPECT_EQ(context->saves, 1);
    EXPECT_TRUE(context->lastSaveWasReload);
    EXPECT_EQ(context->metadataRefreshes, 1);
    // No Warlord in the force.
    ASSERT_EQ(context->violations.size(), 1);
    EXPECT_EQ(context->violations[0].message,
              QStringLiteral("Force must have exactly one Warlord, but has none"));

    // Without game data nothing is modified, but totals, validation and the save still run.
    context->catalogue.reset();
    auto fresh = squad(QStringLiteral("dec"), 1);
    fresh->costs = QList<Cost>{Cost{QStringLiteral("pts"), QStringLiteral("51b2-306e-1021-d207"),
                                    QStringLiteral("7")}};
    engine->updateArmyList(build->roster);
    EXPECT_EQ(pointsValue(*fresh), QStringLiteral("7"));
    EXPECT_EQ(context->saves, 2);
}

} // namespace
} // namespace varnhold::test
