// The controller's roster parts: each controller answers from its own game data
// and roster, and a load still waiting when the controller goes away ends
// without touching it.

#include "core/async.h"
#include "engine/app_controller.h"
#include "engine/igamedatalibrary.h"
#include "fixtures_builders.h"
#include "support/test_env.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Game data whose every load waits until the gate opens.
class GatedGameData final : public IGameSystemLibrary, public ICatalogueLoader, public IRepositoryUpdater {
public:
    GatedGameData()
    {
        // Takes the gate's lock and keeps it in m_closed, so each later load that asks for the
        // lock has to wait. The object is passed as a parameter, which puts the reference in the
        // coroutine's own frame instead of in the lambda.
        run([](GatedGameData& data) -> QCoro::Task<> { data.m_closed = co_await data.m_gate.lock(); }(*this));
    }

    // Loads that have reached the gate and loads that have got past it. When the two are equal, no
    // load is waiting.
    int started = 0;
    int finished = 0;

    QCoro::Task<QStringList> getDownloadedGameSystems() override
    {
        co_await waitForGate();
        co_return QStringList{QStringLiteral("wh40k-10e_main")};
    }
    QCoro::Task<> cleanupDuplicateGameSystems() override { co_await waitForGate(); }
    QCoro::Task<std::shared_ptr<GameSystem>> loadGameSystem(const QString&) override
    {
        co_await waitForGate();
        co_return gameSystem();
    }
    QCoro::Task<QStringList> loadCatalogues(const QString&) override
    {
        co_await waitForGate();
        co_return QStringList{QStringLiteral("Army")};
    }
    QCoro::Task<std::shared_ptr<Catalogue>> loadCatalogue(const QString&, const QString&) override
    {
        co_await waitForGate();
        co_return catalogue(QStringLiteral("c"), QStringLiteral("Army"));
    }
    QList<std::shared_ptr<Catalogue>> libraries() const override { return {}; }
    QCoro::Task<QMap<QString, QStringList>> checkAndUpdateRepositories(Progress) override
    {
        co_await waitForGate();
        co_return QMap<QString, QStringList>{{QStringLiteral("Updated"), {QStringLiteral("wh40k-10e")}}};
    }

    // Gives up the lock taken in the constructor. The waiting loads then pass one after another,
    // as each holds the lock only briefly in waitForGate().
    void open() { m_closed.unlock(); }

private:
    QCoro::Task<> waitForGate()
    {
        // Counted before the first wait, so a test can see that a load has begun while the gate is
        // still shut.
        ++started;
        {
            // The inner scope drops the lock at once. Holding it longer would keep the next
            // waiting load out.
            AsyncMutex::Locker passing = co_await m_gate.lock();
        }
        ++finished;
    }

    AsyncMutex m_gate;
    // Declared after m_gate so that it is destroyed first, while the mutex it locks still exists.
    AsyncMutex::Locker m_closed;
};

std::shared_ptr<Catalogue> catalogueWithEntry(const QString& catalogueId, const QString& entryId)
{
    auto cat = catalogue(catalogueId, catalogueId);
    cat->sharedSelectionEntries = {entry(entryId, entryId)};
    return cat;
}

} // namespace

