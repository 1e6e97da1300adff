/*
 * Tests the state objects behind the settings and about pages: what they store, what they show and
 * which message the user gets. The fixture for each page fills a services struct with callbacks
 * that read or change fixture members, so a test sets a member and watches the page respond. Work
 * that returns a task is driven with test::run; calls that return nothing are followed by
 * waitUntil, which polls for the result. A Messages object wraps one action and must exist before
 * it, since it records from its construction on.
 */
#include "engine/app_controller.h"
#include "engine/engine_fakes.h"
#include "gamedata/game_system_service.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "ui/settings/about_screen_state.h"
#include "ui/settings/log_export_service.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/shell/game_data_adapters.h"
#include "ui/widgets/app_colors.h"
#include "ui/widgets/notifier.h"
#include "ui/widgets/theme_preferences.h"
#include "ui/widgets/platform_service.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace varnhold;

namespace {

// The messages shown from its start: the first one shows at once, later ones
// wait in the queue and are counted.
class Messages {
public:
    // Starts from an empty notifier, so a message left by an earlier action can't be taken for one
    // of this block. The clearing comes before the connect, which keeps changes caused by it out
    // of the record. The isShowing test drops change signals that come when nothing is on display.
    explicit Messages(Notifier& notifier) : m_notifier(&notifier)
    {
        notifier.dismissAll();
        QObject::connect(&notifier, &Notifier::currentChanged, &m_context, [this]() {
            if (m_notifier->isShowing()) {
                m_seen << m_notifier->currentTitle() + QStringLiteral(" / ") + m_notifier->currentMessage();
            }
        });
    }
    // Leaves the notifier empty for the code after the block, so the next message shows at once
    // instead of queueing behind an old one.
    ~Messages() { m_notifier->dismissAll(); }
    // Queued messages become one extra entry, so a comparison with a single expected message also
    // fails when a second one is waiting. One message shown and two queued give two entries, the
    // last being "(+2 queued)".
    QStringList all() const
    {
        QStringList shown = m_seen;
        if (m_notifier->queuedCount() > 0) {
            shown << QStringLiteral("(+%1 queued)").arg(m_notifier->queuedCount());
        }
        return shown;
    }

private:
    // Receiver of the connection. Its destruction makes Qt drop the lambda, which would otherwise
    // keep a dangling this, because the notifier outlives this object.
    QObject m_context;
    Notifier* m_notifier = nullptr;
    QStringList m_seen;
};

// Runs the page state on a real controller and a real game system library, with a fake store
// underneath and a temporary data directory. Tests build their own SettingsScreenState from
// services(), so several pages can share one controller.
class SettingsScreenTest : public ::testing::Test {
protected:
    SettingsScreenTest()
    {
        m_library = std::make_shared<GameSystemService>(nullptr);
        m_libraryAdapter = std::make_unique<GameSystemLibraryAdapter>(m_library);
        m_controller = makeController();
    }

    // Returns a controller whose preferences are already loaded from m_store. Calling it again
    // while the store lives stands for a restart of the app: the new controller knows only what
    // was really written. The store and the library adapter are passed as raw pointers, so they
    // have to outlive the controller.
    std::unique_ptr<AppController> makeController()
    {
        AppControllerServices services;
        services.deviceSettings = &m_store;
        services.gameSystemLibrary = m_libraryAdapter.get();
        auto controller = std::make_unique<AppController>(services);
        test::run(controller->loadAllPreferences());
        return controller;
    }

