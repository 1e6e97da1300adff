/*
 * Exercises the roster library against real files in a temporary data folder, with the sync
 * engine, notifier and other outside services replaced by fakes that record what they were told.
 * Library calls are coroutines, which the tests drive to completion with run(); a task that is
 * kept instead stays pending while the test changes something around it. Many tests build a second
 * library over the same folder, because what a fresh instance reports came from disk and not from
 * the first one's memory. Failures are injected through setWriter, small file systems, links,
 * mounts and damaged files, after which both the file and the listing are checked. The RosterStore
 * tests call the file-level functions directly, without a library.
 */
#include "engine/internal/roster_library.h"
#include "engine/iapplifecycle.h"
#include "engine/internal/preferences.h"
#include "engine/internal/roster_store.h"
#include "engine_fakes.h"
#include "library_fakes.h"
#include "pool_context.h"
#include "real_roster.h"

#include "core/logging_service.h"
#include "gamedata/army_list_parser.h"
#include "support/full_disk.h"
#include "support/manual_clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <ostream>
#include <tuple>

#include <sys/mount.h>
#include <sys/stat.h>
#include <semaphore>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Builds a roster with one force and the given number of units, costing 10, 20, 30 and so on:
// three units carry 10, 20 and 30 pts. The roster's own points field is not set from these costs.
// Selection ids are generated on each call, so two calls with equal arguments do not give equal
// XML; tests that compare bytes keep the object or derive from it with copyWith. Zero units leaves
// an empty force.
ArmyListPtr sampleRoster(const QString& id, const QString& name, int units)
{
    auto roster = ArmyList::create(QStringLiteral("gs-1"), id, name);
    // Already in the form with the "_main" suffix, so a listing finds no old name to repair. Tests
    // of that repair overwrite this field with "wh40k-10e".
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    roster->catalogue = QStringLiteral("Imperium - Space Marines");
    auto force = Force::create();
    force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
    force->name = QStringLiteral("Army Roster");
    force->catalogueId = QStringLiteral("cat-1");
    force->catalogueName = roster->catalogue;
    for (int i = 0; i < units; ++i) {
        auto unit = Selection::create(QStringLiteral("::e%1").arg(i), generateUniqueId(),
                                      QStringLiteral("Unit %1").arg(i), 1);
        unit->type = QStringLiteral("unit");
        unit->costs = QList<Cost>{Cost{QStringLiteral("pts"), QStringLiteral("51b2-306e-1021-d207"),
                                       QString::number(10 * (i + 1))}};
        force->selections.append(unit);
    }
    roster->addForce(force);
    return roster;
}

// Creates missing parent folders first, so a test can write into "unreadable/" before any library
// has made it. It has to return void because ASSERT_TRUE does a plain return; a failed open is
// recorded and ends this helper, not the test that called it. The bytes are flushed when f is
// closed at the end of the scope.
void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The folder entry itself, a link leading nowhere included.
bool entryPresent(const QString& path)
{
    // QFileInfo::exists() follows a link and answers false when its target is missing, so a
    // dangling link would look like no entry at all. Asking isSymLink() first closes that gap.
    const QFileInfo info(path);
    return info.isSymLink() || info.exists();
}

// A file that cannot be opened and an empty file both give an empty array. Where the difference
// matters, the caller checks QFile::exists as well.
QByteArray readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects log messages for as long as the object lives, so its scope decides which messages
// count. The subscription holds this object's address, therefore it has to stay where it was
// built.
struct LogCapture {
    QStringList lines;
    int id;
    LogCapture() { id = LoggingService::subscribe([this](const LogRecord& r) { lines << r.message; }); }
    ~LogCapture() { LoggingService::unsubscribe(id); }
    int count(const QString& prefix) const
    {
        // Matches by prefix so that a test can leave out a tail it cannot predict, such as the
        // path a file was moved to. Giving the full text still works as an exact start.
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
    }
};

// The sync engine as the lifecycle hands it out: present only while attached,
// and started (its stored state read) only once `started` says so.
struct FakeSyncSource : ISyncEngineSource {
    FakeListSync& engine;
    // Both flags are references into the fixture. A test can therefore flip them after the library
    // has been built, and the next call sees the new state without the library being told.
    const bool& attached;
    const bool& started;
    FakeSyncSource(FakeListSync& e, const bool& a, const bool& s) : engine(e), attached(a), started(s) {}
    IListSyncNotifier* listSyncService() const override { return attached ? &engine : nullptr; }
    // Needs both flags: started alone gives null as long as nothing is attached, which is how the
    // fixture begins.
    IListSyncNotifier* startedSyncService() const override { return started ? listSyncService() : nullptr; }
    // Finishes at once and changes neither flag, so whether the engine counts as started remains
    // entirely up to the test.
    QCoro::Task<> initializeSyncServiceIfNeeded() override { co_return; }
};

// Shared ground for the library tests. The data folder is declared first, so it is destroyed after
// the other members, and syncSource comes after the engine and the two flags it refers to. A
// library made inside a test body is gone before any of them.
struct Fixture : ::testing::Test {
    TempDataDir data;
    FakeListSync syncEngine;
    FakeNotifier notifier;
    AppStatus status;
    bool attached = false;
    // True while attached is false: by default there is no engine, and a test that sets attached
    // alone gets one that is already started.
    bool started = true;
    FakeSyncSource syncSource{syncEngine, attached, started};

    // Gives a fresh bundle on each call, but the pointers lead to the same fakes. Two libraries in
    // one test therefore share a notifier and a status, and snackbar counts add up across them.
    // Members not set here, such as sharedLists or deletionListener, are filled in by the tests
    // that need them.
    RosterLibraryServices services()
    {
        RosterLibraryServices s;
        s.syncSource = &syncSource;
        s.notifier = &notifier;
        s.status = &status;
        return s;
    }
    // Follows the fixture's own folder. Tests that open a second TempDataDir send the library
    // there instead and must build their paths from that one.
    QString listsDir() const { return QDir(data.path()).filePath(QStringLiteral("army_lists")); }
    QString rosterPath(const QString& name) const { return QDir(listsDir()).filePath(name); }
};

using RosterLibraryTest = Fixture;

// Takes a roster through its whole round: created, filled with units, saved, then read by a
// library that has never seen it.
TEST_F(RosterLibraryTest, CreateAddUnitsSaveAndReloadGivesTheSameRoster)
{
    RosterLibrary library(services());
    ForceEntry forceEntry{QStringLiteral("bb9d-299a-ed60-2d8a"), QStringLiteral("Army Roster"), {}};
    auto roster = run(library.createRoster(QStringLiteral("My List"), QStringLiteral("wh40k-10e_main"),
                                           QStringLiteral("Imperium - Space Marines"), forceEntry,
                                           QStringLiteral("sys-chosen-system")))
                      .value();
    // The roster carries the id of the game system it was made from.
    EXPECT_EQ(roster->gameSystemId, QStringLiteral("sys-chosen-system"));
    ASSERT_EQ(library.armyListMetadata().size(), 1);
    EXPECT_EQ(library.armyListMetadata()[0].id, roster->id);
    EXPECT_TRUE(library.armyListMetadata()[0].lastModified.has_value());

    // Borrows the three units of a throwaway sample roster; its ids and name play no part in what
    // is saved.
    const auto units = sampleRoster(QStringLiteral("x"), QStringLiteral("x"), 3)->forces()[0]->selections;
    roster->forces()[0]->selections = units;
    ASSERT_TRUE(run(library.saveArmyList(roster)));

    // Starts with empty summaries, so everything checked below was read from the folder.
    RosterLibrary fresh(services());
    run(fresh.loadArmyLists());
    ASSERT_EQ(fresh.armyListMetadata().size(), 1);
    EXPECT_EQ(fresh.armyListMetadata()[0].name, QStringLiteral("My List"));
    auto reloaded = run(fresh.loadFullArmyList(roster->id));
    // Comparing the generated XML covers every field that is written to the file at once,
    // including ids that sampleRoster made up at random.
    EXPECT_EQ(ArmyListParser::generateXml(*reloaded), ArmyListParser::generateXml(*roster));
    EXPECT_EQ(reloaded->forces()[0]->selections.size(), 3);
}

TEST_F(RosterLibraryTest, ReadsStillWaitingForTheDataFolderWhenTheLibraryGoesStopThere)
{
    // A file where the data folder belongs makes the first lookup fail, so both
    // reads wait for the retry; the folder is free again only after the library is gone.
    const QString blocked = data.filePath(QStringLiteral("data-later"));
    writeText(blocked, "not a folder");
    // Redirects the data folder through the environment before the library is built, overriding
    // the fixture's folder. The path names a plain file at this point, so no folder can be made
    // there.
    qputenv("VARNHOLD_DATA_DIR", blocked.toUtf8());
    auto library = std::make_unique<RosterLibrary>(services());
    const QString legacyName = QStringLiteral("Old List"); // resolved through the library's summaries
    // The task starts running as soon as it is made and suspends at its first wait, so both reads
    // are already under way inside the library when it is destroyed below.
    QCoro::Task<ArmyListPtr> full = library->loadFullArmyList(legacyName);
    QCoro::Task<QString> xml = library->getRosterXml(legacyName);
    library.reset();
    // From here on a retried lookup can succeed. Both tasks are thus resumed after their library
    // has gone, and they must end with null and with an empty string without touching it.
    ASSERT_TRUE(QFile::remove(blocked));
    EXPECT_EQ(run(std::move(full)), nullptr);
    EXPECT_EQ(run(std::move(xml)), QString());
}

TEST_F(RosterLibraryTest, SaveTellsTheSyncEngineAndUpdatesTheSummary)
{
    attached = true;
    RosterLibrary library(services());
    auto roster = sampleRoster(generateUniqueId(), QStringLiteral("A"), 1);
    // A summary dated a day back makes the time set by the save plainly later, with no dependence
    // on the clock's resolution.
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24);
    library.setArmyListMetadata({ArmyListMetadata::fromArmyList(*roster).copyWith({.lastModified = old})});

    ASSERT_TRUE(run(library.saveArmyList(roster)));
    // The points change before each further save because saving what is already stored writes
    // nothing and marks nothing; without it the second mark would be missing.
    roster->points += 1;
    ASSERT_TRUE(run(library.saveArmyList(roster)));
    ASSERT_EQ(syncEngine.marks.size(), 2);
    // The first save finds no file for this id and is marked as new. The second replaces that file
    // and is marked as a change.
    EXPECT_TRUE(syncEngine.marks[0].isNew);
    EXPECT_FALSE(syncEngine.marks[1].isNew);
    EXPECT_GT(*library.armyListMetadata()[0].lastModified, old);
    EXPECT_EQ(syncEngine.folderSyncTriggers, 0); // skipFolderSync by default

    roster->points += 1;
    // The second argument says whether this is a reload, the third whether to skip the folder
    // sync. Here it is an ordinary edit that does not skip, so one trigger is expected.
    ASSERT_TRUE(run(library.saveArmyList(roster, false, false)));
    EXPECT_EQ(syncEngine.folderSyncTriggers, 1);

    // A reload that changes the file (a recalculation on opening) is no edit:
    // sync is told nothing; the summary and the folders stay as they were.
    ASSERT_EQ(syncEngine.marks.size(), 3);
    const auto before = library.armyListMetadata()[0].lastModified;
    roster->points += 1;
    // Differs from the save above in the second argument alone, so the missing mark, trigger and
    // new time can be put down to the reload flag.
    ASSERT_TRUE(run(library.saveArmyList(roster, true, false)));
    EXPECT_EQ(syncEngine.marks.size(), 3);
    EXPECT_EQ(syncEngine.folderSyncTriggers, 1);
    EXPECT_EQ(library.armyListMetadata()[0].lastModified, before);
}

TEST_F(RosterLibraryTest, WritesAreRetriedTwiceThenReportedToTheUser)
{
    RosterLibrary library(services());
    // The wait doubles from this base: 1 ms before the first retry and 2 ms before the second, as
    // the log lines below confirm. A small base keeps the test quick.
    library.setRetryBaseDelayMs(1);
    int calls = 0;
    int failFirst = 2;
    library.setWriter([&](const QString& path, const QByteArray& bytes) {
        // With failFirst at 2, calls 1 and 2 throw and call 3 writes the file. With failFirst at 3
        // the third call throws too, and there is no fourth.
        if (++calls <= failFirst) {
            throw std::runtime_error("disk full");
        }
        writeFileAtomically(path, bytes);
    });
    auto roster = sampleRoster(generateUniqueId(), QStringLiteral("A"), 1);
    {
        LogCapture log;
        EXPECT_TRUE(run(library.saveArmyList(roster)));
        EXPECT_EQ(log.count(QStringLiteral("File save retry 1 for ") + roster->id + QStringLiteral(" after disk full, waiting 1ms")), 1);
        EXPECT_EQ(log.count(QStringLiteral("File save retry 2 for ") + roster->id + QStringLiteral(" after disk full, waiting 2ms")), 1);
    }
    // Failures that a retry made good stay in the log and never reach the user.
    EXPECT_TRUE(notifier.snackbars.isEmpty());

    calls = 0;
    failFirst = 3;
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(1);
    library.setArmyListMetadata({ArmyListMetadata::fromArmyList(*roster).copyWith({.lastModified = old})});
    roster->points += 1;
    EXPECT_FALSE(run(library.saveArmyList(roster)));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(status.error(), QStringLiteral("Failed to save army list: disk full"));
    ASSERT_EQ(notifier.snackbars.size(), 1);
    EXPECT_EQ(notifier.snackbars[0].message, QStringLiteral("Failed to save army list: disk full"));
    // The summary keeps its old time after a failed save, so the listing does not claim a change
    // the disk does not have.
    EXPECT_EQ(library.armyListMetadata()[0].lastModified, old);
}

