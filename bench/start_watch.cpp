// Times a program's start-up to its first mapped window, for bench/run.
//
//   start_watch COUNT PROGRAM [ARG...]
//
// On the X display in DISPLAY, listens for top-level windows being mapped (MapNotify on the root
// window), then COUNT times starts PROGRAM, waits for the first window mapped after the start,
// and ends the program (SIGTERM). One line per start: "start <i> mapped_ms <x>", the time from
// just before the process is made to the moment the X server's MapNotify is read.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;

// Waits for the next MapNotify of a top-level window; false after `timeoutMs`.
bool waitForMap(xcb_connection_t* c, int timeoutMs, Steady::time_point* when) {
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = xcb_get_file_descriptor(c);
    while (Steady::now() < deadline) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const bool mapped = (e->response_type & 0x7F) == XCB_MAP_NOTIFY;
            std::free(e);
            if (mapped) {
                *when = Steady::now();
                return true;
            }
        }
        if (xcb_connection_has_error(c)) return false;
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        poll(&p, 1, static_cast<int>(left.count()) + 1);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: start_watch COUNT PROGRAM [ARG...]\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "start_watch: no X display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, mask);
    xcb_flush(c);
    int failures = 0;
    for (int i = 1; i <= count; ++i) {
        // Maps left over from the previous run are not this start's.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
        const auto started = Steady::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
            std::perror("start_watch: spawn");
            return 1;
        }
        Steady::time_point mapped;
        const bool ok = waitForMap(c, 20000, &mapped);
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!ok) {
            std::fprintf(stderr, "start %d: no window\n", i);
            if (++failures > 3) return 1;
            continue;
        }
        std::printf("start %d mapped_ms %.3f\n", i,
                    std::chrono::duration<double, std::milli>(mapped - started).count());
        std::fflush(stdout);
        usleep(200 * 1000);
    }
    xcb_disconnect(c);
    return 0;
}
