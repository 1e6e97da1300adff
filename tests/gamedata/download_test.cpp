// Download of one branch into the library, download records and update runs,
// against the loopback fake of the REST API.

#include "download_test_support.h"

#include "core/service_locator.h"
#include "gamedata/catalogue_service.h"
#include "gamedata/game_system_service.h"
#include "support/full_disk.h"

#include <QDirIterator>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include <csignal>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Runs the download service end to end against a fake GitHub server and compares what lands in the
// data folder, the saved records, the progress texts and the log. A typical test sets up a branch
// with a commit id, downloads it, then changes the server's commit or files or makes a step fail,
// and downloads or updates again. The saved commit id ties the two runs together: an update run
// acts when it differs from the server's, so the failure tests check that it still names the
// version on disk. The server, host lookup, notifier and rules database come from the shared
// fixture, and tests adjust them before the call under test. A last test parses a record's JSON
// without any server.
const QByteArray kGst = "<gameSystem id=\"gs\" name=\"Game\"/>";
const QByteArray kCat = "<catalogue id=\"c1\" name=\"Faction\"/>";
const QByteArray kLib = "<catalogue id=\"l1\" name=\"Library\"/>";

// Gives each test one ready branch, bar/foo main at commit sha1, which tests replace or extend.
// Expectations such as "Found 4 files" and the commit sha1 further down depend on this starting
// state, so a change here reaches many tests.
class DownloadTest : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        // Five files, of which four count as game files: README.md is left out by its type. The
        // others cover a system file, a catalogue, a nested path and a name with a colon, which
        // has to be changed before it is stored.
        github.setBranch("bar", "foo", "main", "sha1",
                         {{"Game.gst", kGst}, {"README.md", "# readme"}, {"Faction.cat", kCat},
                          {"sub/dir/Lib.cat", kLib}, {"odd:name.cat", kCat}});
        // A folder entry sits in the listing beside the files. It must not be counted or fetched,
        // so the total stays at 4.
        github.addTreeEntry("bar", "foo", "main", "tree", "sub");
    }

    // Runs one download to its end and returns the progress texts in the order they came. The
    // callback writes to a local list by reference, which works because run() finishes before the
    // list goes out of scope. The default name carries ".git", so tests that use it also check
    // that the suffix is dropped from folder, URL and key.
    QStringList download(GitHubService& s, const QString& repo = "foo.git", const QString& branch = "main")
    {
        QStringList progress;
        run(s.downloadAndCacheRepository("bar", repo, [&](const QString& t) { progress << t; }, branch));
        return progress;
    }

    QList<RepositoryInfo> records(GitHubService& s) { return run(s.getStoredRepositories()); }
};

TEST_F(DownloadTest, DownloadLandsTheGameFilesInTheLibraryAndRecordsTheCommit)
{
    auto service = makeService();
    const QStringList progress = download(*service);
    // The folder is the repository name without ".git", an underscore and the branch: "foo.git"
    // and "main" give foo_main. The record's key is the same text, which is how records and
    // folders are matched.
    const QString folder = library() + "/foo_main";
    EXPECT_EQ(readFile(folder + "/Game.gst"), kGst);
    EXPECT_EQ(readFile(folder + "/Faction.cat"), kCat);
    EXPECT_EQ(readFile(folder + "/sub/dir/Lib.cat"), kLib);
    // The colon becomes an underscore on disk; the content is untouched.
    EXPECT_EQ(readFile(folder + "/odd_name.cat"), kCat);
    EXPECT_FALSE(QFileInfo::exists(folder + "/README.md"));
    // Files are first collected in foo_main_temp, which is then renamed to foo_main, so after a
    // success no such folder may remain.
    EXPECT_FALSE(QFileInfo::exists(folder + "_temp"));
    // The total comes first, then one text per finished file, with the share taken from the
    // finished count: 1 of 4 is 25.0%.
    EXPECT_EQ(progress, QStringList({"Found 4 files to download", "Downloaded 1 of 4 files (25.0%)",
                                     "Downloaded 2 of 4 files (50.0%)", "Downloaded 3 of 4 files (75.0%)",
                                     "Downloaded 4 of 4 files (100.0%)"}));
    const auto stored = records(*service);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].url, QStringLiteral("https://github.com/bar/foo/tree/main"));
    EXPECT_EQ(stored[0].key(), QStringLiteral("foo_main"));
    EXPECT_EQ(stored[0].lastCommitSha, QStringLiteral("sha1"));
    EXPECT_EQ(stored[0].branch, QStringLiteral("main"));
    // One lookup serves the whole download, not one per file.
    EXPECT_EQ(lookup->hosts, QStringList({"github.com"}));
    // An ordinary repository leaves the rules database alone;
    // MainDataRepositoryRefreshesTheRulesDatabaseEvenWhenItFails covers the one that does not.
    EXPECT_EQ(rules->refetches, 0);
}

