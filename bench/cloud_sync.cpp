// The list sync engine against the loopback backend answering every request
// 50 ms late: a first full sync that adopts 300 rosters from the server, and
// a full sync that uploads 500 edited rosters. Each beside its floor: the
// same requests made one after another with the bare client, no engine.
// And the processor time of a full sync of 1,000 edited rosters against the
// backend answering at once, in turns with the bare client's.

#include "bench_support.h"

#include "cloud/firebase_rest_service.h"
#include "cloud/list_sync_api_service.h"
#include "cloud/list_sync_service.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "fakes/fake_cloud_servers.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Switched on just before a measured sync and off after it, so seeding and preparing are not
// slowed.
constexpr auto kLatency = std::chrono::milliseconds(50);

// The number is padded to six digits: 7 gives bn000007-aa-bb. The same number gives the same id
// everywhere, which is how the seeded lists, the local files and the saved versions match up.
QString rosterId(int n) { return QStringLiteral("bn%1-aa-bb").arg(n, 6, 10, QLatin1Char('0')); }

// About 20 kB, the size of a mid-sized stored roster.
QString rosterXml(const QString& id)
{
    QString units;
    for (int u = 0; u < 60; ++u) {
        units += QStringLiteral("<selection id=\"u%1\" name=\"Unit %1\" number=\"1\"><costs><cost name=\"pts\" value=\"90\"/></costs>"
                                "<profiles><profile name=\"Unit %1\" typeName=\"Unit\"/></profiles></selection>\n").arg(u);
    }
    // Both values go in with one call of arg(), which replaces them in a single pass, so text
    // inside `units` is not searched for place markers.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<roster id=\"%1\" name=\"Roster %1\" gameSystemId=\"sys-10e\">"
                          "<forces><force><selections>\n%2</selections></force></forces></roster>\n").arg(id, units);
}

// The signed-in player and the fake servers behind it. The servers are declared first, so they
// exist before the client is built on their addresses, and the members are destroyed in the
// opposite order.
struct Cloud {
    FakeIdentityServer identity;
    FakeDocumentStore documents;
    FakeBackend backend;
    CloudSettings settings;
    std::shared_ptr<FirebaseRestService> client;
    std::shared_ptr<SecureStorageService> store;

    Cloud()
    {
        // The account has to exist before the sign-in at the end of this constructor, which uses
        // the same address and password.
        identity.addAccount(QStringLiteral("player@example.org"), QStringLiteral("secret"), QStringLiteral("u1"));
        // The backend keeps lists per account: seeding and version look-ups are the player's.
        backend.setDefaultAccount(QStringLiteral("u1"));
        settings.endpoints.identity = identity.baseUrl();
        settings.endpoints.secureToken = identity.baseUrl();
        settings.endpoints.documentStore = documents.baseUrl();
        settings.endpoints.backend = backend.baseUrl();
        settings.apiKey = QStringLiteral("test-key");
        settings.payloads.allowLoopbackHttp = true;
        store = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
        client = FirebaseRestService::create(settings, store);
        run(client->signInWithEmailAndPassword(QStringLiteral("player@example.org"), QStringLiteral("secret")));
    }

    // Each call makes a new service, but all of them take their tokens from the one signed-in
    // client.
    std::shared_ptr<ListSyncApiService> api()
    {
        return ListSyncApiService::create(settings, ListSyncApiService::tokensOf(client));
    }

    // The sync state comes from the caller's own storage and not from `store`, so every iteration
    // can begin with a state of its own. Whatever the engine should find there must be saved
    // before this call, because init() runs here.
    std::shared_ptr<ListSyncService> engine(const QString& dir, std::shared_ptr<SecureStorageService> state)
    {
        ListSyncService::Config c;
        c.identity = client;
        c.storage = std::move(state);
        c.api = api();
        c.dataDir = dir;
        // A day is far longer than a run, so the engine's own timers start no sync and only the
        // explicit runFullSync() is measured.
        c.timings.firstSyncDelay = c.timings.periodic = std::chrono::hours(24);
        // Pauses the engine takes through this hook end at once. The server's delay is separate:
        // it comes from the backend's fault setting.
        c.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        auto e = ListSyncService::create(c);
        run(e->init());
        return e;
    }
};