    // The callbacks capture this and read the members when they are called, so a page built from
    // the result must not outlive the fixture. A test can replace single callbacks in the returned
    // struct before it builds the page.
    SettingsUiServices services()
    {
        SettingsUiServices s;
        s.controller = m_controller.get();
        s.notifier = &m_notifier;
        s.lastDownloadedTime = [this](QString id) -> QCoro::Task<QString> {
            // Counts every request, which lets a test tell a fresh read from a value the page had
            // kept.
            ++m_timeReads;
            // The answer depends on the id's ending alone: "horus-heresy_dev" gives "Never",
            // "wh40k-10e_main" gives the date.
            co_return id.endsWith(QLatin1String("_main")) ? QStringLiteral("5 Mar 2025 14:07") : QStringLiteral("Never");
        };
        // Holds its own share of the library, so the callback stays valid however long the page
        // keeps it.
        s.deleteGameSystem = [library = m_library](QString id) { return library->deleteGameSystem(std::move(id)); };
        s.adminEmail = [this]() { return m_admin; };
        return s;
    }

    // An empty folder under BSData, named by the id, is enough for the library to list a game
    // system. The assertion ends only this helper when it fails; the calling test goes on.
    void addGameSystemFolder(const QString& id)
    {
        ASSERT_TRUE(QDir().mkpath(m_data.filePath(QStringLiteral("BSData/") + id)));
    }

    // The order of the members matters: they are destroyed from the bottom up, so the controller
    // goes before the adapter and the store it points to, and the data directory goes last.
    test::TempDataDir m_data;
    test::FakeSettingsStore m_store;
    std::shared_ptr<GameSystemService> m_library;
    std::unique_ptr<GameSystemLibraryAdapter> m_libraryAdapter;
    std::unique_ptr<AppController> m_controller;
    Notifier m_notifier;
    int m_timeReads = 0;
    QString m_admin;
};

} // namespace

// Line breaks inside a name become a space, white space at the end goes but at the start stays,
// and control characters are dropped except the tab. The last case fixes the order of the steps:
// 99 letters, two spaces and a "c" are cut to 100 characters, which leaves one space at the end,
// and trimming after the cut gives 99. Trimming first would leave that space in the stored name.
TEST(SettingsText, NamesAreCleanedBeforeTheyAreStored)
{
    const QString longName = QString(120, QLatin1Char('a'));
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("Ada\nLovelace"), QStringLiteral("Ada Lovelace")},
        {QStringLiteral("Ada\r\n"), QStringLiteral("Ada")},
        {QStringLiteral("  Ada  "), QStringLiteral("  Ada")},
        {QStringLiteral("Ad\aa"), QStringLiteral("Ada")},
        {QStringLiteral("Ad\ta"), QStringLiteral("Ad\ta")},
        {QString(QChar(0)) + QStringLiteral("Ada") + QChar(0x1F), QStringLiteral("Ada")},
        {longName, longName.left(100)},
        {QString(99, QLatin1Char('b')) + QStringLiteral("  c"), QString(99, QLatin1Char('b'))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsScreenState::sanitizeText(c.input), c.expected) << qPrintable(c.input);
    }
}

TEST_F(SettingsScreenTest, EachDisplaySwitchTakesEffectAndIsKeptAfterARestart)
{
    SettingsScreenState settings(services());
    // Each row ties a preference key to its getter on the controller and its getter on the page,
    // so one loop checks that both agree. The initial column is the value expected from a store
    // that has nothing in it yet.
    const struct {
        const char* key;
        bool (AppController::*read)() const;
        bool (SettingsScreenState::*shown)() const;
        bool initial;
    } switches[] = {
        {"showFactionFolders", &AppController::showFactionFolders, &SettingsScreenState::showFactionFolders, false},
        {"unitCardsStartExpanded", &AppController::unitCardsStartExpanded,
         &SettingsScreenState::unitCardsStartExpanded, true},
        {"selectionGroupsStartExpanded", &AppController::selectionGroupsStartExpanded,
         &SettingsScreenState::selectionGroupsStartExpanded, true},
        {"swipeToCopyEnabled", &AppController::swipeToCopyEnabled, &SettingsScreenState::swipeToCopyEnabled, true},
    };
    for (const auto& s : switches) {
        EXPECT_EQ((settings.*s.shown)(), s.initial) << s.key;
        settings.setPreference(QString::fromLatin1(s.key), !s.initial);
        // setPreference returns no task, so the test polls the controller until the new value has
        // arrived.
        EXPECT_TRUE(test::waitUntil([&] { return (m_controller.get()->*s.read)() == !s.initial; })) << s.key;
        EXPECT_EQ((settings.*s.shown)(), !s.initial) << s.key;
    }
    settings.setFontSizeMultiplier(1.5);
    settings.applyFontSize();
    EXPECT_TRUE(test::waitUntil([&] { return m_controller->fontSizeMultiplier() == 1.5; }));

    // Built on the same store while the first controller still exists, so the values can only have
    // come through the store.
    auto restarted = makeController();
    for (const auto& s : switches) {
        EXPECT_EQ((restarted.get()->*s.read)(), !s.initial) << s.key;
    }
    EXPECT_EQ(restarted->fontSizeMultiplier(), 1.5);
}