TEST_F(RosterLibraryTest, InterruptedWriteLeavesThePreviousFile)
{
    RosterLibrary library(services());
    library.setRetryBaseDelayMs(1);
    auto roster = sampleRoster(generateUniqueId(), QStringLiteral("First"), 2);
    ASSERT_TRUE(run(library.saveArmyList(roster)));
    const QString path = rosterPath(roster->id + QStringLiteral(".xml"));
    const QByteArray before = readText(path);
    ASSERT_FALSE(before.isEmpty());

    // The real atomic writer, stopped half-way as a killed process would be.
    library.setWriter([](const QString& p, const QByteArray& bytes) {
        // The third argument is called before the old file is replaced. Throwing there leaves the
        // new bytes prepared but not in place, and it happens again on each retry, so the save as
        // a whole fails.
        writeFileAtomically(p, bytes, [] { throw std::runtime_error("killed"); });
    });
    roster->name = QStringLiteral("Second");
    roster->forces()[0]->selections.clear();
    EXPECT_FALSE(run(library.saveArmyList(roster)));
    EXPECT_EQ(readText(path), before);
    // Hidden files are asked for as well, so a temporary copy left under a dotted name would show
    // up here. The roster's own file has to be the folder's one entry.
    EXPECT_EQ(QDir(listsDir()).entryList(QDir::Files | QDir::Hidden), QStringList{roster->id + QStringLiteral(".xml")});
    // The same library that was refused must also go back to the file: the name "Second" lives on
    // in the caller's object but was never stored.
    EXPECT_EQ(run(library.loadFullArmyList(roster->id))->name, QStringLiteral("First"));
}

// A save on a disk that fills up, for rosters below and above the 16 KB that a
// buffered writer holds back: refused, said in the player's words, and the
// roster as it was stays whole and listed; once there is space it goes through.
TEST_F(RosterLibraryTest, ASaveThatDoesNotFitOnTheDiskIsRefusedAndTheRosterStaysWhole)
{
    // Both sizes are above the 4096 bytes that will be left free, so neither save can fit,
    // whichever side of the buffer limit it falls on.
    for (const qsizetype size : {qsizetype(6 * 1024), qsizetype(40 * 1024)}) {
        SCOPED_TRACE(size);
        test::SmallFileSystem disk(1024 * 1024);
        // Opening a second data folder sends the library onto the small disk. Where the disk could
        // not be mounted the folder goes in the ordinary temporary place, and the writer set below
        // plays the full disk.
        TempDataDir onDisk(disk.mounted() ? disk.path() : QDir::tempPath());
        RosterLibrary library(services());
        library.setRetryBaseDelayMs(1);
        // Stands in for the disk where no file system can be mounted. In that case the first save,
        // with a single unit, has to fit in these 4096 bytes.
        test::DiskThatFillsUp room{4096};
        if (!disk.mounted()) {
            library.setWriter([&room](const QString& p, const QByteArray& bytes) {
                FileWriteOptions options;
                // Passed by reference so that writes draw on this one counter. A copy would keep
                // its own room and would not notice when the test changes it.
                options.write = std::ref(room);
                writeFileWholeOrThrow(p, bytes, options);
            });
        }
        auto roster = sampleRoster(generateUniqueId(), QStringLiteral("Before"), 1);
        ASSERT_TRUE(run(library.saveArmyList(roster)));
        const QString path = QDir(onDisk.path()).filePath(QStringLiteral("army_lists/") + roster->id + ".xml");
        const QByteArray before = readText(path);

        int units = 1;
        // Grows the roster a unit at a time under the same id until its XML reaches the wanted
        // size. The name becomes "After", which tells the refused version from the stored
        // "Before".
        while (ArmyListParser::generateXmlUtf8(*roster).size() < size) {
            roster = sampleRoster(roster->id, QStringLiteral("After"), ++units);
        }
        if (disk.mounted()) {
            disk.fillLeaving(4096);
        } else {
            room.room = 4096;
        }
        EXPECT_FALSE(run(library.saveArmyList(roster)));
        EXPECT_TRUE(status.error().contains(QStringLiteral("The disk is full"))) << status.error().toStdString();
        EXPECT_EQ(readText(path), before);
        {
            // A fresh library proves that the old roster is still readable and listed, and that
            // nothing else in the folder is taken for a roster.
            RosterLibrary fresh(services());
            run(fresh.loadArmyLists());
            ASSERT_EQ(fresh.armyListMetadata().size(), 1);
            EXPECT_EQ(fresh.armyListMetadata()[0].name, QStringLiteral("Before"));
        }

        disk.free();
        // Raised to 1 GiB, which is more than any roster here needs. The same object is then saved
        // again, so it is the earlier refusal and not the roster that made the difference.
        room.room = 1 << 30;
        ASSERT_TRUE(run(library.saveArmyList(roster)));
        // The unit count belongs to the "After" roster, so this read shows that the second try
        // replaced the file in full.
        EXPECT_EQ(run(library.loadFullArmyList(roster->id))->forces()[0]->selections.size(), units);
    }
}

// A roster file that is a symbolic link, whatever it leads to, is never read or
// written through: the listing sets it aside, a save replaces the link's own
// entry, and deleting the roster takes the link away.
TEST_F(RosterLibraryTest, LinkedRosterFilesAreNeverFollowed)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    enum class Target { OutsideFile, Folder, Nowhere };
    struct Case {
        const char* name;
        Target target;
    };
    for (const Case& c : {Case{"to a roster outside the data folder", Target::OutsideFile},
                          Case{"to a folder", Target::Folder}, Case{"leading nowhere", Target::Nowhere}}) {
        SCOPED_TRACE(c.name);
        // A fresh id per case keeps one case's files from being mistaken for another's. Its XML is
        // valid, so following the link would succeed and be noticed.
        const auto stranger = sampleRoster(generateUniqueId(), QStringLiteral("Outside"), 1);
        const QByteArray strangerXml = ArmyListParser::generateXmlUtf8(*stranger);
        const QString name = stranger->id + QStringLiteral(".xml");
        const QString target = outside.filePath(name);
        if (c.target == Target::OutsideFile) {
            writeText(target, strangerXml);
        } else if (c.target == Target::Folder) {
            ASSERT_TRUE(QDir().mkpath(target));
        }
        // For a folder it also checks that nothing was put inside. For a target that does not
        // exist, a write through the link would have created it, so its continued absence is the
        // proof.
        const auto targetUntouched = [&] {
            switch (c.target) {
            case Target::OutsideFile:
                return readText(target) == strangerXml;
            case Target::Folder:
                return QFileInfo(target).isDir() && QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot);
            case Target::Nowhere:
                return !QFileInfo(target).exists() && !QFileInfo(target).isSymLink();
            }
            // Reached by none of the three enumerators. The lambda needs a value on the path after
            // the switch.
            return false;
        };
        const QString link = rosterPath(name);
        // Each step starts from the link alone, whatever the one before left.
        const auto makeLink = [&] {
            // QFile::remove takes away the link itself, not what it leads to. It also clears an
            // ordinary file that a save has put in the link's place.
            QFile::remove(link);
            // The folder of set-aside files goes as well, so the name under it is free again and
            // the folder listing near the end of the case holds nothing but the link.
            QDir(rosterPath(QStringLiteral("unreadable"))).removeRecursively();
            QDir().mkpath(listsDir());
            return QFile::link(target, link);
        };

        // Listed: set aside with a log line, never listed, the target left alone.
        ASSERT_TRUE(makeLink());
        {
            RosterLibrary library(services());
            LogCapture log;
            run(library.loadArmyLists());
            EXPECT_TRUE(library.armyListMetadata().isEmpty());
            // Checked with entryPresent because for the dangling case a plain exists() would say
            // false even if the link were still there.
            EXPECT_FALSE(entryPresent(link));
            // The link is moved as a link. Had its content been copied, the entry under
            // "unreadable" would be an ordinary file.
            EXPECT_TRUE(QFileInfo(rosterPath(QStringLiteral("unreadable/") + name)).isSymLink());
            EXPECT_EQ(log.count(QStringLiteral("Roster file ") + link
                                + QStringLiteral(" cannot be read (the file is a symbolic link); moved to ")),
                      1);
        }
        EXPECT_TRUE(targetUntouched());

        // Opened, saved and deleted before any listing has seen the link.
        ASSERT_TRUE(makeLink());
        // This library never lists the folder, so opening, saving and deleting must notice the
        // link by themselves and cannot lean on an earlier listing having moved it.
        RosterLibrary library(services());
        library.setRetryBaseDelayMs(1);
        EXPECT_ANY_THROW(run(library.loadFullArmyList(stranger->id)));
        EXPECT_ANY_THROW(run(library.getRosterXml(stranger->id)));
        // Uses the linked file's id with content of its own. The save must succeed and turn the
        // entry into an ordinary file, with the link's target unchanged.
        const auto own = sampleRoster(stranger->id, QStringLiteral("Own"), 2);
        EXPECT_TRUE(run(library.saveArmyList(own)));
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(readText(link).contains("name=\"Own\"")) << readText(link).left(200).constData();
        EXPECT_TRUE(targetUntouched());

        ASSERT_TRUE(makeLink());
        run(library.deleteArmyList(stranger->id));
        EXPECT_FALSE(entryPresent(link));
        EXPECT_TRUE(targetUntouched());

        // A save cut short over a link leaves the link as it was and nothing beside
        // it; a killed one leaves nothing or what the listing clears as an
        // interrupted save.
        ASSERT_TRUE(makeLink());
        QStringList midway;
        // Called without the library, so there is a single attempt and no retry, and the exception
        // comes straight back.
        EXPECT_ANY_THROW(writeFileAtomically(link, "<roster/>", [&] {
            // Takes stock of the folder in the middle of the write. After the link's own name is
            // removed, what remains can only be the writer's temporary file, if it has one with a
            // name.
            midway = QDir(listsDir()).entryList(QDir::Files | QDir::Hidden);
            midway.removeAll(name);
            throw std::runtime_error("killed");
        }));
        EXPECT_TRUE(midway.isEmpty() || (midway.size() == 1 && isInterruptedSaveFile(midway[0])))
            << midway.join(u' ').toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        // QDir counts a dangling link as a system entry and leaves it out unless QDir::System is
        // given, so the "leading nowhere" case depends on that flag.
        EXPECT_EQ(QDir(listsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{name});
        EXPECT_TRUE(targetUntouched());
        // The next case has a new id, so its makeLink would not remove this link and its listing
        // would come across it.
        QFile::remove(link);
    }
}

// The writer stopped at its first write until the gate opens, as a slow disk would.
struct HeldWriter {
    std::binary_semaphore entered{0}; // the first write has begun
    // Opened by the test to let the held write go on.
    std::binary_semaphore gate{0};
    // Atomic because the writer runs on a thread other than the one that releases the gate. The
    // first caller takes the flag and waits; later writes go straight through.
    std::atomic<bool> first{true};
    // Gives up after ten seconds and returns false, so a write that never starts becomes a failed
    // assertion instead of a test that hangs.
    bool waitUntilEntered() { return entered.try_acquire_for(std::chrono::seconds(10)); }
    // The returned function keeps a pointer to this object, so it must outlive the writes made
    // through it.
    RosterLibrary::Writer writer()
    {
        return [this](const QString& path, const QByteArray& bytes) {
            // Bounded: a writer on the caller's thread would hold the gate shut for good.
            if (first.exchange(false)) {
                // Signalled before waiting at the gate. Once waitUntilEntered() returns, the test
                // knows this write has its bytes already and can no longer take in a later save.
                entered.release();
                if (!gate.try_acquire_for(std::chrono::seconds(10))) {
                    throw std::runtime_error("the gate never opened");
                }
            }
            writeFileAtomically(path, bytes);
        };
    }
};

