// The "Add Game System" dialog's controller: the address table, the follow-up
// messages and the manifest of predefined game systems.

#include "core/env.h"
#include "fakes/fake_http_server.h"
#include "gamedata/download_test_support.h"
#include "gamedata/game_system_service.h"
#include "gamedata/igame_system_downloads.h"
#include "core/service_locator.h"
#include "engine/app_controller.h"
#include "gamedata/service_error.h"
#include "support/test_env.h"
#include "ui/gamedata/add_game_system_controller.h"
#include "ui/gamedata/gamedata_ui.h"
#include "ui/shell/frame_qml.h"
#include "ui/shell/game_data_adapters.h"
#include "ui/widgets/notifier.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Plays the library without any network. It notes each download request, then either throws the
// error a test has set up or reports two progress texts and finishes. Neither coroutine awaits
// anything, so the outcome depends only on the fields set before the button press.
class ScriptedLibrary : public IGameSystemDownloads {
public:
    QStringList downloaded;
    QStringList calls; // "owner/repo@branch"
    // Non-empty means the download fails with this text and failKind. Left empty, the download
    // succeeds and failKind is not read.
    QString failWith;
    ErrorKind failKind = ErrorKind::Unknown;
    QCoro::Task<QStringList> getDownloadedGameSystems() override
    {
        const QStringList copy = downloaded;
        co_return copy;
    }
    QCoro::Task<> downloadGameSystem(QString repositoryPath, QString branch, Progress progress) override
    {
        // Noted before the failure check, so an attempt that fails still counts as a call.
        calls << repositoryPath + "@" + branch;
        if (!failWith.isEmpty()) {
            // Thrown inside a coroutine, the error is kept in the task and comes out where the
            // controller awaits it, not at the call itself.
            throw ServiceError(failWith, failKind);
        }
        // The two texts differ on purpose in their use: AddressTable expects the "Downloaded" line
        // as the first status text, so this "Found" line must not reach the status.
        progress("Found 2 files to download");
        progress("Downloaded 1 of 2 files (50.0%)");
        co_return;
    }
};

// What one dialog run showed and did, in order of arrival. Tests compare the whole message list,
// so an extra or repeated message fails them as well as a missing one.
struct Outcome {
    QStringList messages; // "title|text"
    bool closed = false;
    bool succeeded = false;
    QStringList statusTexts;
};

// Watches the controller into `out`, which must outlive it; messages are acknowledged at once.
void watch(AddGameSystemController& c, Outcome& out)
{
    // The controller is also the context object of the connections, so they end with it. The
    // lambdas hold `out` by reference.
    QObject::connect(&c, &AddGameSystemController::messageRequested, &c, [&](const QString& t, const QString& x) {
        out.messages << t + "|" + x;
        // Queued, so the acknowledgement comes from the event loop after the signal's emission has
        // returned, not from inside it. The press can therefore finish only while events are being
        // processed.
        QMetaObject::invokeMethod(&c, [&c] { c.acknowledgeMessage(); }, Qt::QueuedConnection);
    });
    QObject::connect(&c, &AddGameSystemController::closeRequested, &c, [&] { out.closed = true; });
    // The signal carries no text, so the value is read back at each change. Clearing the status is
    // a change too and adds an empty entry.
    QObject::connect(&c, &AddGameSystemController::statusTextChanged, &c, [&] { out.statusTexts << c.statusText(); });
}