TEST_F(SettingsScreenTest, FontSizeSliderStepsAndAppliesOnlyOnApply)
{
    SettingsScreenState settings(services());
    // Positions snap to steps of 5% and stop at 200%. So 1.07 lies between 1.05 and 1.10, is
    // nearer to the first and reads 105%, while 3.0 reads 200%.
    const struct {
        double position;
        QString label;
    } labels[] = {{1.0, "Font Size: 100%"}, {0.5, "Font Size: 50%"}, {2.0, "Font Size: 200%"},
                  {1.05, "Font Size: 105%"}, {1.07, "Font Size: 105%"}, {3.0, "Font Size: 200%"}};
    for (const auto& l : labels) {
        settings.setFontSizeMultiplier(l.position);
        EXPECT_EQ(settings.fontSizeLabel(), l.label) << l.position;
    }
    // Thirty steps of 5% from 50% to 200% make 31 positions, counting both ends.
    EXPECT_EQ(SettingsScreenState::kFontSizeSteps + 1, 31);

    // Moving the slider and leaving stores nothing.
    settings.setFontSizeMultiplier(1.25);
    const int writes = m_store.writes;
    {
        // A second page stands for leaving and coming back. It starts from the size the controller
        // holds, not from the 1.25 still pending on the first page.
        SettingsScreenState again(services());
        EXPECT_EQ(again.fontSizeMultiplier(), 1.0);
    }
    EXPECT_EQ(m_store.writes, writes);
    EXPECT_EQ(m_controller->fontSizeMultiplier(), 1.0);

    Messages messages(m_notifier);
    settings.applyFontSize();
    EXPECT_TRUE(test::waitUntil([&] { return m_controller->fontSizeMultiplier() == 1.25; }));
    EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Success / Font size applied")});

    // A size applied elsewhere moves the slider.
    test::run(m_controller->savePreference(QStringLiteral("fontSizeMultiplier"), Json(0.8)));
    EXPECT_EQ(settings.fontSizeMultiplier(), 0.8);
}

// Mend: the message says what the store did.
TEST_F(SettingsScreenTest, PlayerInformationIsReportedSavedOnlyWhenTheStoreTookIt)
{
    SettingsScreenState settings(services());
    {
        Messages messages(m_notifier);
        // Both fields go through the cleaning before they are stored: the line break and the
        // spaces at the end disappear, the double space inside the team name stays.
        test::run(settings.savePlayerInfoAsync(QStringLiteral("Ada\n"), QStringLiteral("Iron  Host  ")));
        EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Success / Player information saved")});
        EXPECT_EQ(m_store.values.at(QStringLiteral("playerName")), Json("Ada"));
        EXPECT_EQ(m_store.values.at(QStringLiteral("teamName")), Json("Iron  Host"));
        EXPECT_EQ(settings.playerName(), QStringLiteral("Ada"));
        EXPECT_EQ(m_controller->teamName(), QStringLiteral("Iron  Host"));
    }
    m_store.failWrites = true;
    {
        Messages messages(m_notifier);
        test::run(settings.savePlayerInfoAsync(QStringLiteral("Grace"), QStringLiteral("Hoppers")));
        EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Error / Failed to save player information")});
        // A refused save must not leak into the controller, which still has the name from the
        // block before.
        EXPECT_EQ(m_controller->playerName(), QStringLiteral("Ada"));
    }
    // A submitted field is stored without a message.
    m_store.failWrites = false;
    {
        Messages messages(m_notifier);
        // Saves the one field named by the key; the player name in the store must stay as it was.
        test::run(settings.savePlayerFieldAsync(QStringLiteral("teamName"), QStringLiteral("Wardens\r\n")));
        EXPECT_EQ(m_store.values.at(QStringLiteral("teamName")), Json("Wardens"));
        EXPECT_EQ(m_store.values.at(QStringLiteral("playerName")), Json("Ada"));
        EXPECT_TRUE(messages.all().isEmpty());
    }
}