TEST_F(RosterLibraryTest, QuickSuccessiveSavesShareWritesAndLeaveTheLastState)
{
    RosterLibrary library(services());
    HeldWriter held;
    library.setWriter(held.writer());
    const auto roster = sampleRoster(generateUniqueId(), QStringLiteral("Taps"), 3);
    std::vector<QCoro::Task<Result<>>> saves;
    // Saves the roster with 1 point. The next line waits until that write has begun; otherwise
    // this save could be merged with the taps that follow and the count below would be 1.
    saves.push_back(library.saveArmyList(roster->copyWith({.points = 1})));
    ASSERT_TRUE(held.waitUntilEntered());
    for (int tap = 2; tap <= 10; ++tap) {
        // The ids inside are shared by the copies, so they differ in points alone and the last
        // file can be compared byte for byte with a copy made afresh.
        saves.push_back(library.saveArmyList(roster->copyWith({.points = tap})));
    }
    held.gate.release();
    // Each of the ten saves must report success, also those whose own state was never written
    // because a later one replaced it while waiting.
    for (auto& save : saves) {
        EXPECT_TRUE(run(std::move(save)));
    }
    // The nine taps made while the first was being written share one write.
    EXPECT_EQ(library.rosterWritesMade(), 2);
    EXPECT_EQ(readText(rosterPath(roster->id + QStringLiteral(".xml"))),
              ArmyListParser::generateXmlUtf8(*roster->copyWith({.points = 10})));
}

TEST_F(RosterLibraryTest, DestroyingTheLibraryWritesThePendingSaves)
{
    const auto roster = sampleRoster(generateUniqueId(), QStringLiteral("Quit"), 2);
    // Declared outside the library's scope, as are the tasks: the destructor still writes through
    // this object, and the tasks are left unfinished when the library goes.
    HeldWriter held;
    std::vector<QCoro::Task<Result<>>> saves;
    {
        RosterLibrary library(services());
        library.setWriter(held.writer());
        saves.push_back(library.saveArmyList(roster->copyWith({.points = 1})));
        ASSERT_TRUE(held.waitUntilEntered());
        for (int tap = 2; tap <= 5; ++tap) {
            saves.push_back(library.saveArmyList(roster->copyWith({.points = tap})));
        }
        // Opened immediately before the library leaves its scope. Saves 2 to 5 are still behind
        // the held write at that moment, and nothing runs their tasks, so it falls to the
        // destructor to get the last state to disk.
        held.gate.release();
    }
    EXPECT_EQ(readText(rosterPath(roster->id + QStringLiteral(".xml"))),
              ArmyListParser::generateXmlUtf8(*roster->copyWith({.points = 5})));
}

// Holds a save on its way to disk and then uses the library in four ways that depend on the file.
// Each must wait for that save instead of working from the older version.
TEST_F(RosterLibraryTest, ReadersOfARosterFileSeeItsLatestSave)
{
    struct Case {
        const char* reader;
        // Reads the roster through the library; the name it found ("" when gone).
        std::function<QString(RosterLibrary&, const QString& id)> read;
        // An empty string doubles as the sign that the roster should be gone, which the last check
        // of the loop turns into whether its file may exist.
        QString expected;
    };
    const std::vector<Case> cases{
        {"load", [](RosterLibrary& l, const QString& id) { return run(l.loadFullArmyList(id))->name; },
         QStringLiteral("Second")},
        {"xml",
         [](RosterLibrary& l, const QString& id) {
             return ArmyListParser::parseArmyList(run(l.getRosterXml(id)).toUtf8())->name;
         },
         QStringLiteral("Second")},
        {"duplicate",
         [](RosterLibrary& l, const QString& id) {
             // The copy has a name of its own, so the number of units tells the versions apart: 3
             // if it was made from the pending save, 1 if from the old file.
             EXPECT_TRUE(run(l.duplicateArmyList(id, QStringLiteral("Copy"), QString())));
             const QString copyId = l.armyListMetadata().last().id;
             return QString::number(run(l.loadFullArmyList(copyId))->forces()[0]->selections.size());
         },
         QStringLiteral("3")},
        {"delete",
         [](RosterLibrary& l, const QString& id) {
             run(l.deleteArmyList(id));
             return QString();
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        RosterLibrary library(services());
        const auto first = sampleRoster(generateUniqueId(), QStringLiteral("First"), 1);
        ASSERT_TRUE(run(library.saveArmyList(first)));
        // Puts the roster in the listing by hand, so the duplicate is appended after it and last()
        // finds the copy.
        library.setArmyListMetadata({ArmyListMetadata::fromArmyList(*first)});

        // The next save is held on its way; the gate opens once the event loop runs.
        HeldWriter held;
        library.setWriter(held.writer());
        // Same id as the first with another name and 3 units in place of 1, so each reader has
        // something that shows which version it saw.
        const auto second = sampleRoster(first->id, QStringLiteral("Second"), 3);
        auto save = library.saveArmyList(second);
        // A zero timer fires when the event loop next runs, and that happens inside run() while
        // the reader is waiting. The reader has therefore started before the save can finish; one
        // that did not wait would find "First".
        QTimer::singleShot(0, [&held] { held.gate.release(); });
        EXPECT_EQ(c.read(library, first->id), c.expected);
        EXPECT_TRUE(run(std::move(save)));
        // Once written, a deleted roster's save must not bring its file back.
        EXPECT_EQ(QFile::exists(rosterPath(first->id + QStringLiteral(".xml"))), !c.expected.isEmpty());
    }
}

TEST_F(RosterLibraryTest, CreateDuplicateAndImportDoNotClaimSuccessAfterAFailedWrite)
{
    RosterLibrary library(services());
    library.setRetryBaseDelayMs(1);
    auto source = sampleRoster(generateUniqueId(), QStringLiteral("Source"), 1);
    ASSERT_TRUE(run(library.saveArmyList(source)));
    library.setArmyListMetadata({ArmyListMetadata::fromArmyList(*source)});
    // Replaced after the source has been saved, so there is a good roster to duplicate and rename
    // while each new write fails.
    library.setWriter([](const QString&, const QByteArray&) { throw std::runtime_error("read-only"); });

    // Each failure comes back with the text the user is shown.
    const QString shown = QStringLiteral("Failed to save army list: read-only");
    const Result<ArmyListPtr> created = run(library.createRoster(
        QStringLiteral("New"), QStringLiteral("g_main"), QStringLiteral("c"), ForceEntry{}, QStringLiteral("gs")));
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().message, shown);
    const Result<> duplicated = run(library.duplicateArmyList(source->id, QStringLiteral("Copy"), QString()));
    ASSERT_FALSE(duplicated.ok());
    EXPECT_EQ(duplicated.error().message, shown);
    // The status carries the duplicate's own prefix in front of the save's message, while the
    // returned error holds the save's message alone, leaving the caller free to add its own words.
    EXPECT_EQ(status.error(), QStringLiteral("Failed to duplicate army list: Failed to save army list: read-only"));
    const Result<> imported = run(library.importArmyList(sampleRoster(generateUniqueId(), QStringLiteral("In"), 1)));
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.error().message, shown);
    const Result<> renamed = run(library.renameArmyList(source->id, QStringLiteral("Renamed")));
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error().message, shown);
    // One summary and one file, both the source's: none of the four refused steps left a trace in
    // the listing or in the folder.
    EXPECT_EQ(library.armyListMetadata().size(), 1);
    EXPECT_EQ(QDir(listsDir()).entryList(QDir::Files).size(), 1);
    // Said once each: a duplicate's refusal by its caller (the home screen's
    // "Failed to duplicate list: " with this text), the others here.
    EXPECT_EQ(notifier.snackbars.size(), 3);
    for (const auto& snackbar : notifier.snackbars) {
        EXPECT_EQ(snackbar.message, shown);
    }
}

// Import and duplicate on a disk that fills up, at every level of free space
// up to 64 KiB: the answer is what the step did. A success has its roster
// saved (a folder file that could not be saved is said on its own), a failure
// leaves none, and the same step again once there is space gives one roster.
TEST_F(RosterLibraryTest, ImportAndDuplicateOnAFullDiskAnswerWhatTheyDid)
{
    // The three counters sort each level by its outcome: nothing saved, the roster saved but the
    // folder file not, or both saved.
    int refused = 0;
    int savedNotFiled = 0;
    int done = 0;
    for (const bool duplicating : {false, true}) {
        // Runs over 0, 2048, 4096 and so on up to 65536 bytes, which is 33 levels, or 66 with both
        // kinds of step.
        for (qint64 free = 0; free <= 64 * 1024; free += 2048) {
            SCOPED_TRACE(testing::Message() << (duplicating ? "duplicate" : "import") << " with " << free << " B free");
            test::SmallFileSystem disk(1024 * 1024);
            if (!disk.mounted()) {
                GTEST_SKIP() << "needs a small file system of its own (root)";
            }
            TempDataDir onDisk(disk.path());
            notifier.snackbars.clear();
            RosterLibrary library(services());
            library.setRetryBaseDelayMs(1);
            // Forty units make the roster large enough that some of the tested levels are too
            // small for it.
            auto source = sampleRoster(generateUniqueId(), QStringLiteral("Source"), 40);
            ASSERT_TRUE(run(library.saveArmyList(source)));
            run(library.loadArmyLists());
            // The "all" folder takes index 0 and addFolder appends, so the new folder is found at
            // index 1 here and in the check at the end.
            library.setFolders({std::make_shared<Folder>(Folder::kAllId, QStringLiteral("All Lists"),
                                                         QStringList{source->id})});
            run(library.addFolder(QStringLiteral("Tournament")));
            const QString folderId = library.folders()[1]->id;
            const QDir lists(QDir(onDisk.path()).filePath(QStringLiteral("army_lists")));
            // Counts names ending in .xml and nothing else, so the folder file and temporary
            // copies with a further suffix do not disturb the figures.
            const auto rosters = [&] { return lists.entryList({QStringLiteral("*.xml")}, QDir::Files).size(); };
            const qsizetype before = rosters();
            // Kept as a function because a refused step is repeated below. An import brings a
            // roster with a new id each time, so a remnant of the first try would be counted as a
            // second roster.
            auto step = [&] {
                return duplicating
                    ? run(library.duplicateArmyList(source->id, QStringLiteral("Copy"), folderId))
                    : run(library.importArmyList(sampleRoster(generateUniqueId(), QStringLiteral("In"), 40)));
            };

            // Filled last, once the source, the listing and the folder are stored, so that the
            // step under test is the first to meet the shortage.
            disk.fillLeaving(free);
            const Result<> answer = step();
            if (answer.ok()) {
                EXPECT_EQ(rosters(), before + 1);
                // A roster that was saved while its folder was not still counts as success, and a
                // snackbar about the folders is what tells the two apart. The snackbars were
                // cleared at the start of this level.
                const bool filed = std::none_of(notifier.snackbars.begin(), notifier.snackbars.end(), [](const auto& s) {
                    return s.message.startsWith(QStringLiteral("Failed to save folders: The disk is full"));
                });
                ++(filed ? done : savedNotFiled);
            } else {
                ++refused;
                EXPECT_EQ(rosters(), before) << "answered \"failed\" with the roster kept: "
                                             << answer.error().message.toStdString();
                EXPECT_TRUE(answer.error().message.contains(QStringLiteral("The disk is full")))
                    << answer.error().message.toStdString();
            }
            disk.free();
            // Repeated only after a refusal; a second run after a success would rightly make
            // another roster.
            if (!answer.ok()) {
                ASSERT_TRUE(step().ok());
            }
            EXPECT_EQ(rosters(), before + 1) << "a retry made a second roster";
            if (duplicating) {
                // Filed where it was asked for, once the folders could be saved.
                run(library.addFolder(QStringLiteral("Later")));
                const QString copyId = library.armyListMetadata().last().id;
                EXPECT_TRUE(library.folders()[1]->armyListIds->contains(copyId));
            }
        }
    }
    std::printf("import and duplicate at 66 levels: %d refused, %d saved with the folders unsaved, %d done\n", refused,
                savedNotFiled, done);
    // Each outcome has to turn up at least once. Otherwise the levels missed a boundary and the
    // checks inside the loop proved less than they seem to.
    EXPECT_GT(refused, 0);
    EXPECT_GT(savedNotFiled, 0);
    EXPECT_GT(done, 0);
}

TEST_F(RosterLibraryTest, FileNameIsTheIdForFileOperations)
{
    // A file whose name and XML id differ: listed by its XML id, opened, saved
    // in place and deleted through either id. Only "<id>.xml" names are rosters.
    const QString fileId = QStringLiteral("lq3k2x1a-4f-z9");
    auto roster = sampleRoster(QStringLiteral("def"), QStringLiteral("Legacy"), 1);
    // The file is named by one id and its XML says "def". "abc.xml" holds a valid roster too, but
    // its name does not have the form of a roster id, so it must be neither listed nor changed.
    writeText(rosterPath(fileId + QStringLiteral(".xml")), ArmyListParser::generateXmlUtf8(*roster));
    writeText(rosterPath(QStringLiteral("abc.xml")),
              ArmyListParser::generateXmlUtf8(*sampleRoster(QStringLiteral("ghi"), QStringLiteral("Stray"), 1)));

    RosterLibrary library(services());
    run(library.loadArmyLists());
    ASSERT_EQ(library.armyListMetadata().size(), 1);
    EXPECT_EQ(library.armyListMetadata()[0].id, QStringLiteral("def"));

    auto opened = run(library.loadFullArmyList(QStringLiteral("def")));
    opened->name = QStringLiteral("Edited");
    // The roster calls itself "def", yet the save has to go back to the file it came from. A
    // "def.xml" appearing beside it would fail the listing below.
    ASSERT_TRUE(run(library.saveArmyList(opened)));
    EXPECT_EQ(QDir(listsDir()).entryList(QDir::Files),
              (QStringList{QStringLiteral("abc.xml"), fileId + QStringLiteral(".xml")}));
    // The file's own id opens the same roster, and the edit made through the other id is there.
    EXPECT_EQ(run(library.loadFullArmyList(fileId))->name, QStringLiteral("Edited"));

    run(library.deleteArmyList(QStringLiteral("def")));
    EXPECT_EQ(QDir(listsDir()).entryList(QDir::Files), QStringList{QStringLiteral("abc.xml")});
    EXPECT_TRUE(library.armyListMetadata().isEmpty());
}

