// The shell command on POSIX: posix_spawn of /bin/sh in a process group of its own, so that a
// command that has to be ended is ended with everything it started.
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

extern char** environ;

namespace quorvel {
namespace {

constexpr auto kPollStep = std::chrono::milliseconds(10);
// How long an ended command may take to go after SIGTERM before SIGKILL follows.
constexpr auto kTermGrace = std::chrono::seconds(2);

// The program's environment without the names given, then the given pairs.
std::vector<std::string> childEnvironment(const ChildEnvironment& added) {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [n, v] : added) replaced = replaced || n == name;
        if (!replaced) out.emplace_back(text);
    }
    for (const auto& [name, value] : added) out.push_back(name + "=" + value);
    return out;
}

// Waits up to `limit` for the child; true once it was reaped into *status.
bool reapWithin(pid_t pid, int* status, std::chrono::steady_clock::duration limit,
                const std::function<bool()>* abandon, bool* abandoned) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t got = waitpid(pid, status, WNOHANG);
        if (got == pid) return true;
        if (got < 0 && errno != EINTR) {
            *status = 0;
            return true;  // not ours to wait for any more
        }
        if (abandon != nullptr && (*abandon)()) {
            *abandoned = true;
            return false;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

}  // namespace

ChildOutcome runShellCommand(const std::string& command, const ChildEnvironment& environment,
                             std::chrono::milliseconds timeout,
                             const std::function<bool()>& abandon) {
    std::vector<std::string> envText = childEnvironment(environment);
    std::vector<char*> envp;
    envp.reserve(envText.size() + 1);
    for (std::string& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string shell = "/bin/sh", dashC = "-c", text = command;
    char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Input from nowhere; output and errors to the program's standard error, or to nowhere when
    // the program has none open.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (fcntl(2, F_GETFD) != -1) {
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing else the program holds open (the display's connection, files) reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // Its own process group, default signal handling and no blocked signals, whatever the
    // program's threads have set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return {ChildOutcome::Kind::CannotStart, spawned, false};

    int status = 0;
    bool abandoned = false;
    if (!reapWithin(pid, &status, timeout, &abandon, &abandoned)) {
        if (abandoned) return {ChildOutcome::Kind::Abandoned, 0, false};
        // The group, or the shell alone should it have no group of its own.
        if (kill(-pid, SIGTERM) != 0) kill(pid, SIGTERM);
        if (!reapWithin(pid, &status, kTermGrace, nullptr, &abandoned)) {
            if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // What the shell left running in its group goes too.
        kill(-pid, SIGKILL);
        return {ChildOutcome::Kind::TimedOut, 0, false};
    }
    if (WIFSIGNALED(status)) return {ChildOutcome::Kind::Signalled, WTERMSIG(status), false};
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    // The shell's own answers for a command it could not find (127) or not execute (126).
    if (code == 127 || code == 126) return {ChildOutcome::Kind::CannotStart, code, true};
    return {ChildOutcome::Kind::Exited, code, false};
}

}  // namespace quorvel
