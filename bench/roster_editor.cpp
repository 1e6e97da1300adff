// The roster editor on a stored 2,000-point Space Marines roster: opening it
// (game system and catalogue loaded, the roster read from its file and fully
// recalculated, the category and unit rows built), and one unit added to the
// updated rows. Floors measured in the same run: the bare full recalculation,
// and the bare recalculation an add triggers.

#include "../tests/ui/editor_roster.h"
#include "bench_support.h"
#include "engine/app_controller.h"
#include "engine/internal/roster_library.h"
#include "engine/irosterrepository.h"
#include "gamedata/game_system_service.h"
#include "ui/building/edit_roster_state.h"
#include "ui/shell/game_data_adapters.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

namespace varnhold {
namespace {

// Runs this thread's event loop in slices of up to 5 ms between checks. There is no time limit, so
// the condition has to be one that the pending work will bring about.
void spinUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Settles the saves a recalculation starts, outside the measured time.
void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

// The controller is given a plain pointer to `library`, so that member is declared first and
// outlives it. `roster` stays null when the game data is missing, which is what ready() tests.
struct Setup {
    QTemporaryDir data;
    std::shared_ptr<GameSystemService> games;
    std::unique_ptr<GameSystemLibraryAdapter> library;
    std::unique_ptr<AppController> controller;
    ArmyListPtr roster;
    std::optional<SelectionEntry> added;

    // `made` is set before build() runs, so the setup is tried once only: if the data is missing,
    // every later benchmark is skipped without another attempt.
    static Setup& instance()
    {
        static Setup s;
        static bool made = false;
        if (!made) {
            made = true;
            s.build();
        }
        return s;
    }

    void build()
    {
        const QString source = bench::benchDataDir();
        if (!QDir(source).exists()) {
            return;
        }
        // Set before the services and the controller are made, so that they work in the temporary
        // directory.
        qputenv("VARNHOLD_DATA_DIR", data.path().toUtf8());
        const QString target = data.path() + QStringLiteral("/BSData/wh40k-10e_main");
        QDir().mkpath(target);
        // Copies the files directly in the source folder, without its subfolders. The run then
        // works on its own copy, which is removed with `data`.
        QDirIterator it(source, QDir::Files);
        while (it.hasNext()) {
            it.next();
            QFile::copy(it.filePath(), target + QLatin1Char('/') + it.fileName());
        }
        games = std::make_shared<GameSystemService>(nullptr);
        library = std::make_unique<GameSystemLibraryAdapter>(games);
        AppControllerServices services;
        services.gameSystemLibrary = library.get();
        services.catalogueLoader = std::make_shared<CatalogueLoaderAdapter>();
        controller = std::make_unique<AppController>(services);
        // waitFor blocks until the coroutine has finished, so the game systems are loaded before a
        // roster is stored or opened.
        QCoro::waitFor(controller->loadGameSystems());
        roster = test::buildTwoThousandPointRoster(source, QStringLiteral("Bench"));
        if (!roster) {
            return;
        }
        // Stored before the first benchmark runs, because opening the editor reads the roster from
        // its file.
        QCoro::waitFor(controller->repository().saveArmyList(roster));
    }

