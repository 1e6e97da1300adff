/*
 * Exercises the update service end to end by running real shell scripts from a temporary folder in
 * place of the PowerShell ones. The fixture writes a script there, builds a service whose platform
 * hooks read and write fixture members, runs the check or the update, then compares the result
 * with the recorded arguments, exit code and log entries. A script has to be written before the
 * call that should find it. Version padding, JSON parsing and the choice of the platform's own
 * runner are tested without the fixture.
 */
#include "gamedata/script_host_runner.h"
#include "gamedata/update_service.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

using namespace varnhold;

namespace {

// A /bin/sh stand-in for PowerShell: it runs the script given after "-File"
// with the arguments that follow it, and remembers what it was asked to run.
struct ShellScriptHost {
    // Shared with the lambda made by runner(), so the record can still be read after the runner is
    // gone and stays valid for a runner that outlives this object.
    std::shared_ptr<QStringList> lastArguments = std::make_shared<QStringList>();

    std::shared_ptr<IProcessRunner> runner() const
    {
        // The list is recorded before it is cut, so tests can check the full PowerShell command
        // line although /bin/sh never sees its options.
        return std::make_shared<ScriptHostRunner>(QStringLiteral("/bin/sh"),
                                                  [seen = lastArguments](const QStringList& arguments) {
                                                      *seen = arguments;
                                                      // For {"-ExecutionPolicy", "Bypass", "-File",
                                                      // script, "-Silent"} the index is 2, so mid(3)
                                                      // leaves {script, "-Silent"}: sh runs the script
                                                      // with "-Silent" as its first argument. Without
                                                      // "-File" the list passes through unchanged.
                                                      const qsizetype file = arguments.indexOf(QStringLiteral("-File"));
                                                      return file < 0 ? arguments : arguments.mid(file + 1);
                                                  });
    }
};

// Holds the folder that plays the executable's directory, plus the state behind the platform
// hooks. A service made here captures the fixture by pointer and must not outlive it.
class UpdateServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // Replaces an earlier script of the same name, since WriteOnly truncates. The file is closed,
    // and so flushed, when the helper returns, before a test runs it. A failed ASSERT here leaves
    // just this helper; the test body goes on.
    void writeScript(const QString& name, const QByteArray& body)
    {
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }

    // The check script prints the text (as given) and ends with the code.
    void writeCheckScript(const QByteArray& output, int exitCode = 0)
    {
        QByteArray quoted = output;
        // A single quote cannot be escaped inside a single-quoted shell string, so it becomes
        // '\'': close, escaped quote, reopen. The text it's is written as 'it'\''s'. Passing the
        // text as an argument to '%s' also keeps printf from interpreting percent signs or
        // backslashes in it.
        quoted.replace('\'', "'\\''");
        writeScript(UpdateService::kCheckScript,
                    "printf '%s' '" + quoted + "'\nexit " + QByteArray::number(exitCode) + "\n");
    }

    // Without a runner the recording shell host is used; tests pass their own to simulate a
    // missing updater or a host that cannot start.
    UpdateService service(std::shared_ptr<IProcessRunner> runner = {})
    {
        UpdatePlatform platform;
        platform.runner = runner ? runner : m_host.runner();
        // Reads m_version at the time of the call, so a test can change it between services. A
        // null string stands for a version that cannot be read and throws.
        platform.packageVersion = [this]() {
            if (m_version.isNull()) {
                throw std::runtime_error("no version");
            }
            return m_version;
        };
        platform.executableFolder = [this]() { return m_folder.path(); };
        platform.fileExists = [](const QString& path) { return QFileInfo(path).isFile(); };
        // Records the code instead of ending the process, which would take the test run down with
        // it.
        platform.exitApplication = [this](int code) { m_exitCode = code; };
        return UpdateService(platform);
    }

    QTemporaryDir m_folder;
    ShellScriptHost m_host;
    QString m_version = QStringLiteral("2.4.1");
    // Empty until the service asks to exit, which tells "never asked" apart from an exit with code
    // 0.
    std::optional<int> m_exitCode;
};

} // namespace

