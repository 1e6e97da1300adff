// Game data whose links lead back to themselves: adding such a unit fails with
// the loop named instead of recursing until the stack runs out; long chains of
// links that end still build.

#include "building_fixture.h"
#include "engine/app_controller.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnhold::test {
namespace {

const QString kCycles = QStringLiteral("building_cycles.cat");

struct LoopCase {
    const char* unit;
    const char* loop; // the names LinkCycleError reports, joined by " > "
};

void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.unit;
}

class LinkLoops : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LinkLoops, AddingFailsWithTheLoopNamedAndTheForceUnchanged)
{
    const LoopCase& c = GetParam();
    auto context = BuildingContext::fixture(kCycles);
    const SelectionEntry* entry = context->rootEntry(QString::fromUtf8(c.unit));
    ASSERT_TRUE(entry);
    const ForcePtr force = context->force();
    LogCapture log;
    try {
        context->builder->addSelectionFromEntry(*force, *entry);
        FAIL() << "the add went through";
    } catch (const LinkCycleError& e) {
        EXPECT_EQ(e.chain().join(QStringLiteral(" > ")), QString::fromUtf8(c.loop));
        EXPECT_EQ(e.entryName(), e.chain().constLast());
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.loop))) << e.what();
    }
    EXPECT_TRUE(force->selections.isEmpty());
    const QStringList warnings = log.messages(LogLevel::Warning);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const QString& m) {
        return m.contains(QString::fromUtf8(c.loop));
    })) << warnings.join(u'\n').toStdString();

    // The builder is not left half-way: a sound unit still builds after the failure.
    const SelectionPtr deep = context->addUnit(QStringLiteral("Deep Chain"));
    ASSERT_TRUE(deep);
    EXPECT_EQ(force->selections, QList<SelectionPtr>{deep});
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, LinkLoops,
    ::testing::Values(LoopCase{"Alpha", "Alpha > Beta > Alpha"},
                      LoopCase{"Ouroboros", "Ouroboros > Ouroboros"},
                      // Groups of choices loop through their links as well.
                      LoopCase{"Mirror", "Echoes > Echoes"}));

TEST(LinkChains, ALongChainThatEndsBuildsEveryLevel)
{
    auto context = BuildingContext::fixture(kCycles);
    const SelectionPtr unit = context->addUnit(QStringLiteral("Deep Chain"));
    ASSERT_TRUE(unit);
    QString expected = QStringLiteral("Link 20");
    for (int i = 19; i >= 1; --i) {
        expected = QStringLiteral("Link %1{%2}").arg(i).arg(expected);
    }
    EXPECT_EQ(describe(*unit), QStringLiteral("Deep Chain{%1}").arg(expected));
}

// A saved roster can hold a unit whose entries loop (made before the data changed,
// or by hand): the recalculation validates it without walking the loop for ever.
TEST(LinkChains, ValidatingAUnitOfLoopingEntriesEnds)
{
    auto context = BuildingContext::fixture(kCycles);
    const SelectionPtr alpha = context->builder->addSelectionFromEntry(
        *context->force(), *context->rootEntry(QStringLiteral("Alpha")), true);
    SelectionBuilder::AddOptions bare;
    bare.skipDefaults = true;
    bare.entryLinkId = QStringLiteral("l-alpha-beta");
    context->builder->addSelectionToSelection(*alpha, *context->pools.firstEntryWithId(QStringLiteral("u-beta")),
                                              bare);
    ASSERT_EQ(describe(*alpha), QStringLiteral("Alpha{Beta}"));

    LogCapture log;
    context->recalculator->updateArmyList(context->roster, false, true, true);
    EXPECT_EQ(context->force()->selections, QList<SelectionPtr>{alpha});
    EXPECT_TRUE(log.contains(QStringLiteral("Entry Alpha leads back to itself")));
}

// The controller's add: the failure reaches the caller, the force and the selected
// unit stay as they were and the callback does not run.
TEST(LinkChains, ControllerAddReportsTheLoop)
{
    TempDataDir dataDir;
    AppController controller;
    controller.setCurrentGameSystem(std::make_shared<GameSystem>(GameSystemParser::parseGameSystem(
        readGameDataFile(QStringLiteral(VARNHOLD_TEST_FIXTURES), QStringLiteral("building.gst")))));
    controller.setCurrentCatalogue(std::make_shared<Catalogue>(CatalogueParser::parseCatalogue(
                                       readGameDataFile(QStringLiteral(VARNHOLD_TEST_FIXTURES), kCycles))),
                                   QList<std::shared_ptr<Catalogue>>());
    controller.populateSharedSelectionEntries();
    const ArmyListPtr roster = ArmyList::create(QStringLiteral("sys-build"), generateUniqueId(), QStringLiteral("Loops"));
    const ForcePtr force = Force::create();
    roster->addForce(force);
    controller.setCurrentArmyList(roster);
    auto entry = [&](const QString& name) {
        for (const SelectionEntry& e : controller.selectionEntriesFromLinks()) {
            if (e.name == name) {
                return e;
            }
        }
        ADD_FAILURE() << "no root entry " << name.toStdString();
        return SelectionEntry();
    };

    run(controller.addSelectionFromEntry(force, entry(QStringLiteral("Deep Chain"))));
    ASSERT_EQ(force->selections.size(), 1);
    const SelectionPtr deep = force->selections.first();
    EXPECT_EQ(controller.selectedSelection(), deep);

    bool called = false;
    EXPECT_THROW(run(controller.addSelectionFromEntry(force, entry(QStringLiteral("Alpha")),
                                                      [&] { called = true; })),
                 LinkCycleError);
    EXPECT_FALSE(called);
    EXPECT_EQ(force->selections, QList<SelectionPtr>{deep});
    EXPECT_EQ(controller.selectedSelection(), deep);
}

} // namespace
} // namespace varnhold::test