// Each row is one press of the add button with a new controller and library, so no state passes
// between rows. A row names either a download with the success message, or no download and the
// refusal that must appear.
TEST(AddGameSystemController, AddressTable)
{
    const QString bad = "Download Failed|Failed to download game system: Exception: ";
    struct Case {
        QString address;
        QString download; // expected download, or "" when none
        QString message;  // expected message
    };
    // Surrounding spaces and a ".git" ending are dropped. The branch is the one segment after
    // "tree", so "tree/v1.2/extra" gives v1.2, while "blob/dev" is not taken as a branch and falls
    // back to main. A subdomain such as api.github.com is refused like a foreign host, and a
    // percent-encoded letter does not get past the name check.
    const QList<Case> cases = {
        {"https://github.com/BSData/wh40k-10e", "BSData/wh40k-10e@main", "Download Complete|Game system has been successfully downloaded."},
        {"  https://github.com/owner/repo.git  ", "owner/repo@main", "Download Complete|Game system has been successfully downloaded."},
        {"https://github.com/owner/repo/tree/dev", "owner/repo@dev", "Download Complete|Game system has been successfully downloaded."},
        {"https://github.com/owner/repo/blob/dev", "owner/repo@main", "Download Complete|Game system has been successfully downloaded."},
        {"https://github.com/owner/repo/tree/v1.2/extra", "owner/repo@v1.2", "Download Complete|Game system has been successfully downloaded."},
        {"https://gitlab.com/owner/repo", "", bad + "Not a GitHub URL. Please enter a valid GitHub repository URL"},
        {"https://api.github.com/owner/repo", "", bad + "Not a GitHub URL. Please enter a valid GitHub repository URL"},
        {"https://github.com/owner", "", bad + "Invalid GitHub URL format. Expected format: https://github.com/owner/repository"},
        {"https://github.com/ow~ner/repo", "", bad + "Invalid repository or owner name format"},
        {"https://github.com/owner/r%C3%A9po", "", bad + "Invalid repository or owner name format"},
        {"https://github.com/owner/..", "", bad + "Invalid repository or owner name format"},
        {"https://github.com/owner/repo/tree/x..y", "", bad + "Invalid branch name format"},
        {"https://github.com/owner/repo/tree/a.lock", "", bad + "Invalid branch name format"},
        {"http://[::1", "", bad + "Invalid URL format"},
        {"https://github.com/BSData/already", "", "Game System Exists|The game system \"already_main\" is already downloaded. Please use the update functionality in the settings menu to update it."},
    };
    for (const Case& c : cases) {
        auto library = std::make_shared<ScriptedLibrary>();
        // Downloaded systems are listed as repository, underscore, branch. The row for
        // BSData/already names no branch, so it gets main, becomes "already_main" and meets this
        // entry.
        library->downloaded = {"already_main"};
        AddGameSystemController controller(library);
        controller.setWebBaseUrl("https://github.com");
        // The test reads out.closed as soon as run() returns, so the wait before closing is part
        // of the awaited press. A small delay keeps that wait short for every row.
        controller.setCloseDelay(1);
        bool succeeded = false;
        controller.setSuccessCallback([&] { succeeded = true; });
        QList<bool> loading;
        // Collects every value the hook is given, so that a missing or doubled switch shows up in
        // the comparison below.
        controller.setLoadingHook([&](bool on) { loading << on; });
        Outcome out;
        watch(controller, out);
        run(controller._handleAddButtonPress(c.address));
        const std::string name = c.address.toStdString();
        // For a refused address the list must be empty: the refusal has to come before the library
        // is asked to download.
        EXPECT_EQ(library->calls, c.download.isEmpty() ? QStringList() : QStringList({c.download})) << name;
        EXPECT_EQ(out.messages, QStringList({c.message})) << name;
        EXPECT_EQ(succeeded, !c.download.isEmpty()) << name;
        // Loading goes on once and off once even when the address is refused, so no way out of the
        // press may skip the reset.
        EXPECT_EQ(loading, QList<bool>({true, false})) << name;
        EXPECT_FALSE(controller.isLoading()) << name;
        // The progress text must not stay behind after the press, or it would still show when the
        // dialog is idle.
        EXPECT_TRUE(controller.statusText().isEmpty()) << name;
        // A refusal because the system exists keeps the dialog open.
        EXPECT_EQ(out.closed, !c.message.startsWith("Game System Exists")) << name;
        if (!c.download.isEmpty()) {
            // The library reported "Found 2 files to download" first, yet the first status text is
            // the second report. Only rows with a download have a status text to look at, hence
            // the condition.
            EXPECT_EQ(out.statusTexts.first(), QStringLiteral("Downloaded 1 of 2 files (50.0%)")) << name;
        }
    }
}