TEST_F(RosterLibraryTest, IdsFromOutsideNeverLeaveTheFolder)
{
    RosterLibrary library(services());
    // Placed one level above the lists folder with valid content, so "../victim" would really open
    // or delete something if the id were joined to the path unchecked.
    writeText(QDir(data.path()).filePath(QStringLiteral("victim.xml")),
              ArmyListParser::generateXmlUtf8(*sampleRoster(QStringLiteral("v"), QStringLiteral("V"), 0)));
    ASSERT_TRUE(run(library.saveArmyList(sampleRoster(generateUniqueId(), QStringLiteral("ok"), 0))));

    EXPECT_THROW(run(library.loadFullArmyList(QStringLiteral("../victim"))), std::runtime_error);
    // A save answers such an id with a failed result, where the load throws. The delete completes,
    // and the check after it shows that the file outside is still there.
    EXPECT_FALSE(run(library.saveArmyList(sampleRoster(QStringLiteral("../escaped"), QStringLiteral("E"), 0))));
    EXPECT_FALSE(QFile::exists(QDir(data.path()).filePath(QStringLiteral("escaped.xml"))));
    run(library.deleteArmyList(QStringLiteral("../victim")));
    EXPECT_TRUE(QFile::exists(QDir(data.path()).filePath(QStringLiteral("victim.xml"))));

    // The accepted form is a first part of lower-case letters or digits, a dash, two more, a dash
    // and two more. These samples show first parts of 8, 1 and 13 characters; the 14-character one
    // below is refused.
    for (const char* id : {"lq3k2x1a-4f-z9", "0-00-00", "abcdefghijklm-ab-cd"}) {
        EXPECT_TRUE(isValidRosterId(QString::fromLatin1(id))) << id;
    }
    for (const char* id : {"", "..", "a/b-cd-ef", "abc-d-ef", "ABC-de-fg", "abc-de-fg.xml", "abc-de-fg/..",
                           "a-b-cd-ef", "abcdefghijklmn-ab-cd", "-ab-cd", "abc-de-", "abc--de-fg"}) {
        EXPECT_FALSE(isValidRosterId(QString::fromLatin1(id))) << id;
    }
    // Ties the generator to the check: ids made here must pass it, or the rosters saved under them
    // would be left out of the listing.
    EXPECT_TRUE(isValidRosterId(generateUniqueId()));
}

// One folder with a file of each sort: sound, old game-system name, other extension, cut short,
// and deleted according to sync. The log line is checked in full because its counters show how
// each was classed.
TEST_F(RosterLibraryTest, SummaryLoadCountsAndRepairs)
{
    attached = true;
    const auto good = sampleRoster(generateUniqueId(), QStringLiteral("Good"), 2);
    writeText(rosterPath(good->id + QStringLiteral(".xml")), ArmyListParser::generateXmlUtf8(*good));
    auto oldName = sampleRoster(generateUniqueId(), QStringLiteral("Old name"), 1);
    // The form without "_main", which the listing is expected to replace both in the summary and
    // in the file.
    oldName->gameSystemName = QStringLiteral("wh40k-10e");
    writeText(rosterPath(oldName->id + QStringLiteral(".xml")), ArmyListParser::generateXmlUtf8(*oldName));
    const auto other = sampleRoster(generateUniqueId(), QStringLiteral("Other extension"), 1);
    writeText(rosterPath(other->id + QStringLiteral(".bak")), ArmyListParser::generateXmlUtf8(*other));
    QByteArray truncated = ArmyListParser::generateXmlUtf8(*sampleRoster(generateUniqueId(), QStringLiteral("T"), 1));
    // Twenty bytes are more than the closing tag is long, so the file ends before its roster does.
    truncated.chop(20);
    const QString truncatedName = generateUniqueId() + QStringLiteral(".xml");
    writeText(rosterPath(truncatedName), truncated);
    const auto gone = sampleRoster(generateUniqueId(), QStringLiteral("Deleted elsewhere"), 1);
    writeText(rosterPath(gone->id + QStringLiteral(".xml")), ArmyListParser::generateXmlUtf8(*gone));
    // The engine knows this roster as deleted although its file is still here. The listing must
    // then remove the file and not bring the roster back.
    syncEngine.deleted.insert(gone->id);
    // An hour ahead of the file's own time, so finding it in the summary shows that the engine's
    // time is preferred.
    const auto newer = nowMicros() + std::chrono::hours(1);
    syncEngine.times.insert(good->id, newer);

    RosterLibrary library(services());
    // Moved by hand, which lets the throttle be checked to the millisecond without waiting.
    auto clock = std::make_shared<ManualClock>();
    library.setClock(clock);
    LogCapture log;
    run(library.loadArmyLists());
    QStringList names;
    for (const auto& m : library.armyListMetadata()) {
        names << m.name;
        if (m.id == good->id) {
            EXPECT_EQ(m.lastModified, std::chrono::time_point_cast<std::chrono::system_clock::duration>(newer));
        }
        if (m.id == oldName->id) {
            EXPECT_EQ(m.gameSystemName, QStringLiteral("wh40k-10e_main"));
        }
    }
    names.sort();
    // Only "<id>.xml" files are rosters: the other one is left alone, unlisted.
    EXPECT_EQ(names, (QStringList{"Good", "Old name"}));
    EXPECT_TRUE(QFile::exists(rosterPath(other->id + QStringLiteral(".bak"))));
    EXPECT_FALSE(QFile::exists(rosterPath(gone->id + QStringLiteral(".xml"))));
    // Read again from disk, which shows that the new name was stored and not merely put into the
    // summary.
    EXPECT_EQ(run(library.loadFullArmyList(oldName->id))->gameSystemName, QStringLiteral("wh40k-10e_main"));
    // Four files are processed, since the .bak never counts. Two are valid, the cut-short one is
    // both a parse error and an invalid roster, and the deleted one is skipped and removed.
    EXPECT_EQ(log.count(QStringLiteral("Army lists loaded: processed=4, valid=2, parseErrors=1, deletedSkipped=1, "
                                       "deletedRemoved=1, emptyName=0, emptyId=0, invalidRoster=1")), 1);
    // The cut-short file is kept, out of the listing, and the user is told.
    EXPECT_FALSE(QFile::exists(rosterPath(truncatedName)));
    EXPECT_EQ(readText(rosterPath(QStringLiteral("unreadable/") + truncatedName)), truncated);
    ASSERT_EQ(notifier.snackbars.size(), 1);
    EXPECT_TRUE(notifier.snackbars[0].message.contains(truncatedName));

    // The home screen's refresh ignores other extensions and is throttled.
    clock->advance(std::chrono::milliseconds(500));
    run(library.refreshArmyListMetadata());
    EXPECT_EQ(library.armyListMetadata().size(), 2);
    EXPECT_EQ(library.diskRefreshCount(), 1);
    // The throttle window is 500 ms. At 499 ms since the last refresh the count stays at 1, and
    // one more millisecond brings the next refresh through.
    clock->advance(std::chrono::milliseconds(499));
    run(library.refreshArmyListMetadata());
    EXPECT_EQ(library.diskRefreshCount(), 1);
    clock->advance(std::chrono::milliseconds(1));
    run(library.refreshArmyListMetadata());
    EXPECT_EQ(library.diskRefreshCount(), 2);
}

TEST_F(RosterLibraryTest, LeftoversOfAnInterruptedSaveAreRemovedAndNeverListed)
{
    // A save killed between its write and its rename leaves a complete copy
    // named "<id>.xml.XXXXXX"; the roster is still what "<id>.xml" holds.
    auto roster = sampleRoster(generateUniqueId(), QStringLiteral("Saved"), 2);
    const QString own = roster->id + QStringLiteral(".xml");
    writeText(rosterPath(own), ArmyListParser::generateXmlUtf8(*roster));
    // Made with copyWith, so it has the same id and a complete tree: nothing but the file name
    // marks it as unfinished.
    auto unsaved = roster->copyWith({.name = QStringLiteral("Never acknowledged")});
    const QStringList leftovers{own + QStringLiteral(".AbC123"), own + QStringLiteral(".x9Y8z7")};
    for (const QString& name : leftovers) {
        writeText(rosterPath(name), ArmyListParser::generateXmlUtf8(*unsaved));
    }
    // Near misses that must survive: a name that is no roster id, a suffix of three characters
    // instead of six, and a file of another kind.
    const QStringList strangers{QStringLiteral("notes.xml.AbC123"), own + QStringLiteral(".AbC"), QStringLiteral("notes.txt")};
    for (const QString& name : strangers) {
        writeText(rosterPath(name), "keep");
    }
    // The folders file and the copies kept aside are written the same way.
    const QString dataDir = QFileInfo(listsDir()).path();
    writeText(QDir(dataDir).filePath(QStringLiteral("folders.json.Qw3rT9")), "[{\"id\":");
    writeText(rosterPath(QStringLiteral("unreadable/ab12-cd-ef-1765000000000.xml.Zx8Cv7")), "<roster");
    writeText(rosterPath(QStringLiteral("unreadable/set_aside.json.Rt5yU1")), "{\"ab12");
    // Files set aside earlier are kept for the player. The second has a one-character suffix from
    // a name clash, which must not be confused with the six characters of a temporary copy.
    const QStringList setAside{QStringLiteral("ab12-cd-ef.xml"), QStringLiteral("ab12-cd-ef.xml.1")};
    for (const QString& name : setAside) {
        writeText(rosterPath(QStringLiteral("unreadable/") + name), "kept aside");
    }

    RosterLibrary library(services());
    run(library.loadArmyLists());
    ASSERT_EQ(library.armyListMetadata().size(), 1);
    EXPECT_EQ(library.armyListMetadata()[0].name, QStringLiteral("Saved"));
    QStringList expected = strangers + QStringList{own};
    expected.sort();
    EXPECT_EQ(QDir(listsDir()).entryList(QDir::Files), expected);
    EXPECT_EQ(run(library.loadFullArmyList(roster->id))->name, QStringLiteral("Saved"));
    EXPECT_FALSE(QFile::exists(QDir(dataDir).filePath(QStringLiteral("folders.json.Qw3rT9"))));
    EXPECT_EQ(QDir(rosterPath(QStringLiteral("unreadable"))).entryList(QDir::Files), setAside);

    // One appearing later is not removed by this run, but never listed or written to.
    writeText(rosterPath(leftovers[0]), ArmyListParser::generateXmlUtf8(*unsaved));
    // Without this the refresh would fall inside the throttle window after the load, and the
    // leftover would not be looked at.
    library.setRefreshThrottleMs(0);
    run(library.refreshArmyListMetadata());
    ASSERT_EQ(library.armyListMetadata().size(), 1);
    run(library.loadArmyLists());
    ASSERT_EQ(library.armyListMetadata().size(), 1);
    EXPECT_EQ(library.armyListMetadata()[0].name, QStringLiteral("Saved"));
    roster->name = QStringLiteral("Next");
    // The roster is saved while a leftover lies beside it. The two checks after this show that the
    // write reached "<id>.xml" and left the leftover as it was.
    ASSERT_TRUE(run(library.saveArmyList(roster)));
    EXPECT_EQ(ArmyListParser::parseArmyList(readText(rosterPath(own)))->name, QStringLiteral("Next"));
    EXPECT_EQ(ArmyListParser::parseArmyList(readText(rosterPath(leftovers[0])))->name,
              QStringLiteral("Never acknowledged"));
}

