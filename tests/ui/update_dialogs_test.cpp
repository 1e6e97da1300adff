/*
 * Runs the update dialogs against a real update service that starts small shell scripts, so what a
 * script prints and the code it exits with decide which dialog opens. A test writes the check or
 * update script it needs into a temporary folder, starts the action and then waits for the dialog
 * state to change. The status tests need no scripts: they hand outcomes to the dialogs directly or
 * through a scripted updater. Ending the application is replaced by noting the exit code, so the
 * test process keeps running.
 */
#include "gamedata/script_host_runner.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "ui/update/update_dialogs.h"
#include "ui/widgets/notifier.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

using namespace varnhold;

namespace {

// Builds the expected value in the shape statusSections() returns: a list of maps, each with a
// heading and its lines.
QVariantList sections(std::initializer_list<std::pair<const char*, QStringList>> list)
{
    QVariantList out;
    for (const auto& [heading, lines] : list) {
        out << QVariantMap{{QStringLiteral("heading"), QString::fromUtf8(heading)}, {QStringLiteral("lines"), lines}};
    }
    return out;
}

// The update dialogs over a real update service whose scripts are /bin/sh
// scripts in a temporary folder standing in for the executable's.
class UpdateDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        UpdatePlatform platform;
        // Drops everything up to and including "-File", so that the shell receives the script path
        // and its arguments. For example {"-a", "-File", "s", "x"} has it at index 1, and mid(2)
        // leaves {"s", "x"}. Without "-File" the index is -1 and the list stays whole.
        platform.runner = std::make_shared<ScriptHostRunner>(QStringLiteral("/bin/sh"), [](const QStringList& args) {
            return args.mid(args.indexOf(QStringLiteral("-File")) + 1);
        });
        // A fixed installed version, different from the empty one the first test expects, so a
        // fallback to it would be noticed.
        platform.packageVersion = []() { return QStringLiteral("2.4.1"); };
        platform.executableFolder = [this]() { return m_folder.path(); };
        platform.fileExists = [](const QString& path) { return QFileInfo(path).isFile(); };
        // Only notes the code; really exiting would end the test program.
        platform.exitApplication = [this](int code) { m_exitCode = code; };
        m_dialogs.setService(std::make_shared<UpdateService>(platform));
    }

    void writeScript(const QString& name, const QByteArray& body)
    {
        // Opening for writing empties an existing file, so a second call replaces the script. The
        // file is flushed and closed when it goes out of scope, before the service can start it.
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }

    // Runs the check as a page would and waits for its end.
    void showDialogFor(QObject* page) { test::run(m_dialogs.showUpdateDialog(page)); }

    QTemporaryDir m_folder;
    Notifier m_notifier;
    // Declared after the folder and the notifier, so it is destroyed before them and never
    // outlives what it points to.
    UpdateDialogs m_dialogs{&m_notifier};
    // Empty until the service asks to exit, which keeps "not asked" apart from exit code 0.
    std::optional<int> m_exitCode;
};

} // namespace

TEST_F(UpdateDialogsTest, UpdateAvailableShowsTheReportedVersionsEvenWhenEmpty)
{
    writeScript(UpdateService::kCheckScript, "echo '{\"updateAvailable\":true}'\n");
    QObject page;
    showDialogFor(&page);
    EXPECT_TRUE(m_dialogs.isUpdateDialogOpen());
    // The script reported no versions, and the dialog shows just that instead of filling in the
    // installed 2.4.1.
    EXPECT_EQ(m_dialogs.currentVersion(), QString());
    EXPECT_EQ(m_dialogs.latestVersion(), QString());
    m_dialogs.later();
    EXPECT_FALSE(m_dialogs.isUpdateDialogOpen());

    // Overwrites the first script; the second check must replace the empty versions as well as
    // open the dialog again.
    writeScript(UpdateService::kCheckScript,
                "echo '{\"currentVersion\":\"2.4.1.0\",\"latestVersion\":\"2.5.0.0\",\"updateAvailable\":true}'\n");
    showDialogFor(&page);
    EXPECT_TRUE(m_dialogs.isUpdateDialogOpen());
    EXPECT_EQ(m_dialogs.currentVersion(), QStringLiteral("2.4.1.0"));
    EXPECT_EQ(m_dialogs.latestVersion(), QStringLiteral("2.5.0.0"));
}