// A device setting the store refuses is said, and the page shows what is
// stored: the switch, the applied font size and a submitted name.
TEST_F(SettingsScreenTest, ASettingTheStoreRefusesIsSaidAndThePageShowsTheStoredValue)
{
    SettingsScreenState settings(services());
    m_store.failWrites = true;
    // A switch, the applied font size and a submitted name all report a refusal with this same
    // text.
    const QString said = QStringLiteral("Not saved / The setting could not be saved.\nstore unavailable");
    {
        Messages messages(m_notifier);
        settings.setPreference(QStringLiteral("showFactionFolders"), true);
        // Waits for the message, not for a value: after a refusal the controller's value never
        // changes, so there would be nothing else to wait for.
        EXPECT_TRUE(test::waitUntil([&] { return !messages.all().isEmpty(); }));
        EXPECT_EQ(messages.all(), QStringList{said});
        EXPECT_FALSE(settings.showFactionFolders());
    }
    {
        Messages messages(m_notifier);
        settings.setFontSizeMultiplier(1.5);
        settings.applyFontSize();
        EXPECT_TRUE(test::waitUntil([&] { return !messages.all().isEmpty(); }));
        EXPECT_EQ(messages.all(), QStringList{said});
        EXPECT_EQ(m_controller->fontSizeMultiplier(), 1.0);
    }
    {
        Messages messages(m_notifier);
        test::run(settings.savePlayerFieldAsync(QStringLiteral("playerName"), QStringLiteral("Grace")));
        EXPECT_EQ(messages.all(), QStringList{said});
        // No name was stored in this test, so the page is compared with the controller instead of
        // a fixed default. The next check rules out that both took the refused name.
        EXPECT_EQ(settings.playerName(), m_controller->playerName());
        EXPECT_NE(settings.playerName(), QStringLiteral("Grace"));
    }
}

// A theme the full disk refuses: the player is told in the disk's words and
// the theme chosen stays, on the page and in the palette, for the session;
// the store keeps the one before.
TEST_F(SettingsScreenTest, AThemeTheFullDiskRefusesIsSaidAndStaysForTheSession)
{
    // A file system of 256 KiB of its own can be filled up without touching the disk the tests run
    // on.
    test::SmallFileSystem disk(256 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no small file system can be mounted here";
    }
    // Puts the data directory on the small disk, so the theme is written where filling the disk
    // has an effect. It is declared after the disk and therefore destroyed before it.
    const test::TempDataDir data(disk.path());
    SettingsScreenState settings(services());
    settings.handleThemeChange(QStringLiteral("forest"));
    // Proves that the first theme reached the disk while there was room; the last check of the
    // test relies on it.
    ASSERT_EQ(test::run(ThemePreferences::getSelectedTheme()), QStringLiteral("forest"));

    // Leaves no free byte, so the next write of the theme has to fail.
    disk.fillLeaving(0);
    Messages messages(m_notifier);
    test::LogCapture log;
    settings.handleThemeChange(QStringLiteral("berry"));
    ASSERT_TRUE(test::waitUntil([&] { return !messages.all().isEmpty(); }));
    // Has to be fatal, because the lines below take the first entry. Only the start of the text is
    // compared, as what follows "The disk is full: " is not fixed here.
    ASSERT_EQ(messages.all().size(), 1);
    EXPECT_TRUE(messages.all().first().startsWith(
        QStringLiteral("Not saved / The theme could not be saved.\nThe disk is full: ")))
        << messages.all().first().toStdString();
    EXPECT_EQ(settings.selectedTheme(), QStringLiteral("berry"));
    EXPECT_EQ(AppColors::currentThemeId(), QStringLiteral("berry"));
    EXPECT_TRUE(log.contains(QStringLiteral("Error saving selected theme: The disk is full")))
        << log.messages().join(u'|').toStdString();
    // The page and the palette say "berry" while the stored theme is still "forest", so the choice
    // would be gone after a restart.
    EXPECT_EQ(test::run(ThemePreferences::getSelectedTheme()), QStringLiteral("forest"));
    // The current theme is static state shared by the whole process; without the reset, tests that
    // run later would start with "berry".
    AppColors::resetForTests();
}