TEST_F(RosterLibraryTest, RosterTooDeepToReadIsSetAsideAndStartUpGoesOn)
{
    // 10,000 selection levels, 20,000 element levels. With an old game-system
    // name the listing reads the whole roster to store the new name.
    auto nested = [](const QString& id, const QString& gameSystemName) {
        // Written as text because the sample builder has no nesting. The head is complete and
        // correct, so a reader that stops there sees an ordinary roster.
        QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><roster id=\"" + id.toUtf8()
                          + "\" name=\"Deep\" gameSystemName=\"" + gameSystemName.toUtf8()
                          + "\"><forces><force name=\"F\"><selections>";
        for (int i = 0; i < 10'000; ++i) {
            text += "<selection name=\"s\" number=\"1\"><selections>";
        }
        for (int i = 0; i < 10'000; ++i) {
            text += "</selections></selection>";
        }
        return text + "</selections></force></forces></roster>";
    };
    const QString oldNameId = generateUniqueId();
    const QByteArray oldName = nested(oldNameId, QStringLiteral("wh40k-10e"));
    writeText(rosterPath(oldNameId + QStringLiteral(".xml")), oldName);
    // The "zz" prefix makes this id sort behind the generated one, which fixes the order expected
    // after listed.sort().
    const QString currentNameId = QStringLiteral("zz") + generateUniqueId();
    // Carries the current name, so the listing has nothing to rewrite, stays with the head of the
    // file and never meets the depth.
    writeText(rosterPath(currentNameId + QStringLiteral(".xml")), nested(currentNameId, QStringLiteral("wh40k-10e_main")));
    const auto good = sampleRoster(generateUniqueId(), QStringLiteral("Good"), 1);
    writeText(rosterPath(good->id + QStringLiteral(".xml")), ArmyListParser::generateXmlUtf8(*good));

    RosterLibrary library(services());
    LogCapture log;
    run(library.loadArmyLists());
    QStringList listed;
    for (const auto& m : library.armyListMetadata()) {
        listed << m.id;
    }
    listed.sort();
    EXPECT_EQ(listed, (QStringList{good->id, currentNameId}));
    EXPECT_FALSE(QFile::exists(rosterPath(oldNameId + QStringLiteral(".xml"))));
    EXPECT_EQ(readText(rosterPath(QStringLiteral("unreadable/") + oldNameId + QStringLiteral(".xml"))), oldName);
    EXPECT_EQ(log.count(QStringLiteral("Roster file ")), 1);
    ASSERT_EQ(notifier.snackbars.size(), 1);
    EXPECT_TRUE(notifier.snackbars[0].message.contains(oldNameId));

    // The other one lists from its head; opening it fails with the reason.
    try {
        run(library.loadFullArmyList(currentNameId));
        // Reaching this line means the load returned. The failure is recorded by hand because the
        // test also wants to look at the exception's text.
        ADD_FAILURE() << "a roster nested 10,000 levels deep was read";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("nested too deeply"))) << e.what();
    }

    // A second start finds the same listing and sets nothing more aside.
    RosterLibrary again(services());
    run(again.loadArmyLists());
    EXPECT_EQ(again.armyListMetadata().size(), 2);
    // Both libraries report to the same notifier, so a count still at 1 means the second start
    // said nothing.
    EXPECT_EQ(notifier.snackbars.size(), 1);
}

// The start-up's listing runs before the sync engine has read its stored
// state, which would forget what it was told: a roster set aside then is kept
// in a record beside the file and told, once, to the engine that starts later,
// in this run or a later one; once one has started, it is told at once.
TEST_F(RosterLibraryTest, ARosterSetAsideBeforeSyncStartedIsToldToTheEngineOnceItHas)
{
    // Stores a cut-short roster and returns the id in its file name. The XML inside has a
    // different id, so what the engine is told must come from the name.
    const auto damage = [this](const QString& name) {
        QByteArray text = ArmyListParser::generateXmlUtf8(*sampleRoster(generateUniqueId(), name, 1));
        text.chop(20);
        const QString id = generateUniqueId();
        writeText(rosterPath(id + QStringLiteral(".xml")), text);
        return id;
    };
    // The form the fake engine records: the id, a space, and the path the file was moved to.
    const auto told = [this](const QString& id) {
        return id + QLatin1Char(' ') + rosterPath(QStringLiteral("unreadable/") + id + QStringLiteral(".xml"));
    };
    const QString record = rosterPath(QStringLiteral("unreadable/set_aside.json"));

    const QString closed = damage(QStringLiteral("Damaged while closed"));
    {
        RosterLibrary library(services()); // signed out: no engine at all
        run(library.loadArmyLists());
        // With no engine there is nobody to tell, so the call must leave the record in place for a
        // later run.
        run(library.tellSyncOfSetAsideLists());
        EXPECT_TRUE(QFile::exists(record));
    }
    // The next start: the engine is made, but reads its state while the listing runs.
    const QString starting = damage(QStringLiteral("Damaged too"));
    attached = true;
    // Attached but not started is the state during start-up. The engine can be seen, yet telling
    // it now would be lost, so the list below has to stay empty.
    started = false;
    RosterLibrary library(services());
    run(library.loadArmyLists());
    run(library.tellSyncOfSetAsideLists());
    EXPECT_TRUE(syncEngine.setAside.isEmpty());

    started = true;
    run(library.tellSyncOfSetAsideLists());
    // One of these comes from the previous library's record and one from this run. Both lists are
    // sorted since the order of telling is not part of the rule.
    QStringList both{told(closed), told(starting)};
    both.sort();
    QStringList seen = syncEngine.setAside;
    seen.sort();
    EXPECT_EQ(seen, both);
    // Removed once the engine has been told, and that is what makes the next call tell nothing.
    EXPECT_FALSE(QFile::exists(record));
    run(library.tellSyncOfSetAsideLists());
    EXPECT_EQ(syncEngine.setAside.size(), 2) << "told twice";

    const QString running = damage(QStringLiteral("Damaged while running"));
    run(library.loadArmyLists());
    // value(2) gives an empty string when there is no third entry, so a miss shows up as a failed
    // comparison and not as an index out of range.
    EXPECT_EQ(syncEngine.setAside.value(2), told(running));
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(library.armyListMetadata().size(), 0);
}

