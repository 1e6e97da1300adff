// The calculator screen on the heaviest unit of a real Space Marines roster: one modifier
// click until the results table holds the new numbers for every target, the part of it the
// UI thread does (it must fit a 60 Hz frame), and the 10,000-run simulation of the unit.
// Each sits beside a floor measured in the same run.

#include "../tests/engine/pool_context.h"
#include "../tests/engine/real_roster.h"
#include "bench_support.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "damage/monte_carlo_simulation_service.h"
#include "ui/damage/calculator_arguments.h"
#include "ui/damage/calculator_screen_state.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

using namespace varnhold;

namespace {

void waitFor(QObject* sender, const char* signal)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, SLOT(quit()));
    loop.exec();
}

std::unique_ptr<CalculatorScreenState> openState(const QVariantMap& arguments)
{
    static auto storage = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
    auto state = std::make_unique<CalculatorScreenState>(
        CalculatorServices{storage, nullptr, [arguments]() { return QVariant(arguments); }});
    QCoro::waitFor(state->start());
    if (state->computing()) {
        waitFor(state.get(), SIGNAL(resultsReady()));
    }
    return state;
}

// The heaviest unit of the roster for the expected damage, found by timing each once, with
// four multi-wound custom targets beside the six built-in ones.
struct Heaviest {
    QString name;
    std::unique_ptr<CalculatorScreenState> state;
};

Heaviest& heaviest()
{
    // Never destroyed: a screen state closing during the exit's static destruction
    // would save through tables already gone.
    static Heaviest& found = *new Heaviest([] {
        Heaviest h;
        const auto data = realdata::loadSpaceMarines(bench::benchDataDir());
        if (!data.catalogue) {
            return h;
        }
        test::PoolContext context(data.gameSystem, data.catalogue, data.libraries);
        realdata::DefaultRosterBuilder builder(context.pools);
        auto force = Force::create();
        qint64 slowest = -1;
        for (const QString& name : realdata::spaceMarineUnits()) {
            SelectionPtr unit = builder.addUnit(*force, name);
            if (!unit) continue;
            auto state = openState(calculatorArguments(*unit));
            for (const char* target : {"Ogryn", "Custodians", "Wraithguard", "Ironclads"}) {
                const int i = state->addCustomTarget();
                state->saveCustomTarget(i, QString::fromLatin1(target), QStringLiteral("5"), QStringLiteral("6"),
                                        QStringLiteral("4"));
            }
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(computeTargetResults(state->snapshot()).size());
            if (timer.nsecsElapsed() > slowest) {
                slowest = timer.nsecsElapsed();
                h.name = name;
                h.state = std::move(state);
            }
        }
        if (h.state && h.state->computing()) waitFor(h.state.get(), SIGNAL(resultsReady()));
        return h;
    }());
    return found;
}

void BM_ModifierClick_ToRefreshedTable(benchmark::State& state)
{
    Heaviest& h = heaviest();
    if (!h.state) { state.SkipWithError("no real game data"); return; }
    state.SetLabel(h.name.toStdString());
    for (auto _ : state) {
        h.state->toggleModifier(QStringLiteral("lethalHits"));
        waitFor(h.state.get(), SIGNAL(resultsReady()));
        benchmark::DoNotOptimize(h.state->targetRows().size());
    }
}
BENCHMARK(BM_ModifierClick_ToRefreshedTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the UI thread does for a click: the state change, the snapshot handed to the
// worker and the table rows built again. The engine runs elsewhere.
void BM_ModifierClick_UiThreadPart(benchmark::State& state)
{
    Heaviest& h = heaviest();
    if (!h.state) { state.SkipWithError("no real game data"); return; }
    state.SetLabel(h.name.toStdString());
    for (auto _ : state) {
        h.state->toggleModifier(QStringLiteral("lethalHits"));
        benchmark::DoNotOptimize(h.state->targetRows().size());
        state.PauseTiming();
        waitFor(h.state.get(), SIGNAL(resultsReady()));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ModifierClick_UiThreadPart)->Unit(benchmark::kMillisecond);

// Floor: the engine alone over the same snapshot, on the calling thread.
void BM_Floor_EngineOverAllTargets(benchmark::State& state)
{
    Heaviest& h = heaviest();
    if (!h.state) { state.SkipWithError("no real game data"); return; }
    const CalculatorInput input = h.state->snapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(computeTargetResults(input).size());
    }
}
BENCHMARK(BM_Floor_EngineOverAllTargets)->Unit(benchmark::kMillisecond);

void BM_MonteCarlo_HeaviestUnit(benchmark::State& state)
{
    Heaviest& h = heaviest();
    if (!h.state) { state.SkipWithError("no real game data"); return; }
    state.SetLabel(h.name.toStdString());
    h.state->openMonteCarlo(QStringLiteral("custom_") + *h.state->customTargets().first().id);
    MonteCarloViewState* view = h.state->monteCarlo();
    if (!view) { state.SkipWithError("no weapon to simulate"); return; }
    if (view->loading()) waitFor(view, SIGNAL(runFinished()));
    const SimulationParameters parameters = view->inputs();
    h.state->closeMonteCarlo();
    for (auto _ : state) {
        auto run = MonteCarloSimulationService::runSimulation(parameters);
        benchmark::DoNotOptimize(QCoro::waitFor(std::move(run)).runCount);
    }
}
BENCHMARK(BM_MonteCarlo_HeaviestUnit)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: ten workers that do nothing, started and awaited the same way.
QCoro::Task<int> emptyWorkers()
{
    QList<QFuture<int>> workers;
    for (int i = 0; i < MonteCarloSimulationService::kWorkerCount; ++i) {
        workers.append(QtConcurrent::run(QThreadPool::globalInstance(), [i] { return i; }));
    }
    int sum = 0;
    for (auto& w : workers) {
        sum += co_await w;
    }
    co_return sum;
}

void BM_Floor_EmptyWorkers(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(emptyWorkers()));
    }
}
BENCHMARK(BM_Floor_EmptyWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// A widgets-free Gui application: the state reads the clipboard only when asked to copy.
int main(int argc, char** argv)
{
    bench::setUpAllocator();
    QGuiApplication app(argc, argv);
    return ::varnhold::bench::runBenchmarks(argc, argv);
}
