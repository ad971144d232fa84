// Stand-in for the standard error writer until the shared one is merged: a bounded queue and a
// writer thread of its own. To be removed at that merge.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/standard_error.h"

namespace quorvel {

namespace {

struct Writer {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> lines;
    std::size_t dropped = 0;

    Writer() {
        std::thread([this] {
            std::unique_lock guard(mutex);
            for (;;) {
                wake.wait(guard, [&] { return !lines.empty() || dropped > 0; });
                std::string line;
                if (!lines.empty()) {
                    line = std::move(lines.front());
                    lines.pop_front();
                } else {
                    line = std::to_string(dropped) + " lines dropped";
                    dropped = 0;
                }
                guard.unlock();
                line += '\n';
                std::fwrite(line.data(), 1, line.size(), stderr);
                std::fflush(stderr);
                guard.lock();
            }
        }).detach();
    }
};

Writer& writer() {
    static Writer* w = new Writer;  // never destroyed: the thread may outlive main()
    return *w;
}

}  // namespace

void writeStandardErrorLine(std::string_view line) {
    Writer& w = writer();
    {
        std::lock_guard guard(w.mutex);
        if (w.lines.size() >= 1000) {
            ++w.dropped;
            return;
        }
        w.lines.emplace_back(line);
    }
    w.wake.notify_one();
}

}  // namespace quorvel