TEST_F(RosterLibraryTest, LargeRealRosterIsSummarisedFromItsHeadAsFromTheWholeFile)
{
    const QString bsdata = bsdataDir();
    if (bsdata.isEmpty()) {
        GTEST_SKIP() << "The wh40k-10e game data is missing (set VARNHOLD_BSDATA)";
    }
    // Hides the fixture's member of the same name for the rest of the test; rosterPath() still
    // uses the fixture's folder.
    const auto data = realdata::loadSpaceMarines(bsdata);
    ASSERT_TRUE(data.catalogue);
    PoolContext context(data.gameSystem, data.catalogue, data.libraries);
    realdata::DefaultRosterBuilder builder(context.pools);
    auto roster = ArmyList::create(data.gameSystem->id, generateUniqueId(), QStringLiteral("Large"));
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    roster->catalogue = data.catalogue->name;
    roster->points = 123'456;
    auto force = Force::create();
    force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
    force->name = QStringLiteral("Army Roster");
    force->catalogueId = data.catalogue->id;
    force->catalogueName = data.catalogue->name;
    roster->addForce(force);
    // The detachment is chosen last: summaries look past every unit for it.
    QList<SelectionPtr> units;
    for (const auto& name : realdata::spaceMarineUnits()) {
        auto unit = builder.addUnit(*force, name);
        ASSERT_TRUE(unit) << name.toStdString();
        units.append(unit);
    }
    // Sixty clones of each unit push the file past the 4 MiB asserted below, so a summary taken
    // from its head leaves out nearly the whole text.
    for (int copy = 0; copy < 60; ++copy) {
        for (const auto& unit : units) {
            force->selections.append(unit->clone());
        }
    }
    auto detachment = builder.addUnit(*force, QStringLiteral("Detachment"));
    ASSERT_TRUE(detachment);
    ASSERT_TRUE(builder.addFromLinkedGroup(*detachment, *builder.rootEntry(QStringLiteral("Detachment")),
                                           QStringLiteral("Gladius Task Force")));
    const QByteArray text = ArmyListParser::generateXmlUtf8(*roster);
    ASSERT_GT(text.size(), 4 * 1024 * 1024);
    writeText(rosterPath(roster->id + QStringLiteral(".xml")), text);

    RosterLibrary library(services());
    run(library.loadArmyLists());
    ASSERT_EQ(library.armyListMetadata().size(), 1);
    ArmyListMetadata listed = library.armyListMetadata()[0];
    // The time comes from the file system and is unknown to a summary parsed from text, so it is
    // taken out before the two are compared.
    listed.lastModified.reset();
    EXPECT_EQ(listed.toJson(), ArmyListParser::parseMetadataOnly(text).toJson());
    EXPECT_EQ(listed.detachment, QStringLiteral("Gladius Task Force"));
    EXPECT_EQ(listed.points, 123'456);

    library.setRefreshThrottleMs(0);
    run(library.refreshArmyListMetadata());
    ASSERT_EQ(library.armyListMetadata().size(), 1);
    ArmyListMetadata refreshed = library.armyListMetadata()[0];
    refreshed.lastModified.reset();
    // The refresh is held to a summary made from the fully parsed roster, where the first listing
    // was held to parseMetadataOnly. The force name is checked separately after it.
    EXPECT_EQ(refreshed.toJson(), ArmyListMetadata::fromArmyList(*ArmyListParser::parseArmyList(text)).toJson());
    EXPECT_EQ(refreshed.forceName, QStringLiteral("Army Roster"));
}

TEST(RosterStore, FileNamesOfRostersAndOfInterruptedSaves)
{
    struct Case {
        const char* name;
        const char* rosterId; // "" when the name is no roster file
        bool interruptedSave;
    };
    // Pairs each accepted form with near misses: a five-character suffix, an extension in
    // capitals, and names whose first part is no roster id, with or without a suffix.
    const Case cases[] = {
        {"lq3k2x1a-4f-z9.xml", "lq3k2x1a-4f-z9", false},
        {"lq3k2x1a-4f-z9.xml.AbC123", "", true},
        {"lq3k2x1a-4f-z9.xml.AbC12", "", false},
        {"lq3k2x1a-4f-z9.XML", "", false},
        {"lq3k2x1a-4f-z9.bak", "", false},
        {"abc.xml", "", false},
        {"abc.xml.AbC123", "", false},
        {".xml", "", false},
        {"unreadable", "", false},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(rosterIdOfFileName(name).value_or(QString()), QString::fromLatin1(c.rosterId)) << c.name;
        EXPECT_EQ(isInterruptedSaveFile(name), c.interruptedSave) << c.name;
    }
}

TEST(RosterStore, ClosingTagFoundAcrossChunks)
{
    TempDataDir data;
    const QString path = data.filePath(QStringLiteral("r.xml"));
    const QByteArray text = ArmyListParser::generateXmlUtf8(*sampleRoster(QStringLiteral("id"), QStringLiteral("N"), 1))
                            + "\n  \n";
    writeText(path, text);
    // The closing tag is 9 characters long, so this is the position just behind it and the white
    // space added above is not part of the expected result.
    const qsizetype end = text.indexOf("</roster>") + 9;
    // Chunks shorter than 9 bytes can never hold the whole tag, and the larger ones split it at
    // varying places, so the search must carry the end of one chunk over to the next.
    for (qsizetype chunk = 1; chunk <= 40; ++chunk) {
        const auto got = readUpToRosterEnd(path, chunk);
        ASSERT_TRUE(got.has_value()) << chunk;
        EXPECT_EQ(got->size(), end) << chunk;
    }
    // With the final ">" missing there is no end to find, and the reader must answer with nothing
    // instead of the incomplete text.
    writeText(path, text.left(end - 1));
    EXPECT_FALSE(readUpToRosterEnd(path, 7).has_value());
}

// What one reading of a stored file gave: the summary and time, or how it failed.
struct StoredOutcome {
    std::string summary;
    std::optional<TimePoint> modified;
    std::string failure; // "" when it read
    // Compares the summary, the time and the failure text together, so two ways of reading must
    // also fail alike to count as equal.
    bool operator==(const StoredOutcome&) const = default;
};

// Lets the test framework print both sides when they differ. A missing time is shown as -1.
std::ostream& operator<<(std::ostream& out, const StoredOutcome& o)
{
    return out << "{" << o.summary << ", " << (o.modified ? o.modified->time_since_epoch().count() : -1) << ", "
               << o.failure << "}";
}

// Runs one reading and turns an exception into a value, which lets failures be compared like
// results. When the reading throws, the summary stays empty and the time unset.
template <typename Read>
StoredOutcome outcomeOf(Read read)
{
    StoredOutcome o;
    try {
        std::tie(o.summary, o.modified) = read();
    } catch (const UnreadableRosterFile& e) {
        // Whether the file was cut short becomes part of the text, so two readers that disagree on
        // that flag differ even if their messages match.
        o.failure = std::string(e.cutShort() ? "cut short: " : "unreadable: ") + e.what();
    } catch (const std::exception& e) {
        o.failure = std::string("other: ") + e.what();
    }
    return o;
}

TEST(RosterStore, StoredSummaryReadOnceIsTheSummaryAndTimeReadApart)
{
    TempDataDir data;
    // Has the detachment on the roster element itself, while the text after it has it as a
    // selection inside a force. The summary needs the tree in the second case and not in the
    // first.
    const QByteArray withAttribute =
        ArmyListParser::generateXmlUtf8(*sampleRoster(QStringLiteral("a-1"), QStringLiteral("Attr"), 2))
            .replace("<roster ", "<roster detachment=\"Gladius\" ");
    const QByteArray inTree =
        "<?xml version=\"1.0\"?><roster id=\"t\" name=\"Tree\" points=\"5\"><forces><force><selections>"
        "<selection name=\"Detachment\"><selections><selection name=\"Ironstorm\"/></selections></selection>"
        "</selections></force></forces></roster>";
    struct Case {
        const char* name;
        QByteArray text;
        bool reads;
    };
    // The two bad trees show what the attribute changes: with a stored detachment the tree is not
    // needed and the file reads, without one it must be searched and the reading fails.
    const Case cases[] = {
        {"detachment attribute", withAttribute, true},
        {"detachment in the tree", inTree, true},
        {"white space after the end", inTree + "\n \t\n", true},
        {"more white space after the end than the tail holds", inTree + QByteArray(5000, ' '), false},
        {"cut short", inTree.chopped(1), false},
        {"empty", QByteArray(), false},
        {"not a roster", "<list id=\"x\"></list><roster></roster>", false},
        {"bad tree under a stored detachment", "<roster id=\"b\" name=\"B\" detachment=\"D\"><forces><force></forces></roster>", true},
        {"bad tree without one", "<roster id=\"b\" name=\"B\"><forces><force></forces></roster>", false},
        {"large", ArmyListParser::generateXmlUtf8(*sampleRoster(QStringLiteral("l-1"), QStringLiteral("Large"), 3000)), true},
    };
    // The reference: summary and time fetched by two separate calls. The lambda after it gets both
    // from a single one.
    const auto readApart = [](const QString& path) {
        return outcomeOf([&] {
            const auto summary = readRosterSummary(path, ArmyListParser::SummaryForm::Stored);
            return std::pair{summary.toJson().dump(), fileModifiedUtc(path)};
        });
    };
    const auto readOnce = [](const QString& path) {
        return outcomeOf([&] {
            const StoredRosterSummary stored = readStoredRosterSummary(path);
            return std::pair{stored.summary.toJson().dump(), stored.modified};
        });
    };
    for (const Case& c : cases) {
        const QString path = data.filePath(QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".xml"));
        writeText(path, c.text);
        const StoredOutcome apart = readApart(path);
        EXPECT_EQ(readOnce(path), apart) << c.name;
        // Keeps the comparison honest, since two readers that both failed on a good file would
        // also be equal.
        EXPECT_EQ(apart.failure.empty(), c.reads) << c.name << ": " << apart.failure;
    }

    // Entries that are no regular file, and none at all.
    const QString link = data.filePath(QStringLiteral("link.xml"));
    // Leads to a file that reads well, so the failure expected below can come only from the entry
    // being a link.
    ASSERT_TRUE(QFile::link(data.filePath(QStringLiteral("detachment-attribute.xml")), link));
    const QString folder = data.filePath(QStringLiteral("folder.xml"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pipe = data.filePath(QStringLiteral("pipe.xml"));
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. A reader that did not look at the kind of entry first would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& path : {link, folder, pipe, data.filePath(QStringLiteral("missing.xml"))}) {
        const StoredOutcome apart = readApart(path);
        EXPECT_FALSE(apart.failure.empty()) << path.toStdString();
        EXPECT_EQ(readOnce(path), apart) << path.toStdString();
    }
}

// The files are read on several threads: the listing is the one a single
// reader makes, in the folder's order, with the same files set aside.
TEST_F(RosterLibraryTest, ManyRostersAreListedAsOneReaderListsThem)
{
    // Kept in memory so that both runs start from the same bytes; the first listing moves files
    // about.
    QList<QPair<QString, QByteArray>> files;
    for (int i = 0; i < 150; ++i) {
        const auto roster = sampleRoster(generateUniqueId(), QStringLiteral("Roster %1").arg(i), 1 + i % 7);
        QByteArray text = ArmyListParser::generateXmlUtf8(*roster);
        if (i % 3 == 0) {
            text.replace("<roster ", "<roster detachment=\"Gladius\" ");
        }
        // True for 5, 22, 39 and so on up to 141, which makes 9 rosters that end before their
        // closing tag.
        if (i % 17 == 5) {
            text.chop(3); // cut short
        }
        // True for 7, 30, 53, 76, 99, 122 and 145. Of these, 30 and 99 are divisible by 3 and have
        // the stored detachment, so they still read; the other 5 do not. With the 9 cut short that
        // gives 14 set aside.
        if (i % 23 == 7) {
            text.replace("<forces>", "<forces><force>"); // a tree that does not read
        }
        files.append({roster->id + QStringLiteral(".xml"), text});
        // True for 2, 33, 64, 95 and 126, all of them sound rosters. Each is stored under a second
        // file name with the same id inside and must still be listed once.
        if (i % 31 == 2) {
            files.append({generateUniqueId() + QStringLiteral(".xml"), text}); // stored twice
        }
    }

    struct Listed {
        std::string summaries;
        QStringList setAside;
    };
    // Rebuilds the folder from nothing and lists it with the given number of pool threads, so the
    // two runs differ in that number alone.
    const auto listWith = [&](int threads) {
        QDir(listsDir()).removeRecursively();
        for (const auto& [name, text] : files) {
            writeText(rosterPath(name), text);
        }
        QThreadPool& pool = *QThreadPool::globalInstance();
        // The pool belongs to the whole process, so its limit is put back after the listing for
        // the tests that follow.
        const int before = pool.maxThreadCount();
        pool.setMaxThreadCount(threads);
        RosterLibrary library(services());
        run(library.loadArmyLists());
        pool.setMaxThreadCount(before);
        Listed listed;
        for (ArmyListMetadata m : library.armyListMetadata()) {
            const auto modified = fileModifiedUtc(rosterPath(m.id + QStringLiteral(".xml")));
            EXPECT_TRUE(modified && m.lastModified
                        == std::chrono::time_point_cast<std::chrono::system_clock::duration>(*modified))
                << m.id.toStdString();
            // The files are written anew for each run and their times differ, so the time is
            // checked against the file first and then left out of the comparison.
            m.lastModified.reset();
            listed.summaries += m.toJson().dump() + "\n";
        }
        // Restricted to .xml because the folder also holds the record of what is to be told to
        // sync.
        listed.setAside = QDir(rosterPath(QStringLiteral("unreadable"))).entryList({QStringLiteral("*.xml")}, QDir::Files);
        return listed;
    };
    const Listed oneReader = listWith(1);
    // At least four threads even on a machine with fewer cores, so the reads really do overlap.
    const Listed several = listWith(std::max(4, QThread::idealThreadCount()));
    EXPECT_EQ(several.summaries, oneReader.summaries);
    EXPECT_EQ(several.setAside, oneReader.setAside);
    EXPECT_EQ(oneReader.setAside.size(), 14); // cut short, or a tree without a stored detachment
    // One line per summary: 150 rosters less the 14 set aside leaves 136, with the five second
    // copies adding nothing.
    EXPECT_EQ(std::count(oneReader.summaries.begin(), oneReader.summaries.end(), '\n'), 150 - 14);
}

TEST_F(RosterLibraryTest, DuplicateRenameDeleteAndFolders)
{
    attached = true;
    RosterLibrary library(services());
    auto source = sampleRoster(generateUniqueId(), QStringLiteral("Source"), 2);
    ASSERT_TRUE(run(library.saveArmyList(source)));
    library.setArmyListMetadata({ArmyListMetadata::fromArmyList(*source)});
    auto all = std::make_shared<Folder>(Folder::kAllId, QStringLiteral("All Lists"), QStringList{source->id});
    library.setFolders({all});
    run(library.addFolder(QStringLiteral("Tournament")));
    ASSERT_EQ(library.folders().size(), 2);
    const QString folderId = library.folders()[1]->id;
    // Folder ids come in the same form as roster ids.
    EXPECT_TRUE(isValidRosterId(folderId));

    run(library.duplicateArmyList(source->id, QStringLiteral("Copy"), folderId));
    ASSERT_EQ(library.armyListMetadata().size(), 2);
    const QString copyId = library.armyListMetadata()[1].id;
    EXPECT_EQ(library.armyListMetadata()[1].name, QStringLiteral("Copy"));
    // The roster goes into the folder it was duplicated into, and the source, which was never
    // filed there, does not come along.
    EXPECT_EQ(*library.folders()[1]->armyListIds, QStringList{copyId});
    auto copy = run(library.loadFullArmyList(copyId));
    EXPECT_EQ(copy->forces()[0]->selections.size(), 2);

    // A duplicate into a folder that no longer exists is still made.
    run(library.duplicateArmyList(source->id, QStringLiteral("Loose"), QStringLiteral("gone")));
    EXPECT_EQ(library.armyListMetadata().size(), 3);

    run(library.renameArmyList(source->id, QStringLiteral("Renamed")));
    EXPECT_EQ(library.armyListMetadata()[0].name, QStringLiteral("Renamed"));
    EXPECT_EQ(run(library.loadFullArmyList(source->id))->name, QStringLiteral("Renamed"));

    // Filing: once only, then reorder, then take out.
    const ArmyListMetadata sourceSummary = library.armyListMetadata()[0];
    run(library.moveArmyListToFolder(sourceSummary, library.folders()[1]));
    // Remembered so that filing the same roster again can be shown to trigger no further sync.
    const int triggers = syncEngine.folderSyncTriggers;
    run(library.moveArmyListToFolder(sourceSummary, library.folders()[1]));
    EXPECT_EQ(syncEngine.folderSyncTriggers, triggers); // nothing written the second time
    EXPECT_EQ(*library.folders()[1]->armyListIds, (QStringList{copyId, source->id}));
    // Index 0 is the front, so the order changes from copy, source to source, copy. The change is
    // made in memory and reaches the file with saveFolders().
    library.folders()[1]->reorderList(source->id, 0);
    run(library.saveFolders());

    RosterLibrary reread(services());
    run(reread.loadFolders());
    ASSERT_EQ(reread.folders().size(), 1); // "all" never reaches folders.json
    EXPECT_EQ(*reread.folders()[0]->armyListIds, (QStringList{source->id, copyId}));
    // The engine's list and the file differ on purpose: the file has the one real folder, the
    // engine has that and "all".
    EXPECT_EQ(syncEngine.engineFolders.size(), 2); // the engine gets "all" too
    EXPECT_EQ(syncEngine.engineFolders[0]->id, Folder::kAllId);

    run(library.removeArmyListFromFolder(copyId, folderId));
    EXPECT_EQ(*library.folders()[1]->armyListIds, QStringList{source->id});

    // Renaming a folder keeps its rosters in order and drops its creation time.
    library.folders()[1]->createdAt = nowMicros();
    run(library.renameFolder(folderId, QStringLiteral("Casual")));
    // The rename reads the folders back from the file, where "all" is never stored, so from here
    // on the renamed folder is at index 0 and no longer at 1.
    ASSERT_EQ(library.folders().size(), 1); // reloaded from folders.json
    EXPECT_EQ(library.folders()[0]->name, QStringLiteral("Casual"));
    EXPECT_FALSE(library.folders()[0]->createdAt.has_value());

    // Deleting a roster takes it out of live folders and off the disk.
    run(library.deleteArmyList(source->id));
    EXPECT_TRUE(syncEngine.deleted.contains(source->id));
    EXPECT_TRUE(library.folders()[0]->armyListIds->isEmpty());
    EXPECT_FALSE(QFile::exists(rosterPath(source->id + QStringLiteral(".xml"))));
    // Source, copy and loose duplicate make three; two are left after the source is deleted.
    EXPECT_EQ(library.armyListMetadata().size(), 2);

    // Deleting a folder leaves its rosters.
    run(library.moveArmyListToFolder(library.armyListMetadata()[0], library.folders()[0]));
    run(library.deleteFolder(folderId));
    EXPECT_EQ(syncEngine.folderDeletions, QStringList{folderId});
    EXPECT_TRUE(library.folders().isEmpty());
    EXPECT_EQ(QDir(listsDir()).entryList(QDir::Files).size(), 2);
}

TEST_F(RosterLibraryTest, TombstonesAreStoredButNeverVisible)
{
    RosterLibrary library(services());
    auto live = std::make_shared<Folder>(QStringLiteral("live"), QStringLiteral("Live"), QStringList());
    // The last argument is the deletion time, and having one is what makes this folder a
    // tombstone.
    auto tomb = std::make_shared<Folder>(QStringLiteral("tomb"), QStringLiteral("Gone"), QStringList(),
                                         std::nullopt, nowMicros());
    library.setFolders({live, tomb});
    run(library.saveFolders());
    RosterLibrary reread(services());
    run(reread.loadFolders());
    // folders() gives back the tombstone too after a round through the file. Code that shows
    // folders has to use visibleFolders().
    EXPECT_EQ(reread.folders().size(), 2);
    ASSERT_EQ(reread.visibleFolders().size(), 1);
    EXPECT_EQ(reread.visibleFolders()[0]->id, QStringLiteral("live"));
}

TEST_F(RosterLibraryTest, FolderLoadFallsBack)
{
    // An empty array is valid JSON but counts as having no folder structure, so the load falls
    // back and says so in the status.
    writeText(data.filePath(QStringLiteral("folders.json")), "[]");
    writeText(data.filePath(QStringLiteral("all_lists_order.json")), "[]");
    {
        RosterLibrary library(services());
        run(library.loadFolders());
        EXPECT_TRUE(library.folders().isEmpty());
        EXPECT_EQ(status.error(), QStringLiteral("Could not load existing folder structure. Using default folder structure."));
        // The load removes this file even when it finds no folders.
        EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("all_lists_order.json"))));
    }
    attached = true;
    // With an engine attached its folders are taken over. It has just "all" here, which is never
    // stored, so there is nothing to write and the file stays as it was.
    syncEngine.engineFolders = {std::make_shared<Folder>(Folder::kAllId, QStringLiteral("All Lists"))};
    {
        RosterLibrary library(services());
        run(library.loadFolders());
        EXPECT_EQ(library.folders().size(), 1);
        EXPECT_EQ(readText(data.filePath(QStringLiteral("folders.json"))), QByteArray("[]")); // not written back
    }
    writeText(data.filePath(QStringLiteral("folders.json")), "{not json");
    // Now there is a real folder to store beside "all". The unreadable text is replaced by a file
    // holding that folder and not "all".
    syncEngine.engineFolders.append(std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("One")));
    {
        RosterLibrary library(services());
        run(library.loadFolders());
        EXPECT_EQ(library.folders().size(), 2);
        EXPECT_EQ(readText(data.filePath(QStringLiteral("folders.json"))),
                  QByteArray(R"([{"id":"f1","name":"One","armyListIds":[]}])"));
    }
}