TEST_F(DownloadTest, PercentageHasOneDecimal)
{
    // Forty files make a share that is not a whole number: 3 of 40 is 7.5%, which rounding to
    // whole percents would lose.
    QList<FakeGitHubServer::File> files;
    for (int i = 0; i < 40; ++i) {
        files << FakeGitHubServer::File{QStringLiteral("f%1.cat").arg(i), QByteArray::number(i)};
    }
    github.setBranch("bar", "many", "main", "s", files);
    auto service = makeService();
    const QStringList progress = download(*service, "many");
    // Index 0 holds the "Found" text, so index 3 is the third finished file. value() gives an
    // empty string for a list that is too short, so the check fails instead of reading past the
    // end.
    EXPECT_EQ(progress.value(3), QStringLiteral("Downloaded 3 of 40 files (7.5%)"));
}

// Finding no game files is a success, not an error: the only progress text is the count of 0, and
// a record with the branch in its URL is still saved.
TEST_F(DownloadTest, TreeWithoutGameFilesMakesAnEmptyFolderAndARecord)
{
    github.setBranch("bar", "empty", "dev", "e1", {{"notes.txt", "x"}});
    auto service = makeService();
    EXPECT_EQ(download(*service, "empty", "dev"), QStringList({"Found 0 files to download"}));
    EXPECT_TRUE(QDir(library() + "/empty_dev").isEmpty());
    EXPECT_EQ(records(*service).value(0).url, QStringLiteral("https://github.com/bar/empty/tree/dev"));
}

// A failed file keeps the previous game system and its recorded commit, so the
// next update run downloads again instead of calling it up to date.
TEST_F(DownloadTest, FailedFileKeepsThePreviousFolderAndRecord)
{
    // Two ways for a single file to go wrong: the request itself fails, or it succeeds with valid
    // JSON whose content cannot be decoded. The second must not be taken for a good file because
    // its status is 200.
    const QList<std::pair<const char*, FakeReply>> failures = {
        {"blob answers 500", FakeReply{500, {}, "boom"}},
        {"blob is not base64", FakeReply{200, {{"Content-Type", "application/json"}}, R"({"content":"<gameSystem/>!!"})"}},
    };
    for (const auto& [name, reply] : failures) {
        // A new data folder for each case, so the first download does not meet the folder or
        // record the previous case left.
        TempDataDir fresh;
        auto service = makeService();
        download(*service);
        // Both files change but only Faction.cat will fail. Game.gst therefore arrives in its new
        // form, and a version installed in part would show up as new Game.gst beside old
        // Faction.cat.
        github.setBranch("bar", "foo", "main", "sha2", {{"Game.gst", "<gameSystem id=\"new\"/>"}, {"Faction.cat", kLib}});
        github.overrideBlob("Faction.cat", reply);
        LogCapture log;
        const QString failure = failureOf(service->downloadAndCacheRepository("bar", "foo", {}, "main"));
        EXPECT_EQ(failure, QStringLiteral("Exception: Not all files downloaded successfully"))
            << name << " " << failure.toStdString() << " " << log.messages().join("\n").toStdString();
        EXPECT_EQ(readFile(fresh.path() + "/BSData/foo_main/Game.gst"), kGst) << name;
        EXPECT_EQ(readFile(fresh.path() + "/BSData/foo_main/Faction.cat"), kCat) << name;
        EXPECT_EQ(records(*service).value(0).lastCommitSha, QStringLiteral("sha1")) << name;
        EXPECT_TRUE(log.contains(QStringLiteral("GitHubService: Error in downloadAndCacheRepository: Exception: Not all "
                                                "files downloaded successfully")));
        // What it wrote stays until the next download of the branch or the start's clean-up.
        EXPECT_EQ(readFile(fresh.path() + "/BSData/foo_main_temp/Game.gst"), QByteArray("<gameSystem id=\"new\"/>"))
            << name;
        // This local name hides the fixture's library() for the rest of the block, so the paths
        // here are built from fresh.path().
        GameSystemService library(service);
        // The clean-up must tell a leftover from an installed version: foo_main_temp goes,
        // foo_main stays as it was.
        run(library.cleanupDuplicateGameSystems());
        EXPECT_FALSE(QFileInfo::exists(fresh.path() + "/BSData/foo_main_temp")) << name;
        EXPECT_EQ(readFile(fresh.path() + "/BSData/foo_main/Game.gst"), kGst) << name;

        github.overrideBlob("Faction.cat", FakeReply{404, {}, {}});
        // Puts commit sha1 and the first contents back, since the next case begins by downloading
        // this branch and later expects sha1 in the record.
        github.setBranch("bar", "foo", "main", "sha1",
                         {{"Game.gst", kGst}, {"Faction.cat", kCat}, {"sub/dir/Lib.cat", kLib}, {"odd:name.cat", kCat}});
        // Restores the normal blob answer for the next case.
        github.overrideBlob("Faction.cat", FakeReply{});
    }
}