// Exactly three parts gain ".0"; versions with one, two or four parts come back unchanged.
TEST(UpdateVersionForm, ThreePartVersionsGainAFourthPart)
{
    const std::vector<std::pair<QString, QString>> cases{
        {"2.4.1", "2.4.1.0"}, {"2.4", "2.4"}, {"2.4.1.7", "2.4.1.7"}, {"10.0.12", "10.0.12.0"}, {"2", "2"},
    };
    for (const auto& [version, expected] : cases) {
        EXPECT_EQ(UpdateService::fourPartVersion(version), expected) << qPrintable(version);
    }
}

// A missing key is accepted and leaves its default, but a key that is present must have the right
// type: {} parses, while a null latestVersion is rejected. "status" and "message" are type-checked
// too, although the result does not carry them. Whitespace around the object is allowed; an array
// or a bare string at the top level is not.
TEST(UpdateCheckResultJson, TypesAreCheckedAndMissingKeysTakeTheirDefaults)
{
    struct Case {
        const char* output;
        std::optional<UpdateCheckResult> expected; // none: the conversion fails
    };
    const UpdateCheckResult onlyFlag{QString(), QString(), true};
    const std::vector<Case> cases{
        {R"({"status":"ok","message":"hi","currentVersion":"2.4.1.0","latestVersion":"2.5.0.0","updateAvailable":true})",
         UpdateCheckResult{"2.4.1.0", "2.5.0.0", true}},
        {R"({"updateAvailable":true})", onlyFlag},
        {R"({})", UpdateCheckResult{}},
        {"  {\"currentVersion\":\"1.0.0.0\",\"updateAvailable\":false}\r\n", UpdateCheckResult{"1.0.0.0", "", false}},
        {"Checking for updates...", std::nullopt},
        {"", std::nullopt},
        {R"([{"updateAvailable":true}])", std::nullopt},
        {R"("text")", std::nullopt},
        {R"({"updateAvailable":"true"})", std::nullopt},
        {R"({"updateAvailable":1})", std::nullopt},
        {R"({"latestVersion":2.5,"updateAvailable":true})", std::nullopt},
        {R"({"latestVersion":null,"updateAvailable":true})", std::nullopt},
        {R"({"status":false,"updateAvailable":true})", std::nullopt},
        {R"({"message":["a"],"updateAvailable":true})", std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.expected) {
            UpdateCheckResult result;
            ASSERT_NO_THROW(result = UpdateService::parseCheckOutput(c.output)) << c.output;
            EXPECT_EQ(result, *c.expected) << c.output;
        } else {
            EXPECT_THROW(UpdateService::parseCheckOutput(c.output), std::invalid_argument) << c.output;
        }
    }
}

TEST_F(UpdateServiceTest, CheckScriptOutputBecomesTheResult)
{
    struct Case {
        QByteArray output;
        int exitCode;
        UpdateCheckResult expected; // its failure: the start of the text, empty when the check ran
    };
    // A non-zero exit code discards the output, even valid JSON as in the exit 1 case, and reports
    // the running version padded from 2.4.1 to 2.4.1.0. The text stops before the number so one
    // prefix serves codes 1 and 2.
    const UpdateCheckResult running{"2.4.1.0", "", false, "the update server could not be asked (exit code "};
    // Exit code 0 with output that does not parse leaves both versions empty.
    const UpdateCheckResult failed{"", "", false, "the update check could not run: "};
    const std::vector<Case> cases{
        {R"({"status":"ok","currentVersion":"2.4.1.0","latestVersion":"2.5.0.0","updateAvailable":true})", 0,
         {"2.4.1.0", "2.5.0.0", true}},
        {R"({"updateAvailable":true})", 0, {"", "", true}},
        {"not json at all", 0, failed},
        {R"([1,2,3])", 0, failed},
        {R"({"currentVersion":"2.4.1.0","latestVersion":"2.5.0.0","updateAvailable":"yes"})", 0, failed},
        {R"({"currentVersion":"2.4.1.0","latestVersion":"2.5.0.0","updateAvailable":true})", 1, running},
        {"", 2, running},
    };
    for (const Case& c : cases) {
        writeCheckScript(c.output, c.exitCode);
        UpdateService updates = service();
        UpdateCheckResult result = test::run(updates.checkForUpdates());
        // A check that could not run says so, never that there is no update.
        EXPECT_TRUE(result.failure.startsWith(c.expected.failure) && result.failure.isEmpty() == c.expected.failure.isEmpty())
            << result.failure.toStdString();
        // The text was checked by prefix above; overwriting it lets the comparison below cover the
        // remaining fields.
        result.failure = c.expected.failure;
        EXPECT_EQ(result, c.expected) << c.output.constData() << " exit " << c.exitCode;
    }
    // The script host was asked to run the check script by its full path.
    EXPECT_EQ(*m_host.lastArguments,
              (QStringList{"-ExecutionPolicy", "Bypass", "-File", m_folder.filePath(UpdateService::kCheckScript)}));
}