TEST_F(UpdateDialogsTest, NoDialogWithoutUpdateOrWhenThePageIsGone)
{
    QObject page;
    showDialogFor(&page); // no script at all
    EXPECT_FALSE(m_dialogs.isUpdateDialogOpen());

    // The script does report an update, so only the vanished page can keep the dialog closed. The
    // sleep leaves time to delete the page while the check is under way.
    writeScript(UpdateService::kCheckScript, "sleep 0.2\necho '{\"updateAvailable\":true}'\n");
    auto* closing = new QObject;
    // The coroutine runs up to its first wait at once, so the check has begun before the page is
    // deleted on the next line.
    auto task = m_dialogs.showUpdateDialog(closing);
    delete closing; // the page goes while the script runs
    test::run(std::move(task));
    EXPECT_FALSE(m_dialogs.isUpdateDialogOpen());
}

TEST_F(UpdateDialogsTest, UpdateNowFailuresShowTheErrorOverTheOpenUpdateDialog)
{
    writeScript(UpdateService::kCheckScript, "echo '{\"updateAvailable\":true}'\n");
    QObject page;
    showDialogFor(&page);
    ASSERT_TRUE(m_dialogs.isUpdateDialogOpen());

    // No update script: the application keeps running.
    m_dialogs.updateNow();
    EXPECT_TRUE(test::waitUntil([&] { return m_dialogs.isErrorOpen(); }));
    EXPECT_FALSE(m_dialogs.isProgressOpen());
    // The error lies over the update dialog and does not replace it, so the player can still
    // choose again after closing the error.
    EXPECT_TRUE(m_dialogs.isUpdateDialogOpen());
    EXPECT_EQ(m_dialogs.errorText(), QStringLiteral("Update script not found. Please download the update manually."));
    m_dialogs.closeError();
    EXPECT_FALSE(m_dialogs.isErrorOpen());

    // The update script fails with code 2; the progress dialog shows meanwhile.
    writeScript(UpdateService::kUpdateScript, "exit 2\n");
    m_dialogs.updateNow();
    // Checked right after the call, before events are processed: the progress dialog has to open
    // in the call itself, not when the script answers.
    EXPECT_TRUE(m_dialogs.isProgressOpen());
    EXPECT_TRUE(test::waitUntil([&] { return m_dialogs.isErrorOpen(); }));
    EXPECT_FALSE(m_dialogs.isProgressOpen());
    EXPECT_TRUE(m_dialogs.isUpdateDialogOpen());
    EXPECT_TRUE(m_dialogs.errorText().contains(QStringLiteral("Update process failed to start (exit code: 2)")));
    EXPECT_TRUE(m_dialogs.errorText().endsWith(
        QStringLiteral("\n\nPlease try downloading the update manually from the releases page.")));
    // Covers both failures above: neither the missing script nor exit code 2 may end the
    // application.
    EXPECT_FALSE(m_exitCode.has_value());

    // A script that starts well ends the application; no error is shown.
    m_dialogs.closeError();
    writeScript(UpdateService::kUpdateScript, "exit 0\n");
    m_dialogs.updateNow();
    EXPECT_TRUE(test::waitUntil([&] { return m_exitCode.has_value(); }));
    // The application is asked to exit with 0, which is equal only if the optional is set.
    EXPECT_EQ(m_exitCode, 0);
    EXPECT_FALSE(m_dialogs.isErrorOpen());
}

TEST(UpdateStatusSections, OnlyHeadingsWithLinesShowInTheRunsOrder)
{
    Notifier notifier;
    UpdateDialogs dialogs(&notifier);
    // QMap sorts its keys, so iterating gives "Already Up To Date", "Removed Branches", "Updated".
    // orderedOutcome has to restore the order of the run, with "Updated" first.
    const QMap<QString, QStringList> onlyUpdated{{"Updated", {"wh40k-10e"}},
                                                 {"Already Up To Date", {}},
                                                 {"Removed Branches", {}}};
    dialogs.showUpdateStatus(UpdateDialogs::orderedOutcome(onlyUpdated));
    EXPECT_TRUE(dialogs.isStatusOpen());
    // Headings with an empty list are left out, so one section remains of three.
    EXPECT_EQ(dialogs.statusSections(), sections({{"Updated", {"wh40k-10e"}}}));

    // A sorted map still lists the headings in the order the run fills them.
    const QMap<QString, QStringList> all{{"Removed Branches", {"horus-heresy_dev"}},
                                         {"Updated", {"wh40k-10e", "age-of-sigmar"}},
                                         {"Already Up To Date", {"old-world"}}};
    dialogs.showUpdateStatus(UpdateDialogs::orderedOutcome(all));
    EXPECT_EQ(dialogs.statusSections(), sections({{"Updated", {"wh40k-10e", "age-of-sigmar"}},
                                                  {"Already Up To Date", {"old-world"}},
                                                  {"Removed Branches", {"horus-heresy_dev"}}}));

    // An insertion-ordered map keeps its own order; absent headings show nothing.
    dialogs.showUpdateStatus({{"Removed Branches", {"a_b"}}, {"Updated", {}}, {"Already Up To Date", {"c"}}});
    // This outcome did not go through orderedOutcome, so "Removed Branches" stays first as it was
    // given, and the empty "Updated" is dropped.
    EXPECT_EQ(dialogs.statusSections(), sections({{"Removed Branches", {"a_b"}}, {"Already Up To Date", {"c"}}}));
}