// Game data on a disk that fills up, a catalogue below, one near and one above
// the 16 KB a buffered writer holds back: a download or an update run either
// installs the new version whole, or fails saying the disk is full and leaves
// the installed version whole and its commit recorded, so the next run tries again.
TEST_F(DownloadTest, ADiskThatFillsUpNeverGetsCataloguesCutShortAndTheOldVersionStaysWhole)
{
    // Builds a catalogue of exactly `size` bytes. The 12 is the length of the closing tag and the
    // head takes 33, so a size of 3000 gets 2955 fill characters. The size must be at least 45.
    // With the closing tag last, a file cut anywhere differs from the whole one.
    const auto catalogue = [](qsizetype size, char fill) {
        const QByteArray head = "<catalogue id=\"c\" name=\"Faction\">";
        return head + QByteArray(size - head.size() - 12, fill) + "</catalogue>";
    };
    // Old and new catalogues have equal sizes and differ in their fill letters, so comparing sizes
    // would not tell them apart and the contents have to be compared. The three add up to 52000
    // bytes, which puts the free levels up to 49152 below what the new version needs and 131072
    // well above it.
    const QList<FakeGitHubServer::File> before{{"Game.gst", kGst},
                                               {"Small.cat", catalogue(3000, 'a')},
                                               {"Middle.cat", catalogue(9000, 'b')},
                                               {"Large.cat", catalogue(40000, 'c')}};
    const QList<FakeGitHubServer::File> after{{"Game.gst", "<gameSystem id=\"gs\" name=\"Game 2\"/>"},
                                              {"Small.cat", catalogue(3000, 'A')},
                                              {"Middle.cat", catalogue(9000, 'B')},
                                              {"Large.cat", catalogue(40000, 'C')}};
    int refused = 0;
    int installed = 0;
    for (const bool updateRun : {false, true}) {
        for (const qint64 free : {0, 4096, 8192, 16384, 24576, 32768, 40960, 49152, 57344, 65536, 131072}) {
            SCOPED_TRACE(testing::Message() << (updateRun ? "update run" : "download") << " with " << free << " B free");
            SmallFileSystem disk(1024 * 1024);
            // Declared after the disk, so it is destroyed before it: the data folder is removed
            // while the file system it lies on still exists. Where the small file system cannot be
            // mounted, the folder goes to the ordinary temporary path and the counted writer below
            // plays the full disk.
            TempDataDir onDisk(disk.mounted() ? disk.path() : QDir::tempPath());
            // Starts with 1 GiB of room, so the first download is not limited.
            DiskThatFillsUp room{1 << 30};
            auto service = makeService();
            if (!disk.mounted()) {
                FileWriteOptions options;
                // Passed by reference because the service keeps its own options: a copy would not
                // see `room.room` being lowered after the first download. The object is declared
                // before the service and so outlives it.
                options.write = std::ref(room);
                service->setFileWriteOptions(options);
            }
            github.setBranch("bar", "foo", "main", "sha1", before);
            download(*service);
            github.setBranch("bar", "foo", "main", "sha2", after);
            // The limit is set only now, when the old version is installed and recorded, so it is
            // the second run that meets the full disk.
            disk.fillLeaving(free);
            room.room = free;

            QString failure;
            if (updateRun) {
                try {
                    const auto result = run(service->checkAndUpdateRepositories({}));
                    // An update run can fail for one repository without throwing and merely leave
                    // it out of "Updated". Such a silent miss gets a text that does not speak of a
                    // full disk, so the check on the message below fails for it.
                    if (!result.value("Updated").contains("foo")) {
                        failure = QStringLiteral("not updated");
                    }
                } catch (const std::exception& e) {
                    failure = serviceErrorText(e);
                }
            } else {
                failure = failureOf(service->downloadAndCacheRepository("bar", "foo", {}, "main"));
            }
            const QString folder = onDisk.path() + "/BSData/foo_main/";
            const auto holds = [&](const QList<FakeGitHubServer::File>& files) {
                // Compares each listed file byte for byte. A mix of versions matches neither list,
                // so it is caught as well as a file cut short.
                return std::all_of(files.begin(), files.end(), [&](const FakeGitHubServer::File& f) {
                    return readFile(folder + f.path) == f.content;
                });
            };
            if (failure.isEmpty()) {
                ++installed;
                EXPECT_TRUE(holds(after)) << "reported as installed, but not whole";
                continue;
            }
            ++refused;
            EXPECT_TRUE(failure.contains(QStringLiteral("The disk is full"))) << failure.toStdString();
            // A swap done before the record failed to save leaves the new version whole.
            EXPECT_TRUE(holds(before) || holds(after)) << "a version cut short: " << failure.toStdString();
            // The old commit is required only while the old files are in place. Old files with
            // commit sha2 would make the next run call them up to date and the update would be
            // lost.
            if (holds(before)) {
                EXPECT_EQ(records(*service).value(0).lastCommitSha, QStringLiteral("sha1"));
            }
        }
    }
    // The levels reach both outcomes.
    EXPECT_GT(refused, 0);
    // Without these two counts the loop could pass with every level failing, or with every level
    // succeeding, and prove only half of the rule.
    EXPECT_GT(installed, 0);
}