// Mend: a row repaint never asks the library again; a new list asks once per row.
TEST_F(SettingsScreenTest, LastDownloadTimesAreReadOncePerBuildOfTheList)
{
    addGameSystemFolder(QStringLiteral("wh40k-10e_main"));
    addGameSystemFolder(QStringLiteral("horus-heresy_dev"));
    SettingsScreenState settings(services());
    test::run(m_controller->loadGameSystems());
    // Two folders make two rows and so two reads. They may still be under way when the load has
    // finished, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return m_timeReads == 2; }));
    QVariantList rows;
    // A row can appear before its time is known, with an empty lastUpdated, so the list is fetched
    // again until both rows are filled.
    EXPECT_TRUE(test::waitUntil([&] {
        rows = settings.gameSystems();
        return rows.size() == 2 && !rows[0].toMap()[QStringLiteral("lastUpdated")].toString().isEmpty()
               && !rows[1].toMap()[QStringLiteral("lastUpdated")].toString().isEmpty();
    }));
    // Asking for the list is what a repaint does; the counter has to stay at 2 through all five
    // rounds.
    for (int repaint = 0; repaint < 5; ++repaint) {
        rows = settings.gameSystems();
    }
    EXPECT_EQ(m_timeReads, 2);
    // Keyed by id so that the checks don't depend on the order of the rows.
    QMap<QString, QVariantMap> byId;
    for (const QVariant& row : rows) {
        byId.insert(row.toMap()[QStringLiteral("id")].toString(), row.toMap());
    }
    EXPECT_EQ(byId[QStringLiteral("wh40k-10e_main")][QStringLiteral("name")], QStringLiteral("Warhammer 40,000 10th Edition"));
    EXPECT_EQ(byId[QStringLiteral("wh40k-10e_main")][QStringLiteral("lastUpdated")], QStringLiteral("5 Mar 2025 14:07"));
    EXPECT_TRUE(byId[QStringLiteral("horus-heresy_dev")][QStringLiteral("name")].toString().endsWith(QStringLiteral("(dev)")));
    EXPECT_EQ(byId[QStringLiteral("horus-heresy_dev")][QStringLiteral("lastUpdated")], QStringLiteral("Never"));

    test::run(m_controller->loadGameSystems());
    // The reload finds the same two folders and reads both times again, which takes the counter
    // from 2 to 4.
    EXPECT_TRUE(test::waitUntil([&] { return m_timeReads == 4; }));
}