TEST(UpdateStatusSections, CloseClosesEveryOpenDialog)
{
    Notifier notifier;
    UpdateDialogs dialogs(&notifier);
    QSignalSpy closeAll(&dialogs, &UpdateDialogs::closeAllRequested);
    dialogs.showUpdateStatus({{"Updated", {"x"}}});
    dialogs.closeAllDialogs();
    EXPECT_FALSE(dialogs.isStatusOpen());
    EXPECT_FALSE(dialogs.isUpdateDialogOpen());
    EXPECT_FALSE(dialogs.isErrorOpen());
    // One call sends one request, however many of the dialogs were open.
    EXPECT_EQ(closeAll.count(), 1);
}

TEST(UpdateStatusSections, GameDataUpdateRunShowsItsOutcomeOrNoUpdates)
{
    Notifier notifier;
    UpdateDialogs dialogs(&notifier);
    QMap<QString, QStringList> next{{"Updated", {}}, {"Already Up To Date", {}}, {"Removed Branches", {}}};
    // The updater refers to next and copies it when it runs, so changing next between two runs
    // scripts the second outcome.
    dialogs.setGameDataUpdater([&next]() -> QCoro::Task<QMap<QString, QStringList>> { co_return next; });
    QObject page;

    dialogs.runGameDataUpdate(&page);
    // The run is started without a task to await, so its end is seen through the running flag.
    EXPECT_TRUE(test::waitUntil([&] { return !dialogs.isGameDataUpdateRunning(); }));
    EXPECT_FALSE(dialogs.isStatusOpen());
    EXPECT_EQ(notifier.currentTitle(), QStringLiteral("No Updates"));
    // Clears the notice of the first run before the second starts.
    notifier.dismissAll();

    // A list of data that was already current counts as an outcome: the status opens even though
    // nothing was updated.
    next[QStringLiteral("Already Up To Date")] = QStringList{QStringLiteral("wh40k-10e")};
    dialogs.runGameDataUpdate(&page);
    EXPECT_TRUE(test::waitUntil([&] { return dialogs.isStatusOpen(); }));
    EXPECT_EQ(dialogs.statusSections(), sections({{"Already Up To Date", {"wh40k-10e"}}}));
}

// The about page's check: "No Updates" only from a check that ran; one that
// could not run (no checker here, or the update server not reached) says so.
TEST_F(UpdateDialogsTest, AboutPageCheckSaysNoUpdatesOnlyWhenTheCheckRan)
{
    struct Case {
        const char* name;
        QByteArray script; // empty: none beside the executable
        QString title;
        QString messageStart;
    };
    const Case cases[] = {
        {"ran", "echo '{\"updateAvailable\":false}'\n", QStringLiteral("No Updates"),
         QStringLiteral("You are running the latest version of Varnhold")},
        {"no checker", {}, QStringLiteral("Error"),
         QStringLiteral("Failed to check for updates: this installation has no update checker")},
        {"server not reached", "exit 1\n", QStringLiteral("Error"),
         QStringLiteral("Failed to check for updates: the update server could not be asked (exit code 1). Check your "
                        "internet connection and try again.")},
    };
    QObject page;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the script of the case before must go; otherwise "no
        // checker" would still find one.
        QFile::remove(m_folder.filePath(UpdateService::kCheckScript));
        if (!c.script.isEmpty()) {
            writeScript(UpdateService::kCheckScript, c.script);
        }
        // The wait below ends as soon as a title is present, so a notice left from the previous
        // case would end it before this check has answered.
        m_notifier.dismissAll();
        m_dialogs.checkFromPage(&page);
        ASSERT_TRUE(test::waitUntil([&] { return !m_notifier.currentTitle().isEmpty(); }));
        EXPECT_EQ(m_notifier.currentTitle(), c.title);
        // Only the start is compared, which leaves the message free to go on, and the full text is
        // printed on failure.
        EXPECT_TRUE(m_notifier.currentMessage().startsWith(c.messageStart)) << m_notifier.currentMessage().toStdString();
        EXPECT_FALSE(m_dialogs.isUpdateDialogOpen());
    }
}