// The first run fails on a 500 and lists the repository neither as updated nor as up to date.
// Since the record still says sha1, the second run sees a difference from sha2 and downloads
// again.
TEST_F(DownloadTest, FailedUpdateIsTriedAgainByTheNextRun)
{
    auto service = makeService();
    download(*service);
    github.setBranch("bar", "foo", "main", "sha2", {{"Game.gst", "<gameSystem id=\"v2\"/>"}});
    github.overrideBlob("Game.gst", FakeReply{500, {}, "down"});
    auto first = run(service->checkAndUpdateRepositories({}));
    EXPECT_TRUE(first.value("Updated").isEmpty());
    EXPECT_TRUE(first.value("Already Up To Date").isEmpty());

    github.setBranch("bar", "foo", "main", "sha2", {{"Game.gst", "<gameSystem id=\"v2\"/>"}});
    // The encoded text is wrapped over several lines, and JSON does not allow a raw line break
    // inside a string, so each one is written as a backslash and an n.
    github.overrideBlob("Game.gst", FakeReply{200, {{"Content-Type", "application/json"}},
                                              R"({"content":")" + FakeGitHubServer::wrappedBase64("<gameSystem id=\"v2\"/>").replace("\n", "\\n") + R"("})"});
    auto second = run(service->checkAndUpdateRepositories({}));
    EXPECT_EQ(second.value("Updated"), QStringList({"foo"}));
    EXPECT_EQ(readFile(library() + "/foo_main/Game.gst"), QByteArray("<gameSystem id=\"v2\"/>"));
    // The new commit no longer has this file. Its absence shows that the folder is replaced as a
    // whole and not merged with the old one.
    EXPECT_FALSE(QFileInfo::exists(library() + "/foo_main/Faction.cat"));
    EXPECT_EQ(records(*service).value(0).lastCommitSha, QStringLiteral("sha2"));
}

// A rename the system refuses, the one that moves the installed version aside
// or the one that puts the new one in its place, leaves the installed version
// where it was and is said in the words of a file the disk would not save.
TEST_F(DownloadTest, FailedRenameRestoresThePreviousGameSystemAndSaysWhy)
{
    // An install makes two renames: foo_main is set aside as foo_main_previous_temp, then
    // foo_main_temp becomes foo_main. `failing` picks which of them is refused, by its source
    // folder. `said` is only the start of the expected message, with the folder as %1, so the busy
    // case stops where the system's own wording begins.
    const struct {
        const char* name;
        const char* failing; // the end of the folder name the rename moves
        std::errc error;
        const char* said;
    } cases[] = {
        {"final rename, disk full", "foo_main_temp", std::errc::no_space_on_device,
         "The disk is full: %1 could not be saved. Free some space and try again."},
        {"final rename, read-only", "foo_main_temp", std::errc::read_only_file_system,
         "%1 could not be saved: the disk or folder is read-only."},
        {"setting aside, no permission", "foo_main", std::errc::permission_denied,
         "%1 could not be saved: permission denied."},
        {"final rename, busy", "foo_main_temp", std::errc::device_or_resource_busy, "%1 could not be saved: "},
    };
    for (const bool updateRun : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (updateRun ? " in an update run" : " in a download"));
            TempDataDir fresh;
            github.setBranch("bar", "foo", "main", "sha1", {{"Game.gst", kGst}, {"Faction.cat", kCat}});
            auto service = makeService();
            download(*service);
            const QString failing = QString::fromLatin1(c.failing);
            const std::errc error = c.error;
            // The slash in front makes the match cover the whole folder name: "foo_main" does not
            // match foo_main_temp, and "foo_main_temp" does not match foo_main_previous_temp. The
            // rename that moves the old version back is therefore let through.
            service->setRenameFunction([failing, error](const QString& from, const QString& to) {
                if (from.endsWith(u'/' + failing)) {
                    return std::make_error_code(error);
                }
                // QDir::rename only says yes or no, so a real failure is passed on as a general
                // I/O error.
                return QDir().rename(from, to) ? std::error_code() : std::make_error_code(std::errc::io_error);
            });
            github.setBranch("bar", "foo", "main", "sha2", {{"Game.gst", "<gameSystem id=\"v2\"/>"}});
            LogCapture log;
            QString said;
            if (updateRun) {
                // The words the update's caller shows.
                try {
                    run(service->checkAndUpdateRepositories({}));
                } catch (const std::exception& e) {
                    // If the run does not throw, `said` stays empty and the check on its start
                    // fails, so an update run may not swallow a refused rename.
                    said = QString::fromUtf8(e.what());
                }
            } else {
                said = failureOf(service->downloadAndCacheRepository("bar", "foo", {}, "main"));
                EXPECT_TRUE(said.startsWith(QStringLiteral("FileSystemException: "))) << said.toStdString();
                // failureOf puts the exception's name in front while what() does not; removing it
                // lets both kinds of run share the same expected texts.
                said.remove(0, QStringLiteral("FileSystemException: ").size());
            }
            const QString folder = QDir::toNativeSeparators(fresh.path() + "/BSData/foo_main");
            // The message names the installed folder even when the refused rename started from
            // foo_main_temp, so the user does not see an internal name.
            EXPECT_TRUE(said.startsWith(QString::fromLatin1(c.said).arg(folder))) << said.toStdString();
            EXPECT_FALSE(said.contains(QStringLiteral("Rename failed"))) << said.toStdString();
            EXPECT_EQ(readFile(fresh.path() + "/BSData/foo_main/Game.gst"), kGst);
            EXPECT_EQ(readFile(fresh.path() + "/BSData/foo_main/Faction.cat"), kCat);
            // The version set aside must have been moved back, not copied, so nothing is left
            // under the interim name.
            EXPECT_FALSE(QFileInfo::exists(fresh.path() + "/BSData/foo_main_previous_temp"));
            EXPECT_TRUE(log.contains(QStringLiteral("Failed to rename temp directory: ")));
            EXPECT_EQ(records(*service).value(0).lastCommitSha, QStringLiteral("sha1"));
        }
    }
}