// A folders.json that does not decode falls back as before, but is first
// moved aside whole, and the player is told where: the next folder saved
// (here a new one) no longer replaces the player's folders for good.
TEST_F(RosterLibraryTest, ADamagedFoldersFileIsSetAsideAndSaidBeforeAnyFolderIsSaved)
{
    // Three ways to be damaged: a folder whose id is a number, an object where a list belongs, and
    // text that breaks off. In each of them "Ok Folder" can still be seen, so losing it would be
    // noticed.
    const QByteArray damaged[] = {
        R"([{"id":5,"name":"Bad"},{"id":"ok","name":"Ok Folder","armyListIds":["r1"]}])",
        R"({"id":"ok","name":"Ok Folder"})",
        R"([{"id":"ok","name":"Ok Fol)",
    };
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        // A data folder of its own for each case, so that exactly one kept file is expected every
        // time.
        const TempDataDir folder;
        const QString path = folder.filePath(QStringLiteral("folders.json"));
        writeText(path, bytes);
        notifier.snackbars.clear();
        RosterLibrary library(services());
        run(library.loadFolders());
        EXPECT_TRUE(library.folders().isEmpty());
        EXPECT_EQ(status.error(), QStringLiteral("Could not load existing folder structure. Using default folder structure."));

        const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("folders.json.damaged-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readText(folder.filePath(aside.first())), bytes);
        EXPECT_FALSE(QFile::exists(path));
        ASSERT_EQ(notifier.snackbars.size(), 1);
        EXPECT_EQ(notifier.snackbars.first().title, QStringLiteral("Error"));
        EXPECT_EQ(notifier.snackbars.first().message,
                  QStringLiteral("Your folders could not be read; the file was kept as %1.").arg(aside.first()));

        run(library.addFolder(QStringLiteral("New")));
        const QByteArray written = readText(path);
        EXPECT_TRUE(written.contains("\"New\"")) << written.toStdString();
        // The sound folder inside the damaged file is not picked out and merged; it survives in
        // the kept copy, which the next check compares byte for byte.
        EXPECT_FALSE(written.contains("Ok Folder"));
        EXPECT_EQ(readText(folder.filePath(aside.first())), bytes);
    }
}

// A folders.json that cannot be read (refused, a link, an I/O error) is
// handled as one that does not decode: kept aside and said before a new
// folder is written, or left untouched and said where it cannot be moved.
TEST_F(RosterLibraryTest, AnUnreadableFoldersFileIsKeptAsideAndSaidBeforeAnyFolderIsSaved)
{
    const QByteArray good = R"([{"id":"ok","name":"Ok Folder","armyListIds":["r1"]}])";
    enum class Kind { Refused, Link, LinkToNothing, IoError };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"mode 000", Kind::Refused},
        {"a link to a good file", Kind::Link},
        {"a link leading nowhere", Kind::LinkToNothing},
        {"an I/O error", Kind::IoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDataDir folder;
        // Holds what the links lead to, away from the data folder, so a write through a link can
        // be told from one in place.
        const QTemporaryDir elsewhere;
        const QString path = folder.filePath(QStringLiteral("folders.json"));
        const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("folders.json"));
        bool mounted = false;
        // Whatever the case's outcome, the folder is freed of its mount.
        const std::unique_ptr<const QString, void (*)(const QString*)> unmount(&path, [](const QString* at) {
            ::umount(at->toLocal8Bit().constData());
        });
        switch (c.kind) {
        case Kind::Refused:
            writeText(path, good);
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
            // A privileged user can open the file in spite of its mode, and then there is no
            // refusal to test.
            if (QFile file(path); file.open(QIODevice::ReadOnly)) {
                std::printf("[ skipped  ] %s: this user reads a file of mode 000\n", c.name);
                continue;
            }
            break;
        case Kind::Link:
            writeText(target, good);
            ASSERT_TRUE(QFile::link(target, path));
            break;
        case Kind::LinkToNothing:
            ASSERT_TRUE(QFile::link(target, path));
            break;
        case Kind::IoError:
            // A file whose every read fails with EIO, bound in the file's place.
            writeText(path, QByteArray());
            // A bind mount needs rights that an ordinary user lacks, so failing to get one skips
            // the case and does not fail it.
            mounted = ::mount("/proc/self/mem", path.toLocal8Bit().constData(), nullptr, MS_BIND, nullptr) == 0;
            if (!mounted) {
                std::printf("[ skipped  ] %s: no bind mount here\n", c.name);
                continue;
            }
            break;
        }
        notifier.snackbars.clear();
        RosterLibrary library(services());
        run(library.loadFolders());
        EXPECT_TRUE(library.folders().isEmpty());

        // System entries are included because QDir puts a dangling link among them; without the
        // flag the link leading nowhere would seem not to have been kept.
        const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("folders.json.damaged-*")},
                                                                QDir::Files | QDir::System | QDir::Dirs);
        // Recorded by hand and followed by continue, so the remaining cases still run and first()
        // is never called on an empty list.
        if (notifier.snackbars.size() != 1) {
            ADD_FAILURE() << "said " << notifier.snackbars.size() << " times";
            continue;
        }
        EXPECT_EQ(notifier.snackbars.first().title, QStringLiteral("Error"));
        if (mounted) {
            // A mount point cannot be moved: it stays where it is, said, and unwritten.
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_EQ(notifier.snackbars.first().message, QStringLiteral("Your folders could not be read from folders.json."));
            // The unreadable file is still in its place, so saving a new folder must fail and must
            // not replace it.
            EXPECT_ANY_THROW(run(library.addFolder(QStringLiteral("New"))));
            // Taking the mount away uncovers the empty file written before it, and the next check
            // shows that nothing was written there meanwhile.
            EXPECT_EQ(::umount(path.toLocal8Bit().constData()), 0);
            EXPECT_EQ(readText(path), QByteArray());
            continue;
        }
        if (aside.size() != 1) {
            ADD_FAILURE() << "kept aside: " << aside.join(u',').toStdString();
            continue;
        }
        EXPECT_EQ(notifier.snackbars.first().message,
                  QStringLiteral("Your folders could not be read; the file was kept as %1.").arg(aside.first()));
        const QString kept = folder.filePath(aside.first());
        // Checks for the entry itself, since a dangling link left behind would not be seen by
        // exists().
        EXPECT_FALSE(entryPresent(path));

        run(library.addFolder(QStringLiteral("New")));
        const QByteArray written = readText(path);
        EXPECT_TRUE(written.contains("\"New\"")) << written.toStdString();
        EXPECT_FALSE(written.contains("Ok Folder"));
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        if (c.kind == Kind::Refused) {
            // The file was moved with its mode still at 000, so it needs its rights back before
            // the content can be compared.
            QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            EXPECT_EQ(readText(kept), good);
        } else {
            // The link itself is kept, and what it leads to is never written.
            EXPECT_TRUE(QFileInfo(kept).isSymLink());
            EXPECT_EQ(QFileInfo(kept).symLinkTarget(), target);
            EXPECT_EQ(readText(target), c.kind == Kind::Link ? good : QByteArray());
            // readText gives the same empty result for a missing and an empty target, so this line
            // makes sure that no empty file was created through the dangling link.
            EXPECT_EQ(QFile::exists(target), c.kind == Kind::Link);
        }
    }
}

// A new folder the disk refuses is not kept: the player's second try, once
// there is room, makes one folder of that name, not two.
TEST_F(RosterLibraryTest, ARefusedNewFolderIsNotKeptForTheNextOne)
{
    writeText(data.filePath(QStringLiteral("folders.json")), R"([{"id":"ok","name":"Ok Folder","armyListIds":[]}])");
    RosterLibrary library(services());
    run(library.loadFolders());
    ASSERT_EQ(library.folders().size(), 1);
    // A folder in the file's place refuses its write.
    const QString path = data.filePath(QStringLiteral("folders.json"));
    // Moves the stored folders out of the way, so that later on "Ok Folder" can come only from the
    // library's memory.
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".kept")));
    // The extra level leaves the folder non-empty, so it cannot be quietly replaced by a file.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/in-the-way")));
    EXPECT_ANY_THROW(run(library.addFolder(QStringLiteral("Full Folder"))));
    // The new folder has to be taken out of memory again when its save fails; otherwise the second
    // try would add another of the same name.
    EXPECT_EQ(library.folders().size(), 1);

    ASSERT_TRUE(QDir(path).removeRecursively());
    run(library.addFolder(QStringLiteral("Full Folder")));
    QStringList names;
    for (const FolderPtr& f : library.folders()) {
        names << f->name;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ok Folder"), QStringLiteral("Full Folder")}));
    const QByteArray written = readText(path);
    EXPECT_EQ(written.count("Full Folder"), 1) << written.toStdString();

    // Reads the file with a fresh library: both folders must have been written by the successful
    // second try.
    RosterLibrary reread(services());
    run(reread.loadFolders());
    EXPECT_EQ(reread.folders().size(), 2);
}

TEST(RosterLibraryNames, ValidationAndNormalisation)
{
    const QString forbidden = QStringLiteral("List name cannot contain: < > : \" / \\ | ? *");
    // The same message is expected for any forbidden character, and it lists them all.
    EXPECT_EQ(RosterLibrary::getListNameValidationError(QStringLiteral("a/b")), forbidden);
    EXPECT_EQ(RosterLibrary::getListNameValidationError(QStringLiteral("what?")), forbidden);
    EXPECT_EQ(RosterLibrary::getListNameValidationError(QStringLiteral("   ")), QStringLiteral("List name cannot be empty"));
    // Spaces around a name are accepted, while a name made of nothing but spaces counts as empty.
    EXPECT_EQ(RosterLibrary::getListNameValidationError(QStringLiteral(" name ")), std::nullopt);
    // A name without a suffix gets "_main" and one with another suffix has it replaced by "_main".
    // The "_dev" ending is left alone.
    EXPECT_EQ(RosterLibrary::normalizeGameSystemName(QStringLiteral("wh40k-10e")), QStringLiteral("wh40k-10e_main"));
    EXPECT_EQ(RosterLibrary::normalizeGameSystemName(QStringLiteral("wh40k-10e_Brindlecoat")), QStringLiteral("wh40k-10e_main"));
    EXPECT_EQ(RosterLibrary::normalizeGameSystemName(QStringLiteral("x_dev")), QStringLiteral("x_dev"));
    // Unit defaults are keyed by the roster's own game system and catalogue.
    EXPECT_EQ(RosterLibrary::unitDefaultKey(*sampleRoster(QStringLiteral("r"), QStringLiteral("R"), 0), QStringLiteral("e1")),
              QStringLiteral("wh40k-10e_main::Imperium - Space Marines::e1"));
}

TEST(RosterLibrarySort, OnlyKnownKeysAreKept)
{
    // Built without any services, which is enough for a setting that is just kept in memory.
    RosterLibrary library;
    library.setAllListsSortBy(QStringLiteral("name"));
    EXPECT_EQ(library.allListsSortBy(), QStringLiteral("name"));
    // An unknown key is ignored without an error, so the earlier choice stays.
    library.setAllListsSortBy(QStringLiteral("points"));
    EXPECT_EQ(library.allListsSortBy(), QStringLiteral("name"));
}

} // namespace

