// Publishing the own profile with 20 public rosters of which one changed since
// the last publish, through the profile page's state against the loopback
// backends answering every request 20 ms late; beside its floor, the same
// requests (the token refresh, one share, the publish, the metadata) made bare with the clients.

#include "bench_support.h"

#include "cloud/firebase_rest_service.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "engine/app_controller.h"
#include "engine/irosterrepository.h"
#include "fakes/fake_cloud_servers.h"
#include "fakes/fake_publishing_backend.h"
#include "gamedata/army_list_parser.h"
#include "social/public_profile_api_service.h"
#include "support/test_env.h"
#include "ui/social/own_profile_state.h"

using namespace varnhold;
using namespace varnhold::test;

namespace {

// The publish benchmark also uses this as the modulus when it picks the roster to change.
constexpr int kRosters = 20;
// Four requests made one after the other would wait at least 80 ms, so the number of round trips
// weighs heavily in the result.
constexpr auto kLatency = std::chrono::milliseconds(20);

// The order of the members matters, as they are destroyed in reverse: `state` holds a plain
// pointer to the controller's repository and the controller one to `client`, so each must go
// before what it points to. `social` is built on `backend` and so comes after it.
struct Profile {
    TempDataDir data;
    FakeIdentityServer identity;
    FakeDocumentStore documents;
    FakeBackend backend;
    FakePublishingBackend social{backend.http()};
    CloudSettings settings;
    std::shared_ptr<SecureStorageService> store;
    std::shared_ptr<FirebaseRestService> client;
    std::shared_ptr<PublicProfileApiService> api;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<OwnProfileState> state;
    QList<ArmyListPtr> rosters;

    // Brings the profile to the point where a publish has already succeeded: servers and account
    // first, then sign-in, the stored public rosters, and finally one full publish. It runs
    // without added latency, since `slow` is not called here.
    Profile()
    {
        identity.addAccount(QStringLiteral("player@example.org"), QStringLiteral("secret"), QStringLiteral("u1"));
        // The id `u1` ties this document to the account above; the floor asks for its metadata
        // under the same id.
        documents.setDocument(QStringLiteral("users/u1"), FakeJson{{"username", {{"stringValue", "Castellan"}}}});
        settings.endpoints.identity = identity.baseUrl();
        settings.endpoints.secureToken = identity.baseUrl();
        settings.endpoints.documentStore = documents.baseUrl();
        settings.endpoints.backend = backend.baseUrl();
        settings.apiKey = QStringLiteral("test-key");
        store = std::make_shared<SecureStorageService>(std::make_shared<MemoryCredentialStore>());
        client = FirebaseRestService::create(settings, store);
        run(client->signInWithEmailAndPassword(QStringLiteral("player@example.org"), QStringLiteral("secret")));
        // The callback holds the client weakly, so `api` does not keep it alive. Once the client
        // is gone the callback yields no token.
        std::weak_ptr<FirebaseRestService> weak = client;
        api = std::make_shared<PublicProfileApiService>(settings, [weak]() -> QCoro::Task<std::optional<QString>> {
            auto c = weak.lock();
            if (!c) {
                co_return std::nullopt;
            }
            // `c` stays a local of the coroutine across the wait, so the client cannot be
            // destroyed while the token is being fetched.
            auto t = c->getIdToken();
            std::optional<QString> token = co_await std::move(t);
            co_return token;
        });
        AppControllerServices services;
        services.identity = client.get();
        services.secureStorage = store;
        controller = std::make_unique<AppController>(services);
        IRosterRepository& library = controller->repository();
        for (int i = 0; i < kRosters; ++i) {
            auto roster = bench::makeRoster(i, QStringLiteral("Imperium - Space Marines"));
            run(library.saveArmyList(roster));
            // The roster is saved first, because it is marked public by its id alone.
            run(library.addPublicListWithCaption(roster->id, QStringLiteral("List %1").arg(i)));
            rosters.append(roster);
        }
        run(library.loadArmyLists(true));
        OwnProfileServices s;
        s.identity = client;
        s.social = api;
        s.rosters = &library;
        s.store = store;
        state = std::make_unique<OwnProfileState>(s);
        run(state->loadProfile());
        run(state->publish()); // every roster shared once; the cache holds them
    }

