// A stand-in writer for standard error, until the shared one is merged: one thread, a bounded
// queue, the count of dropped lines said once writing works again.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/standard_error.h"

namespace quorvel {
namespace {

class Writer {
public:
    Writer() : m_thread([this] { run(); }) { m_thread.detach(); }

    void queue(std::string_view line) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_lines.size() >= kBound) {
                ++m_dropped;
                return;
            }
            m_lines.emplace_back(line);
        }
        m_wake.notify_one();
    }

private:
    static constexpr std::size_t kBound = 4096;

    void run() {
        for (;;) {
            std::string line;
            std::size_t dropped = 0;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_lines.empty(); });
                line = std::move(m_lines.front());
                m_lines.pop_front();
                dropped = m_dropped;
                m_dropped = 0;
            }
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stderr);
            if (dropped > 0) std::fprintf(stderr, "(%zu lines dropped)\n", dropped);
            std::fflush(stderr);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_lines;
    std::size_t m_dropped = 0;
    std::thread m_thread;
};

}  // namespace

void writeStandardErrorLine(std::string_view line) {
    // Made on first use and never destroyed: lines queued at the program's end still go out
    // while the process lives.
    static Writer* const writer = new Writer;
    writer->queue(line);
}

}  // namespace quorvel
