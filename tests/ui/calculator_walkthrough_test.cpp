// A new player's path through the calculator, on units of a real Space Marines roster and
// the real engine: open, change modes and settings, add and edit a custom target, hide and
// show targets, run the simulation, copy the summary, close and open again.

#include "ui/damage/calculator_arguments.h"
#include "ui/damage/calculator_screen_state.h"
#include "ui/damage/monte_carlo_view_state.h"
#include "ui/shell/route_tables.h"

#include "core/secure_storage_service.h"
#include "ui/widgets/notifier.h"
#include "support/test_env.h"

#include "../engine/pool_context.h"
#include "../engine/real_roster.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Builds two units from the real data for the test and hands the same storage and notifier to each
// calculator it opens. That shared storage is what lets a second screen show what the first one
// left.
class CalculatorWalkthrough : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto data = realdata::loadSpaceMarines(bsdataDir());
        VARNHOLD_REQUIRE_REAL_DATA(data.catalogue != nullptr);
        context = std::make_unique<PoolContext>(data.gameSystem, data.catalogue, data.libraries);
        realdata::DefaultRosterBuilder builder(context->pools);
        force = Force::create();
        intercessors = builder.addUnit(*force, QStringLiteral("Intercessor Squad"));
        captain = builder.addUnit(*force, QStringLiteral("Captain"));
        // A fatal failure here keeps the test body from running, so the test may dereference both
        // units without checking them again.
        ASSERT_TRUE(intercessors && captain);
    }

    // Opens the calculator through the roster tab's route, which keeps the arguments for the
    // screen it shows.
    std::unique_ptr<CalculatorScreenState> open(const Selection& unit)
    {
        // The state below is not given the unit. The route call keeps the arguments for it, so the
        // call has to come before start().
        const RouteTable routes = makeTabRouteTable(OstrelTab, [] { return QVariant(); });
        const RouteOutcome outcome = routes(QStringLiteral("/zidarevuzo"), calculatorArguments(unit));
        // EXPECT is used because ASSERT needs a function returning void. The page may therefore
        // still be empty, and the if guards the access to it.
        EXPECT_TRUE(outcome.page.has_value()) << qPrintable(outcome.error);
        if (outcome.page) {
            EXPECT_EQ(outcome.page->screen, QStringLiteral("ZidaRevuzoScreen"));
        }
        auto state = std::make_unique<CalculatorScreenState>(CalculatorServices{storage, &notifier, {}});
        run(state->start());
        settle(*state);
        return state;
    }

    // Waits for the running computation, up to 30 seconds, and returns at once when there is none,
    // since no signal would come then. A timeout fails the test but leaves only this helper, so
    // the caller goes on.
    static void settle(CalculatorScreenState& state)
    {
        if (state.computing()) {
            QSignalSpy ready(&state, &CalculatorScreenState::resultsReady);
            ASSERT_TRUE(ready.wait(30000));
        }
    }

    // Gives an empty map when no shown target has the name. Its averageDamage then reads as 0, so
    // a missing row fails the checks for damage above zero.
    static QVariantMap row(const CalculatorScreenState& state, const QString& name)
    {
        for (const QVariant& r : state.targetRows()) {
            if (r.toMap().value(QStringLiteral("name")).toString() == name) return r.toMap();
        }
        return {};
    }

    // Keeps the order of the rows, so that comparing two lists checks the order of the targets as
    // well as which are shown.
    static QStringList names(const CalculatorScreenState& state)
    {
        QStringList list;
        for (const QVariant& r : state.targetRows()) list << r.toMap().value(QStringLiteral("name")).toString();
        return list;
    }

    static QStringList weaponTitles(const CalculatorScreenState& state)
    {
        QStringList list;
        for (const QVariant& r : state.weaponRows()) list << r.toMap().value(QStringLiteral("title")).toString();
        return list;
    }

    TempDataDir dataDir;
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>();
    Notifier notifier;
    std::unique_ptr<PoolContext> context;
    ForcePtr force;
    SelectionPtr intercessors;
    SelectionPtr captain;
};