TEST(RosterParts, TwoControllersEachAnswerFromTheirOwnGameDataAndRoster)
{
    AppController first;
    AppController second;
    QSignalSpy secondSelected(&second, &AppController::selectedSelectionChanged);
    QSignalSpy secondRules(&second, &AppController::sharedRulesChanged);

    first.setCurrentCatalogue(catalogueWithEntry(QStringLiteral("first"), QStringLiteral("e1")), {});
    first.populateSharedSelectionEntries();
    second.setCurrentCatalogue(catalogueWithEntry(QStringLiteral("second"), QStringLiteral("e2")), {});
    second.populateSharedSelectionEntries();
    EXPECT_EQ(first.currentCatalogue()->id, QStringLiteral("first"));
    EXPECT_EQ(first.getSharedEntryForSelection(*Selection::create(QStringLiteral("e1"), {}, {}, 1)).id,
              QStringLiteral("e1"));
    // "e2" exists only in the second controller's catalogue, so the lookup here must give an entry
    // with an empty id.
    EXPECT_TRUE(first.getSharedEntryForSelection(*Selection::create(QStringLiteral("e2"), {}, {}, 1)).id.isEmpty());
    EXPECT_EQ(second.getSharedEntryForSelection(*Selection::create(QStringLiteral("e2"), {}, {}, 1)).id,
              QStringLiteral("e2"));
    // The spy was attached before either catalogue was set, so a signal caused by the first
    // controller's setup would push the count past one.
    EXPECT_EQ(secondRules.count(), 1);

    // Adding a unit in one controller selects it there only.
    secondSelected.clear();
    ArmyListPtr roster = ArmyList::create(QStringLiteral("sys"), QStringLiteral("r"), QStringLiteral("R"));
    auto force = std::make_shared<Force>();
    roster->addForce(force);
    first.setCurrentArmyList(roster);
    // run() drives the coroutine to its end, so the force already holds the new selection when the
    // checks below read it.
    run(first.addSelectionFromEntry(force, *first.pools().firstEntryWithId(QStringLiteral("e1"))));
    ASSERT_EQ(force->selections.size(), 1);
    EXPECT_EQ(first.selectedSelection(), force->selections.first());
    EXPECT_NE(second.selectedSelection(), first.selectedSelection());
    // The second controller was never given a roster, and its current one still has an empty id.
    EXPECT_EQ(second.currentArmyList()->id, QString());
    EXPECT_EQ(secondSelected.count(), 0);

    first.setConstraintViolations({ConstraintViolation{}});
    EXPECT_TRUE(first.hasConstraintViolations());
    EXPECT_FALSE(second.hasConstraintViolations());
}

TEST(RosterParts, LoadsStillWaitingWhenTheControllerGoesAwayEndWithoutTouchingIt)
{
    using Start = std::function<QCoro::Task<>(AppController&)>;
    const std::pair<const char*, Start> starts[] = {
        {"game systems", [](AppController& c) { return c.loadGameSystems(); }},
        {"catalogue list", [](AppController& c) { return c.loadCatalogues(QStringLiteral("wh40k-10e_main")); }},
        {"catalogue",
         [](AppController& c) { return c.loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Army")); }},
        {"update check",
         [](AppController& c) -> QCoro::Task<> { co_await c.checkAllGameSystemsForUpdates({}); }},
        {"selection of a game system",
         [](AppController& c) -> QCoro::Task<> {
             // The call gives this coroutine nothing to await, so the task ends at once while the
             // load may still be at the gate. That is why the test also watches the counters.
             c.selectGameSystem(QStringLiteral("wh40k-10e_main"));
             co_return;
         }},
    };
    for (const auto& [name, start] : starts) {
        SCOPED_TRACE(name);
        // Fresh data for each case means a shut gate and counters at zero.
        auto data = std::make_shared<GatedGameData>();
        AppControllerServices services;
        // Passed as a bare pointer, so the local shared pointer has to keep the data alive past
        // the controller.
        services.gameSystemLibrary = data.get();
        services.catalogueLoader = data;
        services.repositoryUpdater = data;
        auto controller = std::make_unique<AppController>(services);
        QCoro::Task<> task = start(*controller);
        // Without a load at the gate, destroying the controller would prove nothing.
        ASSERT_GE(data->started, 1);
        // The controller must go before the gate opens. In the other order the loads could finish
        // while it was still alive.
        controller.reset();
        data->open();
        // Compares the counters with each other, not with a fixed number, because a case may start
        // more than one load.
        ASSERT_TRUE(waitUntil([&] { return data->finished == data->started; }));
        // A load is counted as finished just before it returns to its caller, so the outer task
        // still has to be run to its end.
        run(std::move(task));
    }
}