TEST_F(DownloadTest, PathsFromTheServerStayInsideTheFolder)
{
    // "a/../../x.cat" looks as if it starts inside the folder but resolves to "../x.cat", one
    // level above it, so checking only the start of a path would miss it. One bad path fails the
    // whole download: even ok.cat is not installed.
    github.setBranch("bar", "evil", "main", "e",
                     {{"ok.cat", kCat}, {"../escaped.cat", kCat}, {"a/../../x.cat", kCat}});
    auto service = makeService();
    EXPECT_EQ(failureOf(service->downloadAndCacheRepository("bar", "evil", {}, "main")),
              QStringLiteral("Exception: Not all files downloaded successfully"));
    EXPECT_FALSE(QFileInfo::exists(library() + "/escaped.cat"));
    EXPECT_FALSE(QFileInfo::exists(library() + "/x.cat"));
    EXPECT_FALSE(QFileInfo::exists(library() + "/evil_main"));
}

// The check on names comes before anything is sent or created: the server has seen no request and
// the library folder itself does not exist. An empty branch is refused too and does not fall back
// to main.
TEST_F(DownloadTest, BadBranchOrRepositoryNamesAreRefusedBeforeAnyRequest)
{
    auto service = makeService();
    for (const QString& branch : {QStringLiteral("../x"), QStringLiteral("a b"), QStringLiteral("x.lock"),
                                  QStringLiteral("feature/x"), QStringLiteral("")}) {
        EXPECT_FALSE(failureOf(service->downloadAndCacheRepository("bar", "foo", {}, branch)).isEmpty()) << branch.toStdString();
    }
    EXPECT_FALSE(failureOf(service->downloadAndCacheRepository("bar", "..", {}, "main")).isEmpty());
    EXPECT_EQ(github.requestCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(library()));
}

TEST_F(DownloadTest, OfflineShowsTheNetworkErrorSnackbar)
{
    // No addresses means the lookup worked but found nothing, which counts as being offline and is
    // shown to the user once.
    lookup->addresses.clear();
    auto service = makeService();
    EXPECT_EQ(failureOf(service->downloadAndCacheRepository("bar", "foo", {}, "main")),
              QStringLiteral("Exception: No internet connection"));
    ASSERT_EQ(notifier->shown.size(), 1);
    EXPECT_EQ(notifier->shown[0].title, QStringLiteral("Network Error"));
    EXPECT_EQ(notifier->shown[0].message, QStringLiteral("No internet connection. Please check your connection and try again."));
    EXPECT_EQ(notifier->shown[0].durationMs, 4000);
    EXPECT_FALSE(QFileInfo::exists(library() + "/foo_main"));
    // The mark for a running download has to be cleared on failure as well. Left set, a retry
    // would return at once, as a second download of a running branch does.
    EXPECT_FALSE(service->isDownloadInProgress("bar/foo/main"));

    // A lookup that breaks is a different case: its own error reaches the caller and no further
    // snackbar is shown, so the count stays at 1.
    lookup->fail = true;
    EXPECT_EQ(failureOf(service->downloadAndCacheRepository("bar", "foo", {}, "main")),
              QStringLiteral("Failed host lookup: resolver broken"));
    EXPECT_EQ(notifier->shown.size(), 1);
}

