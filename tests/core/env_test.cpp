/*
 * Tests how settings are parsed from the text of a .env file, loaded at start-up and turned into
 * service addresses. loadEnvironment reads the file from the data folder, or runs a loader passed
 * to it under a time limit, and reports trouble to the log instead of throwing. The loaded values
 * are shared by the whole process and read by Endpoints::current(), so EnvTest clears them before
 * and after each test.
 */
#include "core/env.h"
#include "core/endpoints.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/test_env.h"

using namespace varnhold;
using namespace std::chrono_literals;

namespace {

// ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper: the
// calling test runs on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class EnvTest : public ::testing::Test {
protected:
    void SetUp() override { Env::clearLoaded(); }
    void TearDown() override { Env::clearLoaded(); }
    test::TempDataDir dataDir;
    test::LogCapture log;
};

} // namespace

TEST(EnvParse, ReadsNameValueLines)
{
    const auto values = Env::parse(QStringLiteral(
        "# settings\n"
        "GITHUB_TOKEN=abc123\n"
        "\n"
        "export FIREBASE_PROJECT_ID = varnhold \n"
        "QUOTED=\"a b # not a comment\"\n"
        "SINGLE='x=y'\n"
        "TRAILING=value # comment\n"
        "EQUALS=a=b\n"
        "EMPTY=\n"
        "no equals sign\n"
        "=nameless\r\n"
        "WINDOWS=crlf\r\n"));
    EXPECT_EQ(values.value("GITHUB_TOKEN"), QStringLiteral("abc123"));
    EXPECT_EQ(values.value("FIREBASE_PROJECT_ID"), QStringLiteral("varnhold"));
    // Inside quotes a # belongs to the value, while in the unquoted TRAILING line it starts a
    // comment.
    EXPECT_EQ(values.value("QUOTED"), QStringLiteral("a b # not a comment"));
    EXPECT_EQ(values.value("SINGLE"), QStringLiteral("x=y"));
    EXPECT_EQ(values.value("TRAILING"), QStringLiteral("value"));
    // Only the first equals sign splits the line.
    EXPECT_EQ(values.value("EQUALS"), QStringLiteral("a=b"));
    // Checked with contains, because value() gives an empty string for a missing name too.
    EXPECT_TRUE(values.contains("EMPTY"));
    EXPECT_EQ(values.value("WINDOWS"), QStringLiteral("crlf"));
    // Twelve lines give eight values: the comment, the blank line, the line without an equals sign
    // and the one without a name are dropped.
    EXPECT_EQ(values.size(), 8);
}

TEST_F(EnvTest, LoadsTheFileFromTheDataFolderWithoutLoggingValues)
{
    writeFile(dataDir.filePath(".env"), "FIREBASE_API_KEY=secret-value-42\nGITHUB_TOKEN=ghp_hidden\n");
    test::run(loadEnvironment());
    EXPECT_EQ(Env::value("FIREBASE_API_KEY"), QStringLiteral("secret-value-42"));
    EXPECT_EQ(Env::value("GITHUB_TOKEN"), QStringLiteral("ghp_hidden"));
    EXPECT_FALSE(log.contains(QStringLiteral("secret-value-42")));
    EXPECT_FALSE(log.contains(QStringLiteral("ghp_hidden")));
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to load environment variables")));
}

TEST_F(EnvTest, MissingOrEmptyFileIsLoggedAndStartUpGoesOn)
{
    test::run(loadEnvironment());
    EXPECT_EQ(log.messages(LogLevel::Severe), QStringList{QStringLiteral("Failed to load environment variables")});
    // The message is a fixed text; the cause, which names the file, is in the record's error
    // field.
    ASSERT_EQ(log.records().size(), 1);
    EXPECT_TRUE(log.records().first().error.value_or(QString()).contains(QStringLiteral(".env")));

    log.clear();
    // A file with nothing but white space counts as empty and is logged just like a missing one.
    writeFile(dataDir.filePath(".env"), "  \n");
    test::run(loadEnvironment());
    EXPECT_EQ(log.messages(LogLevel::Severe), QStringList{QStringLiteral("Failed to load environment variables")});
    EXPECT_TRUE(Env::loaded().isEmpty());
}

