// Saves every stored roster in turn through the roster library until it is
// killed, raising its points by one each time, and prints "saved <id> <points>"
// once each save has returned. The data folder is VARNHOLD_DATA_DIR.
//
// With "--burst" it taps as a player does instead: bursts of saves started and
// not waited for (as the roster session starts them), between them the event
// loop, now and then a pause until the saves are written. It prints
// "tapped <id> <points>" for each save, and "writing <id> <points>" and
// "written <id> <points>" around each write the library makes.
//
// Each saver runs as a child of this process, started and reaped on command
// (child_runs.h). The engine tests drive it.

#include "engine/internal/roster_library.h"
#include "engine/internal/roster_store.h"
#include "child_runs.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFileInfo>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

using namespace varnhold;

namespace {

// One write per line: a kill never leaves half a line that looks whole.
bool say(const QByteArray& line)
{
    return ::write(STDOUT_FILENO, line.constData(), size_t(line.size())) == line.size();
}

// The points the roster element of a stored roster carries.
QByteArray pointsIn(const QByteArray& bytes)
{
    static const QByteArray attribute(" points=\"");
    const qsizetype from = bytes.indexOf(attribute) + attribute.size();
    return bytes.mid(from, bytes.indexOf('"', from) - from);
}

[[noreturn]] void tapUntilKilled(RosterLibrary& library, const QList<ArmyListPtr>& rosters)
{
    library.setWriter([](const QString& path, const QByteArray& bytes) {
        const QByteArray what = QFileInfo(path).completeBaseName().toUtf8() + ' ' + pointsIn(bytes) + '\n';
        if (!say("writing " + what)) {
            std::_Exit(4);
        }
        writeFileAtomically(path, bytes);
        if (!say("written " + what)) {
            std::_Exit(4);
        }
    });
    std::mt19937 random(unsigned(::getpid()));
    for (qsizetype round = 0;; ++round) {
        const int taps = std::uniform_int_distribution<int>(1, 8)(random);
        for (int tap = 0; tap < taps; ++tap) {
            const ArmyListPtr& roster = rosters[std::uniform_int_distribution<qsizetype>(0, rosters.size() - 1)(random)];
            roster->points += 1;
            if (!say("tapped " + roster->id.toUtf8() + ' ' + QByteArray::number(roster->points) + '\n')) {
                std::_Exit(4);
            }
            library.saveArmyList(roster); // started, not waited for
        }
        QCoreApplication::processEvents();
        if (round % 4 == 3) {
            for (const ArmyListPtr& roster : rosters) {
                QCoro::waitFor(library.waitForPendingSave(roster->id));
            }
        }
    }
}

[[noreturn]] void saveUntilKilled(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RosterLibrary library;
    QCoro::waitFor(library.loadArmyLists());
    QList<ArmyListPtr> rosters;
    for (const ArmyListMetadata& summary : library.armyListMetadata()) {
        rosters.append(QCoro::waitFor(library.loadFullArmyList(summary.id)));
    }
    if (rosters.isEmpty()) {
        std::fputs("no rosters\n", stderr);
        std::_Exit(2);
    }
    if (argc > 1 && std::strcmp(argv[1], "--burst") == 0) {
        tapUntilKilled(library, rosters);
    }
    for (qsizetype round = 0;; ++round) {
        const ArmyListPtr& roster = rosters[round % rosters.size()];
        roster->points += 1;
        if (const Result<> saved = QCoro::waitFor(library.saveArmyList(roster)); !saved) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(saved.error().message));
            std::_Exit(3);
        }
        if (!say("saved " + roster->id.toUtf8() + ' ' + QByteArray::number(roster->points) + '\n')) {
            std::_Exit(4);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    return tools::serveChildRuns([&](const std::string&) { saveUntilKilled(argc, argv); });
}
