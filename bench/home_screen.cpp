// The home screen's model over 500 stored rosters: listing their summaries (the
// floor: the screen cannot be faster than its input), building the sections from
// the listed summaries, and both together.

#include "core/json.h"
#include "engine/app_controller.h"
#include "engine/folder.h"
#include "engine/internal/roster_library.h"
#include "gamedata/army_list_parser.h"
#include "ui/roster/home_screen_state.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace varnhold;

namespace {

// Written to disk once and then used as the expected count when the floor benchmark checks its
// listing.
constexpr int kRosters = 500;
constexpr int kFolders = 10;

const QStringList kCatalogues = {"Imperium - Space Marines", "Xenos - Orks", "Chaos - Death Guard",
                                 "Imperium - Adeptus Custodes", "Aeldari - Craftworlds", "Xenos - Necrons",
                                 "Imperium - Astra Militarum", "Chaos - Chaos Space Marines"};

ArmyListPtr makeRoster(int n)
{
    // The catalogue cycles with n: rosters 0, 8 and 16 share the first of the eight entries, and
    // roster 499 takes index 3.
    return bench::makeRoster(n, kCatalogues[n % kCatalogues.size()]);
}

// 500 roster files and ten folders holding half of them.
struct StoredRosters {
    QTemporaryDir dir;

    StoredRosters()
    {
        // Set before any RosterLibrary or AppController is created, because each benchmark calls
        // stored() first.
        qputenv("VARNHOLD_DATA_DIR", dir.path().toUtf8());
        const QString lists = QDir(dir.path()).filePath(QStringLiteral("army_lists"));
        QDir().mkpath(lists);
        QList<FolderPtr> folders;
        for (int f = 0; f < kFolders; ++f) {
            folders << std::make_shared<Folder>(generateUniqueId(), QStringLiteral("Folder %1").arg(f), QStringList());
        }
        for (int i = 0; i < kRosters; ++i) {
            const auto roster = makeRoster(i);
            QFile f(QDir(lists).filePath(roster->id + QStringLiteral(".xml")));
            f.open(QIODevice::WriteOnly);
            f.write(ArmyListParser::generateXmlUtf8(*roster));
            // Even rosters are filed, 250 in all. An even i gives an even i % 10, so folders 0, 2,
            // 4, 6 and 8 take 50 each and the odd-numbered ones stay empty, though the section
            // checks still count them.
            if (i % 2 == 0) {
                folders[i % kFolders]->addArmyListId(roster->id);
            }
        }
        // Written last, once the folders hold their roster ids. The file closes when the
        // constructor ends, so its data is flushed before stored() returns.
        QFile json(QDir(dir.path()).filePath(QStringLiteral("folders.json")));
        json.open(QIODevice::WriteOnly);
        json.write(QByteArray::fromStdString(foldersToJson(folders).dump()));
    }
};

StoredRosters& stored()
{
    // Built on the first call and reused by later benchmarks and repeated runs. The temporary
    // directory is removed at process exit.
    static StoredRosters rosters;
    return rosters;
}

// The screen as a player sees it: every section open, faction folders on.
void showEverything(AppController& controller, HomeScreenState& home)
{
    // Waits for the save to finish before the sections are built, so that the faction sections are
    // in the list being expanded.
    QCoro::waitFor(controller.savePreference(QStringLiteral("showFactionFolders"), Json(true)));
    for (const QVariant& section : home.buildSections()) {
        home.setExpanded(section.toMap().value(QStringLiteral("key")).toString(), true);
    }
}

void BM_Floor_ListSummaries(benchmark::State& state)
{
    stored();
    for (auto _ : state) {
        // A new library each time makes every iteration load the lists and folders again.
        RosterLibrary library;
        QCoro::waitFor(library.loadArmyLists());
        QCoro::waitFor(library.loadFolders());
        if (library.armyListMetadata().size() != kRosters) {
            state.SkipWithError("not every roster was listed");
        }
    }
}

// Loading and expanding happen before the loop, so the time covers only buildSections() and the
// size check.
void BM_HomeModel_FromListedSummaries(benchmark::State& state)
{
    stored();
    AppController controller;
    QCoro::waitFor(controller.loadArmyLists());
    QCoro::waitFor(controller.loadFolders());
    HomeScreenState home(controller, {});
    showEverything(controller, home);
    for (auto _ : state) {
        const QVariantList sections = home.buildSections();
        // 1 + 10 + 8 = 19 sections: one more than the folders and catalogues together.
        if (sections.size() != 1 + kFolders + kCatalogues.size()) {
            state.SkipWithError("unexpected sections");
        }
        benchmark::DoNotOptimize(sections);
    }
}

// Everything is inside the loop, so the time also includes creating the controller, saving the
// preference and the buildSections() call in showEverything().
void BM_HomeModel_FromStoredRosters(benchmark::State& state)
{
    stored();
    for (auto _ : state) {
        AppController controller;
        QCoro::waitFor(controller.loadArmyLists());
        QCoro::waitFor(controller.loadFolders());
        HomeScreenState home(controller, {});
        showEverything(controller, home);
        const QVariantList sections = home.sections();
        if (sections.size() != 1 + kFolders + kCatalogues.size()) {
            state.SkipWithError("unexpected sections");
        }
    }
}

} // namespace

BENCHMARK(BM_Floor_ListSummaries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeModel_FromListedSummaries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeModel_FromStoredRosters)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::setUpAllocator();
    // Must exist before the benchmarks run, since QCoro::waitFor() spins a Qt event loop until the
    // task completes.
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