Cloud& cloud()
{
    // Built on first use, which is after main() has made the QCoreApplication, and then kept, so
    // the player signs in once for all benchmarks.
    static Cloud c;
    return c;
}

// The server holds exactly these lists, whatever a benchmark before left there.
void seedServer(int count)
{
    Cloud& c = cloud();
    c.backend.clearAccount();
    for (int i = 0; i < count; ++i) {
        const QString id = rosterId(i);
        c.backend.setList(id, FakeJson{{"id", id.toStdString()}, {"name", "Roster"}, {"rosterData", rosterXml(id).toStdString()}}, 1);
    }
}

void BM_FirstFullSync_Adopt300(benchmark::State& state)
{
    Cloud& c = cloud();
    // Runs on every call of the function, so each repetition starts from the same 300 lists.
    seedServer(300);
    int requests = 0;
    for (auto _ : state) {
        // A new folder and an empty store each time: the engine knows no roster, so all 300 have
        // to come from the server.
        QTemporaryDir dir;
        auto local = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
        auto engine = c.engine(dir.path(), local);
        c.backend.setFault(Fault::Slow, kLatency);
        // The backend's counter keeps running, so the sync's share is the difference between two
        // readings.
        const int before = c.backend.http().requestCount();
        run(engine->runFullSync(SyncKind::Manual));
        requests = c.backend.http().requestCount() - before;
        c.backend.setFault(Fault::None);
        // A sync that stopped early would look fast; counting the files turns that into an error.
        if (QDir(dir.filePath(QStringLiteral("army_lists"))).entryList(QDir::Files).size() != 300) {
            state.SkipWithError("not every roster was adopted");
        }
        engine->onClose();
    }
    state.counters["requests"] = requests;
}

void BM_Floor_Adopt300(benchmark::State& state)
{
    Cloud& c = cloud();
    seedServer(300);
    auto api = c.api();
    int requests = 0;
    for (auto _ : state) {
        c.backend.setFault(Fault::Slow, kLatency);
        const int before = c.backend.http().requestCount();
        const auto manifest = run(api->getManifest());
        // One manifest, then two calls for each list: 1 + 2 × 300 = 601 calls, each awaited before
        // the next starts. If each is one request held for 50 ms, the waiting alone comes to about
        // 30 s.
        for (const auto& [id, meta] : manifest.value().lists) {
            const auto detail = run(api->getListDetail(id));
            benchmark::DoNotOptimize(run(api->downloadRosterXml(*detail.value().payloadUrl)));
        }
        requests = c.backend.http().requestCount() - before;
        c.backend.setFault(Fault::None);
    }
    state.counters["requests"] = requests;
}

void BM_FullSync_Upload500Dirty(benchmark::State& state)
{
    Cloud& c = cloud();
    seedServer(500);
    int requests = 0;
    for (auto _ : state) {
        // Writing 500 files, saving the state and starting the engine are preparation and stay out
        // of the time.
        state.PauseTiming();
        QTemporaryDir dir;
        // QFile creates a file but not its folder, so the folder has to be there first.
        QDir().mkpath(dir.filePath(QStringLiteral("army_lists")));
        Json versions = Json::object();
        Json dirty = Json::array();
        for (int i = 0; i < 500; ++i) {
            const QString id = rosterId(i);
            QFile f(dir.filePath(QStringLiteral("army_lists/%1.xml").arg(id)));
            f.open(QIODevice::WriteOnly);
            f.write(rosterXml(id).toUtf8());
            // Each edit is based on the version the server holds now, so the upload should meet no
            // conflict. It is read anew in each iteration because uploads may change it.
            versions[id.toStdString()] = c.backend.listVersion(id);
            dirty.push_back(id.toStdString());
        }
        auto local = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
        run(local->saveSyncData(Json{{"lastSyncedListVersions", versions}, {"listsDirty", dirty},
                                     {"lastModifiedTimes", Json::object()}}));
        auto engine = c.engine(dir.path(), local);
        state.ResumeTiming();
        c.backend.setFault(Fault::Slow, kLatency);
        const int before = c.backend.http().requestCount();
        run(engine->runFullSync(SyncKind::Manual));
        requests = c.backend.http().requestCount() - before;
        c.backend.setFault(Fault::None);
        // An empty dirty set is the sign that all 500 rosters were uploaded.
        if (!engine->listsDirty().isEmpty()) {
            state.SkipWithError("rosters left dirty");
        }
        engine->onClose();
    }
    state.counters["requests"] = requests;
}