TEST_F(SettingsScreenTest, DeletingAGameSystemRemovesItsFolderAndRowOrSaysItFailed)
{
    // Without the real data the test is skipped, unless the environment demands that data; then
    // its absence counts as a failure.
    if (!test::installRealGameSystem(m_data.path())) {
        if (test::realDataRequired()) {
            FAIL() << test::missingRealDataMessage();
        }
        GTEST_SKIP() << test::missingRealDataMessage();
    }
    addGameSystemFolder(QStringLiteral("horus-heresy_main"));
    SettingsScreenState settings(services());
    test::run(m_controller->loadGameSystems());
    ASSERT_EQ(settings.gameSystems().size(), 2);
    {
        Messages messages(m_notifier);
        test::run(settings.deleteGameSystemAsync(QStringLiteral("wh40k-10e_main")));
        // The folder is gone once the task ends, but the list may be rebuilt a little later.
        EXPECT_TRUE(test::waitUntil([&] { return settings.gameSystems().size() == 1; }));
        EXPECT_FALSE(QFileInfo::exists(m_data.filePath(QStringLiteral("BSData/wh40k-10e_main"))));
        EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Success / Game system deleted successfully")});
    }
    // Its folder vanished meanwhile: the row stays.
    ASSERT_TRUE(QDir(m_data.filePath(QStringLiteral("BSData/horus-heresy_main"))).removeRecursively());
    {
        Messages messages(m_notifier);
        test::run(settings.deleteGameSystemAsync(QStringLiteral("horus-heresy_main")));
        EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Error / Failed to delete game system")});
        EXPECT_EQ(settings.gameSystems().size(), 1);
    }
}

// Mend: the tools are offered to the configured administrator only.
TEST_F(SettingsScreenTest, AdminToolsAreOfferedOnlyToTheConfiguredAdministrator)
{
    const struct {
        QString admin;
        QString user;
        bool shown;
    } cases[] = {
        {"", "", false},
        {"", "anyone@example.org", false},
        {"admin@example.org", "", false},
        {"admin@example.org", "player@example.org", false},
        {"admin@example.org", "Admin@example.org", false},
        {"admin@example.org", "admin@example.org", true},
    };
    for (const auto& c : cases) {
        m_admin = c.admin;
        SettingsScreenState settings(services());
        settings.setUserEmail(c.user);
        EXPECT_EQ(settings.adminToolsVisible(), c.shown) << qPrintable(c.admin) << " / " << qPrintable(c.user);
        // The same page must withdraw the tools as soon as the address is emptied, without being
        // built again.
        settings.setUserEmail(QString()); // signed out
        EXPECT_FALSE(settings.adminToolsVisible());
    }
}

TEST_F(SettingsScreenTest, GenericStratagemUploadSendsOneRecordPerStratagemAndReportsTheOutcome)
{
    Stratagem reroll;
    reroll.name = QStringLiteral("Command Re-roll");
    reroll.cpCost = 1;
    reroll.whenRules = QStringLiteral("Any phase.");
    reroll.targetRules = QStringLiteral("A unit.");
    reroll.effectRules = QStringLiteral("Re-roll.");
    reroll.restrictionRules = QString();
    reroll.key = QStringLiteral("either");
    QList<Stratagem> available{reroll};
    // Empty until the first upload, which tells "never called" from "called with an empty list".
    std::optional<Json> sent;
    QString refusal;
    SettingsUiServices s = services();
    // Captured by reference, as is the refusal below, so the test can change the list and the
    // outcome after the page has copied the callbacks.
    s.genericStratagems = [&available]() -> QCoro::Task<QList<Stratagem>> { co_return QList<Stratagem>(available); };
    s.uploadGenericStratagems = [&sent, &refusal](Json records) -> QCoro::Task<> {
        // Throws before the records are kept, so a refused upload leaves the earlier content of
        // sent alone.
        if (!refusal.isEmpty()) {
            throw std::runtime_error(refusal.toStdString());
        }
        sent = std::move(records);
        co_return;
    };
    SettingsScreenState settings(s);
    {
        Messages messages(m_notifier);
        test::run(settings.updateGenericStratagemsAsync());
        ASSERT_TRUE(sent.has_value());
        // The exact text fixes the order of the fields and two conversions: the cost 1 is sent as
        // the string "1", and the null restriction text as an empty string, not as null or a
        // missing field.
        EXPECT_EQ(sent->dump(), R"([{"name":"Command Re-roll","cpCost":"1","whenRules":"Any phase.",)"
                                R"("targetRules":"A unit.","effectRules":"Re-roll.","restrictionRules":"","key":"either"}])");
        EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Success / Generic stratagems updated successfully")});
    }
    available.clear();
    {
        Messages messages(m_notifier);
        test::run(settings.updateGenericStratagemsAsync());
        // No stratagems still means an upload. The earlier record would remain in sent if the
        // callback had not run, so "[]" shows that it did.
        EXPECT_EQ(sent->dump(), "[]");
        EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Success / Generic stratagems updated successfully")});
    }
    refusal = QStringLiteral("Failed to upload generic stratagems to R2");
    {
        Messages messages(m_notifier);
        test::run(settings.updateGenericStratagemsAsync());
        // The text of the exception is appended to the page's own wording.
        EXPECT_EQ(messages.all(), QStringList{QStringLiteral(
                                      "Error / Failed to update generic stratagems: Failed to upload generic stratagems to R2")});
    }
}

