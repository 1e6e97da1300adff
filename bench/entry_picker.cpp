// One add from the entry picker on a 2,000-point Space Marines roster: the unit
// made from its entry with its defaults, then the recalculation of the roster,
// up to the state the editor shows. Beside it in the same run: its floor, the
// bare recalculation of that roster, and the opening of the picker (its list
// with every price).

#include "../tests/engine/real_roster.h"
#include "engine/app_controller.h"
#include "bench_support.h"
#include "ui/building/entry_picker_state.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

namespace varnhold {
namespace {

const QString kBattleline = QStringLiteral("e338-111e-d0c6-b687");

struct Setup {
    // Every recalculation starts a save of the roster: into a folder of its own.
    std::unique_ptr<QTemporaryDir> folder;
    realdata::GameData data;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<EntryPickerState> picker;
    ArmyListPtr roster;
    ForcePtr force;
    int squadRow = -1;

    static Setup& instance()
    {
        static Setup s = [] {
            Setup setup;
            setup.folder = std::make_unique<QTemporaryDir>();
            qputenv("VARNHOLD_DATA_DIR", setup.folder->path().toUtf8());
            setup.data = realdata::loadSpaceMarines(bench::benchDataDir());
            if (!setup.data.catalogue) {
                return setup;
            }
            setup.controller = std::make_unique<AppController>();
            AppController& controller = *setup.controller;
            controller.setCurrentGameSystem(setup.data.gameSystem);
            controller.setCurrentCatalogue(setup.data.catalogue, setup.data.libraries);
            controller.populateSharedSelectionEntries();
            setup.roster = ArmyList::create(setup.data.gameSystem->id, generateUniqueId(), QStringLiteral("Bench"));
            setup.roster->catalogue = setup.data.catalogue->name;
            setup.force = Force::create();
            setup.force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
            setup.force->name = QStringLiteral("Army Roster");
            setup.roster->addForce(setup.force);
            realdata::DefaultRosterBuilder builder(controller.pools());
            auto detachment = builder.addUnit(*setup.force, QStringLiteral("Detachment"));
            builder.addFromLinkedGroup(*detachment, *builder.rootEntry(QStringLiteral("Detachment")),
                                       QStringLiteral("Gladius Task Force"));
            for (const auto& name : realdata::spaceMarineUnits()) {
                auto unit = builder.addUnit(*setup.force, name);
                if (name == QStringLiteral("Captain")) {
                    builder.addLinkedOption(*unit, *builder.rootEntry(name), QStringLiteral("Warlord"));
                }
            }
            controller.setCurrentArmyList(setup.roster);
            ArmyListUpdateOptions full;
            full.reassessHidden = true;
            full.recalculate = true;
            controller.updateArmyList(setup.roster, full);
            setup.picker = std::make_unique<EntryPickerState>(controller, EntryPickerServices{});
            setup.picker->open(setup.force, CategoryEntry{kBattleline, QStringLiteral("Battleline")});
            for (int i = 0; i < setup.picker->offered().size(); ++i) {
                if (setup.picker->offered()[i].name == QStringLiteral("Intercessor Squad")) {
                    setup.squadRow = i;
                }
            }
            return setup;
        }();
        return s;
    }
};

bool ready(benchmark::State& state)
{
    if (Setup::instance().squadRow < 0) {
        state.SkipWithError("The wh40k-10e game data is missing (set VARNHOLD_BSDATA)");
        return false;
    }
    return true;
}

// A tap on "Intercessor Squad": the unit added and the roster recalculated.
void BM_PickerAdd_ToUpdatedState(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    const qsizetype units = s.force->selections.size();
    for (auto _ : state) {
        QCoro::waitFor(s.picker->addEntry(s.squadRow, false));
        state.PauseTiming();
        while (s.force->selections.size() > units) {
            s.force->selections.removeLast();
        }
        s.controller->updateArmyList(s.roster);
        state.ResumeTiming();
    }
    state.counters["points"] = double(s.roster->points);
}
BENCHMARK(BM_PickerAdd_ToUpdatedState)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the recalculation the add ends with, alone.
void BM_Floor_Recalculation(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    for (auto _ : state) {
        s.controller->updateArmyList(s.roster);
        benchmark::DoNotOptimize(s.roster->points);
    }
    state.counters["points"] = double(s.roster->points);
}
BENCHMARK(BM_Floor_Recalculation)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the picker on the battleline: its list with every price.
void BM_PickerOpen_Battleline(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    auto& s = Setup::instance();
    for (auto _ : state) {
        s.picker->open(s.force, CategoryEntry{kBattleline, QStringLiteral("Battleline")});
        benchmark::DoNotOptimize(s.picker->offered().size());
    }
    state.counters["entries"] = double(s.picker->offered().size());
}
BENCHMARK(BM_PickerOpen_Battleline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace varnhold

VARNHOLD_BENCHMARK_MAIN()
