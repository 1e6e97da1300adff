// Saves every stored roster in turn through the roster library until it is
// killed, raising its points by one each time, and prints "saved <id> <points>"
// once each save has returned. The data folder is VARNHOLD_DATA_DIR.
//
// Starting a process costs more than the saves it should be killed in, so this
// one stays up and starts each saver as a fresh child: on "run" it forks one and
// prints "started <pid>", on "reap" it waits for that child (which the caller
// killed) and prints "reaped". The engine tests drive it.

#include "engine/internal/roster_library.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace varnhold;

namespace {

// One write per line: a kill never leaves half a line that looks whole.
bool say(const QByteArray& line)
{
    return ::write(STDOUT_FILENO, line.constData(), size_t(line.size())) == line.size();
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
    pid_t child = -1;
    char command[64];
    while (std::fgets(command, sizeof command, stdin)) {
        if (std::strcmp(command, "run\n") == 0 && child < 0) {
            child = ::fork();
            if (child == 0) {
                saveUntilKilled(argc, argv);
            }
            if (child < 0 || !say("started " + QByteArray::number(child) + '\n')) {
                return 1;
            }
        } else if (std::strcmp(command, "reap\n") == 0 && child > 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
            child = -1;
            if (!say(QByteArray("reaped ") + (WIFSIGNALED(status) ? "killed" : "exited") + '\n')) {
                return 1;
            }
        } else {
            return 1;
        }
    }
    return 0;
}
