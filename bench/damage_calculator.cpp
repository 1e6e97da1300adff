// The damage calculator's two computations for one unit: the expected-damage engine
// against the six built-in targets (run on the UI thread at every input change) and one
// full 10,000-run Monte Carlo simulation. Each sits beside a floor measured in the same run.

#include "damage/damage_calculator.h"
#include "damage/monte_carlo_simulation_service.h"
#include "bench_support.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

using namespace varnhold;

namespace {

WeaponProfile weapon(const char* name, const char* a, const char* bs, const char* s,
                     const char* ap, const char* d, const char* keywords)
{
    return {QString::fromUtf8(name),
            {{QStringLiteral("Range"), QStringLiteral("24\"")},
             {QStringLiteral("A"), QString::fromLatin1(a)},
             {QStringLiteral("BS"), QString::fromLatin1(bs)},
             {QStringLiteral("S"), QString::fromLatin1(s)},
             {QStringLiteral("AP"), QString::fromLatin1(ap)},
             {QStringLiteral("D"), QString::fromLatin1(d)},
             {QStringLiteral("Keywords"), QString::fromLatin1(keywords)}}};
}

// A shooting squad with fixed and variable damage: the variable damage makes the engine
// run its inner simulation against the multi-wound infantry targets.
QList<WeaponProfile> squadWeapons()
{
    return {weapon("Bolt Rifle", "2", "3+", "4", "-1", "1", "Assault, Heavy"),
            weapon("Heavy Bolter", "3", "3+", "5", "-1", "2", "Heavy, Sustained Hits 1"),
            weapon("Centurion missile launcher", "D3", "3+", "9", "-2", "D3", "Blast"),
            weapon("Lascannon", "1", "3+", "12", "-3", "D6+1", "Heavy"),
            weapon("Meltagun", "1", "3+", "9", "-4", "D6", "Melta 2")};
}

QList<WeaponProfile> fixedDamageWeapons()
{
    return {weapon("Bolt Rifle", "2", "3+", "4", "-1", "1", "Assault, Heavy"),
            weapon("Heavy Bolter", "3", "3+", "5", "-1", "2", "Heavy, Sustained Hits 1"),
            weapon("Autocannon", "2", "3+", "9", "-1", "3", ""),
            weapon("Storm bolter", "2", "3+", "4", "0", "1", "Rapid Fire 2"),
            weapon("Grav-gun", "2", "3+", "5", "-1", "2", "Anti-Vehicle 2+")};
}

CalculatorInput unitInput(const QList<WeaponProfile>& weapons)
{
    CalculatorInput input;
    input.weaponProfiles = weapons;
    input.ungroupedProfiles = weapons;
    input.profileCounts.insert(profileKey(weapons[0]), 8);
    input.modifiers.withinHalfRange = true;
    input.targets = targetDefinitions({}, {}, std::nullopt);
    return input;
}

void expectedDamageAgainstBuiltIns(benchmark::State& state, const QList<WeaponProfile>& weapons)
{
    const CalculatorInput input = unitInput(weapons);
    for (auto _ : state) {
        DamageCalculator calculator(input);
        double total = 0.0;
        for (const TargetRecord& target : input.targets) {
            for (const WeaponBreakdown& row :
                 calculator.calculateTotalDamageWithBreakdown(TargetParameters::fromTarget(target))) {
                total += row.damage;
            }
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_ExpectedDamage_UnitVsBuiltInTargets(benchmark::State& state)
{
    expectedDamageAgainstBuiltIns(state, squadWeapons());
}
BENCHMARK(BM_ExpectedDamage_UnitVsBuiltInTargets)->Unit(benchmark::kMillisecond);

// Floor: the same pipeline with fixed damage only, so no inner simulation runs.
void BM_Floor_ExpectedDamage_FixedDamageUnit(benchmark::State& state)
{
    expectedDamageAgainstBuiltIns(state, fixedDamageWeapons());
}
BENCHMARK(BM_Floor_ExpectedDamage_FixedDamageUnit)->Unit(benchmark::kMillisecond);

SimulationParameters simulationInput()
{
    SimulationParameters params;
    for (const WeaponProfile& w : squadWeapons()) {
        params.weaponProfiles.append({w, std::nullopt});
    }
    params.profileCounts.insert(profileKey(squadWeapons()[0]), 8);
    params.target = targetDefinitions({}, {}, std::nullopt)[1]; // Elite Infantry
    params.modifiers.withinHalfRange = true;
    return params;
}

void BM_MonteCarlo_FullSimulation(benchmark::State& state)
{
    const SimulationParameters params = simulationInput();
    for (auto _ : state) {
        const MonteCarloResults results =
            QCoro::waitFor(MonteCarloSimulationService::runSimulation(params));
        benchmark::DoNotOptimize(results.runCount);
    }
}
BENCHMARK(BM_MonteCarlo_FullSimulation)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// Floor: the dice one simulation rolls (attack, hit, wound and save dice of this unit, about
// 40 a run), rolled bare on one thread from the workers' random source.
void BM_Floor_BareDiceLoop(benchmark::State& state)
{
    SimulationRandom generator;
    const int dice = MonteCarloSimulationService::kTotalRuns * 40;
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < dice; ++i) {
            sum += generator.d6();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Floor_BareDiceLoop)->Unit(benchmark::kMillisecond);

} // namespace

VARNHOLD_BENCHMARK_MAIN()