// An empty field is answered beside the field through validationMessage, with no message box to
// acknowledge. That sets it apart from the malformed addresses in AddressTable, which are answered
// by messages.
TEST(AddGameSystemController, EmptyAddressOnlyShowsTheFieldMessage)
{
    auto library = std::make_shared<ScriptedLibrary>();
    AddGameSystemController controller(library);
    Outcome out;
        watch(controller, out);
    run(controller._handleAddButtonPress(QString()));
    EXPECT_EQ(controller.validationMessage(), QStringLiteral("Please enter a GitHub link or select a predefined system"));
    EXPECT_TRUE(out.messages.isEmpty());
    EXPECT_FALSE(controller.isLoading());
}

// The address is valid here and the library itself throws, so the rows test only how a
// ServiceError is turned into a title and text.
TEST(AddGameSystemController, RateLimitAndOtherFailuresHaveTheirOwnMessages)
{
    struct Case {
        QString error;
        ErrorKind kind;
        QString message;
    };
    // The first two rows replace the library's text with fixed wording, so neither the reset time
    // nor the host name appears. The third mentions a rate limit but has kind Unknown, so it keeps
    // its own words behind "Exception: ".
    const QList<Case> cases = {
        {"GitHub rate limit exceeded. Resets at: 2025-03-07 09:05:00.000", ErrorKind::RateLimited,
         "GitHub Rate Limit Exceeded|You have exceeded GitHub's API rate limit. This usually happens when downloading "
         "multiple game systems in a short time.\n\nPlease wait approximately 60 minutes before trying again.\n\nYou can "
         "still use any previously downloaded game systems."},
        // Unreachable: what is wrong and what to do, not the transport's words.
        {"All authentication methods failed. Last error: Host github.com not found", ErrorKind::Network,
         "Download Failed|Failed to download game system: GitHub could not be reached. Check your internet "
         "connection and try again."},
        // The kind decides, not the words.
        {"Proxy says: rate limit exceeded", ErrorKind::Unknown,
         "Download Failed|Failed to download game system: Exception: Proxy says: rate limit exceeded"},
    };
    for (const Case& c : cases) {
        auto library = std::make_shared<ScriptedLibrary>();
        library->failWith = c.error;
        library->failKind = c.kind;
        AddGameSystemController controller(library);
        controller.setWebBaseUrl("https://github.com");
        Outcome out;
        watch(controller, out);
        // One-letter owner and repository names pass the address check. If they did not, the
        // scripted error would never be reached.
        run(controller._handleAddButtonPress("https://github.com/o/r"));
        EXPECT_EQ(out.messages, QStringList({c.message})) << c.error.toStdString();
        // Failures of all three kinds close the dialog, unlike the refusal of a system that is
        // already there.
        EXPECT_TRUE(out.closed);
        EXPECT_FALSE(controller.isLoading());
    }
}

