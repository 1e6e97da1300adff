#pragma once

// Starting a process costs more than the work it should be killed in, so a
// tool of the kill tests stays up and starts each run as a fresh child: on
// "run" (or "run <how>") it forks one that does `work` (which never returns),
// given <how>, and prints "started <pid>"; on "reap" it waits for that child
// (which the caller killed, or which killed itself) and prints "reaped killed"
// or "reaped exited". Anything else ends it.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace varnhold::tools {

inline int serveChildRuns(const std::function<void(const std::string& how)>& work)
{
    const auto say = [](const std::string& line) {
        return ::write(STDOUT_FILENO, line.data(), line.size()) == ssize_t(line.size());
    };
    pid_t child = -1;
    char command[64];
    while (std::fgets(command, sizeof command, stdin)) {
        const bool isRun = std::strncmp(command, "run", 3) == 0 && (command[3] == '\n' || command[3] == ' ');
        if (isRun && child < 0) {
            std::string how = command[3] == ' ' ? std::string(command + 4) : std::string();
            if (!how.empty() && how.back() == '\n') {
                how.pop_back();
            }
            child = ::fork();
            if (child == 0) {
                work(how);
                std::_Exit(0);
            }
            if (child < 0 || !say("started " + std::to_string(child) + "\n")) {
                return 1;
            }
        } else if (std::strcmp(command, "reap\n") == 0 && child > 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
            child = -1;
            if (!say(std::string("reaped ") + (WIFSIGNALED(status) ? "killed" : "exited") + "\n")) {
                return 1;
            }
        } else {
            return 1;
        }
    }
    return 0;
}

} // namespace varnhold::tools