TEST_F(CalculatorWalkthrough, IntercessorsAndCaptainFromOpeningToReopening)
{
    auto state = open(*intercessors);
    EXPECT_EQ(state->unitName(), QStringLiteral("Intercessor Squad"));
    // Five models, each with its bolt rifle and bolt pistol.
    EXPECT_EQ(weaponTitles(*state), (QStringList{"Bolt pistol (x5)", "Bolt Rifle (x5)"}));
    // The damage before any modifier, the base for the reroll comparison below.
    const QString eliteBefore = row(*state, QStringLiteral("Elite Infantry")).value("averageDamage").toString();
    EXPECT_GT(eliteBefore.toDouble(), 0.0);

    // Melee and back.
    state->setRanged(false);
    settle(*state);
    EXPECT_EQ(weaponTitles(*state), QStringList{QStringLiteral("Close combat weapon (x5)")});
    // The rest of the walk needs ranged mode: the summary is expected to say so, and the Captain
    // later opens with ranged weapons.
    state->setRanged(true);
    settle(*state);

    // A hit reroll and cover: more hits, fewer failed saves.
    state->stepUp(QStringLiteral("hitRerollLevel"));
    // Two steps up reach the full reroll, which the summary text below names as "Hit Rerolls:
    // Full".
    state->stepUp(QStringLiteral("hitRerollLevel"));
    settle(*state);
    const double rerolled = row(*state, QStringLiteral("Elite Infantry")).value("averageDamage").toString().toDouble();
    EXPECT_GT(rerolled, eliteBefore.toDouble());
    state->toggleModifier(QStringLiteral("cover"));
    settle(*state);
    // Compared with the rerolled damage and not with the first one, so that cover is the one
    // difference between the two numbers.
    EXPECT_LT(row(*state, QStringLiteral("Elite Infantry")).value("averageDamage").toString().toDouble(), rerolled);

    // A custom target, added and edited.
    const int index = state->addCustomTarget();
    // An empty string means the target was accepted. The three texts come back in the summary row
    // below as 10x, 5 and 1.
    EXPECT_EQ(state->saveCustomTarget(index, QStringLiteral("Ork Boyz"), "10", "5", "1"), QString());
    state->setCustomTargetValue(index, QStringLiteral("save"), 5);
    state->setCustomTargetValue(index, QStringLiteral("feelNoPain"), 6);
    state->toggleCustomTargetKeyword(index, QStringLiteral("Infantry"));
    settle(*state);
    const QVariantMap boyz = row(*state, QStringLiteral("Ork Boyz"));
    // The save is set as the number 5 and shown as "5+".
    EXPECT_EQ(boyz.value("save"), QStringLiteral("5+"));
    EXPECT_GT(boyz.value("averageDamage").toString().toDouble(), 0.0);

    // Hide and show a target.
    state->toggleTargetHide(QStringLiteral("Light Vehicle"));
    settle(*state);
    EXPECT_FALSE(names(*state).contains(QStringLiteral("Light Vehicle")));
    // A second hidden target, so that unhideAllTargets has more than one to bring back.
    state->toggleTargetHide(QStringLiteral("Heavy Vehicle"));
    state->unhideAllTargets();
    settle(*state);
    EXPECT_TRUE(names(*state).contains(QStringLiteral("Light Vehicle")));
    // Stays hidden to the end: the summary must leave it out.
    state->toggleTargetHide(QStringLiteral("Titanic Vehicle"));
    // The index is looked up in the shown list, as hidden targets have no place in it. The new
    // order is compared again after reopening.
    state->moveTarget(names(*state).indexOf(QStringLiteral("Ork Boyz")), 0);
    settle(*state);

    // The simulation against the custom target.
    state->openMonteCarlo(row(*state, QStringLiteral("Ork Boyz")).value("orderId").toString());
    MonteCarloViewState* view = state->monteCarlo();
    ASSERT_TRUE(view);
    // The run reports its end by a signal, so the results are read after the wait and behind the
    // hasResults check.
    QSignalSpy finished(view, &MonteCarloViewState::runFinished);
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_TRUE(view->hasResults());
    EXPECT_EQ(view->results()->runCount, 10000);
    EXPECT_FALSE(view->overall().value("chart").toMap().value("points").toList().isEmpty());
    EXPECT_TRUE(view->killChance().endsWith(QLatin1Char('%')));
    state->closeMonteCarlo();
    EXPECT_EQ(state->monteCarlo(), nullptr);

    // The summary as text and as an image.
    state->copySummaryText();
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Varnhold Zidarevuzo\nIntercessor Squad\nRanged Summary\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\u2022 Hit Rerolls: Full\n\u2022 Cover\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("10x Ork Boyz\t5\t1\t5+\t-\t")));
    EXPECT_FALSE(text.contains(QStringLiteral("Titanic Vehicle")));
    QImage image(800, 600, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Clears what earlier steps may have shown, so that the message checked below comes from
    // copying the image.
    notifier.dismissAll();
    state->copySummaryImage(image);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(800, 600));
    EXPECT_EQ(notifier.currentMessage(), QStringLiteral("Image copied to clipboard"));

    // Copies taken before the state is destroyed, to compare with the second screen.
    const QStringList shown = names(*state);
    const CalculatorModifiers modifiers = state->modifiers();
    // Closing is run to its end before the next screen starts on the same storage.
    run(state->close());
    state.reset();

    // The Captain next: settings, targets and order as left.
    auto second = open(*captain);
    EXPECT_EQ(second->unitName(), QStringLiteral("Captain"));
    // Weapons carried once have no count in the title, unlike the "(x5)" of the squad.
    EXPECT_EQ(weaponTitles(*second), (QStringList{"Bolt pistol", "Master-crafted bolter"}));
    EXPECT_EQ(second->modifiers(), modifiers);
    EXPECT_EQ(names(*second), shown);
    EXPECT_EQ(second->customTarget(0).value("keywords").toStringList(), QStringList{QStringLiteral("Infantry")});
    second->setRanged(false);
    settle(*second);
    EXPECT_GT(row(*second, QStringLiteral("Ork Boyz")).value("averageDamage").toString().toDouble(), 0.0);
}

} // namespace
