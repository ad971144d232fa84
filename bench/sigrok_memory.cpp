// Free run on the board on libsigrok, as the program does it (a read of 1000 values every
// 100 ms), without a window: the resident memory every 10 s and, at the end, its growth after
// the first minute.
//
//   sigrok_memory [SECONDS [DEVICE]]    (default 600, "demo:pattern=sine:amplitude=4")
//
// Prints "seconds rss_kB anonymous_rss_kB heap_in_use_kB heap_kB" lines, then the anonymous
// resident memory's "growth after the first minute: N kB in M s (R kB/h)".
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device/sigrok_board.h"

namespace {

// A line of /proc/self/status in kB ("VmRSS:", "RssAnon:"). The resident file pages (the
// libraries' code) come and go as the kernel reclaims them; the anonymous ones are the process's
// own memory.
long statusKb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

bool ok(std::int32_t rc, const char* what) {
    if (rc != 0) std::fprintf(stderr, "%s: %d\n", what, rc);
    return rc == 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono;
    const long runSeconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
    std::string device = argc > 2 ? argv[2] : "demo:pattern=sine:amplitude=4";

    quorvel::SigrokBoard board{quorvel::SigrokBoardOptions{}};
    std::int16_t id = -1;
    if (!ok(board.init(device.data(), &id), "AioInit") || !ok(board.resetProcess(id), "reset") ||
        !ok(board.resetDevice(id), "reset device") || !ok(board.setAiRange(id, 0, 0), "range") ||
        !ok(board.setAiChannels(id, 1), "channels") ||
        !ok(board.setAiChannelSequence(id, 0, 0), "sequence") ||
        !ok(board.setAiMemoryType(id, 1), "memory") ||
        !ok(board.setAiSamplingClock(id, 100.0f), "clock") ||
        !ok(board.setAiStopTrigger(id, 4), "stop trigger") || !ok(board.startAi(id), "start")) {
        return 1;
    }
    std::vector<float> block(1000);
    const auto begin = steady_clock::now();
    long atMinute = -1;
    long lastPrint = -1;
    for (auto next = begin;; next += milliseconds(100)) {
        std::this_thread::sleep_until(next);
        std::int32_t n = 1000;
        if (!ok(board.getAiSamplingDataEx(id, &n, block.data()), "read")) return 1;
        const long t = duration_cast<seconds>(steady_clock::now() - begin).count();
        if (t % 10 == 0 && t != lastPrint) {
            lastPrint = t;
            const long rss = statusKb("RssAnon:");
            const long all = statusKb("VmRSS:");
            if (t == 60) atMinute = rss;
            const struct mallinfo2 heap = mallinfo2();
            std::printf("%ld %ld %ld %zu %zu\n", t, all, rss, heap.uordblks / 1024,
                        heap.arena / 1024);
            std::fflush(stdout);
        }
        if (t >= runSeconds) break;
    }
    const long end = statusKb("RssAnon:");
    if (atMinute >= 0 && runSeconds > 60) {
        const double span = static_cast<double>(runSeconds - 60);
        std::printf("growth after the first minute: %ld kB in %.0f s (%.0f kB/h)\n", end - atMinute,
                    span, static_cast<double>(end - atMinute) / span * 3600.0);
    }
    board.stopAi(id);
    board.exit(id);
    return 0;
}