// Both a missing script and a runner without an updater lead to the same failure text, with the
// running version still filled in.
TEST_F(UpdateServiceTest, CheckWithoutScriptOrUpdaterReportsTheRunningVersion)
{
    test::LogCapture log;
    UpdateService noScript = service();
    const QString noChecker = QStringLiteral("this installation has no update checker; look for a newer version on "
                                             "the product's web site");
    EXPECT_EQ(test::run(noScript.checkForUpdates()), (UpdateCheckResult{"2.4.1.0", "", false, noChecker}));
    EXPECT_TRUE(m_host.lastArguments->isEmpty()); // nothing was run

    // Where the platform has no updater, a script beside the executable is not run either.
    writeCheckScript(R"({"updateAvailable":true})");
    // A two-part version is reported without padding, and differs from the first half so a stale
    // value would show.
    m_version = QStringLiteral("2.4");
    UpdateService noUpdater = service(std::make_shared<NoUpdaterRunner>());
    EXPECT_EQ(test::run(noUpdater.checkForUpdates()), (UpdateCheckResult{"2.4", "", false, noChecker}));
}

// The script would report an available update in both halves, so empty versions show that nothing
// from it reaches the result when the check fails around it.
TEST_F(UpdateServiceTest, CheckFailuresGiveEmptyVersions)
{
    writeCheckScript(R"({"currentVersion":"2.4.1.0","latestVersion":"2.5.0.0","updateAvailable":true})");
    m_version = QString(); // unreadable
    UpdateService noVersion = service();
    UpdateCheckResult result = test::run(noVersion.checkForUpdates());
    EXPECT_TRUE(result.failure.startsWith(QStringLiteral("the update check could not run: "))) << result.failure.toStdString();
    // Rebuilt without the failure text, so the other three fields can be compared with a default
    // result.
    EXPECT_EQ((UpdateCheckResult{result.currentVersion, result.latestVersion, result.updateAvailable}), UpdateCheckResult{});

    // Readable again, so the host that does not exist is the sole cause of the second failure.
    m_version = QStringLiteral("2.4.1");
    UpdateService noHost =
        service(std::make_shared<ScriptHostRunner>(m_folder.filePath(QStringLiteral("no-such-host"))));
    result = test::run(noHost.checkForUpdates());
    EXPECT_FALSE(result.failure.isEmpty());
    EXPECT_EQ((UpdateCheckResult{result.currentVersion, result.latestVersion, result.updateAvailable}), UpdateCheckResult{});
}

