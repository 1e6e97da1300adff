// The list sync engine against the loopback backend answering every request
// 50 ms late: a first full sync that adopts 300 rosters from the server, and
// a full sync that uploads 500 edited rosters. Each beside its floor: the
// same requests made one after another with the bare client, no engine.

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

using namespace varnhold;
using namespace varnhold::test;

namespace {

constexpr auto kLatency = std::chrono::milliseconds(50);

QString rosterId(int n) { return QStringLiteral("bn%1-aa-bb").arg(n, 6, 10, QLatin1Char('0')); }

// About 20 kB, the size of a mid-sized stored roster.
QString rosterXml(const QString& id)
{
    QString units;
    for (int u = 0; u < 60; ++u) {
        units += QStringLiteral("<selection id=\"u%1\" name=\"Unit %1\" number=\"1\"><costs><cost name=\"pts\" value=\"90\"/></costs>"
                                "<profiles><profile name=\"Unit %1\" typeName=\"Unit\"/></profiles></selection>\n").arg(u);
    }
    return QStringLiteral("<?xml version=\"1.0\"?>\n<roster id=\"%1\" name=\"Roster %1\" gameSystemId=\"sys-10e\">"
                          "<forces><force><selections>\n%2</selections></force></forces></roster>\n").arg(id, units);
}

struct Cloud {
    FakeIdentityServer identity;
    FakeDocumentStore documents;
    FakeBackend backend;
    CloudSettings settings;
    std::shared_ptr<FirebaseRestService> client;
    std::shared_ptr<SecureStorageService> store;

    Cloud()
    {
        identity.addAccount(QStringLiteral("player@example.org"), QStringLiteral("secret"), QStringLiteral("u1"));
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

    std::shared_ptr<ListSyncApiService> api()
    {
        std::weak_ptr<FirebaseRestService> weak = client;
        return ListSyncApiService::create(settings, [weak]() -> QCoro::Task<std::optional<QString>> {
            auto c = weak.lock();
            if (!c) {
                co_return std::nullopt;
            }
            auto t = c->getIdToken();
            std::optional<QString> token = co_await std::move(t);
            co_return token;
        });
    }

    std::shared_ptr<ListSyncService> engine(const QString& dir, std::shared_ptr<SecureStorageService> state)
    {
        ListSyncService::Config c;
        c.identity = client;
        c.storage = std::move(state);
        c.api = api();
        c.dataDir = dir;
        c.timings.firstSyncDelay = c.timings.periodic = std::chrono::hours(24);
        c.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        auto e = ListSyncService::create(c);
        run(e->init());
        return e;
    }
};

Cloud& cloud()
{
    static Cloud c;
    return c;
}

void seedServer(int count)
{
    Cloud& c = cloud();
    for (int i = 0; i < count; ++i) {
        const QString id = rosterId(i);
        c.backend.setList(id, FakeJson{{"id", id.toStdString()}, {"name", "Roster"}, {"rosterData", rosterXml(id).toStdString()}}, 1);
    }
}

void BM_FirstFullSync_Adopt300(benchmark::State& state)
{
    Cloud& c = cloud();
    seedServer(300);
    int requests = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto local = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
        auto engine = c.engine(dir.path(), local);
        c.backend.setFault(Fault::Slow, kLatency);
        const int before = c.backend.http().requestCount();
        run(engine->runFullSync(SyncKind::Manual));
        requests = c.backend.http().requestCount() - before;
        c.backend.setFault(Fault::None);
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
        for (const auto& [id, meta] : manifest->lists) {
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
        state.PauseTiming();
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("army_lists")));
        Json versions = Json::object();
        Json dirty = Json::array();
        for (int i = 0; i < 500; ++i) {
            const QString id = rosterId(i);
            QFile f(dir.filePath(QStringLiteral("army_lists/%1.xml").arg(id)));
            f.open(QIODevice::WriteOnly);
            f.write(rosterXml(id).toUtf8());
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
        for (size_t start = 0; start < records.size(); start += 10) {
            std::vector<Json> batch(records.begin() + start, records.begin() + start + 10);
            benchmark::DoNotOptimize(run(api->batchUpsertWithOcc(std::move(batch))));
        }
        requests = c.backend.http().requestCount() - before;
        c.backend.setFault(Fault::None);
    }
    state.counters["requests"] = requests;
}

} // namespace

BENCHMARK(BM_FirstFullSync_Adopt300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Floor_Adopt300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullSync_Upload500Dirty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Floor_Upload500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return varnhold::bench::runBenchmarks(argc, argv);
}