TEST_F(EnvTest, SlowLoadTimesOutWithoutBeingCancelled)
{
    bool finished = false;
    // The limit is 30 ms and the loader takes 200 ms, so loadEnvironment returns while the loader
    // is still asleep.
    test::run(loadEnvironment(30ms, [&]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(200ms);
        Env::setLoaded({{QStringLiteral("LATE"), QStringLiteral("1")}});
        finished = true;
    }));
    EXPECT_EQ(log.messages(LogLevel::Warning), QStringList{QStringLiteral("Environment loading timed out")});
    EXPECT_FALSE(finished);
    // The loader goes on by itself and writes to the local flag, so the test has to wait for it
    // before it ends.
    EXPECT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_EQ(Env::value("LATE"), QStringLiteral("1"));
}

TEST_F(EnvTest, ProcessEnvironmentWinsOverTheFile)
{
    Env::setLoaded({{QStringLiteral("VARNHOLD_BACKEND_URL"), QStringLiteral("http://from-file")},
                    {QStringLiteral("VARNHOLD_SHARE_SITE_URL"), QStringLiteral("http://share.test/")}});
    qputenv("VARNHOLD_BACKEND_URL", "http://127.0.0.1:9");
    const Endpoints e = Endpoints::current();
    // The copy in e was taken while the variable was set, so the variable can go before the
    // checks. The last check then sees the value from the file again.
    qunsetenv("VARNHOLD_BACKEND_URL");
    EXPECT_EQ(e.backend, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(e.shareSite, QStringLiteral("http://share.test")) << "trailing slash dropped";
    // Neither the process environment nor the loaded values name this one, so it keeps its
    // default.
    EXPECT_EQ(e.githubApi, Endpoints::defaults().githubApi);
    EXPECT_EQ(Endpoints::current().backend, QStringLiteral("http://from-file"));
}

TEST(EndpointsDefaults, EveryServiceHasAnHttpsDefault)
{
    const Endpoints d = Endpoints::defaults();
    for (const QString& url : {d.githubApi, d.githubRaw, d.githubWeb, d.gameSystemManifest, d.identity,
                               d.secureToken, d.documentStore, d.backend, d.shareSite, d.rulesWebApp,
                               d.faviconService, d.webFontService, d.damageCalculator, d.war40k,
                               d.gameDatacards, d.adeptusMinimus, d.daimon, d.armyAssist,
                               d.auspexArray, d.yellowScribe}) {
        EXPECT_TRUE(url.startsWith(QStringLiteral("https://"))) << url.toStdString();
        // The defaults have the same form as an address that was set by hand, which loses its
        // trailing slash.
        EXPECT_FALSE(url.endsWith(QLatin1Char('/'))) << url.toStdString();
    }
    EXPECT_FALSE(d.onlineCheckHost.isEmpty());
}

TEST_F(EnvTest, ErrorArrivingAfterTheTimeOutIsStillLogged)
{
    bool failed = false;
    test::run(loadEnvironment(20ms, [&]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(100ms);
        failed = true;
        throw std::runtime_error("late failure");
    }));
    EXPECT_EQ(log.messages(LogLevel::Warning), QStringList{QStringLiteral("Environment loading timed out")});
    // The flag is set just before the throw, so it does not prove that the error was logged; the
    // wait needs the log count as well.
    EXPECT_TRUE(test::waitUntil([&] { return failed && log.count(LogLevel::Severe) == 1; }));
    EXPECT_EQ(log.messages(LogLevel::Severe), QStringList{QStringLiteral("Failed to load environment variables")});
}

TEST_F(EnvTest, EndpointsFollowTheLoadedFile)
{
    // Covers the whole way from the file on disk to the address in use, including the dropped
    // slash.
    writeFile(dataDir.filePath(".env"), "VARNHOLD_GITHUB_API_URL=http://127.0.0.1:4567/\n");
    test::run(loadEnvironment());
    EXPECT_EQ(Endpoints::current().githubApi, QStringLiteral("http://127.0.0.1:4567"));
}
