// Acquisition of the rules database from a loopback rules site, the version
// check, and the cache file.

#include "fakes/fake_rules_site.h"
#include "rules/stratagem_service.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace std::chrono_literals;
using varnhold::test::FakeRulesSite;
using varnhold::test::LogCapture;
using varnhold::test::run;

namespace {

const QString kBundlePath = QStringLiteral("/assets/index-abc.js");
// Must equal the path the service asks for by itself when the page yields no usable reference; the
// tests read it back from the request log.
const QString kFallbackPath = QStringLiteral("/assets/index-25d2d753.js");

// EXPECT rather than ASSERT, because a fatal assertion cannot return a value: a missing fixture is
// reported and the caller goes on with empty bytes.
QByteArray fixtureBytes(const QString& name)
{
    QFile file(QStringLiteral(VARNHOLD_TEST_FIXTURES "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

QByteArray bundleWithVersion(int version)
{
    QByteArray bundle = fixtureBytes(QStringLiteral("bundle.js"));
    // The fixture must contain exactly data_version:57; without that text replace changes nothing
    // and gives no error.
    bundle.replace("data_version:57", "data_version:" + QByteArray::number(version));
    return bundle;
}

// The failure's message, or "no failure". (A task that throws must be caught
// inside a coroutine: waiting on it directly never returns.)
template <typename T>
QCoro::Task<std::string> failureOf(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        co_return std::string(e.what());
    }
    co_return std::string("no failure");
}

// Sets up a service against a local site serving version 57, with the data directory redirected to
// a temporary one. The directory and the site are declared before the service, so the service is
// destroyed first.
class RulesAcquisition : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_site.setBundle(kBundlePath, bundleWithVersion(57));
        m_site.setBundleReference(kBundlePath);
        makeService();
    }

    // Replacing the service drops what it held in memory, so the next read has to come from the
    // cache file or the site. One timeout covers page, bundle and version check.
    void makeService(std::chrono::milliseconds timeout = 5s)
    {
        StratagemServiceOptions options;
        options.siteRoot = m_site.rootUrl();
        options.pageTimeout = timeout;
        options.bundleTimeout = timeout;
        options.versionCheckTimeout = timeout;
        m_service = std::make_unique<StratagemService>(options);
    }

    QString cachePath() const { return m_dir.filePath(QStringLiteral("39voradata/processed_data.json")); }

    QByteArray cacheBytes() const
    {
        QFile file(cachePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Writes the bytes as given, past writeCacheFile, so a test can place the version where that
    // function would not.
    void writeCache(const QByteArray& bytes)
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("39voradata")));
        QFile file(cachePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::string fetchFailure() { return run(failureOf(m_service->fetchAndProcessData())); }

    StratagemService& service() { return *m_service; }

    varnhold::test::TempDataDir m_dir;
    FakeRulesSite m_site;
    std::unique_ptr<StratagemService> m_service;
};

} // namespace

TEST_F(RulesAcquisition, FetchesPageThenBundleAndKeepsTheData)
{
    const auto doc = run(service().fetchAndProcessData());
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["data_version"], 57);
    EXPECT_EQ((*doc)["stratagem"].size(), 2u);
    EXPECT_EQ(service().data(), doc);
    EXPECT_EQ(m_site.requestedPaths(), (QStringList{"/", kBundlePath}));
    EXPECT_TRUE(m_site.requests()[1].header("Range").isEmpty());
    // The caller writes the cache, not the fetch.
    EXPECT_FALSE(QFile::exists(cachePath()));
}

TEST_F(RulesAcquisition, BundleAddressFromThePage)
{
    struct Case {
        QString reference;
        QString requested;
    };
    const QString root = m_site.rootUrl();
    const Case cases[] = {
        {QStringLiteral("assets/index-1.js"), QStringLiteral("/assets/index-1.js")},
        {QStringLiteral("/assets/index-2.js"), QStringLiteral("/assets/index-2.js")},
        {root + QStringLiteral("/static/index-3.js"), QStringLiteral("/static/index-3.js")},
        // Addresses outside the configured rules site are not followed.
        {QStringLiteral("https://elsewhere.example/assets/index-4.js"), kFallbackPath},
        {QStringLiteral("http://localhost:%1/assets/index-5.js").arg(m_site.server().port()), kFallbackPath},
        {QStringLiteral("http://127.0.0.1:1/assets/index-6.js"), kFallbackPath},
    };
    for (const Case& c : cases) {
        m_site.server().clearRequests();
        // The bundle is served wherever the request should go, so the fetch succeeds and the
        // request log tells the outcome.
        m_site.setBundle(c.requested, bundleWithVersion(57));
        m_site.setBundleReference(c.reference);
        run(service().fetchAndProcessData());
        EXPECT_EQ(m_site.requestedPaths(), (QStringList{"/", c.requested})) << c.reference.toStdString();
    }
}

