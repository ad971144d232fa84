// Running a command of the operator's through the system's shell, from a worker thread: the
// command's own program is the shell (/bin/sh -c COMMAND; cmd /c COMMAND on Windows), with a few
// variables added to the program's environment, its standard input empty and its standard output
// and error going to the program's standard error. Nothing here touches a window.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// NAME=VALUE pairs given to the child on top of the program's own environment (a name the
// program has already is replaced). Names are ASCII; values are UTF-8 text: a Linux child gets
// the bytes as they are, a Windows child the same text in UTF-16.
using ChildEnvironment = std::vector<std::pair<std::string, std::string>>;

struct ChildOutcome {
    enum class Kind {
        Exited,       // it ended by itself; `code` is its exit status (0: it succeeded)
        Signalled,    // a signal ended it (POSIX); `code` is the signal's number
        TimedOut,     // still running at the time limit: it and what it started were ended
        CannotStart,  // no shell could be started (`code`: the system's error number), or the
                      // shell found no command to run (`code`: its exit status, 127 or 126;
                      // 9009 from cmd)
        Abandoned,    // the caller gave up waiting; the child goes on by itself
    };
    Kind kind = Kind::Exited;
    int code = 0;
    bool byShell = false;  // CannotStart: the shell, not the system, said so
};

// Runs `command` (as the program reads its settings: bytes on Linux, UTF-8 on Windows)
// Windows) and waits for it, at most `timeout`. `abandon` is asked every few milliseconds while
// it runs; once it returns true the wait ends with Abandoned. Blocks: never call it on the
// window thread.
ChildOutcome runShellCommand(const std::string& command, const ChildEnvironment& environment,
                             std::chrono::milliseconds timeout,
                             const std::function<bool()>& abandon);

}  // namespace quorvel