    // Returns only when loading has ended, so timing this call covers the whole open and not just
    // its start. The lambda takes a plain pointer; the editor it points to stays alive in `editor`
    // during the wait.
    std::unique_ptr<EditRosterState> openEditor()
    {
        auto editor = std::make_unique<EditRosterState>(*controller, EditRosterServices{});
        editor->startWith(QVariant::fromValue(roster));
        EditRosterState* e = editor.get();
        spinUntil([e] { return !e->loading(); });
        return editor;
    }
};

bool ready(benchmark::State& state)
{
    if (!Setup::instance().roster) {
        state.SkipWithError("The wh40k-10e game data is missing (set VARNHOLD_BSDATA)");
        return false;
    }
    return true;
}

void BM_OpenEditor(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    for (auto _ : state) {
        auto editor = s.openEditor();
        benchmark::DoNotOptimize(editor->forces().size());
        // Closing the editor and the saves that follow are left out of the time, and they are
        // finished here so that they do not run into the next open.
        state.PauseTiming();
        editor.reset();
        settle();
        state.ResumeTiming();
    }
}

void BM_FloorFullRecalculation(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    // The editor is opened for its effect on the controller: it makes the roster the current army
    // list that the loop recalculates.
    auto editor = s.openEditor();
    // These options ask for the full recalculation; BM_FloorRecalculationOfAnAdd passes none and
    // measures the default update.
    ArmyListUpdateOptions full;
    full.recalculate = true;
    full.reassessHidden = true;
    full.isReload = true;
    for (auto _ : state) {
        s.controller->updateArmyList(s.controller->currentArmyList(), full);
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}

// Re-opening the roster in the editor, its game data unchanged since the last
// open, in turns with its full recalculation: `ratio` is the open over the
// recalculation.
void BM_ReopenEditorBesideFullRecalculation(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    // One open is made and thrown away first, so that each timed open is a repeated one, with the
    // game data already loaded.
    s.openEditor().reset();
    settle();
    ArmyListUpdateOptions full;
    full.recalculate = true;
    full.reassessHidden = true;
    full.isReload = true;
    using Clock = bench::InTurns::Clock;
    bench::InTurns turns;
    bool openFirst = false;
    for (auto _ : state) {
        const auto took = turns.run(
            openFirst,
            [&] {
                const auto t0 = Clock::now();
                s.controller->updateArmyList(s.controller->currentArmyList(), full);
                // The time is taken before the wait below, so writing the save counts neither here
                // nor in the open that may follow.
                const auto t = Clock::now() - t0;
                // The save it started is written before the open, which would wait for it.
                QCoro::waitFor(s.controller->rosterLibrary().waitForPendingSave(s.roster->id));
                return t;
            },
            [&] {
                const auto t0 = Clock::now();
                auto editor = s.openEditor();
                // Taken while the editor is still open, which keeps its closing out of the ratio.
                const auto t = Clock::now() - t0;
                editor.reset();
                QCoro::waitFor(s.controller->rosterLibrary().waitForPendingSave(s.roster->id));
                return t;
            });
        // Over the ten iterations each side goes first five times.
        openFirst = !openFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    // The total over all turns divided by the iterations, in milliseconds per recalculation, so
    // the ratio can be read beside an absolute time.
    state.counters["recalculation_ms"] =
        std::chrono::duration<double, std::milli>(turns.floorTime()).count() / double(state.iterations());
    turns.report(state, "ratio_open_first");
}

// Returns the first entry whose name matches exactly, or null if there is none.
const SelectionEntry* entryNamed(AppController& controller, const QString& name)
{
    for (const SelectionEntry& e : controller.selectionEntriesFromLinks()) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

void BM_AddUnitToUpdatedRows(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    auto editor = s.openEditor();
    const SelectionEntry* entry = entryNamed(*s.controller, QStringLiteral("Intercessor Squad"));
    if (!entry) {
        state.SkipWithError("no Intercessor Squad entry");
        return;
    }
    // Copied, so that the loop does not depend on a pointer into the controller's data while that
    // data is updated again and again.
    const SelectionEntry squad = *entry;
    const ArmyListPtr roster = s.controller->currentArmyList();
    const ForcePtr force = roster->forces().first();
    AppController* controller = s.controller.get();
    for (auto _ : state) {
        // The recalculation is handed over as a callback, so it belongs to the timed add, as does
        // the refresh that brings the rows up to date.
        auto adding = controller->session().addSelectionFromEntry(
            force, squad, [controller, roster] { controller->updateArmyList(roster); });
        QCoro::waitFor(std::move(adding));
        editor->refresh();
        state.PauseTiming();
        // Takes the new unit off again, relying on an add placing it last in the force. Without
        // this the roster would grow by one squad per iteration and each add would be measured on
        // a larger list. The update and refresh bring the rows back in step before the next add.
        force->removeSelection(force->selections.last());
        controller->updateArmyList(roster);
        editor->refresh();
        settle();
        state.ResumeTiming();
    }
}

void BM_FloorRecalculationOfAnAdd(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    auto editor = s.openEditor();
    for (auto _ : state) {
        // Nothing is added here: the call is the one BM_AddUnitToUpdatedRows makes in its
        // callback, on the unchanged roster.
        s.controller->updateArmyList(s.controller->currentArmyList());
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}

// The editor's own share of an add: rows rebuilt from the recalculated roster.
void BM_RowsRebuiltFromRoster(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    auto editor = s.openEditor();
    for (auto _ : state) {
        // The roster does not change between the calls, so this is the cost of the rows alone,
        // without a recalculation.
        editor->refresh();
    }
}

} // namespace
} // namespace varnhold

// Five opens in each of three repetitions make 15 in all; only the aggregates, such as the mean
// and the median, are printed.
BENCHMARK(varnhold::BM_OpenEditor)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
// Manual time is needed because an iteration also holds the waits for saves, which the times taken
// inside the two callbacks leave out.
BENCHMARK(varnhold::BM_ReopenEditorBesideFullRecalculation)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(varnhold::BM_FloorFullRecalculation)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(varnhold::BM_AddUnitToUpdatedRows)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(varnhold::BM_RowsRebuiltFromRoster)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(varnhold::BM_FloorRecalculationOfAnAdd)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();

VARNHOLD_BENCHMARK_MAIN()