// ---- About page ---------------------------------------------------------------------------------

namespace {

// Answers the save dialog at once with the path the test has set; no value stands for a cancelled
// dialog. The answer is a copy, so it stays in force until the test sets another.
class SaveAnswer : public ISaveFileDialog {
public:
    std::optional<QString> path;
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString, QString) override
    {
        co_return std::optional<QString>(path);
    }
};

class AboutScreenTest : public ::testing::Test {
protected:
    // Writes a small log file for the export to pick up; the QFile closes, and so flushes, at the
    // end of the constructor. EXPECT is used because the ASSERT macros return from the function,
    // which a constructor doesn't allow.
    AboutScreenTest()
    {
        QDir().mkpath(m_data.filePath(QStringLiteral("logs")));
        QFile log(m_data.filePath(QStringLiteral("logs/varnhold.log")));
        EXPECT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("a line\n");
    }

    // The log service may be null for tests that never export or clear logs.
    AboutUiServices services(LogExportService* logs)
    {
        AboutUiServices s;
        s.notifier = &m_notifier;
        s.logs = logs;
        s.version = []() { return QStringLiteral("2.4.1"); };
        s.communityChat = QUrl(QStringLiteral("https://chat.example.org/invite"));
        s.productWebsite = QUrl(QStringLiteral("https://varnhold.example.org/"));
        // Notes the address before it answers, so refused launches are recorded as well. The
        // answer is read from m_launches at each call, which lets a test switch it on a page
        // already built.
        s.launchUrl = [this](const QUrl& url) {
            m_opened << url.toString();
            return m_launches;
        };
        return s;
    }

    // Builds the real export service around the one log file, with the clearing supplied by the
    // test. The path callbacks hold copies, but the service points to m_platform and so must not
    // outlive the fixture.
    LogExportService exporter(LogExportService::LogClearer clear)
    {
        const QString logFile = m_data.filePath(QStringLiteral("logs/varnhold.log"));
        const QString temp = m_data.path();
        return LogExportService(
            &m_platform, [logFile]() -> QCoro::Task<QStringList> { co_return QStringList{logFile}; },
            std::move(clear), [temp]() {
                DebugReportEnvironment e;
                e.appName = QStringLiteral("Varnhold");
                e.now = std::chrono::system_clock::now();
                // Both directories point into the test's own folder, so the report is put together
                // there and not in the system's directories.
                e.tempDir = temp;
                e.executableDir = temp;
                return e;
            });
    }

    test::TempDataDir m_data;
    SaveAnswer m_dialog;
    Notifier m_notifier;
    // The save dialog's own messages go elsewhere.
    Notifier m_platformNotifier;
    // Keeps pointers to the dialog and to its notifier, so it is declared after both and destroyed
    // before them.
    PlatformService m_platform{&m_dialog, &m_platformNotifier};
    QStringList m_opened;
    bool m_launches = true;
};

