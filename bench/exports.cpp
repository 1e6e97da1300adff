// The exports of the real 2,000-point roster: the five text styles, the roster
// JSON and the PDF, each beside the floor of writing the same bytes to a file.
#include "../tests/exchange/real_export_roster.h"
#include "bench_support.h"
#include "exchange/pdf_export.h"
#include "exchange/roster_json.h"
#include "exchange/text_export.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

using namespace varnhold;

namespace {

const ArmyListPtr& roster()
{
    static const ArmyListPtr r = test::realExportRoster(bench::benchDataDir());
    return r;
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

const char* const kStyles[] = {"detailed", "wtc", "simple", "super_simple", "short"};

QByteArray produce(int which)
{
    if (which < 5) {
        return generateTextExportNow(*roster(), QString::fromLatin1(kStyles[which]), {}, {}).toUtf8();
    }
    if (which == 5) {
        return indentedJson(buildRosterJson(*roster()));
    }
    return renderRosterPdf(*roster());
}

// The export: built from the roster and written to a file.
void BM_Export(benchmark::State& state)
{
    if (!roster()) {
        state.SkipWithError("no game data");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out"));
    for (auto _ : state) {
        writeAll(path, produce(int(state.range(0))));
    }
    state.SetLabel(state.range(0) < 5 ? kStyles[state.range(0)] : state.range(0) == 5 ? "json" : "pdf");
}
BENCHMARK(BM_Export)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

// The floor: the same bytes, already made, written to a file.
void BM_Floor_WriteSameBytes(benchmark::State& state)
{
    if (!roster()) {
        state.SkipWithError("no game data");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out"));
    const QByteArray bytes = produce(int(state.range(0)));
    for (auto _ : state) {
        writeAll(path, bytes);
    }
    state.SetLabel(state.range(0) < 5 ? kStyles[state.range(0)] : state.range(0) == 5 ? "json" : "pdf");
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}
BENCHMARK(BM_Floor_WriteSameBytes)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

} // namespace

// The PDF's fonts need a GUI application.
int main(int argc, char** argv)
{
    bench::setUpAllocator();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