TEST_F(RulesAcquisition, FallbackPathWithoutAReference)
{
    m_site.setBundle(kFallbackPath, bundleWithVersion(58));
    m_site.setPageWithoutBundle();
    EXPECT_EQ((*run(service().fetchAndProcessData()))["data_version"], 58);
    EXPECT_EQ(m_site.requestedPaths().last(), kFallbackPath);

    m_site.server().clearRequests();
    // The page names a good bundle again but answers 503, so its body must not be used.
    m_site.setBundleReference(kBundlePath);
    m_site.setStatus(QStringLiteral("/"), 503);
    EXPECT_EQ((*run(service().fetchAndProcessData()))["data_version"], 58);
    EXPECT_EQ(m_site.requestedPaths(), (QStringList{"/", kFallbackPath}));
}

TEST_F(RulesAcquisition, FailureMessages)
{
    struct Case {
        QByteArray bundle;
        int status;
        std::string message;
    };
    // Each bundle gets one step further than the one before: no answer, no marker, no object after
    // the marker, an object without detachment.
    const Case cases[] = {
        {{}, 404, "Failed to process data: Error fetching data: 404"},
        {"var x={stratagem:[]};", 200, "Failed to process data: Could not find data_version marker"},
        {"var x={data_version:5};", 200, "Failed to process data: Could not find data object after data_version"},
        {"var x={data_version:5,d:{stratagem:[]}};", 200,
         "Failed to process data: Failed to parse data: Data does not contain expected structure"},
    };
    for (const Case& c : cases) {
        m_site.setBundle(kBundlePath, c.bundle);
        if (c.status != 200) {
            m_site.setStatus(kBundlePath, c.status);
        }
        EXPECT_EQ(fetchFailure(), c.message);
        EXPECT_FALSE(service().data());
        m_site.clearStatus(kBundlePath);
    }

    // The brace inside the string literal ends in a JSON parse error. Finding the expected text at
    // position 0 with rfind is a starts-with check; the rest of the message is the library's
    // wording.
    m_site.setBundle(kBundlePath, "var x={data_version:5,d:{stratagem:['{'],detachment:[]}};");
    EXPECT_EQ(fetchFailure().rfind("Failed to process data: Failed to parse data: [json.exception", 0), 0u);

    // The byte 0xff cannot occur in UTF-8. The message lacks the words Failed to parse data, so
    // bad encoding is reported apart from bad structure.
    m_site.setBundle(kBundlePath, "var x={data_version:5,d:{a:'\xff'}};");
    EXPECT_EQ(fetchFailure(), "Failed to process data: Malformed UTF-8 in response");
}

TEST_F(RulesAcquisition, StalledSiteEndsInTime)
{
    // The limit of 5000 ms below is loose for a 300 ms timeout but would not be met with the
    // fixture's default of 5 s.
    makeService(300ms);
    m_site.setSilent(kBundlePath);
    QElapsedTimer timer;
    timer.start();
    const std::string message = fetchFailure();
    EXPECT_EQ(message.rfind("Failed to process data: ", 0), 0u) << message;
    EXPECT_LT(timer.elapsed(), 5000);

    // Now the page itself hangs. The version check reports false where the fetch throws.
    m_site.setSilent(QStringLiteral("/"));
    timer.restart();
    EXPECT_FALSE(run(service().checkForRemoteVersionUpdate()));
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(RulesAcquisition, UnreachableSiteFails)
{
    m_site.server().close();
    EXPECT_EQ(fetchFailure().rfind("Failed to process data: ", 0), 0u);
    EXPECT_FALSE(run(service().checkForRemoteVersionUpdate()));
}

TEST_F(RulesAcquisition, AFailedFetchLeavesTheCacheToTheQueries)
{
    StratagemService::writeCacheFile(cachePath(), Json::parse(fixtureBytes(QStringLiteral("rules_db.json"))));
    // Loads the cache into memory first, so the null data() below shows that the failed fetch
    // dropped it. The query then reads the file again.
    run(service().loadCachedData());
    m_site.setStatus(kBundlePath, 500);
    EXPECT_NE(fetchFailure(), "no failure");
    EXPECT_FALSE(service().data());
    EXPECT_EQ(run(service().getGenericStratagems()).size(), 1);
}

TEST_F(RulesAcquisition, ARefreshReplacesEveryValueOfTheOldData)
{
    StratagemService::writeCacheFile(cachePath(), Json::parse(fixtureBytes(QStringLiteral("rules_db.json"))));
    // Asking for the sections also records the core rules publication id; the two checks after the
    // refresh depend on that.
    EXPECT_EQ(run(service().getCoreRuleSections()).size(), 3);
    EXPECT_EQ(service().coreRulesPublicationId(), QStringLiteral("pub-core"));

    // The bundle is JavaScript, not JSON: bare keys, single quotes and !0 for true. Both stratagem
    // and detachment have to be present, even if empty, or the fetch is refused.
    m_site.setBundle(kBundlePath,
                     "var x={data_version:60,d:{stratagem:[],detachment:[],"
                     "publication:[{id:'pub-new',name:'Core',isCoreRules:!0}],"
                     "rule_section:[{id:'s1',name:'FAQs',publicationId:'pub-new',displayOrder:1}]}};");
    QSignalSpy replaced(&service(), &StratagemService::dataReplaced);
    run(service().fetchAndProcessData());
    EXPECT_EQ(replaced.count(), 1);
    // The remembered id is cleared with the old data and stays unset until the sections are asked
    // for again.
    EXPECT_FALSE(service().coreRulesPublicationId());
    const auto sections = run(service().getCoreRuleSections());
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].name, QStringLiteral("FAQs"));
    EXPECT_EQ(service().coreRulesPublicationId(), QStringLiteral("pub-new"));
}

