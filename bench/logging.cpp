// Logging throughput: records per second through the facade with the file sink attached,
// from the call until the record is in the file. Beside it, floors measured in the same
// run: the bare formatting of one line, and a batch formatted and written in one call to a
// file kept open (the least any file sink can do).

#include "core/log_record.h"
#include "core/logging_service.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace varnhold;

namespace {

const QString kMessage = QStringLiteral("[ReferenceSearchService] Indexed 1532 entries for Space Marines in 41 ms");

LogRecord sampleRecord()
{
    LogRecord record;
    record.level = LogLevel::Info;
    record.message = kMessage;
    record.loggerName = LoggingService::loggerName();
    record.time = std::chrono::system_clock::now();
    return record;
}

// Every record published in the batch, written to the file before the clock stops.
void BM_FacadeToFile(benchmark::State& state)
{
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            LoggingService::info(kMessage);
        }
        LoggingService::waitUntilWritten();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_FacadeToFile)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the caller pays: the record is queued, the file work happens later.
void BM_FacadeCallOnly(benchmark::State& state)
{
    for (auto _ : state) {
        LoggingService::info(kMessage);
    }
    state.SetItemsProcessed(state.iterations());
    LoggingService::waitUntilWritten(); // after the timed loop

}
BENCHMARK(BM_FacadeCallOnly);

// Floor: formatting one line.
void BM_FloorFormatLine(benchmark::State& state)
{
    const LogRecord record = sampleRecord();
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatLogLine(record).toUtf8());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorFormatLine);

// Floor: a batch of 1000 lines formatted into one buffer and written with one call to a
// file held open: the least any file sink can do for the same records.
void BM_FloorBatchWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("floor.log")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        state.SkipWithError("cannot open the floor file");
        return;
    }
    const LogRecord record = sampleRecord();
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QString text;
        for (int i = 0; i < batch; ++i) {
            text += formatLogLine(record);
        }
        file.write(text.toUtf8());
        file.flush();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_FloorBatchWrite)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    bench::setUpAllocator();
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("VARNHOLD_DATA_DIR", data.path().toUtf8());

    LoggingService::initialize();
    QDeadlineTimer deadline(10'000);
    while (LoggingService::currentLogFile().isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    if (LoggingService::currentLogFile().isEmpty()) {
        std::fprintf(stderr, "the log file sink did not attach\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    LoggingService::resetForTesting();
    return 0;
}
