// An installation saving a roster while its syncs run, killed hundreds of times
// at random moments and at the points where a save or a kept copy is half done,
// while another device edits the server's copy: every save it acknowledged must
// still be somewhere the player finds it (the roster, a copy kept of it, or the
// server), and so must every edit of the other device; no copy is kept twice and
// no unchanged roster goes up as a new version.

#include "cloud_fixture.h"
#include "support/full_disk.h"

#include "gamedata/army_list.h"
#include "gamedata/army_list_parser.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <random>

using namespace varnhold;
using namespace varnhold::test;

namespace {

class RosterSyncKills : public CloudTest {
protected:
    // The next whole line the tool printed that starts with `prefix`, while the
    // stand-ins in this process keep answering; empty when none came in time.
    QByteArray waitForLine(const QByteArray& prefix, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limit.count()) {
            while (tool.canReadLine()) {
                const QByteArray line = tool.readLine().trimmed();
                note(line);
                if (line.startsWith(prefix)) {
                    return line;
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            tool.waitForReadyRead(1);
        }
        return {};
    }

    // The next line that starts with one of `prefixes`.
    QByteArray waitForAny(const QList<QByteArray>& prefixes, std::chrono::milliseconds limit)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limit.count()) {
            while (tool.canReadLine()) {
                const QByteArray line = tool.readLine().trimmed();
                note(line);
                for (const QByteArray& prefix : prefixes) {
                    if (line.startsWith(prefix)) {
                        return line;
                    }
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            tool.waitForReadyRead(1);
        }
        return {};
    }

    // Takes in what the line says.
    void note(const QByteArray& line)
    {
        if (line.startsWith("ack ")) {
            acknowledged.append(QString::fromUtf8(line.mid(4)));
        } else if (line.startsWith("failed ")) {
            ++refused;
        }
    }

    // The largest roster file: what a save needs room for, twice over while it is written.
    qint64 largestRoster() const
    {
        qint64 largest = 0;
        QDirIterator it(data.filePath(QStringLiteral("army_lists")), {QStringLiteral("*.xml")}, QDir::Files);
        while (it.hasNext()) {
            largest = std::max(largest, QFileInfo(it.next()).size());
        }
        return largest;
    }

    // The runs, each killed; with `disk`, each on that file system filled up
    // to a free space drawn from none to a little more than two rosters.
    void killRuns(int kills, test::SmallFileSystem* disk);

    // The units found wherever the player could find them: the roster files, what
    // was set aside, and the server's copies.
    QSet<QString> everything() const
    {
        static const QRegularExpression unit(QStringLiteral(R"re(name="((?:k|other-)[0-9-]+)")re"));
        QSet<QString> found;
        const auto scan = [&](const QString& text) {
            for (auto it = unit.globalMatch(text); it.hasNext();) {
                found.insert(it.next().captured(1));
            }
        };
        for (const char* folder : {"army_lists", "army_lists/unreadable", "army_lists_unreadable"}) {
            QDirIterator it(data.filePath(QString::fromLatin1(folder)), {QStringLiteral("*.xml*")}, QDir::Files);
            while (it.hasNext()) {
                QFile f(it.next());
                if (f.open(QIODevice::ReadOnly)) {
                    scan(QString::fromUtf8(f.readAll()));
                }
            }
        }
        for (const QString& id : backend.listIds(kUserId)) {
            if (auto l = backend.list(kUserId, id)) {
                scan(QString::fromStdString(l->value("rosterData", std::string())));
            }
        }
        return found;
    }

    // The other device: a unit added to the server's copy, as a new version.
    void editOnTheServer(const QString& id, const QString& marker)
    {
        const auto stored = backend.list(kUserId, id);
        if (!stored) {
            return;
        }
        ArmyListPtr roster = ArmyListParser::parseArmyList(
            QString::fromStdString(stored->value("rosterData", std::string())));
        auto unit = Selection::create(QStringLiteral("::") + marker, generateUniqueId(), marker, 1);
        unit->type = QStringLiteral("unit");
        roster->forces()[0]->selections.append(unit);
        FakeJson record = *stored;
        record["rosterData"] = ArmyListParser::generateXmlUtf8(*roster).toStdString();
        backend.setList(kUserId, id, record, backend.listVersion(kUserId, id) + 1);
        theirs.append(marker);
    }

    // Kept copies holding the same units as another copy.
    int duplicateCopies() const
    {
        static const QRegularExpression unit(QStringLiteral(R"re(name="((?:k|other-)[0-9-]+)")re"));
        QSet<QString> seen;
        int duplicates = 0;
        QDirIterator it(data.filePath(QStringLiteral("army_lists")), {QStringLiteral("*.xml")}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QString text = QString::fromUtf8(f.readAll());
            if (!text.contains(QStringLiteral("(your version, "))) {
                continue;
            }
            QStringList units;
            for (auto m = unit.globalMatch(text); m.hasNext();) {
                units.append(m.next().captured(1));
            }
            units.sort();
            if (seen.contains(units.join(QLatin1Char(' ')))) {
                ADD_FAILURE() << "kept twice: " << it.filePath().toStdString();
                ++duplicates;
            }
            seen.insert(units.join(QLatin1Char(' ')));
        }
        return duplicates;
    }

    QTemporaryDir data;
    QProcess tool;
    QStringList acknowledged;
    QStringList theirs;
    int refused = 0; // saves the full disk refused
};

} // namespace

void RosterSyncKills::killRuns(int kills, test::SmallFileSystem* disk)
{
    auto roster = ArmyList::create(QStringLiteral("sys-10e"), generateUniqueId(), QStringLiteral("Kill Team"));
    roster->gameSystemName = QStringLiteral("wh40k-10e_main");
    auto force = Force::create();
    force->id = QStringLiteral("f-1");
    force->name = QStringLiteral("Army Roster");
    roster->addForce(force);
    QDir().mkpath(data.filePath(QStringLiteral("army_lists")));
    {
        QFile f(data.filePath(QStringLiteral("army_lists/%1.xml").arg(roster->id)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ArmyListParser::generateXmlUtf8(*roster));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARNHOLD_DATA_DIR"), data.path());
    env.insert(QStringLiteral("FIREBASE_API_KEY"), settings().apiKey);
    env.insert(QStringLiteral("VARNHOLD_IDENTITY_URL"), identity.baseUrl());
    env.insert(QStringLiteral("VARNHOLD_SECURE_TOKEN_URL"), identity.baseUrl());
    env.insert(QStringLiteral("VARNHOLD_DOCUMENT_STORE_URL"), documents.baseUrl());
    env.insert(QStringLiteral("VARNHOLD_BACKEND_URL"), backend.baseUrl());
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(VARNHOLD_ROSTER_SYNC_DEVICE),
               {kEmail, kPassword, roster->id, QStringLiteral("loop")});
    ASSERT_TRUE(tool.waitForStarted());

    std::mt19937 random(4711);
    int lost = 0;
    int killedAfterAck = 0;
    int killed = 0;
    QHash<QByteArray, int> killedAt; // the points the runs killed themselves at
    for (int k = 0; k < kills; ++k) {
        // A third of the runs between a save's mark and its write, a third at random
        // moments, a third between a kept copy and the server copy after it.
        const QByteArray how = k % 3 == 0 ? "mark" : k % 3 == 2 ? "copy" : "";
        if (how == "copy" || (how.isEmpty() && k % 4 == 0)) {
            editOnTheServer(roster->id, QStringLiteral("other-%1").arg(k));
        }
        if (disk && k > 0) {
            disk->fillLeaving(qint64(random() % quint64(2 * largestRoster() + 48 * 1024)));
        }
        tool.write(how.isEmpty() ? QByteArray("run\n") : "run " + how + "\n");
        const QByteArray started = waitForLine("started ");
        ASSERT_FALSE(started.isEmpty()) << "run " << k << " did not start";
        const qint64 pid = started.mid(8).toLongLong();
        if (how.isEmpty()) {
            // Killed at a random moment once it saves: mid-save, mid-sync, or between.
            if (waitForAny({"ack ", "failed "}, std::chrono::seconds(10)).startsWith("ack ")) {
                ++killedAfterAck;
            }
            QElapsedTimer wait;
            wait.start();
            // Some runs live long: many saves, with the syncs they start racing each other.
            const int delay = k % 8 == 1 ? 1000 + int(random() % 1500) : int(random() % 100);
            while (wait.elapsed() < delay) {
                waitForLine("ack ", std::chrono::milliseconds(std::max<qint64>(1, delay - wait.elapsed())));
            }
        } else if (const QByteArray dying = waitForAny({"dying ", "failed "}, std::chrono::seconds(5));
                   dying.startsWith("dying ")) {
            ++killedAt[dying.mid(6)];
        }
        ::kill(pid_t(pid), SIGKILL);
        ++killed;
        tool.write("reap\n");
        ASSERT_FALSE(waitForLine("reaped ").isEmpty());

        const QSet<QString> found = everything();
        for (const QString& marker : std::as_const(acknowledged)) {
            if (!found.contains(marker)) {
                ADD_FAILURE() << "acknowledged save lost after kill " << k << ": " << marker.toStdString();
                ++lost;
            }
        }
        for (const QString& marker : std::as_const(theirs)) {
            EXPECT_TRUE(found.contains(marker))
                << "the other device's edit lost after kill " << k << ": " << marker.toStdString();
        }
        if (lost > 0) {
            break;
        }
    }
    tool.closeWriteChannel();
    tool.waitForFinished(5000);
    if (disk) {
        disk->free();
    }

    int copies = 0;
    QDirIterator it(data.filePath(QStringLiteral("army_lists")), {QStringLiteral("*.xml")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        copies += f.open(QIODevice::ReadOnly) && f.readAll().contains("(your version, ") ? 1 : 0;
    }
    const int duplicates = duplicateCopies();
    // Each start clears what killed store writes left: only the last run's can remain.
    const QStringList temporaryShapes{QStringLiteral("secure_store.bin.??????"), QStringLiteral("secure_store.key.??????")};
    const int storeTemporaries = int(QDir(data.path()).entryList(temporaryShapes, QDir::Files).size());
    std::printf("%s%d kills (%d at random after a save was acknowledged, %d between a mark and its write, "
                "%d between a kept copy and the server copy), %d acknowledged saves, %d refused, %d edits on the other "
                "device, %d copies kept, %d acknowledged saves lost or rolled back, %d duplicate copies, "
                "%d unchanged rosters uploaded as versions, %d store temporaries left\n",
                disk ? "nearly full disk: " : "", killed, killedAfterAck, killedAt.value("mark"),
                killedAt.value("copy"), int(acknowledged.size()), refused, int(theirs.size()), copies, lost,
                duplicates, backend.unchangedUploads(), storeTemporaries);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(backend.unchangedUploads(), 0);
    EXPECT_LE(storeTemporaries, 1);
    EXPECT_EQ(killed, kills);
    if (disk) {
        // Both: saves that went through and saves the disk refused.
        EXPECT_GT(acknowledged.size(), kills / 2);
        EXPECT_GT(refused, 0);
        return;
    }
    EXPECT_GT(acknowledged.size(), kills);
    // The points are reached, not only aimed at.
    EXPECT_GT(killedAt.value("mark"), kills / 6);
    EXPECT_GT(killedAt.value("copy"), kills / 12);
}

TEST_F(RosterSyncKills, EveryAcknowledgedSaveSurvivesKillsDuringSavesAndSyncs)
{
    const int kills = qEnvironmentVariableIntValue("VARNHOLD_SYNC_KILLS") > 0
        ? qEnvironmentVariableIntValue("VARNHOLD_SYNC_KILLS") : 300;
    killRuns(kills, nullptr);
}

// The same on a data folder whose file system is nearly full: a save the disk
// refuses is never acknowledged, and nothing acknowledged is lost.
TEST_F(RosterSyncKills, EveryAcknowledgedSaveSurvivesKillsOnANearlyFullDisk)
{
    test::SmallFileSystem disk(data.path(), 64 * 1024 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "needs a small file system of its own (root)";
    }
    const int kills = qEnvironmentVariableIntValue("VARNHOLD_SYNC_KILLS") > 0
        ? qEnvironmentVariableIntValue("VARNHOLD_SYNC_KILLS") / 3 : 100;
    killRuns(kills, &disk);
}