void BM_Floor_Upload500(benchmark::State& state)
{
    Cloud& c = cloud();
    seedServer(500);
    auto api = c.api();
    int requests = 0;
    for (auto _ : state) {
        // The records are built while the clock is stopped, so the floor is the requests alone.
        state.PauseTiming();
        std::vector<Json> records;
        for (int i = 0; i < 500; ++i) {
            const QString id = rosterId(i);
            records.push_back(Json{{"id", id.toStdString()}, {"name", "Roster"}, {"gameSystemId", "sys-10e"},
                                   {"gameSystemName", "sys-10e"}, {"points", 0}, {"detachment", nullptr},
                                   {"rosterData", rosterXml(id).toStdString()},
                                   {"baseVersion", c.backend.listVersion(id)}});
        }
        state.ResumeTiming();
        c.backend.setFault(Fault::Slow, kLatency);
        const int before = c.backend.http().requestCount();
        benchmark::DoNotOptimize(run(api->getManifest()));
        // 500 records in tens make 50 batches, the last from 490 to 499. The end of a batch is not
        // clamped, so the number of records must stay a multiple of ten.
        for (size_t start = 0; start < records.size(); start += 10) {
            std::vector<Json> batch(records.begin() + start, records.begin() + start + 10);
            benchmark::DoNotOptimize(run(api->batchUpsertWithOcc(std::move(batch))));
        }
        requests = c.backend.http().requestCount() - before;
        c.backend.setFault(Fault::None);
    }
    state.counters["requests"] = requests;
}

// Processor time of the whole process (the engine, the client and the loopback backend).
bench::InTurns::Clock::duration processorTime()
{
    timespec t{};
    // Counts the processor time of all threads, but not time spent waiting. One reading means
    // little by itself; callers subtract two. A reading of 2 s and 500,000,000 ns becomes 2.5 s.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::duration_cast<bench::InTurns::Clock::duration>(std::chrono::seconds(t.tv_sec)
                                                                        + std::chrono::nanoseconds(t.tv_nsec));
}