    // The counts run on from the start of the servers, setup included, so callers take the
    // difference of two readings.
    int requests()
    {
        return backend.http().requestCount() + identity.http().requestCount() + documents.http().requestCount();
    }

    // Switches the delay on or off for the three servers and the publishing backend together. The
    // latter is not in the list and has its own setter.
    void slow(bool on)
    {
        // The element type is spelled out because the three pointers have different types, from
        // which a plain braced list could not deduce one.
        for (FaultyPeer* peer : std::initializer_list<FaultyPeer*>{&identity, &documents, &backend}) {
            peer->setFault(on ? Fault::Slow : Fault::None, kLatency);
        }
        social.setLatency(on ? kLatency : std::chrono::milliseconds(0));
    }
};

// One profile serves both benchmarks, so changed rosters and shares carry over from one repetition
// to the next.
Profile& profile()
{
    static Profile p;
    return p;
}

// Each pass edits one roster with the clock paused, then times the publish through the page's
// state. The switching of the latency and the final check fall inside the timed part, but make no
// requests through the state.
void BM_Publish20_OneChanged(benchmark::State& state)
{
    Profile& p = profile();
    int requests = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // `round` starts at 0 in each repetition, so three iterations change rosters 0, 1 and 2.
        const ArmyListPtr changed = p.rosters[round++ % kRosters];
        // Adds to the current points, so a roster picked again in a later repetition still differs
        // from what was last published: +5 the first time, +10 the second.
        changed->points += 5;
        run(p.controller->repository().saveArmyList(changed));
        const int shares = int(p.backend.shareIds().size());
        state.ResumeTiming();
        p.slow(true);
        const int before = p.requests();
        run(p.state->publish());
        requests = p.requests() - before;
        p.slow(false);
        // Guards the meaning of the number: one more share than before shows that the unchanged
        // rosters were not shared again, and a state still dirty means that the publish did not
        // complete.
        if (int(p.backend.shareIds().size()) != shares + 1 || p.state->dirty()) {
            state.SkipWithError("not exactly one new share");
        }
    }
    state.counters["requests"] = requests;
}

// The payload and the request are prepared with the clock paused, which leaves the client calls
// and their waiting as the measured work.
void BM_Floor_Publish20_OneChanged(benchmark::State& state)
{
    Profile& p = profile();
    int requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const ArmyListPtr changed = p.rosters.first();
        const QString xml = QString::fromUtf8(ArmyListParser::generateXmlUtf8(*changed));
        SharedArmyList payload = run(SharedArmyList::fromArmyList(changed, xml));
        PublishProfileRequest request;
        request.username = QStringLiteral("Castellan");
        // Reuses the lists of the last publish, so the request carries as many entries as a real
        // one. The publish in the constructor guarantees that there is one.
        request.lists = p.social.lastPublish()["lists"].get<std::vector<Json>>();
        state.ResumeTiming();
        p.slow(true);
        const int before = p.requests();
        run(p.client->forceRefreshToRealUser());
        benchmark::DoNotOptimize(run(p.client->createProfileShare(payload)));
        run(p.api->publishProfile(request));
        benchmark::DoNotOptimize(run(p.api->getMetadataByUserId(QStringLiteral("u1"))));
        requests = p.requests() - before;
        p.slow(false);
    }
    // Holds the count of the last iteration, not a sum, and can be compared directly with the
    // counter of the other benchmark.
    state.counters["requests"] = requests;
}

} // namespace

// Real time is used because most of a publish is spent waiting, which CPU time would not show.
// Three iterations in three repetitions make nine publishes, reported as aggregates only.
BENCHMARK(BM_Publish20_OneChanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Floor_Publish20_OneChanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

VARNHOLD_BENCHMARK_MAIN()