TEST_F(UpdateServiceTest, MissingUpdateScriptAsksForAManualDownloadAndKeepsRunning)
{
    UpdateService updates = service();
    const UpdateStartOutcome outcome = test::run(updates.startUpdate());
    EXPECT_FALSE(outcome.exiting);
    EXPECT_EQ(outcome.errorText, QStringLiteral("Update script not found. Please download the update manually."));
    EXPECT_FALSE(m_exitCode.has_value());

    // This script would succeed if it ran, so the unset exit code below shows that the runner's
    // missing updater stops the update first.
    writeScript(UpdateService::kUpdateScript, "exit 0\n");
    UpdateService noUpdater = service(std::make_shared<NoUpdaterRunner>());
    EXPECT_EQ(test::run(noUpdater.startUpdate()).errorText, UpdateService::kScriptNotFoundText);
    EXPECT_FALSE(m_exitCode.has_value());
}

TEST_F(UpdateServiceTest, FailedUpdateScriptIsReportedWithItsExitCode)
{
    writeScript(UpdateService::kUpdateScript, "exit 2\n");
    test::LogCapture log;
    UpdateService updates = service();
    const UpdateStartOutcome outcome = test::run(updates.startUpdate());
    EXPECT_FALSE(outcome.exiting);
    EXPECT_EQ(outcome.errorText, QStringLiteral("An error occurred while starting the update: Update process failed "
                                                "to start (exit code: 2)\n\nPlease try downloading the update "
                                                "manually from the releases page."));
    EXPECT_FALSE(m_exitCode.has_value());
    // Compared before the second service starts, so the list holds just this failure: first the
    // exit code, then the message that is also embedded in the error text.
    EXPECT_EQ(log.messages(LogLevel::Severe),
              (QStringList{"Update process exited with error code: 2",
                           "Failed to start update process: Update process failed to start (exit code: 2)"}));

    // A host that cannot be started is reported the same way.
    UpdateService noHost =
        service(std::make_shared<ScriptHostRunner>(m_folder.filePath(QStringLiteral("no-such-host"))));
    const UpdateStartOutcome notStarted = test::run(noHost.startUpdate());
    EXPECT_TRUE(notStarted.errorText.startsWith(QStringLiteral("An error occurred while starting the update: ")));
    EXPECT_FALSE(m_exitCode.has_value());
}

// "$*" joins the script's arguments without its own path, so started.txt should hold just
// "-Silent". Finding that file in m_folder proves the working folder, because the script names it
// by a relative path.
TEST_F(UpdateServiceTest, SuccessfulUpdateScriptEndsTheApplication)
{
    // Written to the working folder, which must be the executable's.
    writeScript(UpdateService::kUpdateScript, "printf '%s' \"$*\" > started.txt\nexit 0\n");
    test::LogCapture log;
    UpdateService updates = service();
    const UpdateStartOutcome outcome = test::run(updates.startUpdate());
    EXPECT_TRUE(outcome.exiting);
    // Must be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(m_exitCode.has_value());
    EXPECT_EQ(*m_exitCode, 0);
    // "-Silent" follows the script path, which makes it an argument of the script and not of the
    // host.
    EXPECT_EQ(*m_host.lastArguments, (QStringList{"-ExecutionPolicy", "Bypass", "-File",
                                                  m_folder.filePath(UpdateService::kUpdateScript), "-Silent"}));
    QFile started(m_folder.filePath(QStringLiteral("started.txt")));
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), QByteArray("-Silent"));
    EXPECT_EQ(log.messages(LogLevel::Info), (QStringList{"Starting Windows update process...",
                                                         "Update process started successfully, exiting application"}));
}

// A bare program name would be looked up through the search path, so the full path decides which
// executable runs. The path is built with backslashes on other platforms as well, which lets this
// check run everywhere.
TEST(UpdatePlatformRunner, PowerShellIsNamedByItsAbsolutePath)
{
    const QString path = windowsPowerShellPath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"))) << qPrintable(path);
    EXPECT_NE(path, QStringLiteral("powershell.exe"));
#if !defined(Q_OS_WIN)
    // Outside Windows the platform's runner reports no updater, the situation the fixture tests
    // simulate with NoUpdaterRunner.
    EXPECT_FALSE(makePlatformProcessRunner()->isUpdaterPresent());
#endif
}