// A full sync that uploads 1,000 edited rosters (100 batches), in turns with
// the same manifest and batches sent by the bare client; both upload the
// same rosters over the same versions.
void BM_FullSync_1000Dirty_CpuBesideBareClient(benchmark::State& state)
{
    // Must be a multiple of ten, as the floor cuts its records into full batches of ten.
    constexpr int kLists = 1000;
    Cloud& c = cloud();
    seedServer(kLists);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("army_lists")));
    // The files are written once. Later iterations mark the same rosters dirty again through the
    // saved state, without touching the files.
    for (int i = 0; i < kLists; ++i) {
        const QString id = rosterId(i);
        QFile f(dir.filePath(QStringLiteral("army_lists/%1.xml").arg(id)));
        f.open(QIODevice::WriteOnly);
        f.write(rosterXml(id).toUtf8());
    }
    auto api = c.api();
    using Clock = bench::InTurns::Clock;
    bench::InTurns turns;
    // Flipped after each iteration, so six iterations give three in each order. At least two are
    // needed, since report() divides by the floor's time of each order separately.
    bool engineFirst = false;
    for (auto _ : state) {
        // Every roster edited on the version the server holds.
        Json versions = Json::object();
        Json dirty = Json::array();
        Json times = Json::object();
        std::vector<Json> records;
        for (int i = 0; i < kLists; ++i) {
            const QString id = rosterId(i);
            versions[id.toStdString()] = c.backend.listVersion(id);
            dirty.push_back(id.toStdString());
            times[id.toStdString()] = "2026-12-01T10:00:00.000000Z";
        }
        auto local = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
        run(local->saveSyncData(Json{{"lastSyncedListVersions", versions}, {"listsDirty", dirty},
                                     {"lastModifiedTimes", times}}));
        // Started on the versions read just above. They still hold if the engine goes first, but
        // not once the floor has uploaded.
        auto engine = c.engine(dir.path(), local);
        // The first function is the floor, the second the engine's sync. Only the engine's time
        // comes back here; the floor's is summed inside `turns`.
        const Clock::duration took = turns.run(
            engineFirst,
            [&] {
                // The floor's records are made outside its time; their versions are the server's as it starts.
                records.clear();
                for (int i = 0; i < kLists; ++i) {
                    const QString id = rosterId(i);
                    records.push_back(Json{{"id", id.toStdString()}, {"name", "Roster"}, {"gameSystemId", "sys-10e"},
                                           {"gameSystemName", "sys-10e"}, {"points", 0}, {"detachment", nullptr},
                                           {"rosterData", rosterXml(id).toStdString()},
                                           {"clientModifiedAt", "2026-12-01T10:00:00.000000Z"},
                                           {"baseVersion", c.backend.listVersion(id)}});
                }
                const auto t0 = processorTime();
                benchmark::DoNotOptimize(run(api->getManifest()));
                for (size_t start = 0; start < records.size(); start += 10) {
                    std::vector<Json> batch(records.begin() + start, records.begin() + start + 10);
                    benchmark::DoNotOptimize(run(api->batchUpsertWithOcc(std::move(batch))));
                }
                return processorTime() - t0;
            },
            [&] {
                // The engine started above on versions the floor may have moved on: agree again.
                if (engineFirst) {
                    // Nothing has uploaded since this engine was started, so it can run as it is.
                    const auto t0 = processorTime();
                    run(engine->runFullSync(SyncKind::Manual));
                    return processorTime() - t0;
                }
                Json again = Json::object();
                for (int i = 0; i < kLists; ++i) {
                    again[rosterId(i).toStdString()] = c.backend.listVersion(rosterId(i));
                }
                // The old engine is closed before its saved state is replaced, and the new one is
                // made after that, so that it starts on the new versions.
                engine->onClose();
                run(local->saveSyncData(Json{{"lastSyncedListVersions", again}, {"listsDirty", dirty},
                                             {"lastModifiedTimes", times}}));
                engine = c.engine(dir.path(), local);
                // Read only now, so the restart of the engine is not charged to the sync.
                const auto t0 = processorTime();
                run(engine->runFullSync(SyncKind::Manual));
                return processorTime() - t0;
            });
        if (!engine->listsDirty().isEmpty()) {
            state.SkipWithError("rosters left dirty");
        }
        engine->onClose();
        // With UseManualTime() this value is the iteration's time: the engine's processor time,
        // without the preparation or the floor.
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        engineFirst = !engineFirst;
    }
    // The mean for one iteration, in the same unit as the benchmark's own time.
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(turns.floorTime()).count()
        / double(state.iterations());
    turns.report(state, "ratio_engine_first");
}

} // namespace

// Repeated, so the medians of its time, floor and ratios are reported.
BENCHMARK(BM_FullSync_1000Dirty_CpuBesideBareClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6)->Repetitions(5)->ReportAggregatesOnly(true);
// Wall-clock time is what counts for these four, because most of the delay is waiting, which
// processor time would leave out. One iteration per repetition makes each repetition seed the
// server again.
BENCHMARK(BM_FirstFullSync_Adopt300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Floor_Adopt300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullSync_Upload500Dirty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Floor_Upload500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    // Comes before the QCoreApplication, so that Qt's own first allocations are already made under
    // the chosen settings.
    bench::setUpAllocator();
    QCoreApplication app(argc, argv);
    return varnhold::bench::runBenchmarks(argc, argv);
}