TEST_F(RulesAcquisition, CacheFilePutsTheVersionFirst)
{
    Json doc = Json::parse(fixtureBytes(QStringLiteral("rules_db.json")));
    doc.erase("data_version");
    doc["data_version"] = 57; // after the tables, as the acquisition leaves it
    StratagemService::writeCacheFile(cachePath(), doc);
    const QByteArray bytes = cacheBytes();
    EXPECT_TRUE(bytes.startsWith("{\"data_version\":57,\"faction_keyword\":[{"));
    // Makes sure the file outgrows the 4096 bytes in which the version check looks for the
    // version; in a smaller file the position would not matter.
    EXPECT_GT(bytes.size(), 4096);
    EXPECT_FALSE(bytes.contains('\n'));
    // Compares through nlohmann::json, which sorts object keys, because the file's key order
    // differs from that of doc.
    EXPECT_TRUE(nlohmann::json::parse(bytes.constBegin(), bytes.constEnd()) == nlohmann::json::parse(doc.dump()));
    // Written through a temporary file and renamed: nothing else is left.
    EXPECT_EQ(QDir(m_dir.filePath(QStringLiteral("39voradata"))).entryList(QDir::Files),
              QStringList{"processed_data.json"});
}

TEST_F(RulesAcquisition, VersionCheckWithoutAnyLocalDataRefreshes)
{
    LogCapture log;
    EXPECT_TRUE(run(service().checkForRemoteVersionUpdate()));
    EXPECT_TRUE(log.contains(QStringLiteral("39vora data_version changed: local=null, remote=57")));
    EXPECT_TRUE(log.contains(QStringLiteral("39vora data refreshed to version 57")));
    // Two requests for the check, then two more for the refresh, which reads the page afresh.
    EXPECT_EQ(m_site.requestedPaths(), (QStringList{"/", kBundlePath, "/", kBundlePath}));
    // Bytes 0 to 102399 are 102400 bytes, that is 100 times 1024.
    EXPECT_EQ(m_site.requests()[1].header("Range"), "bytes=0-102399");
    EXPECT_TRUE(m_site.requests()[3].header("Range").isEmpty());
    // Unlike a plain fetch, a refresh started by the check writes the cache.
    EXPECT_TRUE(cacheBytes().startsWith("{\"data_version\":57,"));
    EXPECT_EQ((*service().data())["data_version"], 57);
}

TEST_F(RulesAcquisition, VersionCheckCompares)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> cache; // none: no cache file
        bool inMemory;
        int remote;
        bool refreshed;
    };
    // The last case has the remote version in its file, but behind 5000 filler bytes, so it counts
    // as unknown and the data is fetched again.
    const Case cases[] = {
        {"same version in memory", std::nullopt, true, 57, false},
        {"new version in memory", std::nullopt, true, 58, true},
        {"same version in the file", QByteArray("{\"data_version\":57,\"stratagem\":[],\"detachment\":[]}"),
         false, 57, false},
        {"older version in the file", QByteArray("{\"data_version\": 56,\"stratagem\":[]}"), false, 57, true},
        {"version beyond the first 4096 bytes",
         "{\"stratagem\":[\"" + QByteArray(5000, 'x') + "\"],\"detachment\":[],\"data_version\":57}", false,
         57, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(cachePath());
        makeService();
        if (c.cache) {
            writeCache(*c.cache);
        }
        if (c.inMemory) {
            // This fetch gets the bundle left on the site before this case: 57 from SetUp, then 57
            // from the first case. A case placed after remote 58 would start with 58 in memory.
            run(service().fetchAndProcessData());
        }
        m_site.setBundle(kBundlePath, bundleWithVersion(c.remote));
        m_site.server().clearRequests();
        EXPECT_EQ(run(service().checkForRemoteVersionUpdate()), c.refreshed);
        EXPECT_EQ(m_site.requests().size(), c.refreshed ? 4 : 2);
        if (c.refreshed) {
            // The comma closes the number, so 57 cannot pass as the start of 570.
            EXPECT_TRUE(cacheBytes().startsWith("{\"data_version\":" + QByteArray::number(c.remote) + ','));
        }
    }
}