// The client works only with what its owner handed in: a notifier sitting in
// the service container is not told.
TEST_F(DownloadTest, OfflineWithoutANotifierTellsNoOtherNotifier)
{
    auto registered = std::make_shared<RecordingDownloadNotifier>();
    ServiceLocator::put<IDownloadNotifier>(registered, true);
    lookup->addresses.clear();
    // Must come before makeService(), which builds the service from the fixture's parts. The
    // download then has to fail with the same error as with a notifier.
    notifier = nullptr;
    auto service = makeService();
    EXPECT_EQ(failureOf(service->downloadAndCacheRepository("bar", "foo", {}, "main")),
              QStringLiteral("Exception: No internet connection"));
    EXPECT_TRUE(registered->shown.isEmpty());
    // Removes the registered notifier so that it does not stay in the container for later tests.
    ServiceLocator::resetForTests(true);
}

TEST_F(DownloadTest, SecondDownloadOfTheSameBranchReturnsAtOnce)
{
    // The first download's game system comes late, so that the first cannot end
    // while the second runs, however quickly the loopback server answers.
    const nlohmann::json blob = {{"sha", FakeGitHubServer::blobSha(kGst).toStdString()},
                                 {"size", kGst.size()},
                                 {"content", FakeGitHubServer::wrappedBase64(kGst).toStdString()},
                                 {"encoding", "base64"}};
    FakeReply late{200, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(blob.dump())};
    late.delay = std::chrono::seconds(2);
    github.overrideBlob("Game.gst", late);
    auto service = makeService();
    bool firstDone = false;
    // The lambda is a coroutine that reads its captures through the closure after it is suspended,
    // so the closure is kept in a named variable. Calling a temporary lambda here would leave the
    // captures dangling.
    auto body = [&]() -> QCoro::Task<> {
        co_await service->downloadAndCacheRepository("bar", "foo", {}, "main");
        firstDone = true;
    };
    auto first = body();
    // The second call makes sense only once the branch, known as owner/repository/branch, is
    // marked as running.
    ASSERT_TRUE(waitUntil([&] { return service->isDownloadInProgress("bar/foo/main"); }));
    run(service->downloadAndCacheRepository("bar", "foo", {}, "main"));
    // Proves that the second call neither waited for the first nor ended it.
    EXPECT_FALSE(firstDone);
    // Besides checking the result, this wait keeps `firstDone` and the service alive until the
    // coroutine that refers to them has finished.
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    EXPECT_EQ(readFile(library() + "/foo_main/Game.gst"), kGst);
}

TEST_F(DownloadTest, MainDataRepositoryRefreshesTheRulesDatabaseEvenWhenItFails)
{
    github.setBranch("BSData", "wh40k-10e", "main", "w1", {{"Warhammer.gst", kGst}});
    // The refresh is tried once and its failure is not passed on: the download still succeeds and
    // its files are installed.
    rules->failRefetch = true;
    auto service = makeService();
    run(service->downloadAndCacheRepository("BSData", "wh40k-10e", {}, "main"));
    EXPECT_EQ(rules->refetches, 1);
    EXPECT_EQ(readFile(library() + "/wh40k-10e_main/Warhammer.gst"), kGst);
}

// One run meets every outcome: foo main has a new commit, foo dev is unchanged, foo old is gone
// from the server, and both gone branches still exist there but have lost their folders.
TEST_F(DownloadTest, UpdateRunReportsUpdatedUpToDateAndRemovedBranches)
{
    github.setBranch("bar", "foo", "dev", "d1", {{"Game.gst", kGst}});
    github.setBranch("bar", "foo", "old", "o1", {{"Game.gst", kGst}});
    github.setBranch("bar", "gone", "main", "g1", {{"Game.gst", kGst}});
    github.setBranch("bar", "gone", "beta", "g2", {{"Game.gst", kGst}});
    auto service = makeService();
    download(*service);
    download(*service, "foo", "dev");
    download(*service, "foo", "old");
    download(*service, "gone", "main");
    download(*service, "gone", "beta");
    // Only the folders go; records and server branches stay. A record whose folder has vanished is
    // dropped and reported as removed, even for main, and is not downloaded anew.
    QDir(library() + "/gone_main").removeRecursively();
    QDir(library() + "/gone_beta").removeRecursively();
    // Changes the commit but not the files, so the run must decide by the commit id and then
    // fetches the same 4 files.
    github.setCommit("bar", "foo", "main", "sha2");
    github.removeBranch("bar", "foo", "old");

    QStringList progress;
    const auto result = run(service->checkAndUpdateRepositories([&](const QString& t) { progress << t; }));
    // QMap keeps its keys sorted, so this order is alphabetical and says nothing about the order
    // of the work.
    EXPECT_EQ(result.keys(), QStringList({"Already Up To Date", "Removed Branches", "Updated"}));
    // Updated and unchanged main branches are listed by repository name alone, other branches as
    // name_branch. Removed ones carry the branch in any case, as in gone_main.
    EXPECT_EQ(result.value("Updated"), QStringList({"foo"}));
    EXPECT_EQ(result.value("Already Up To Date"), QStringList({"foo_dev"}));
    EXPECT_EQ(result.value("Removed Branches"), QStringList({"foo_old", "gone_main", "gone_beta"}));
    EXPECT_EQ(progress.value(0), QStringLiteral("Updating foo: Found 4 files to download"));
    EXPECT_FALSE(QFileInfo::exists(library() + "/foo_old"));

    QMap<QString, QString> shaByKey;
    for (const auto& r : records(*service)) {
        shaByKey.insert(r.key(), r.lastCommitSha);
    }
    EXPECT_EQ(shaByKey.keys(), QStringList({"foo_dev", "foo_main"}));
    EXPECT_EQ(shaByKey.value("foo_main"), QStringLiteral("sha2"));

    // The first run saved sha2, so a second run finds foo unchanged. The list is sorted before
    // comparing because its order is not part of the rule.
    auto again = run(service->checkAndUpdateRepositories({}));
    auto upToDate = again.value("Already Up To Date");
    upToDate.sort();
    EXPECT_EQ(upToDate, QStringList({"foo", "foo_dev"}));
    EXPECT_TRUE(again.value("Updated").isEmpty());
}