// Covers a good manifest, three ways a load can fail, and a second load on the same controller
// after a failure.
TEST(AddGameSystemController, ManifestFillsTheDropDownAndFailuresLeaveItEmpty)
{
    FakeHttpServer server;
    server.on("GET", "/game_system_links.json",
              FakeReply{200, {{"Content-Type", "application/json"}},
                        R"({"game_systems":[{"name":"Warhammer 40,000 10th","url":"https://github.com/BSData/wh40k-10e"},)"
                        R"({"name":"Horus Heresy","url":"https://github.com/BSData/horus-heresy-3rd-edition"}]})"});
    // The entry has a name but no url. That counts as a failed load with an error text, not as a
    // short or empty list.
    server.on("GET", "/broken.json", FakeReply{200, {}, R"({"game_systems":[{"name":"no url"}]})"});
    server.on("GET", "/missing.json", FakeReply{404, {}, "nope"});

    AddGameSystemController controller(std::make_shared<ScriptedLibrary>());
    controller.setManifestUrl(server.url("/game_system_links.json").toString());
    run(controller._loadPredefinedSystems());
    // Stops the test when the count is wrong, since the next lines index into the list.
    ASSERT_EQ(controller.predefinedSystems().size(), 2);
    // The manifest's order is kept: its second entry is at index 1.
    EXPECT_EQ(controller.predefinedSystems()[1].name, QStringLiteral("Horus Heresy"));
    // The variant form holds one map per system, with the address under "url".
    EXPECT_EQ(controller.predefinedSystemsVariant()[0].toMap().value("url").toString(),
              QStringLiteral("https://github.com/BSData/wh40k-10e"));

    // These are a malformed entry, a 404 answer and a refused connection. Only the beginning of
    // the message is compared, because the reason after it differs from case to case.
    for (const char* path : {"/broken.json", "/missing.json", "/closed.json"}) {
        AddGameSystemController other(std::make_shared<ScriptedLibrary>());
        QString url = server.url(path).toString();
        if (QByteArray(path) == "/closed.json") {
            // Port 1 on the loopback address, where no listener is expected, stands for a site
            // that cannot be reached. The fake server cannot play this part because it does
            // answer.
            url = "http://127.0.0.1:1/closed.json";
        }
        other.setManifestUrl(url);
        run(other._loadPredefinedSystems());
        EXPECT_TRUE(other.predefinedSystems().isEmpty()) << path;
        // Empty says why, and what to do.
        EXPECT_TRUE(other.predefinedError().startsWith(
            QStringLiteral("The predefined game systems could not be loaded: ")))
            << other.predefinedError().toStdString();
    }
    // Here the complete text is checked for the unreachable site, and the same controller is then
    // used again to show that a failure is not final.
    AddGameSystemController offline(std::make_shared<ScriptedLibrary>());
    offline.setManifestUrl(QStringLiteral("http://127.0.0.1:1/closed.json"));
    run(offline._loadPredefinedSystems());
    EXPECT_EQ(offline.predefinedError(),
              QStringLiteral("The predefined game systems could not be loaded: The game data site could not be "
                             "reached. Check your internet connection and try again."));
    // Retry, once the site answers, fills the list and drops the message.
    offline.setManifestUrl(server.url("/game_system_links.json").toString());
    // The error must be cleared by the successful load itself; nothing else in the test touches
    // it.
    run(offline._loadPredefinedSystems());
    EXPECT_EQ(offline.predefinedSystems().size(), 2);
    EXPECT_TRUE(offline.predefinedError().isEmpty());
}

// The add flow through the real library and code-hosting client, against the
// loopback fake, into a temporary data folder.
class AddGameSystemFlow : public DownloadFixture {
protected:
    // The three contents differ from each other, so a file saved under the wrong name is noticed
    // when it is read back.
    const QByteArray gst = "<gameSystem id=\"gs\" name=\"Game\"/>";
    const QByteArray cat = "<catalogue id=\"c1\" name=\"Faction\"/>";
    const QByteArray lib = "<catalogue id=\"l1\" name=\"Library\"/>";

    void SetUp() override
    {
        DownloadFixture::SetUp();
        // The locator is reached through static calls, so its state outlasts a single test. It is
        // reset here and again in TearDown to keep one test's services out of the next.
        ServiceLocator::resetForTests(true);
        // The branch holds four files, but README.md is not game data and is not downloaded. That
        // is why the progress texts below count to 3. One file lies in a subfolder to check that
        // the path is kept.
        github.setBranch("BSData", "small", "main", "sha1",
                         {{"Game.gst", gst}, {"Faction.cat", cat}, {"sub/Lib.cat", lib}, {"README.md", "# readme"}});
        games = std::make_shared<GameSystemService>(makeService());
    }
    void TearDown() override
    {
        // The clean-up runs in the reverse order of SetUp: the locator first, then the fixture it
        // was set up on.
        ServiceLocator::resetForTests(true);
        DownloadFixture::TearDown();
    }

    // Shared with the controllers the tests make. A test may replace it, but must do so before
    // making the controller that should use the new service.
    std::shared_ptr<GameSystemService> games;
};

TEST_F(AddGameSystemFlow, AddressIsDownloadedIntoTheLibraryAndASecondAddIsRefused)
{
    {
        // The block ends the first controller's life before the second is made, so whatever
        // `again` knows about the download comes from the library.
        AddGameSystemController controller(games);
        controller.setCloseDelay(1);
        int successes = 0;
        controller.setSuccessCallback([&] { ++successes; });
        Outcome out;
        watch(controller, out);
        run(controller._handleAddButtonPress("  https://github.com/BSData/small  "));
        EXPECT_EQ(out.messages, QStringList({"Download Complete|Game system has been successfully downloaded."}));
        EXPECT_EQ(successes, 1);
        EXPECT_TRUE(out.closed);
        // Of three game files, one is 33.3%, two are 66.7% and three are 100.0%. The last entry is
        // the status being cleared at the end of the press.
        EXPECT_EQ(out.statusTexts, QStringList({"Downloaded 1 of 3 files (33.3%)", "Downloaded 2 of 3 files (66.7%)",
                                                "Downloaded 3 of 3 files (100.0%)", ""}));
        EXPECT_FALSE(controller.isLoading());
    }
    // Repository "small" and branch "main" give the folder name small_main, which is also the id
    // the library lists.
    const QString folder = library() + "/small_main";
    EXPECT_EQ(readFile(folder + "/Game.gst"), gst);
    EXPECT_EQ(readFile(folder + "/Faction.cat"), cat);
    EXPECT_EQ(readFile(folder + "/sub/Lib.cat"), lib);
    EXPECT_EQ(run(games->getDownloadedGameSystems()), QStringList({"small_main"}));

    // The dialog opened again: the same repository and branch download nothing.
    const int requests = github.requestCount();
    AddGameSystemController again(games);
    Outcome out;
    watch(again, out);
    // Written differently from the first address, but without ".git" it gives the same small_main
    // and is recognised as a duplicate.
    run(again._handleAddButtonPress("https://github.com/BSData/small.git"));
    EXPECT_EQ(out.messages, QStringList({"Game System Exists|The game system \"small_main\" is already downloaded. Please "
                                         "use the update functionality in the settings menu to update it."}));
    EXPECT_FALSE(out.closed);
    EXPECT_EQ(github.requestCount(), requests);
}

// The errors come from the real client and service here, so this also checks that the error kind
// survives the way up to the controller.
TEST_F(AddGameSystemFlow, RateLimitAndMissingRepositoryEndInTheirMessages)
{
    const QString rateLimited = "GitHub Rate Limit Exceeded|You have exceeded GitHub's API rate limit. This usually "
                                "happens when downloading multiple game systems in a short time.\n\nPlease wait "
                                "approximately 60 minutes before trying again.\n\nYou can still use any previously "
                                "downloaded game systems.";
    struct Case {
        QString address;
        bool limited;
    };
    for (const Case& c : {Case{"https://github.com/BSData/small", true}, Case{"https://github.com/BSData/absent", false}}) {
        // Set in both passes, because the fake lives through the whole test. A limit left on from
        // the first pass would hide the missing repository behind the rate limit message.
        github.rateLimit(c.limited);
        AddGameSystemController controller(games);
        Outcome out;
        watch(controller, out);
        run(controller._handleAddButtonPress(c.address));
        ASSERT_EQ(out.messages.size(), 1) << c.address.toStdString();
        if (c.limited) {
            EXPECT_EQ(out.messages[0], rateLimited);
        } else {
            EXPECT_TRUE(out.messages[0].startsWith("Download Failed|Failed to download game system: Exception: "))
                << out.messages[0].toStdString();
            // The fake has no repository called "absent". Only the beginning and the status number
            // are compared, which leaves the client free to word the rest.
            EXPECT_TRUE(out.messages[0].contains("404")) << out.messages[0].toStdString();
        }
        EXPECT_TRUE(out.closed);
        EXPECT_FALSE(controller.isLoading());
    }
    // Neither failure may leave a half-made system behind that the library would list as
    // downloaded.
    EXPECT_TRUE(run(games->getDownloadedGameSystems()).isEmpty());
}

// As the app runs it: the dialog's controller made by QML finds the library
// and the roster controller installed on its engine.
TEST_F(AddGameSystemFlow, SharesTheRosterControllersLoadingFlagAndReloadsItsGameSystems)
{
    // Declared before the app controller that receives its address, so it is destroyed later. The
    // order of gameData and the engine below follows the same rule.
    GameSystemLibraryAdapter adapter(games);
    AppControllerServices services;
    services.gameSystemLibrary = &adapter;
    auto app = std::make_shared<AppController>(services);
    QList<bool> appLoading;
    QObject::connect(app.get(), &AppController::isLoadingChanged, [&] { appLoading << app->isLoading(); });

    GameDataUiServices gameData{games, app.get()};
    QQmlEngine engine;
    FrameQmlObjects objects;
    objects.gameData = &gameData;
    // Has to come before the component is created, since the new controller looks for its services
    // on the engine.
    installFrameQml(engine, objects);
    QQmlComponent component(&engine);
    component.setData("import varnhold\nAddGameSystemController {}\n", QUrl());
    // The caller owns what create() returns. Declared after the engine and the component, the
    // object is destroyed before both.
    std::unique_ptr<QObject> made(component.create());
    ASSERT_TRUE(made) << component.errorString().toStdString();
    auto& controller = *qobject_cast<AddGameSystemController*>(made.get());
    controller.setCloseDelay(1);
    // Busy elsewhere: the dialog's controls are off too.
    int changes = 0;
    QObject::connect(&controller, &AddGameSystemController::loadingChanged, [&] { ++changes; });
    app->setIsLoading(true);
    EXPECT_TRUE(controller.isLoading());
    // At least one change signal is needed for bindings to follow the app's flag; how many are
    // sent is left open.
    EXPECT_GT(changes, 0);
    app->setIsLoading(false);
    EXPECT_FALSE(controller.isLoading());
    // Drops the two switches made by hand above, so that first() and last() below speak only of
    // the press.
    appLoading.clear();

    Outcome out;
    watch(controller, out);
    run(controller._handleAddButtonPress("https://github.com/BSData/small"));
    EXPECT_EQ(out.messages, QStringList({"Download Complete|Game system has been successfully downloaded."}));
    ASSERT_FALSE(appLoading.isEmpty());
    // Only the two ends are checked. Further switches in between, such as from reloading the game
    // systems, are allowed.
    EXPECT_TRUE(appLoading.first());
    EXPECT_FALSE(appLoading.last());
    EXPECT_FALSE(app->isLoading());
    EXPECT_FALSE(controller.isLoading());
    // The reload may still be running when the press has finished, so the list is waited for
    // before it is compared.
    waitUntil([&] { return !app->gameSystems().isEmpty(); });
    EXPECT_EQ(app->gameSystems(), QStringList({"small_main"}));
}

TEST_F(AddGameSystemFlow, OfflineAddShowsTheNetworkErrorSnackbarThroughTheAppNotifier)
{
    Notifier snackbars;
    // With no known addresses every host lookup fails, as it would on a machine without a
    // connection.
    lookup->addresses.clear();
    // As the app builds it: the client reports through the snackbar notifier.
    GitHubService::Collaborators collaborators;
    collaborators.tokenSource = tokens;
    collaborators.hostLookup = lookup;
    collaborators.rulesDatabase = rules;
    collaborators.notifier = makeSnackbarDownloadNotifier(&snackbars);
    // Replaces the service made in SetUp. The controller below is made afterwards and so uses the
    // client with the snackbar notifier.
    games = std::make_shared<GameSystemService>(std::make_shared<GitHubService>(collaborators));

    AddGameSystemController controller(games);
    Outcome out;
    watch(controller, out);
    run(controller._handleAddButtonPress("https://github.com/BSData/small"));
    // One failure is reported twice, by separate ways and in different words: the controller's
    // message here, and the client's snackbar below.
    EXPECT_EQ(out.messages, QStringList({"Download Failed|Failed to download game system: GitHub could not be reached. "
                                         "Check your internet connection and try again."}));
    EXPECT_TRUE(snackbars.isShowing());
    EXPECT_EQ(snackbars.currentTitle(), QStringLiteral("Network Error"));
    EXPECT_EQ(snackbars.currentMessage(),
              QStringLiteral("No internet connection. Please check your connection and try again."));
    EXPECT_EQ(snackbars.currentDurationMs(), 4000);
}

} // namespace