TEST_F(RosterLibraryTest, SharedRosterIsReadOrNullAndTheBusyFlagAlwaysClears)
{
    FakeSharedLists shared;
    // Shares the fixture's status with the fake, so it can see the busy flag while a request is
    // running.
    shared.status = &status;
    shared.rosters.insert(QStringLiteral("known"),
                          ArmyListParser::generateXml(*sampleRoster(generateUniqueId(), QStringLiteral("Shared"), 2)));
    shared.rosters.insert(QStringLiteral("broken"), QStringLiteral("<roster"));
    shared.failing.insert(QStringLiteral("down"));
    struct Case {
        const char* shareId;
        bool expectRoster;
    };
    // "known" answers with a roster, "unknown" with nothing, "broken" with text that
    // is no roster, "down" throws like a failed request.
    const Case cases[] = {{"known", true}, {"unknown", false}, {"broken", false}, {"down", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shareId);
        // Records each change of the busy flag during one case, in order.
        QList<bool> loading;
        const auto watch = QObject::connect(&status, &AppStatus::isLoadingChanged,
                                            [&] { loading << status.isLoading(); });
        // Cleared for each case, so that a true left by an earlier one cannot satisfy the check
        // below.
        shared.busyDuringFetch = false;
        RosterLibraryServices s = services();
        s.sharedLists = &shared;
        RosterLibrary library(std::move(s));
        const ArmyListPtr roster = run(library.loadSharedList(QString::fromLatin1(c.shareId)));
        // The slot refers to a list that lives for one round of the loop, while the status lives
        // on, so it is disconnected before that round ends.
        QObject::disconnect(watch);
        EXPECT_EQ(roster != nullptr, c.expectRoster);
        if (roster) {
            EXPECT_EQ(roster->name, QStringLiteral("Shared"));
            EXPECT_EQ(roster->forces()[0]->selections.size(), 2);
        }
        EXPECT_TRUE(shared.busyDuringFetch);
        // Switched on once and off once, also when the request throws or the text is no roster. A
        // path that returned early without clearing the flag would leave the second entry out.
        EXPECT_EQ(loading, (QList<bool>{true, false}));
    }
    // Without a cloud layer there are no shared rosters.
    RosterLibrary offline(services());
    EXPECT_EQ(run(offline.loadSharedList(QStringLiteral("known"))), nullptr);
}

TEST_F(RosterLibraryTest, DeletedRosterIsReportedWhilePellwardIsOnAndAFailedReportIsOnlyLogged)
{
    struct Case {
        bool pellwardOn;
        bool reportFails;
    };
    // Three of the four combinations: with the integration off nothing is reported, so there is no
    // report that could fail.
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "pellward " << c.pellwardOn << ", report fails " << c.reportFails);
        FakeIdentity identity;
        identity.visible[QStringLiteral("pellward")] = c.pellwardOn;
        Preferences preferences(nullptr, &identity, nullptr);
        // Makes the preferences read whether the integration is visible. This has to be done
        // before the deletion, which goes by their answer.
        run(preferences.checkIntegrationConfig(Integration::Pellward));
        FakeDeletionListener listener;
        listener.fail = c.reportFails;
        RosterLibraryServices s = services();
        s.deletionListener = &listener;
        s.preferences = &preferences;
        RosterLibrary library(std::move(s));
        ForceEntry forceEntry{QStringLiteral("bb9d-299a-ed60-2d8a"), QStringLiteral("Army Roster"), {}};
        const ArmyListPtr roster = run(library.createRoster(QStringLiteral("Doomed"), QStringLiteral("wh40k-10e_main"),
                                                            QStringLiteral("Imperium - Space Marines"), forceEntry,
                                                            QStringLiteral("sys-1")))
                                       .value();
        LogCapture log;
        run(library.deleteArmyList(roster->id));
        // The listener has the id even when it goes on to fail, so this shows that the report was
        // tried and the log line below shows how it ended.
        EXPECT_EQ(listener.deleted, c.pellwardOn ? QStringList{roster->id} : QStringList());
        EXPECT_TRUE(library.armyListMetadata().isEmpty());
        EXPECT_FALSE(QFile::exists(rosterPath(roster->id + QStringLiteral(".xml"))));
        EXPECT_EQ(log.count(QStringLiteral("Failed to notify Pellward of list deletion: tournament service down")),
                  c.reportFails ? 1 : 0);
        // The roster is gone as the user asked, so a failed report must not appear as an error.
        EXPECT_TRUE(status.error().isEmpty());
    }
}

// ---- One writer of roster files ----------------------------------------------------------------

TEST_F(RosterLibraryTest, ASaveOfWhatIsStoredWritesMarksAndUploadsNothing)
{
    attached = true;
    const auto roster = sampleRoster(generateUniqueId(), QStringLiteral("Unchanged"), 2);
    {
        // The first library lives in a scope of its own. The one used below has therefore never
        // written this roster and must recognise the unchanged content from having read it.
        RosterLibrary library(services());
        ASSERT_TRUE(run(library.saveArmyList(roster)));
    }
    syncEngine.marks.clear();
    RosterLibrary library(services());
    run(library.loadArmyLists());
    const auto old = library.armyListMetadata().value(0).lastModified;
    // Opened and left without an edit: the back arrow saves what was read.
    const ArmyListPtr opened = run(library.loadFullArmyList(roster->id));
    ASSERT_TRUE(opened);
    // Taken after the listing and the load, so that only the saves that follow are counted.
    const int writes = library.rosterWritesMade();
    EXPECT_TRUE(run(library.saveArmyList(opened)));
    EXPECT_TRUE(run(library.saveArmyList(opened)));
    EXPECT_EQ(library.rosterWritesMade(), writes);
    EXPECT_TRUE(syncEngine.marks.isEmpty());
    EXPECT_EQ(library.armyListMetadata().value(0).lastModified, old);

    // A real edit after it is a change again.
    opened->points += 5;
    EXPECT_TRUE(run(library.saveArmyList(opened)));
    EXPECT_EQ(library.rosterWritesMade(), writes + 1);
    EXPECT_EQ(syncEngine.marks.size(), 1);
}

// Follows one stale edit through its course: the sync engine replaces the file, the player's edit
// becomes a copy, a further edit joins that copy, and after a fresh read edits go to the roster
// again.
TEST_F(RosterLibraryTest, AnEditBasedOnAVersionTheSyncEngineReplacedIsKeptAsACopy)
{
    attached = true;
    RosterLibrary library(services());
    const auto roster = sampleRoster(generateUniqueId(), QStringLiteral("Vanguard"), 2);
    ASSERT_TRUE(run(library.saveArmyList(roster)));
    library.setArmyListMetadata({ArmyListMetadata::fromArmyList(*roster)});
    // This read fixes the version the player's edits are based on; the object keeps that base
    // while the file changes underneath it.
    const ArmyListPtr opened = run(library.loadFullArmyList(roster->id));
    const QString path = rosterPath(roster->id + QStringLiteral(".xml"));

    // Another device's version arrives through the sync engine after the editor read the roster.
    const QByteArray theirs = ArmyListParser::generateXmlUtf8(*roster->copyWith({.points = 999}));
    std::shared_ptr<IRosterFiles> files = library.rosterFiles();
    // Acts as the sync engine through the library's own file access. It names the player's current
    // count as its base, so nothing the player did counts as newer and the write is accepted as
    // Done.
    const auto taken = run(files->apply({.id = roster->id,
                                         .path = path,
                                         .bytes = theirs,
                                         .writer = IRosterFiles::Writer::Sync,
                                         .basedOn = files->counts(roster->id).player}));
    ASSERT_EQ(taken.outcome, IRosterFiles::Outcome::Done);

    // Records each signal as "old id>copy id", with " gone" added when the roster no longer
    // exists. In this test it still does, so the word must be missing.
    QStringList followed;
    QObject::connect(&library, &IRosterRepository::editKeptAsCopy,
                     [&](const QString& id, const QString& copy, bool gone) {
                         followed << id + QStringLiteral(">") + copy + (gone ? QStringLiteral(" gone") : QString());
                     });
    // The editor's edit lands after it: kept beside, never over the other device's version.
    opened->points = 7;
    // Succeeds although the edit did not go to the file it names: the changes are safe in the
    // copy, and the file is checked to hold the other device's bytes.
    ASSERT_TRUE(run(library.saveArmyList(opened)));
    EXPECT_EQ(readText(path), theirs);
    ASSERT_EQ(library.armyListMetadata().size(), 2);
    const ArmyListMetadata copy = library.armyListMetadata()[1];
    EXPECT_TRUE(copy.name.startsWith(QStringLiteral("Vanguard (your version, "))) << copy.name.toStdString();
    EXPECT_EQ(run(library.loadFullArmyList(copy.id))->points, 7);
    ASSERT_EQ(notifier.snackbars.size(), 1);
    EXPECT_EQ(notifier.snackbars[0].message,
              QStringLiteral("\u2018Vanguard\u2019 was updated from another device \u2014 your changes were kept as \u2018%1\u2019.")
                  .arg(copy.name));
    EXPECT_EQ(followed, QStringList{roster->id + QStringLiteral(">") + copy.id});

    // A second stale edit of the same version joins that copy: one copy, told once.
    opened->points = 8;
    // The object still has the original roster's id. The save has to find the existing copy and
    // update it, or each further edit would leave one more roster and one more message.
    ASSERT_TRUE(run(library.saveArmyList(opened)));
    EXPECT_EQ(library.armyListMetadata().size(), 2);
    EXPECT_EQ(run(library.loadFullArmyList(copy.id))->points, 8);
    EXPECT_EQ(notifier.snackbars.size(), 1);

    // Once the editor has read the new version, its edits go to the roster again.
    const ArmyListPtr reread = run(library.loadFullArmyList(roster->id));
    reread->points = 1000;
    ASSERT_TRUE(run(library.saveArmyList(reread)));
    EXPECT_EQ(run(library.loadFullArmyList(roster->id))->points, 1000);
    // The edit after the new read made no further copy: there are still the roster and the one
    // copy.
    EXPECT_EQ(library.armyListMetadata().size(), 2);
}

TEST_F(RosterLibraryTest, AnEditOfARosterDeletedElsewhereIsKeptAndTheEditorFollowsIt)
{
    attached = true;
    RosterLibrary library(services());
    const auto roster = sampleRoster(generateUniqueId(), QStringLiteral("Doomed"), 1);
    ASSERT_TRUE(run(library.saveArmyList(roster)));
    const ArmyListPtr opened = run(library.loadFullArmyList(roster->id));
    std::shared_ptr<IRosterFiles> files = library.rosterFiles();
    const QString path = rosterPath(roster->id + QStringLiteral(".xml"));
    // The same route as a write by the sync engine, but with remove set, so the file disappears
    // while the editor still holds the roster.
    ASSERT_EQ(run(files->apply({.id = roster->id, .path = path, .remove = true,
                                .writer = IRosterFiles::Writer::Sync,
                                .basedOn = files->counts(roster->id).player}))
                  .outcome,
              IRosterFiles::Outcome::Done);
    // Takes the roster out of the listing by hand, so that the one summary found later can only be
    // that of the copy.
    library.setArmyListMetadata({});

    bool gone = false;
    QObject::connect(&library, &IRosterRepository::editKeptAsCopy,
                     [&](const QString&, const QString&, bool rosterGone) { gone = rosterGone; });
    opened->points = 3;
    ASSERT_TRUE(run(library.saveArmyList(opened)));
    EXPECT_FALSE(QFileInfo::exists(path)); // never brought back under its old id
    ASSERT_EQ(library.armyListMetadata().size(), 1);
    // The copy has an id of its own. Reusing the old one would bring back a roster that was
    // deleted on another device.
    EXPECT_NE(library.armyListMetadata()[0].id, roster->id);
    EXPECT_TRUE(gone);
    ASSERT_EQ(notifier.snackbars.size(), 1);
    EXPECT_TRUE(notifier.snackbars[0].message.startsWith(
        QStringLiteral("\u2018Doomed\u2019 was deleted on another device \u2014 your changes were kept as \u2018Doomed (your version, ")))
        << notifier.snackbars[0].message.toStdString();
}

TEST_F(RosterLibraryTest, ARefreshAskedForTooSoonIsPutOffNotDropped)
{
    // A listing has just run when the sync engine writes a roster it brought in.
    RosterLibrary library(services());
    // Runs on real time here, since the postponed refresh has to come by itself later. The window
    // is long enough for the call right after the listing to fall inside it.
    library.setRefreshThrottleMs(200);
    const auto early = sampleRoster(generateUniqueId(), QStringLiteral("Early"), 1);
    writeText(rosterPath(early->id + QStringLiteral(".xml")), ArmyListParser::generateXmlUtf8(*early));
    run(library.loadArmyLists());
    const auto synced = sampleRoster(generateUniqueId(), QStringLiteral("Synced in"), 1);
    writeText(rosterPath(synced->id + QStringLiteral(".xml")), ArmyListParser::generateXmlUtf8(*synced));
    run(library.refreshArmyListMetadata());
    // Nothing has been read again yet, which shows that the refresh was indeed held back and not
    // carried out at once.
    EXPECT_EQ(library.armyListMetadata().size(), 1);
    // No second request is made. Waiting is enough for the postponed refresh to find the new file,
    // and the 5 seconds are a generous limit for a window of 200 ms.
    EXPECT_TRUE(waitUntil([&] { return library.armyListMetadata().size() == 2; }, std::chrono::seconds(5)))
        << "the roster the sync engine wrote never showed";
}
