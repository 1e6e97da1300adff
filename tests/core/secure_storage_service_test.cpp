/*
 * Checks the secure storage service against a credential store held in memory: which keys it
 * touches and in what order, how it retries, and what it makes of odd stored data. The fixture
 * joins a store and a service and replaces the retry wait with one that records the delay, so that
 * failing stores cost no time. Tests run the service's coroutines to their end, then look at the
 * store's values and call log, the recorded waits and the captured log lines. Where operations
 * must overlap, the tasks are started first and run to their end afterwards.
 */
#include "support/qt_printers.h"
#include "core/memory_credential_store.h"
#include "core/secure_storage_service.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QCoroTimer>
#include <qcorosignal.h>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace varnhold;
using namespace std::chrono_literals;
using varnhold::test::LogCapture;
using varnhold::test::run;

namespace {

class SecureStorageTest : public ::testing::Test {
protected:
    // Declared before the service, because members are built in this order and the service is
    // given the store.
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    SecureStorageService service { store };
    std::vector<long long> waits; // the retry waits asked for, in ms

    void SetUp() override
    {
        // Record the waits instead of sleeping through them.
        service.setRetryWait([this](std::chrono::milliseconds delay) -> QCoro::Task<> {
            waits.push_back(delay.count());
            // Even a wait of 0 ms goes back to the event loop, which lets queued operations run
            // between two attempts, as a real wait would.
            co_await QCoro::sleepFor(0ms);
        });
    }

    // The stored map, read past the service. A missing key gives JSON null, so a comparison fails
    // plainly instead of the parse throwing.
    Json settings() const { return Json::parse(store->value("device_settings").value_or("null").toStdString()); }