QCoro::Task<> noClearing() { co_return; }

} // namespace

// Mend: the export's message follows what the export did.
TEST_F(AboutScreenTest, LogExportIsReportedCompletedOnlyWhenItWasSaved)
{
    auto logs = exporter(&noClearing);
    AboutScreenState about(services(&logs));
    const QString done = QStringLiteral("Success / Log export completed. Please share the file with the developer.");
    {
        m_dialog.path = m_data.filePath(QStringLiteral("report.txt"));
        Messages messages(m_notifier);
        test::run(about.exportLogsAsync());
        EXPECT_EQ(messages.all(), QStringList{done});
        EXPECT_TRUE(QFile::exists(m_data.filePath(QStringLiteral("report.txt"))));
    }
    {
        // Cancelling is the user's choice and neither a success nor an error, so the page stays
        // silent.
        m_dialog.path = std::nullopt; // the save dialog was cancelled
        Messages messages(m_notifier);
        test::run(about.exportLogsAsync());
        EXPECT_TRUE(messages.all().isEmpty());
    }
    {
        // The parent folder doesn't exist, so the file can't be created and the save itself fails
        // after the dialog was answered. Only the start of the message is compared, since the
        // reason at its end is not fixed here.
        m_dialog.path = m_data.filePath(QStringLiteral("missing-folder/report.txt"));
        Messages messages(m_notifier);
        test::run(about.exportLogsAsync());
        const QStringList shown = messages.all();
        ASSERT_EQ(shown.size(), 1) << qPrintable(shown.join('\n'));
        EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Error / Failed to export logs: Failed to save file: ")))
            << qPrintable(shown.join('\n'));
    }
}

// Mend: a clearing that failed is not reported as done.
TEST_F(AboutScreenTest, ClearingLogsIsReportedOnlyWhenEveryFileWent)
{
    // The clearer reads this flag by reference on every call, so one page goes through both
    // outcomes. No file is deleted; the test is about the report alone.
    bool fail = false;
    auto logs = exporter([&fail]() -> QCoro::Task<> {
        if (fail) {
            throw std::runtime_error("Cannot delete varnhold_1.log: Operation not permitted");
        }
        co_return;
    });
    AboutScreenState about(services(&logs));
    {
        Messages messages(m_notifier);
        test::run(about.clearLogsAsync());
        EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Success / All log files cleared")});
    }
    fail = true;
    {
        Messages messages(m_notifier);
        test::run(about.clearLogsAsync());
        EXPECT_EQ(messages.all(), QStringList{QStringLiteral(
                                      "Error / Failed to clear logs: Cannot delete varnhold_1.log: Operation not permitted")});
    }
}

TEST_F(AboutScreenTest, LinksAndVersion)
{
    AboutScreenState about(services(nullptr));
    EXPECT_EQ(about.version(), QStringLiteral("2.4.1"));
    about.launchDiscord();
    about.launchQuellmoor();
    // The second address is the product website with a page name added to its path. The list also
    // fixes that each call opened exactly one address, in the order of the calls.
    EXPECT_EQ(m_opened, (QStringList{QStringLiteral("https://chat.example.org/invite"),
                                     QStringLiteral("https://varnhold.example.org/quellmoor")}));
    // Takes effect on the existing page, because the launch callback reads the member through the
    // fixture.
    m_launches = false;
    {
        Messages messages(m_notifier);
        about.launchDiscord();
        EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Error / Could not launch Discord")});
    }
    {
        Messages messages(m_notifier);
        about.launchQuellmoor();
        EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Error / Could not open Quellmoor")});
    }

    AboutUiServices unknown = services(nullptr);
    // An empty version must not leave a blank on the page. It is tested on a new page built from
    // the changed struct, as the first one was given the other callback.
    unknown.version = []() { return QString(); };
    EXPECT_EQ(AboutScreenState(unknown).version(), QStringLiteral("Unknown"));
}