TEST_F(RulesAcquisition, VersionCheckSkips)
{
    struct Case {
        const char* name;
        std::function<void()> script;
        QStringList requested;
    };
    // 110 times 1024 is 112640 bytes of padding, which pushes the marker past the 102400 bytes
    // read.
    const QByteArray padded = "var pad='" + QByteArray(110 * 1024, 'p') + "';" + bundleWithVersion(57);
    // A foreign or absent reference ends the check after the page; the fallback path is for the
    // full fetch.
    const Case cases[] = {
        {"page fails", [this] { m_site.setStatus(QStringLiteral("/"), 500); }, {"/"}},
        {"page names no bundle", [this] { m_site.setPageWithoutBundle(); }, {"/"}},
        {"page names a foreign bundle",
         [this] { m_site.setBundleReference(QStringLiteral("https://elsewhere.example/index.js")); }, {"/"}},
        {"range read fails", [this] { m_site.setStatus(kBundlePath, 404); }, {"/", kBundlePath}},
        // The marker lies beyond the first 100 KB.
        {"no marker in the first 100 KB", [this, padded] { m_site.setBundle(kBundlePath, padded); },
         {"/", kBundlePath}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_site.clearStatus(QStringLiteral("/"));
        m_site.clearStatus(kBundlePath);
        m_site.setBundleReference(kBundlePath);
        m_site.setBundle(kBundlePath, bundleWithVersion(57));
        m_site.server().clearRequests();
        // The script runs after the reset, so it changes a site in its normal state and the log
        // holds this case's requests alone.
        c.script();
        EXPECT_FALSE(run(service().checkForRemoteVersionUpdate()));
        EXPECT_EQ(m_site.requestedPaths(), c.requested);
        EXPECT_FALSE(QFile::exists(cachePath()));
    }
}

TEST_F(RulesAcquisition, VersionCheckWarnsWithoutMarker)
{
    LogCapture log;
    m_site.setBundle(kBundlePath, "var pad='" + QByteArray(110 * 1024, 'p') + "';" + bundleWithVersion(57));
    EXPECT_FALSE(run(service().checkForRemoteVersionUpdate()));
    EXPECT_TRUE(log.contains(QStringLiteral("[StratagemService] Version check: no data_version in first 100KB of ")
                             + m_site.rootUrl() + kBundlePath));
}

TEST_F(RulesAcquisition, VersionCheckFailureIsNotFatal)
{
    LogCapture log;
    // The partial read finds a new version, but the full bundle is broken.
    m_site.setBundle(kBundlePath, "var x={data_version:90,d:{stratagem:[]}};");
    EXPECT_FALSE(run(service().checkForRemoteVersionUpdate()));
    EXPECT_TRUE(log.contains(QStringLiteral("39vora version check failed (non-fatal): Failed to process data: ")));
    EXPECT_FALSE(QFile::exists(cachePath()));
}

TEST_F(RulesAcquisition, RefetchForTheGameDataDownloadWritesTheCache)
{
    IRulesDatabaseRefresher& refresher = service();
    run(refresher.refetchRulesDatabase());
    EXPECT_TRUE(cacheBytes().startsWith("{\"data_version\":57,\"stratagem\":["));

    // A service with default options finds the same file, so the location comes from the data
    // directory and not from the options.
    StratagemService reader(StratagemServiceOptions{});
    run(reader.loadCachedData());
    EXPECT_EQ((*reader.data())["stratagem"].size(), 2u);

    m_site.setStatus(kBundlePath, 500);
    // The error reaches this caller, unlike in the version check, and the earlier cache file stays
    // in place.
    EXPECT_EQ(run(failureOf(refresher.refetchRulesDatabase())),
              "Failed to process data: Error fetching data: 500");
    EXPECT_TRUE(cacheBytes().startsWith("{\"data_version\":57,"));
}
