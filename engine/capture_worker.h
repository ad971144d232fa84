// The worker the window thread hands each finished capture to: what may take long after the
// capture file is written (flushing its folder to the disk, the archive, the listeners that need
// the archive's path) runs here, in the order the captures came, so that the window never waits
// for a disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvel {

class CaptureWorker {
public:
    CaptureWorker();
    // Finishes every job handed over, then ends the thread.
    ~CaptureWorker();
    CaptureWorker(const CaptureWorker&) = delete;
    CaptureWorker& operator=(const CaptureWorker&) = delete;

    // Window thread: queues the job, returns at once.
    void hand(std::function<void()> job);
    // Returns once every job handed over before the call is done (for the end of the program,
    // and for tests that look at the archive after a capture).
    void finish();
    // How many jobs handed over are not done yet.
    std::uint64_t behind();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_jobs;
    std::uint64_t m_handed = 0;
    std::uint64_t m_finished = 0;
    bool m_quit = false;
    std::thread m_thread;  // started by the first hand()
};

}  // namespace quorvel
