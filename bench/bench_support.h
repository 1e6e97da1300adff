#pragma once

// Shared by the benchmark programs: where the real game data lies and the usual main.

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

namespace varnhold::bench {

// The wh40k-10e game data: VARNHOLD_BSDATA, else the folder the build was configured with.
inline QString benchDataDir()
{
    QString dir = qEnvironmentVariable("VARNHOLD_BSDATA");
    if (dir.isEmpty()) {
        dir = QStringLiteral(VARNHOLD_BSDATA_DEFAULT);
    }
    return dir;
}

// Runs the registered benchmarks; 1 on an argument neither Qt nor the library knows.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace varnhold::bench

// A main with a Qt application around the benchmarks (for the event loop of coroutines).
#define VARNHOLD_BENCHMARK_MAIN()                             \
    int main(int argc, char** argv)                           \
    {                                                         \
        QCoreApplication app(argc, argv);                     \
        return ::varnhold::bench::runBenchmarks(argc, argv);  \
    }
