// The selection editor on the heaviest unit of a stored 2,000-point Space
// Marines roster: one option change from the click to the updated rows (the
// edit, the recalculation it ends in, the card and option rows rebuilt), beside
// the bare recalculation of the same edit measured in the same run. Target: one
// 60 Hz frame (16.7 ms).

#include "../tests/ui/editor_roster.h"
#include "bench_support.h"
#include "engine/app_controller.h"
#include "engine/irosterrepository.h"
#include "gamedata/game_system_service.h"
#include "ui/building/edit_roster_state.h"
#include "ui/building/selection_editor_state.h"
#include "ui/shell/game_data_adapters.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

namespace varnhold {
namespace {

// Settles the saves a recalculation starts, outside the measured time.
void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

qsizetype subtreeSize(const Selection& s)
{
    qsizetype n = 1;
    for (const SelectionPtr& c : orEmpty(s.selections)) {
        n += subtreeSize(*c);
    }
    return n;
}

struct Setup {
    QTemporaryDir data;
    std::shared_ptr<GameSystemService> games;
    std::unique_ptr<GameSystemLibraryAdapter> library;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<EditRosterState> editor;
    SelectionPtr heaviest;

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
        qputenv("VARNHOLD_DATA_DIR", data.path().toUtf8());
        const QString target = data.path() + QStringLiteral("/BSData/wh40k-10e_main");
        QDir().mkpath(target);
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
        QCoro::waitFor(controller->loadGameSystems());
        const ArmyListPtr roster = test::buildTwoThousandPointRoster(source, QStringLiteral("Bench"));
        if (!roster) {
            return;
        }
        QCoro::waitFor(controller->repository().saveArmyList(roster));
        editor = std::make_unique<EditRosterState>(*controller, EditRosterServices{});
        editor->startWith(QVariant::fromValue(roster));
        while (editor->loading()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // The unit with the largest selection tree is the heaviest to edit.
        for (const SelectionPtr& unit : controller->currentArmyList()->forces().first()->selections) {
            if (!heaviest || subtreeSize(*unit) > subtreeSize(*heaviest)) {
                heaviest = unit;
            }
        }
        editor->editUnit(heaviest->id);
        settle();
    }

    // The selection editor on the heaviest unit, every tile open, and a stepper row
    // whose count is at least one.
    std::unique_ptr<SelectionEditorState> openSelectionEditor(int* stepperRow)
    {
        auto state = std::make_unique<SelectionEditorState>(*controller, SelectionEditorServices{});
        state->start();
        for (int round = 0; round < 3; ++round) {
            const QList<OptionRow> rows = state->optionModel()->rows();
            for (int i = int(rows.size()) - 1; i >= 0; --i) {
                if (rows[i].expandable && !rows[i].expanded) {
                    state->toggleRow(i);
                }
            }
        }
        *stepperRow = -1;
        const QList<OptionRow>& rows = state->optionModel()->rows();
        for (int i = 0; i < rows.size() && *stepperRow < 0; ++i) {
            if (rows[i].kind != OptionRow::Kind::Group && !rows[i].checkbox && rows[i].count >= 1 && rows[i].option) {
                *stepperRow = i;
            }
        }
        return state;
    }
};

bool ready(benchmark::State& state)
{
    if (!Setup::instance().heaviest) {
        state.SkipWithError("The wh40k-10e game data is missing (set VARNHOLD_BSDATA)");
        return false;
    }
    return true;
}

// Plus and minus by turns on one stepper, so that the roster comes back between iterations.
void BM_OptionChangeToUpdatedRows(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    int row = -1;
    auto selection = s.openSelectionEditor(&row);
    if (row < 0) {
        state.SkipWithError("no stepper on the heaviest unit");
        return;
    }
    state.SetLabel((s.heaviest->name + QStringLiteral(": ") + selection->optionModel()->rows()[row].name + QStringLiteral(", ")
                    + QString::number(selection->optionModel()->rowCount()) + QStringLiteral(" rows"))
                       .toStdString());
    bool up = true;
    for (auto _ : state) {
        if (up) {
            selection->plus(row);
        } else {
            selection->minus(row);
        }
        benchmark::DoNotOptimize(selection->optionModel()->rowCount());
        state.PauseTiming();
        up = !up;
        settle();
        state.ResumeTiming();
    }
}

// The recalculation every option change ends in, with no editor listening.
void BM_FloorRecalculationOfAnOptionChange(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    const SelectionPtr unit = s.heaviest;
    for (auto _ : state) {
        s.controller->updateSelectedSelection(unit, {.topLevelSelection = unit, .rebuild = true});
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}

// The editor's own share: the card and every open row rebuilt from the recalculated roster.
void BM_SelectionRowsRebuilt(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    int row = -1;
    auto selection = s.openSelectionEditor(&row);
    for (auto _ : state) {
        selection->refresh();
    }
}

} // namespace
} // namespace varnhold

BENCHMARK(varnhold::BM_OptionChangeToUpdatedRows)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(varnhold::BM_FloorRecalculationOfAnOptionChange)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(varnhold::BM_SelectionRowsRebuilt)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();

VARNHOLD_BENCHMARK_MAIN()
