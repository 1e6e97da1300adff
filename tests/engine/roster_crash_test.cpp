// A process saving rosters is killed hundreds of times at random moments; after
// each kill the roster library must list every roster once, open it in its last
// acknowledged state (or the complete save after it) and save it into <id>.xml.

#include "engine/internal/roster_library.h"
#include "engine/internal/roster_store.h"
#include "pool_context.h"
#include "real_roster.h"

#include "gamedata/army_list_parser.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <random>
#include <thread>

using namespace varnhold;
using namespace varnhold::test;

namespace {

// Two tests drive a helper process over its pipes: "run" gets a saver going whose lines give its
// process id and its progress, SIGKILL ends that saver, and "reap" drains what it still had to
// say, up to "reaped". A new RosterLibrary then loads the folder and compares each roster with
// those lines. The points value serves as the number of the save, and the rest of the XML has to
// stay as it was first built. The points found on disk become the starting count of the next kill,
// so the rounds build on each other and must run in order. The first test uses small made-up
// rosters, the second rosters built from real game data and bursts of saves.
ArmyListPtr baseRoster(const QString& id, int units)
{
    auto roster = ArmyList::create(QStringLiteral("gs-1"), id, QStringLiteral("Roster ") + id);
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    roster->catalogue = QStringLiteral("Imperium - Space Marines");
    auto force = Force::create();
    force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
    force->name = QStringLiteral("Army Roster");
    force->catalogueName = roster->catalogue;
    for (int i = 0; i < units; ++i) {
        auto unit = Selection::create(QStringLiteral("::e%1").arg(i), QStringLiteral("u%1").arg(i),
                                      QStringLiteral("Unit %1").arg(i), 1);
        unit->type = QStringLiteral("unit");
        // The cost grows with the index (unit 0 costs 0 pts, unit 7 costs 35), so units differ by
        // more than their names and a mixed-up or missing unit changes the XML.
        unit->costs = QList<Cost>{Cost{QStringLiteral("pts"), QStringLiteral("51b2-306e-1021-d207"),
                                       QString::number(5 * i)}};
        force->selections.append(unit);
    }
    roster->addForce(force);
    return roster;
}

// Builds the exact bytes a save must leave: a copy of the base with only the points replaced.
// Comparing whole files with this catches a truncated or mixed save even when its points look
// right.
QByteArray expectedXml(const ArmyListPtr& base, qint64 points)
{
    return ArmyListParser::generateXmlUtf8(*base->copyWith({.points = points}));
}

// A file that can't be opened reads as empty, the same as an empty file. Callers compare the
// result with a full roster, so either case fails there.
QByteArray readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A Space Marines roster of about 2,000 points from the real game data.
ArmyListPtr realRoster(const realdata::GameData& data, const QString& id)
{
    // Declared before the builder that is handed its pools, so it is destroyed after the builder.
    PoolContext context(data.gameSystem, data.catalogue, data.libraries);
    realdata::DefaultRosterBuilder builder(context.pools);
    auto roster = ArmyList::create(data.gameSystem->id, id, QStringLiteral("Taps ") + id);
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    roster->catalogue = data.catalogue->name;
    auto force = Force::create();
    force->id = QStringLiteral("bb9d-299a-ed60-2d8a");
    force->name = QStringLiteral("Army Roster");
    force->catalogueId = data.catalogue->id;
    force->catalogueName = data.catalogue->name;
    roster->addForce(force);
    auto detachment = builder.addUnit(*force, QStringLiteral("Detachment"));
    builder.addFromLinkedGroup(*detachment, *builder.rootEntry(QStringLiteral("Detachment")),
                               QStringLiteral("Gladius Task Force"));
    for (const auto& name : realdata::spaceMarineUnits()) {
        builder.addUnit(*force, name);
    }
    return roster;
}

// The saver's lines read one at a time.
class LineReader {
public:
    // Keeps a reference only, so the process has to outlive the reader.
    explicit LineReader(QProcess& process) : m_process(process) {}
    QByteArray next()
    {
        // One read may bring half a line or several lines. Bytes are gathered until a newline is
        // there, and whatever follows it stays in m_pending for the next call.
        while (!m_pending.contains('\n')) {
            if (!m_process.waitForReadyRead(10'000)) {
                ADD_FAILURE() << "no answer from the saver: " << m_process.readAllStandardError().toStdString();
                // ADD_FAILURE doesn't end the test, so the empty line is what tells the caller to
                // stop.
                return {};
            }
            m_pending += m_process.readAllStandardOutput();
        }
        const qsizetype end = m_pending.indexOf('\n');
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        return line;
    }

private:
    QProcess& m_process;
    QByteArray m_pending;
};

} // namespace

TEST(RosterCrash, KilledSavesLeaveEveryRosterOnceInItsLastAcknowledgedState)
{
    constexpr int kKills = 400;
    // In memory where the machine has it: the saves are then quick and a kill
    // lands in any part of one as often as in another.
    const QString shm = QStringLiteral("/dev/shm");
    TempDataDir data = QFileInfo(shm).isWritable() ? TempDataDir(shm) : TempDataDir();
    const QString lists = RosterFileIndex::armyListsDir(data.path());

    QHash<QString, ArmyListPtr> bases;
    QHash<QString, qint64> acknowledged;
    {
        RosterLibrary setup;
        for (int i = 0; i < 3; ++i) {
            // Three sizes, 30, 60 and 90 units, so the files being written differ in length.
            auto roster = baseRoster(generateUniqueId(), 30 + 30 * i);
            ASSERT_TRUE(run(setup.saveArmyList(roster)));
            bases.insert(roster->id, roster);
            acknowledged.insert(roster->id, 0);
        }
    }
    // A repeated id would have replaced an entry in the hash, and the later comparison of ids
    // would then cover fewer than three rosters.
    ASSERT_EQ(bases.size(), 3);

    // One long-lived starter forks each saver (see tests/tools/roster_save_loop.cpp).
    QProcess starter;
    // Error output stays out of the lines parsed below and can still be quoted when an answer
    // fails to come.
    starter.setProcessChannelMode(QProcess::SeparateChannels);
    starter.start(QStringLiteral(VARNHOLD_ROSTER_SAVE_LOOP), {});
    ASSERT_TRUE(starter.waitForStarted()) << starter.errorString().toStdString();
    QByteArray pending;
    auto nextLine = [&]() -> QByteArray {
        while (!pending.contains('\n')) {
            if (!starter.waitForReadyRead(10'000)) {
                ADD_FAILURE() << "no answer from the saver: " << starter.readAllStandardError().toStdString();
                return {};
            }
            pending += starter.readAllStandardOutput();
        }
        const qsizetype end = pending.indexOf('\n');
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        return line;
    };
    // Takes "saved <id> <points>" and refuses any other line, including the empty one nextLine
    // returns after a timeout; that ends the draining loop below through its assertion.
    auto acknowledge = [&](const QByteArray& line) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 3 && words[0] == "saved" && acknowledged.contains(QString::fromUtf8(words[1]))) {
            qint64& acked = acknowledged[QString::fromUtf8(words[1])];
            // The count can only rise. With 7 acknowledged, an 8 raises it, while a number that
            // doesn't parse reads as 0 and changes nothing.
            acked = std::max(acked, words[2].toLongLong());
            return true;
        }
        return false;
    };

