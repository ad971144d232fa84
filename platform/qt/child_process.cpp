// The shell command on POSIX: posix_spawn of /bin/sh in a process group of its own, so that a
// command that has to be ended is ended with everything it started. What it prints comes
// through a pipe of its own, read here and handed line by line to the program's standard error
// writer: a command that floods its output never waits for the program's reader.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/common/line_writer.h"
#include "platform/standard_error.h"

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

// The read end of the command's output pipe, cut into lines for standard error.
class OutputDrain {
public:
    OutputDrain() : lines_(std::make_unique<OutputLines>(writeStandardErrorLine)) {}
    ~OutputDrain() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutputDrain(const OutputDrain&) = delete;
    OutputDrain& operator=(const OutputDrain&) = delete;

    // The pipe; its write end (above the standard three, as the child's dup2 wants) goes to
    // the child and is closed here once it is started.
    bool open(int* writeEnd) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        fd_ = above2(fds[0]);
        *writeEnd = above2(fds[1]);
        if (fd_ < 0 || *writeEnd < 0) {
            if (*writeEnd >= 0) ::close(*writeEnd);
            return false;
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // Waits up to `step` for output and reads what came (all of it that is there).
    void wait(std::chrono::milliseconds step) {
        if (fd_ < 0 || ended_) {
            std::this_thread::sleep_for(step);
            return;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(step.count())) > 0) readAvailable();
    }

    // What is there now, up to a bound (a flood still leaves time for the wait's other work);
    // at the pipe's end the last line too.
    void readAvailable() {
        char buffer[16384];
        for (int reads = 0; fd_ >= 0 && !ended_ && reads < 64; ++reads) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                lines_->add(std::string_view(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            ended_ = true;  // every writer has closed its end (or the pipe failed)
            lines_->finish();
        }
    }

    // The shell has gone: what it left is read now; should something it started still hold
    // the pipe, a thread of its own reads the rest until that goes too.
    void finish() {
        readAvailable();
        if (fd_ < 0 || ended_) return;
        const int fd = std::exchange(fd_, -1);
        std::thread([fd, lines = std::move(lines_)] {
            char buffer[16384];
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    lines->add(std::string_view(buffer, static_cast<std::size_t>(n)));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    break;
                }
            }
            lines->finish();
            ::close(fd);
        }).detach();
    }

private:
    static int above2(int fd) {
        if (fd < 0 || fd > 2) return fd;
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        return moved;
    }

    int fd_ = -1;
    bool ended_ = false;
    std::unique_ptr<OutputLines> lines_;
};

// Waits up to `limit` for the child, reading its output meanwhile; true once it was reaped
// into *status.
bool reapWithin(pid_t pid, int* status, std::chrono::steady_clock::duration limit,
                const std::function<bool()>* abandon, bool* abandoned, OutputDrain& output) {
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
        output.wait(kPollStep);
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
    // Input from nowhere; output and errors into the pipe read here (to nowhere should no
    // pipe be had).
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    OutputDrain output;
    int writeEnd = -1;
    if (output.open(&writeEnd)) {
        posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
        posix_spawn_file_actions_adddup2(&actions, writeEnd, 2);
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
    if (writeEnd >= 0) ::close(writeEnd);
    if (spawned != 0) return {ChildOutcome::Kind::CannotStart, spawned, false};

    int status = 0;
    bool abandoned = false;
    // Whatever way the wait ends, what the command printed is taken on.
    struct Finish {
        OutputDrain& output;
        ~Finish() { output.finish(); }
    } finish{output};
    if (!reapWithin(pid, &status, timeout, &abandon, &abandoned, output)) {
        if (abandoned) return {ChildOutcome::Kind::Abandoned, 0, false};
        // The group, or the shell alone should it have no group of its own.
        if (kill(-pid, SIGTERM) != 0) kill(pid, SIGTERM);
        if (!reapWithin(pid, &status, kTermGrace, nullptr, &abandoned, output)) {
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