// An update run that reached nothing says so, instead of "no updates"; one
// that reached the host checks as before.
TEST_F(DownloadTest, UpdateRunThatReachedNothingFailsAsUnreachable)
{
    auto service = makeService();
    download(*service);
    // Closed after the download, so there is a record to check but no server to ask. Without a
    // record the run would have nothing to fail at.
    github.http().close();
    try {
        run(service->checkAndUpdateRepositories({}));
        ADD_FAILURE() << "an update run that reached nothing reported an outcome";
    } catch (const KindedError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Network);
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("GitHub could not be reached. Check your internet connection and try again."));
    }
    EXPECT_EQ(records(*service).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(library() + "/foo_main/Game.gst"));
}

// A main branch the server no longer knows is only logged, while any other branch in that state is
// removed, as foo_old is above. Folder and record both stay.
TEST_F(DownloadTest, MissingMainBranchIsLoggedAndKept)
{
    auto service = makeService();
    download(*service);
    github.removeBranch("bar", "foo", "main");
    LogCapture log;
    const auto result = run(service->checkAndUpdateRepositories({}));
    EXPECT_TRUE(result.value("Removed Branches").isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Repository not found: https://github.com/bar/foo/tree/main")));
    EXPECT_EQ(records(*service).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(library() + "/foo_main/Game.gst"));
}

// Uses dev on purpose: a main branch is kept even when not found, so with main a wrong removal
// would not show.
TEST_F(DownloadTest, OnlyAnAnswerNotFoundRemovesABranch)
{
    github.setBranch("bar", "foo", "dev", "d1", {{"Game.gst", kGst}});
    auto service = makeService();
    download(*service, "foo", "dev");
    // A server error whose text happens to name 404 says nothing about the branch.
    github.http().on("GET", "/repos/bar/foo/commits/dev", FakeReply{502, {}, "upstream answered 404"});
    LogCapture log;
    const auto result = run(service->checkAndUpdateRepositories({}));
    EXPECT_TRUE(result.value("Removed Branches").isEmpty());
    EXPECT_TRUE(QFileInfo::exists(library() + "/foo_dev/Game.gst"));
    EXPECT_EQ(records(*service).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Error updating https://github.com/bar/foo/tree/dev: ")));
}

TEST_F(DownloadTest, UnreadableRecordFileCountsAsEmptyAndIsReplacedOnSave)
{
    auto service = makeService();
    QFile file(data.filePath("repository_info.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The outer bracket is never closed, so parsing fails. Reading then gives an empty list and a
    // log line instead of an error, and the next save starts afresh.
    file.write("[{\"url\": 1}");
    file.close();
    LogCapture log;
    EXPECT_TRUE(records(*service).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Error reading repository info: ")));
    RepositoryInfo info;
    info.url = "https://github.com/bar/foo/tree/main";
    info.lastCommitSha = "abc";
    // Microseconds since 1970: 1741338312345678 is 1741338312 seconds and 345678 microseconds. The
    // odd last digits show whether the fraction survives saving, as rounding to milliseconds would
    // give .345 or .346.
    info.lastDownloaded = fromMicrosSinceEpoch(1741338312345678);
    run(service->saveRepositoryInfo(info));
    const auto stored = records(*service);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0], info);
    const QByteArray text = readFile(data.filePath("repository_info.json"));
    EXPECT_TRUE(text.startsWith("[{\"url\":\"https://github.com/bar/foo/tree/main\",\"lastDownloaded\":\"")) << text.toStdString();
    // The branch was not set on `info`, so "main" here is the type's default. The order of the
    // fields is part of what is checked.
    EXPECT_TRUE(text.contains(".345678\",\"lastCommitSha\":\"abc\",\"branch\":\"main\"}]"));
}

// An update whose process is killed between moving the installed version
// aside and renaming the new one into place: the next start, offline, lists
// the game system, reads its catalogues and keeps its record, and no folder
// of the update is left.
class UpdateKilledDeathTest : public DownloadTest {};

TEST_F(UpdateKilledDeathTest, BetweenItsRenamesLeavesTheInstalledVersionForTheNextStart)
{
    // In this style the child is a new process that runs the test again from its start up to
    // EXPECT_EXIT, with its own fixture and server. The lines before that point therefore run in
    // both processes and have to ask which one they are in.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process works in the same data folder.
    static constexpr const char* kShared = "VARNHOLD_KILLED_UPDATE_FOLDER";
    // The parent sets the variable below and the child inherits it, so finding it set means this
    // is the child.
    const bool inChild = qEnvironmentVariableIsSet(kShared);
    // Only the parent creates the folder and so only the parent removes it, after its checks on
    // what the killed child left behind.
    std::optional<QTemporaryDir> own;
    if (!inChild) {
        own.emplace();
        qputenv(kShared, own->path().toUtf8());
    }
    const QString dataDir = qEnvironmentVariable(kShared);
    qputenv("VARNHOLD_DATA_DIR", dataDir.toUtf8());
    const QString bsdata = dataDir + "/BSData";
    if (!inChild) {
        // Installs the sha1 version once, in the parent. The child has to find it already there,
        // as an update needs something to set aside.
        download(*makeService());
    }
    EXPECT_EXIT(
        {
            auto service = makeService();
            service->setRenameFunction([](const QString& from, const QString& to) {
                if (from.endsWith("foo_main_temp")) {
                    // This is the second rename, so foo_main has already been moved aside and
                    // nothing stands in its place. SIGKILL cannot be caught, so no destructor or
                    // error handling in the child gets to tidy up.
                    std::raise(SIGKILL);
                }
                return QDir().rename(from, to) ? std::error_code() : std::make_error_code(std::errc::io_error);
            });
            github.setBranch("bar", "foo", "main", "sha2", {{"Game.gst", "<gameSystem id=\"v2\"/>"}});
            run(service->checkAndUpdateRepositories({}));
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGKILL), "");
    qunsetenv(kShared);
    // Confirms the half-done state before the recovery is tested: no installed folder, but both
    // the old version set aside and the new one not yet in place. Without this the checks below
    // could pass on an update that was never interrupted.
    ASSERT_FALSE(QFileInfo::exists(bsdata + "/foo_main"));
    ASSERT_TRUE(QFileInfo::exists(bsdata + "/foo_main_previous_temp"));
    ASSERT_TRUE(QFileInfo::exists(bsdata + "/foo_main_temp"));

    // The next start, with no code-hosting server to reach.
    github.http().close();
    auto service = makeService();
    GameSystemService library(service);
    // Has to run before the update check: a record whose folder does not exist counts as a removed
    // branch, so foo_main must be back under its own name first.
    run(library.cleanupDuplicateGameSystems());
    EXPECT_EQ(run(library.getDownloadedGameSystems()), QStringList{"foo_main"});
    QMap<QString, QStringList> result;
    try {
        result = run(service->checkAndUpdateRepositories({}));
    } catch (const std::exception&) {
        // Offline, a run that reached nothing says so.
    }
    EXPECT_TRUE(result.value("Removed Branches").isEmpty()) << result.value("Removed Branches").join(u' ').toStdString();
    EXPECT_EQ(records(*service).value(0).lastCommitSha, QStringLiteral("sha1"));
    EXPECT_EQ(QDir(bsdata).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"foo_main"});
    CatalogueService catalogues;
    // The ids tell the versions apart: the old system is "gs" and the new one "v2", and the new
    // commit has no Faction catalogue at all.
    EXPECT_EQ(run(catalogues.loadGameSystem("foo_main"))->id, QStringLiteral("gs"));
    EXPECT_EQ(run(catalogues.loadCatalogue("foo_main", "Faction"))->id, QStringLiteral("c1"));
}

// An address without a branch part and a record without a branch field both mean main, so the key
// is b_main. A date that cannot be read or a missing commit id throws, and an address that names
// only an owner gives an empty key instead of an error.
TEST(RepositoryInfoJson, BranchDefaultsToMainAndFieldsAreChecked)
{
    const auto info = RepositoryInfo::fromJson(Json::parse(
        R"({"url":"https://github.com/a/b","lastDownloaded":"2025-03-07T09:05:12.345678","lastCommitSha":"s"})"));
    EXPECT_EQ(info.branch, QStringLiteral("main"));
    EXPECT_EQ(info.key(), QStringLiteral("b_main"));
    EXPECT_THROW(RepositoryInfo::fromJson(Json::parse(R"({"url":"x","lastDownloaded":"soon","lastCommitSha":"s"})")),
                 std::exception);
    EXPECT_THROW(RepositoryInfo::fromJson(Json::parse(R"({"url":"x","lastDownloaded":"2025-03-07T09:05:12"})")),
                 std::exception);
    RepositoryInfo shortUrl;
    shortUrl.url = "https://github.com/a";
    EXPECT_TRUE(shortUrl.key().isEmpty());
}

} // namespace