    // The fixed seed repeats the same choice of save counts and delays on each run; where a kill
    // lands within a save still depends on the machine's timing.
    std::mt19937 random(20240611u);
    int leftoversSeen = 0;
    int laterStates = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        starter.write("run\n");
        // Kill once a random number of saves were acknowledged, a random part of a
        // save later: the next save is then anywhere on its way.
        const int saves = std::uniform_int_distribution<int>(1, 3)(random);
        const auto moment = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400)(random));
        pid_t saver = -1;
        // Both conditions are needed: the process id may not be left at -1, since kill() would
        // then signal every process this user may signal.
        for (int acked = 0; saver < 0 || acked < saves;) {
            const QByteArray line = nextLine();
            ASSERT_FALSE(line.isEmpty()) << "kill " << kill;
            if (line.startsWith("started ")) {
                saver = pid_t(line.mid(8).toLongLong());
            } else {
                ASSERT_TRUE(acknowledge(line)) << line.toStdString();
                ++acked;
            }
        }
        std::this_thread::sleep_for(moment); // picks the moment of the kill; waits for nothing
        ::kill(saver, SIGKILL);
        // Lines the saver printed before it died may still be unread, and they count as
        // acknowledged. Say 7 was the last one read, "saved ... 8" is waiting and the file already
        // holds 9: without draining, 9 would be held against 7 and fail.
        starter.write("reap\n");
        for (QByteArray line = nextLine(); !line.startsWith("reaped"); line = nextLine()) {
            ASSERT_TRUE(acknowledge(line)) << line.toStdString();
        }
        // Counted before the library loads the folder, because by the end of the round no such
        // file may be left. Hidden files are asked for explicitly, as entryList leaves them out
        // otherwise.
        for (const QString& name : QDir(lists).entryList(QDir::Files | QDir::Hidden)) {
            leftoversSeen += isInterruptedSaveFile(name) ? 1 : 0;
        }

        // What a restarted app finds.
        RosterLibrary library;
        run(library.loadArmyLists());
        QStringList listed;
        for (const ArmyListMetadata& m : library.armyListMetadata()) {
            listed << m.id;
        }
        listed.sort();
        QStringList ids = bases.keys();
        ids.sort();
        // Both lists are sorted because a hash has no fixed order. Comparing lists, not sets, also
        // catches a roster listed twice.
        ASSERT_EQ(listed, ids) << "kill " << kill;
        for (const QString& id : ids) {
            const ArmyListPtr opened = run(library.loadFullArmyList(id));
            const qint64 points = opened->points;
            const qint64 acked = acknowledged[id];
            // A kill can fall between a finished save and its line. With 7 acknowledged, 7 and 8
            // are both right; 6 would be a lost save.
            ASSERT_TRUE(points == acked || points == acked + 1)
                << "kill " << kill << ": " << id.toStdString() << " holds " << points << ", acknowledged " << acked;
            laterStates += points == acked + 1 ? 1 : 0;
            ASSERT_EQ(ArmyListParser::generateXmlUtf8(*opened), expectedXml(bases[id], points)) << "kill " << kill;

            // An unacknowledged save that was found complete is the new baseline. If 8 was found
            // after 7, the next saver may get to 9 before its first line, which is only one step
            // from 8.
            acknowledged[id] = points;
            // One roster per kill is saved again, in turn: ids[0] for kill 0, ids[1] for kill 1,
            // ids[0] again for kill 3. The other two go into the next round as they were loaded.
            if (id != ids[kill % ids.size()]) {
                continue;
            }
            // The next save lands in <id>.xml.
            opened->points = points + 1;
            ASSERT_TRUE(run(library.saveArmyList(opened)));
            ASSERT_EQ(readText(QDir(lists).filePath(id + QStringLiteral(".xml"))), expectedXml(bases[id], points + 1))
                << "kill " << kill;
            acknowledged[id] = points + 1;
        }
        QStringList files = QDir(lists).entryList(QDir::Files | QDir::Hidden);
        QStringList own;
        for (const QString& id : ids) {
            own << id + QStringLiteral(".xml");
        }
        files.sort();
        // An exact match: a leftover of an interrupted save, or a roster kept under another name,
        // fails here, also for the two rosters not saved again this round.
        ASSERT_EQ(files, own) << "kill " << kill;
    }
    starter.closeWriteChannel();
    EXPECT_TRUE(starter.waitForFinished(10'000));
    std::printf("%d kills, %d leftovers of interrupted saves, %d complete but unacknowledged saves\n", kKills,
                leftoversSeen, laterStates);
}

// Taps as a player makes them: bursts of saves not waited for, written in the
// background and shared while they queue. Killed anywhere, each roster file
// still reads and holds the state of the last write made or of the one being made.
TEST(RosterCrash, KilledDuringBurstsOfTapsLeavesEachFileAtTheLastOrTheWriteInFlight)
{
    const QString bsdata = bsdataDir();
    VARNHOLD_REQUIRE_REAL_DATA(!bsdata.isEmpty());
    const realdata::GameData data = realdata::loadSpaceMarines(bsdata);
    VARNHOLD_REQUIRE_REAL_DATA(data.catalogue);

    constexpr int kKills = 40;
    const QString shm = QStringLiteral("/dev/shm");
    TempDataDir dataDir = QFileInfo(shm).isWritable() ? TempDataDir(shm) : TempDataDir();
    const QString lists = RosterFileIndex::armyListsDir(dataDir.path());

    struct State {
        ArmyListPtr base;
        qint64 written = 0; // the last write the saver reported made
        qint64 writing = 0; // the last write it reported starting
        // The last tap reported. It feeds only the tallies printed at the end; the file is judged
        // by the two fields above.
        qint64 tapped = 0;
    };
    QHash<QString, State> states;
    {
        RosterLibrary setup;
        for (int i = 0; i < 3; ++i) {
            auto roster = realRoster(data, generateUniqueId());
            ASSERT_TRUE(run(setup.saveArmyList(roster)));
            states.insert(roster->id, State{roster});
        }
    }
    ASSERT_EQ(states.size(), 3);

    QProcess starter;
    starter.setProcessChannelMode(QProcess::SeparateChannels);
    starter.start(QStringLiteral(VARNHOLD_ROSTER_SAVE_LOOP), {QStringLiteral("--burst")});
    ASSERT_TRUE(starter.waitForStarted()) << starter.errorString().toStdString();
    LineReader lines(starter);
    // Returns false for a line the saver should not print.
    auto take = [&](const QByteArray& line) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 3 || !states.contains(QString::fromUtf8(words[1]))) {
            return false;
        }
        State& state = states[QString::fromUtf8(words[1])];
        const qint64 points = words[2].toLongLong();
        if (words[0] == "tapped") {
            state.tapped = points;
        } else if (words[0] == "writing") {
            // The number may jump, as queued taps share a write: taps 5, 6 and 7 can be followed
            // by a single "writing" of 7.
            state.writing = points;
        } else if (words[0] == "written") {
            if (points != state.writing) {
                return false; // one write at a time per file
            }
            state.written = points;
        } else {
            return false;
        }
        return true;
    };

    std::mt19937 random(20261214u);
    int filesChecked = 0, atLastTap = 0, atTapBefore = 0, inFlight = 0, writes = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        starter.write("run\n");
        // Kill after a random number of the saver's lines, a random part of a write later.
        const int seen = std::uniform_int_distribution<int>(1, 60)(random);
        const auto moment = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random));
        pid_t saver = -1;
        for (int n = 0; saver < 0 || n < seen;) {
            const QByteArray line = lines.next();
            ASSERT_FALSE(line.isEmpty()) << "kill " << kill;
            if (line.startsWith("started ")) {
                saver = pid_t(line.mid(8).toLongLong());
                // The line with the process id doesn't count towards the random number of progress
                // lines.
                continue;
            }
            ASSERT_TRUE(take(line)) << line.toStdString();
            writes += line.startsWith("written ") ? 1 : 0;
            ++n;
        }
        std::this_thread::sleep_for(moment); // picks the moment of the kill; waits for nothing
        ::kill(saver, SIGKILL);
        starter.write("reap\n");
        for (QByteArray line = lines.next(); !line.startsWith("reaped"); line = lines.next()) {
            ASSERT_TRUE(take(line)) << line.toStdString();
        }

        RosterLibrary library;
        run(library.loadArmyLists());
        ASSERT_EQ(library.armyListMetadata().size(), states.size()) << "kill " << kill;
        for (auto it = states.begin(); it != states.end(); ++it) {
            State& state = *it;
            const ArmyListPtr opened = run(library.loadFullArmyList(it.key()));
            const qint64 points = opened->points;
            // With 5 written and 8 being written, the file may hold 5 or 8. It may not hold 6 or
            // 7, which were tapped but never written on their own. With no write under way both
            // fields are equal and one answer is left.
            ASSERT_TRUE(points == state.written || points == state.writing)
                << "kill " << kill << ": " << it.key().toStdString() << " holds " << points << ", written "
                << state.written << ", writing " << state.writing;
            // Reads the file itself besides opening it through the library, so the state has to be
            // in <id>.xml and complete.
            ASSERT_EQ(readText(QDir(lists).filePath(it.key() + QStringLiteral(".xml"))),
                      expectedXml(state.base, points))
                << "kill " << kill;
            ++filesChecked;
            // The tallies overlap: if 5 was written and 6 was tapped and being written, a file at
            // 6 counts both as in flight and as at the last tap.
            inFlight += points != state.written ? 1 : 0;
            atLastTap += points == state.tapped ? 1 : 0;
            atTapBefore += points == state.tapped - 1 ? 1 : 0;
            // The next saver starts from what is on disk.
            state.written = state.writing = state.tapped = points;
        }
    }
    starter.closeWriteChannel();
    EXPECT_TRUE(starter.waitForFinished(10'000));
    std::printf("%d kills, %d files checked (%d at the last tap, %d at the tap before, %d from the write in "
                "flight), %d writes reported\n",
                kKills, filesChecked, atLastTap, atTapBefore, inFlight, writes);
}
