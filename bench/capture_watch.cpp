// Times the real program's limit-over captures from outside, for bench/run.
//
//   capture_watch DIR WINDOW COUNT DUE_SECONDS
//
// The program runs in DIR with the focus on its inspection button. For each of COUNT runs this
// presses Space in WINDOW (xdotool), which restarts the inspection, and waits for the capture file
// DIR/Quorvel.csv to be complete: renamed into place (IN_MOVED_TO), or closed after writing
// where it is rewritten in place (IN_CLOSE_WRITE). The last post-trigger
// sample is due DUE_SECONDS after the board's start. The start happens while the program handles
// the key's release, after xdotool was started and about when it returns, so
//
//   from_press  = close − (moment before xdotool started + DUE_SECONDS)
//   from_return = close − (moment xdotool returned       + DUE_SECONDS)
//
// from_press overstates the true delay (by xdotool's start-up, the key's delivery and the
// inspection command); from_return may understate it by the little time xdotool takes to exit
// after sending the release. One line per run:
// "run <i> from_return_ms <x> from_press_ms <y>".
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;

bool pressSpace(const std::string& window) {
    std::string w = window;
    char program[] = "xdotool";
    char key[] = "key";
    char windowFlag[] = "--window";
    char delayFlag[] = "--delay";
    char zero[] = "0";
    char space[] = "space";
    // No pause between the key's press and release, nor after it.
    char* argv[] = {program, key, delayFlag, zero, windowFlag, w.data(), space, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits for `name` on the watched folder to be renamed into place or closed after writing;
// returns its moment, or nothing after `timeoutMs`.
bool waitForClose(int fd, const char* name, int timeoutMs, Steady::time_point* when) {
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    alignas(inotify_event) char buffer[4096];
    while (Steady::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
        const auto now = Steady::now();
        const ssize_t got = read(fd, buffer, sizeof buffer);
        for (ssize_t off = 0; got > 0 && off < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + off);
            if ((e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && e->len > 0 &&
                std::strcmp(e->name, name) == 0) {
                *when = now;
                return true;
            }
            off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return false;
}

// Reads and drops every event already queued.
void drain(int fd) {
    alignas(inotify_event) char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: capture_watch DIR WINDOW COUNT DUE_SECONDS\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string window = argv[2];
    const int count = std::atoi(argv[3]);
    const double due = std::atof(argv[4]);
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0 || inotify_add_watch(fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::perror("inotify");
        return 1;
    }
    const auto dueTime =
        std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(due));
    int failures = 0;
    for (int i = 1; i <= count; ++i) {
        // A replacement may report the name twice (the rename, then the close of the earlier
        // file kept open while the new one was written): what is left of the last capture must
        // not end this run.
        drain(fd);
        const auto pressed = Steady::now();
        if (!pressSpace(window)) {
            std::fprintf(stderr, "xdotool failed\n");
            return 1;
        }
        const auto returned = Steady::now();
        Steady::time_point closed;
        if (!waitForClose(fd, "Quorvel.csv", static_cast<int>(due * 1000) + 10000, &closed)) {
            std::fprintf(stderr, "run %d: no capture\n", i);
            if (++failures > 3) return 1;
            continue;
        }
        using Ms = std::chrono::duration<double, std::milli>;
        std::printf("run %d from_return_ms %.3f from_press_ms %.3f\n", i,
                    Ms(closed - (returned + dueTime)).count(),
                    Ms(closed - (pressed + dueTime)).count());
        std::fflush(stdout);
        // Let a tick or two draw the marker before the next start, as an operator would.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return 0;
}