    // Runs the task to its end and drops its result; returns the text of the exception it ended
    // in, or a null string on success. The task is taken over, as it can be run only once.
    template <typename T>
    static QString failureOf(QCoro::Task<T>&& task)
    {
        try {
            run(std::move(task));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

} // namespace

// ---- the start-up probe ----

TEST_F(SecureStorageTest, ProbeWritesReadsAndDeletesTheTestKey)
{
    // Has to exist before init(), or the first message would be missed.
    LogCapture capture;
    // init() hands back the service itself, so a caller can tell a live service from one that went
    // away during the probe.
    EXPECT_EQ(run(service.init()), &service);
    EXPECT_EQ(store->log(), (QStringList { "write:_test_key", "read:_test_key", "remove:_test_key" }));
    EXPECT_FALSE(store->value("_test_key"));
    // Messages of every level are compared, so a probe that goes well logs this one line and no
    // warning.
    EXPECT_EQ(capture.messages(), QStringList { "Initializing secure storage service" });
}

TEST_F(SecureStorageTest, ProbeOutcomes)
{
    const QString mismatch = "Secure storage test failed - value mismatch";
    const QString gaveUp = "Secure storage initialization failed, but continuing";
    // One way for the probe to go wrong, with the exact waits and messages it must lead to, in
    // order.
    struct Case {
        const char* name;
        std::function<void(MemoryCredentialStore&)> arrange;
        std::vector<long long> waits;
        QStringList warnings;
        QStringList severe;
    };
    // Three attempts at most. A mismatch costs a warning and no wait, so three of them give three
    // warnings and the one for giving up. An error costs a severe record and a wait, but none
    // follows the last attempt: three errors give 500 and 1000 ms, one error gives 500 ms alone.
    const std::vector<Case> cases = {
        { "mismatch every time: next attempt at once",
          [](auto& s) { s.garbleNextReads(3); }, {}, { mismatch, mismatch, mismatch, gaveUp }, {} },
        { "mismatch once", [](auto& s) { s.garbleNextReads(1); }, {}, { mismatch }, {} },
        { "error every time: 500 ms, then 1000 ms",
          [](auto& s) { s.setFailing(true, "locked"); }, { 500, 1000 }, { gaveUp },
          { "Error testing secure storage (attempt 1)", "Error testing secure storage (attempt 2)",
            "Error testing secure storage (attempt 3)" } },
        { "one error", [](auto& s) { s.failNext(1, "locked"); }, { 500 }, {},
          { "Error testing secure storage (attempt 1)" } },
    };
    for (const auto& c : cases) {
        auto memory = std::make_shared<MemoryCredentialStore>();
        c.arrange(*memory);
        SecureStorageService probed(memory);
        std::vector<long long> asked;
        probed.setRetryWait([&](std::chrono::milliseconds d) -> QCoro::Task<> {
            asked.push_back(d.count());
            co_await QCoro::sleepFor(0ms);
        });
        LogCapture capture;
        // Giving up is no failure for the caller: the service comes back in each of these cases.
        EXPECT_EQ(run(probed.init()), &probed) << c.name;
        EXPECT_EQ(asked, c.waits) << c.name;
        EXPECT_EQ(capture.messages(LogLevel::Warning), c.warnings) << c.name;
        EXPECT_EQ(capture.messages(LogLevel::Severe), c.severe) << c.name;
        for (const auto& r : capture.records()) {
            if (r.level == LogLevel::Severe) {
                // The cause travels in the record's error field; the messages compared above name
                // only the attempt.
                EXPECT_EQ(r.error, QStringLiteral("locked")) << c.name;
            }
        }
        // Also holds after mismatches, where the write did succeed: the probe still removes its
        // key.
        EXPECT_FALSE(memory->value("_test_key")) << c.name;
    }
}

namespace {

// Its removals wait until the test opens the gate (a name change is the
// signal anyone may emit); `started` is renamed when one begins.
class GatedStore : public MemoryCredentialStore {
public:
    QObject started;
    QObject gate;
    // Announces itself before it waits, so the test knows the probe has got as far as the removal.
    // The base call comes after the gate, and so does its entry in the log.
    QCoro::Task<> remove(QString key) override
    {
        // Qt emits objectNameChanged only when the name really changes. The object starts without
        // a name, so this first renaming is a signal.
        started.setObjectName(QStringLiteral("removing"));
        co_await qCoro(&gate, &QObject::objectNameChanged);
        co_await MemoryCredentialStore::remove(key);
    }
};

// A QCoro task runs at once up to its first wait, so the signal is being listened for as soon as
// this returns. Call it before whatever may rename the object, and keep the object alive until the
// task ends.
QCoro::Task<> renamed(QObject* object)
{
    co_await qCoro(object, &QObject::objectNameChanged);
}

} // namespace

TEST(SecureStorageLifetime, AServiceDestroyedDuringTheProbeIsNotHandedOut)
{
    auto store = std::make_shared<GatedStore>();
    // Taken before init() starts, since a signal emitted earlier would be lost and the test would
    // wait for ever.
    auto removing = renamed(&store->started);
    // A bare pointer, so that the test can delete the service in the middle of its own coroutine.
    auto* service = new SecureStorageService(store);
    auto probing = service->init();
    // Returns once the removal has begun; the probe now hangs on the gate.
    run(std::move(removing));
    // The order matters: the service goes while the probe is suspended, and the gate opens
    // afterwards, so the probe resumes without its service.
    delete service;
    store->gate.setObjectName(QStringLiteral("open"));
    // The probe must notice that its service is gone and give null, not a pointer to freed memory.
    EXPECT_EQ(run(std::move(probing)), nullptr);
    // The removal still went through, so no test key stays behind.
    EXPECT_EQ(store->log(), (QStringList { "write:_test_key", "read:_test_key", "remove:_test_key" }));
}

// ---- the lock and its retries ----

TEST_F(SecureStorageTest, AStoreThatAlwaysFailsGivesUpAfterThreeAttempts)
{
    store->setFailing(true, "keychain locked");
    LogCapture capture;
    // The caller gets the store's own error text, not the summary that goes into the log.
    EXPECT_EQ(failureOf(service.saveAuthToken("t0ken")), "keychain locked");
    EXPECT_EQ(waits, (std::vector<long long> { 500, 1000 }));
    // One store call for each attempt; the store logs calls that fail as well.
    EXPECT_EQ(store->log().size(), 3);
    EXPECT_EQ(capture.messages(LogLevel::Severe),
              (QStringList { "Storage operation failed: keychain locked",
                             "Storage operation failed: keychain locked",
                             "Storage operation failed: keychain locked",
                             "Storage operation failed after 3 attempts: keychain locked" }));
    // The value being saved must not reach the log, not even through a failure message.
    EXPECT_FALSE(capture.contains("t0ken"));
}

TEST_F(SecureStorageTest, RetryWaitsAreRealTime)
{
    SecureStorageService real(store); // the default, precise waits
    store->setFailing(true, "unavailable");
    LogCapture capture;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(real.getAuthToken()), "unavailable");
    // 500 ms after the first attempt and 1000 ms after the second. There is no upper limit, as a
    // busy machine may take longer.
    EXPECT_GE(clock.elapsed(), 1500);

    const auto records = capture.records();
    // Three failed attempts and the closing record. The latter follows the third attempt without a
    // wait, so the two gaps before it are the ones measured.
    ASSERT_EQ(records.size(), 4);
    const auto gap = [&](int a, int b) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(records[b].time - records[a].time).count();
    };
    // This bound is why the waits have to be precise: Qt's coarse timers may be off by 5 percent,
    // so a 500 ms wait could end after 475 ms.
    EXPECT_GE(gap(0, 1), 500);
    EXPECT_GE(gap(1, 2), 1000);
}

TEST_F(SecureStorageTest, AFailedAttemptFreesTheLockForQueuedOperations)
{
    // With a delay in the store the first save is still under way when the second one is called,
    // so the second has to queue for the lock.
    store->setLatency(1ms);
    store->failNext(1, "busy");
    // Starts at once and meets the one failure arranged above; the save after it finds the store
    // working again.
    auto first = service.saveUserEmail("a@example.org");
    auto second = service.saveUserUsername("alice");
    run(std::move(first));
    run(std::move(second));
    // The second operation ran while the first waited for its retry.
    EXPECT_EQ(store->log(), (QStringList { "write:user_email", "write:user_username", "write:user_email" }));
    EXPECT_EQ(store->value("user_email"), "a@example.org");
    EXPECT_EQ(store->value("user_username"), "alice");
}

TEST_F(SecureStorageTest, ConcurrentDeviceSettingSavesBothLand)
{
    store->setLatency(2ms); // every read and write yields, so bodies would interleave without the lock
    auto a = service.saveDeviceSetting("playerName", "Ana");
    auto b = service.saveDeviceSetting("overlayPort", 8080);
    // The three values differ in type, so the check below also shows that text, whole numbers and
    // fractions keep their JSON type.
    auto c = service.saveDeviceSetting("fontSizeMultiplier", 1.25);
    run(std::move(a));
    run(std::move(b));
    run(std::move(c));
    EXPECT_EQ(settings(), Json::parse(R"({"playerName":"Ana","overlayPort":8080,"fontSizeMultiplier":1.25})"));
    // Strict pairs of read and write. Had two saves read the same map before either wrote, the
    // later write would have dropped the other's key.
    EXPECT_EQ(store->log(), (QStringList { "read:device_settings", "write:device_settings",
                                           "read:device_settings", "write:device_settings",
                                           "read:device_settings", "write:device_settings" }));
}

// ---- device settings ----

TEST_F(SecureStorageTest, DeviceSettings)
{
    EXPECT_TRUE(run(service.getDeviceSetting("playerName")).is_null());
    EXPECT_EQ(run(service.getDeviceSettings()), Json::object()); // not 21 nulls

    run(service.saveDeviceSetting("playerName", "Ana"));
    // The settings live under one store key as a single compact JSON object, and a key that was
    // not saved does not appear in it.
    EXPECT_EQ(store->value("device_settings"), R"({"playerName":"Ana"})");
    EXPECT_EQ(run(service.getDeviceSetting("playerName")), "Ana");
    EXPECT_TRUE(run(service.getDeviceSetting("teamName")).is_null());

    const Json calculator = run(service.getDeviceSettings());
    // Once the map exists, the answer has the full set of calculator keys, with null for those not
    // saved; before that it was an empty object.
    ASSERT_EQ(calculator.size(), 21u);
    int i = 0;
    for (auto it = calculator.begin(); it != calculator.end(); ++it, ++i) {
        // The order is checked as well: the answer follows calculatorSettingKeys().
        EXPECT_EQ(QString::fromStdString(it.key()), SecureStorageService::calculatorSettingKeys()[i]);
        EXPECT_TRUE(it->is_null());
    }
    // playerName is in the stored map but is no calculator key, so it is filtered out here.
    EXPECT_FALSE(calculator.contains("playerName"));

    run(service.saveDeviceSetting("zidarevuzo_cover", true));
    // Saving a key again replaces its value and leaves the other entries of the map alone.
    run(service.saveDeviceSetting("playerName", "Bo"));
    EXPECT_EQ(run(service.getDeviceSettings())["zidarevuzo_cover"], true);
    EXPECT_EQ(settings(), Json::parse(R"({"playerName":"Bo","zidarevuzo_cover":true})"));
}

TEST_F(SecureStorageTest, AnUnreadableSettingsMapIsLeftAsItWasAndNeverLogged)
{
    store->setValue("device_settings", "secret-xyz-not-json");
    LogCapture capture;
    // The save has to fail: starting afresh from an empty map would overwrite whatever the text
    // still held.
    EXPECT_FALSE(failureOf(service.saveDeviceSetting("playerName", "Ana")).isEmpty());
    EXPECT_EQ(store->value("device_settings"), "secret-xyz-not-json");
    // Text that cannot be parsed counts as a failed attempt, so it is tried three times and then
    // summed up in a fourth record.
    EXPECT_EQ(capture.count(LogLevel::Severe), 4);
    // A JSON parser's error text can quote the input it stopped at, so logging it as it is could
    // give away the stored value.
    EXPECT_FALSE(capture.contains("secret-xyz"));

    store->setValue("device_settings", "[1,2]"); // JSON, but not an object
    EXPECT_FALSE(failureOf(service.getDeviceSetting("playerName")).isEmpty());
    EXPECT_FALSE(failureOf(service.getDeviceSettings()).isEmpty());
}

// ---- the other values ----

TEST_F(SecureStorageTest, TextValuesAndAuthData)
{
    EXPECT_FALSE(run(service.getAuthToken()));
    run(service.saveAuthToken("a"));
    run(service.saveRefreshToken("r"));
    run(service.saveUserEmail("e@x.org"));
    run(service.saveUserUsername("u"));
    run(service.saveAllListsSortBy("name"));
    // z comes before a on purpose, so that a writer that sorts the keys is caught below.
    run(service.saveSyncData(Json::parse(R"({"z":1,"a":[2]})")));
    run(service.saveDeviceSetting("playerName", "Ana"));
    EXPECT_EQ(run(service.getAuthToken()), "a");
    EXPECT_EQ(run(service.getRefreshToken()), "r");
    EXPECT_EQ(run(service.getUserEmail()), "e@x.org");
    EXPECT_EQ(run(service.getUserUsername()), "u");
    EXPECT_EQ(run(service.getAllListsSortBy()), "name");
    EXPECT_EQ(store->value("sync_data"), R"({"z":1,"a":[2]})"); // key order kept

    // Drops the entries of the saves above, so the next check sees the calls of clearAuthData()
    // alone.
    store->clearLog();
    run(service.clearAuthData());
    // Four removals and nothing else: sync data, device settings and the sort order outlive a
    // sign-out, as the reads below confirm.
    EXPECT_EQ(store->log(), (QStringList { "remove:auth_token", "remove:refresh_token",
                                           "remove:user_email", "remove:user_username" }));
    EXPECT_FALSE(run(service.getAuthToken()));
    EXPECT_FALSE(run(service.getUserUsername()));
    EXPECT_EQ(run(service.getSyncData()), Json::parse(R"({"z":1,"a":[2]})"));
    EXPECT_EQ(run(service.getDeviceSetting("playerName")), "Ana");
    EXPECT_EQ(run(service.getAllListsSortBy()), "name");

    run(service.clearSyncData());
    EXPECT_FALSE(run(service.getSyncData()));

    run(service.deleteAll());
    EXPECT_TRUE(store->keys().isEmpty());
    // After deleteAll() a missing map reads as null again, not as an error.
    EXPECT_TRUE(run(service.getDeviceSetting("playerName")).is_null());
    EXPECT_FALSE(run(service.getAllListsSortBy()));
}

// Each account's sync state stays its own: put aside at sign-out or when
// another account signs in, taken back when its account does, and a late
// write of a replaced engine lands with its own account.
TEST_F(SecureStorageTest, SyncStateBelongsToTheAccountThatMadeIt)
{
    // Account name in the current sync record; empty when there is no record or it names no
    // account.
    const auto owner = [this] {
        const auto data = run(service.getSyncData());
        return data && data->contains("account") ? QString::fromStdString((*data)["account"].get<std::string>()) : QString();
    };
    run(service.saveAuthToken("token"));
    // A record from before accounts were told apart becomes the first account's.
    run(service.saveSyncData(Json{{"listsDirty", Json::array({"r1"})}}));
    // The record saved above names no account; loading it for ada keeps its content and adds
    // "account".
    EXPECT_EQ(run(service.loadSyncDataFor("ada")), (Json{{"listsDirty", Json::array({"r1"})}, {"account", "ada"}}));
    EXPECT_EQ(owner(), "ada");

    // Another account starts from nothing; Ada's waits.
    EXPECT_FALSE(run(service.loadSyncDataFor("brom")));
    // Asking for brom did more than find nothing: it also moved Ada's record out of the current
    // place, so this read is empty too.
    EXPECT_FALSE(run(service.getSyncData()));
    run(service.saveSyncDataFor("brom", Json{{"listsDirty", Json::array({"r2"})}}));
    EXPECT_EQ(owner(), "brom");
    // Ada's engine, replaced, writes late: it goes to her record, not Brom's.
    run(service.saveSyncDataFor("ada", Json{{"listsDirty", Json::array({"r1", "r3"})}}));
    // Still r2 and brom: the current record is unchanged by the save for ada, whose r1 and r3 turn
    // up when she is loaded again.
    EXPECT_EQ(run(service.getSyncData()), (Json{{"listsDirty", Json::array({"r2"})}, {"account", "brom"}}));

    // Signed out: Brom's is put aside too, and a late write follows it there.
    run(service.stashSyncData());
    run(service.clearAuthData());
    EXPECT_FALSE(run(service.getSyncData()));
    // Before the sign-out a save for brom became the current record; now it goes to the one put
    // aside, so r4 is found there later and the current place stays empty.
    run(service.saveSyncDataFor("brom", Json{{"listsDirty", Json::array({"r2", "r4"})}}));
    EXPECT_FALSE(run(service.getSyncData()));

    run(service.saveAuthToken("token"));
    // Brings back the record with r3, so the late write replaced the one put aside instead of
    // being lost.
    EXPECT_EQ(run(service.loadSyncDataFor("ada")),
              (Json{{"listsDirty", Json::array({"r1", "r3"})}, {"account", "ada"}}));
    // Changes accounts without a stash in between: loading for brom puts Ada's record aside and
    // takes his back.
    EXPECT_EQ(run(service.loadSyncDataFor("brom")),
              (Json{{"listsDirty", Json::array({"r2", "r4"})}, {"account", "brom"}}));
    // Nobody to tell it by (a refused sign-in): the record is taken as it is.
    EXPECT_EQ(run(service.loadSyncDataFor(QString())),
              (Json{{"listsDirty", Json::array({"r2", "r4"})}, {"account", "brom"}}));

    // Saves made while no one was signed in wait for the next engine.
    run(service.addSignedOutEdit("r5"));
    // The same id again: it is kept once, at its first place, so the list reads r5, r6.
    run(service.addSignedOutEdit("r5"));
    run(service.addSignedOutEdit("r6"));
    EXPECT_EQ(run(service.getSignedOutEdits()), (QStringList{"r5", "r6"}));
    run(service.clearSignedOutEdits());
    EXPECT_TRUE(run(service.getSignedOutEdits()).isEmpty());
}

TEST_F(SecureStorageTest, CalculatorData)
{
    EXPECT_FALSE(run(service.loadZidarevuzoData()));
    // An empty text counts as no data, the same as a missing key, and is not handed to the parser
    // as broken JSON.
    store->setValue("zidarevuzo_data", "");
    EXPECT_FALSE(run(service.loadZidarevuzoData()));

    // Taken before the save, so the stored time can be checked against a lower bound without
    // knowing it exactly.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    run(service.saveZidarevuzoData(Json::parse(R"({"unit":"x"})"), Json::parse("[1]"), Json::parse(R"({"p":2})")));
    const auto loaded = run(service.loadZidarevuzoData());
    ASSERT_TRUE(loaded);
    // Gathers the names in the order they are stored, so the check covers the order of the fields
    // as well as their presence.
    QStringList keys;
    for (auto it = loaded->begin(); it != loaded->end(); ++it) {
        keys << QString::fromStdString(it.key());
    }
    EXPECT_EQ(keys, (QStringList { "selection", "weaponProfiles", "profileCounts", "timestamp" }));
    EXPECT_TRUE((*loaded)["timestamp"].is_number_integer());
    EXPECT_GE((*loaded)["timestamp"].get<qint64>(), before);

    run(service.clearZidarevuzoData());
    // Clearing removes the key itself; an empty text left behind would still count as a value
    // here.
    EXPECT_FALSE(store->value("zidarevuzo_data"));
}

TEST_F(SecureStorageTest, TolerantReaders)
{
    // One stored text and what a reader makes of it. The getters return different types, so each
    // is wrapped to give JSON and they can share a table.
    struct Case {
        const char* key;
        // No value means the key is absent, which is a different case from an empty text.
        std::optional<QString> stored;
        std::function<Json(SecureStorageService&)> read;
        Json expected;
    };
    const auto targets = [](SecureStorageService& s) { return run(s.getCustomTargetsData()); };
    // Turns the list of ids into a JSON array of strings, so it can be compared like the other
    // results.
    const auto ids = [](SecureStorageService& s) {
        Json out = Json::array();
        for (const auto& id : run(s.getPublicProfileListIds())) {
            out.push_back(id.toStdString());
        }
        return out;
    };
    const auto captions = [](SecureStorageService& s) { return run(s.getPublicProfileListCaptions()); };
    const auto shares = [](SecureStorageService& s) { return run(s.getProfileShareCache()); };
    // The readers differ in what they forgive. A single target object becomes a list of one, and
    // 42 an empty list. Among ids, 12 and null become the texts "12" and "null", while a null
    // caption becomes an empty text. In the share cache one entry that is no object voids the
    // whole cache, so a good r1 beside "r2":5 gives an empty object; unknown fields are dropped
    // and missing or null ones become empty.
    const std::vector<Case> cases = {
        { "custom_target_data", std::nullopt, targets, Json::array() },
        { "custom_target_data", R"({"name":"T"})", targets, Json::parse(R"([{"name":"T"}])") },
        { "custom_target_data", R"([{"a":1},{"b":2}])", targets, Json::parse(R"([{"a":1},{"b":2}])") },
        { "custom_target_data", "42", targets, Json::array() },
        { "public_profile_list_ids", std::nullopt, ids, Json::array() },
        { "public_profile_list_ids", "", ids, Json::array() },
        { "public_profile_list_ids", R"({"a":1})", ids, Json::array() },
        { "public_profile_list_ids", "not json", ids, Json::array() },
        { "public_profile_list_ids", R"(["x",12,null])", ids, Json::parse(R"(["x","12","null"])") },
        { "public_profile_list_captions", "", captions, Json::object() },
        { "public_profile_list_captions", "[1]", captions, Json::object() },
        { "public_profile_list_captions", "{broken", captions, Json::object() },
        { "public_profile_list_captions", R"({"r1":"Hi","r2":null,"r3":7})", captions,
          Json::parse(R"({"r1":"Hi","r2":"","r3":"7"})") },
        { "profile_share_cache", std::nullopt, shares, Json::object() },
        { "profile_share_cache", R"({"r1":"text"})", shares, Json::object() },
        { "profile_share_cache", R"({"r1":{"shareId":"s"},"r2":5})", shares, Json::object() },
        { "profile_share_cache", R"({"r1":{"contentHash":"h","shareId":"s","extra":1},"r2":{"shareId":null}})",
          shares, Json::parse(R"({"r1":{"shareId":"s","contentHash":"h"},"r2":{"shareId":"","contentHash":""}})") },
    };
    for (const auto& c : cases) {
        // A store of its own for each case, so a text from one case cannot be read in the next.
        auto memory = std::make_shared<MemoryCredentialStore>();
        if (c.stored) {
            memory->setValue(c.key, *c.stored);
        }
        SecureStorageService s(memory);
        LogCapture capture;
        EXPECT_EQ(c.read(s), c.expected) << c.key << " " << c.stored.value_or("<absent>").toStdString();
        // The odd data is absorbed inside the reader: a failed attempt would have left a severe
        // record and set off the retries.
        EXPECT_EQ(capture.count(LogLevel::Severe), 0) << c.key;
    }
}

TEST_F(SecureStorageTest, CustomTargetsThatAreNotObjectsFail)
{
    store->setValue("custom_target_data", R"([{"a":1},"b"])");
    // The limit of that tolerance: a list with something other than an object in it fails as a
    // whole, and the good first entry is not returned by itself.
    EXPECT_FALSE(failureOf(service.getCustomTargetsData()).isEmpty());
    // The check of the entries runs inside the retried operation, so bad data goes through the
    // same two waits as a failing store.
    EXPECT_EQ(waits, (std::vector<long long> { 500, 1000 }));
}

TEST_F(SecureStorageTest, WritersEncodeAsJson)
{
    run(service.setPublicProfileListIds({ "a", "b" }));
    EXPECT_EQ(store->value("public_profile_list_ids"), R"(["a","b"])");
    // b is given before a, and the stored text must keep that order.
    run(service.setPublicProfileListCaptions(Json::parse(R"({"b":"x","a":"y"})")));
    EXPECT_EQ(store->value("public_profile_list_captions"), R"({"b":"x","a":"y"})");
    run(service.setProfileShareCache(Json::parse(R"({"r":{"shareId":"s","contentHash":"h"}})")));
    // Read back through the getter, which rebuilds each entry from its two fields, so writer and
    // reader have to agree on their names.
    EXPECT_EQ(run(service.getProfileShareCache()), Json::parse(R"({"r":{"shareId":"s","contentHash":"h"}})"));
    run(service.saveCustomTargetsData(Json::parse(R"([{"name":"T","toughness":4}])")));
    EXPECT_EQ(store->value("custom_target_data"), R"([{"name":"T","toughness":4}])");
}
