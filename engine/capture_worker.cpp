#include "engine/capture_worker.h"

namespace quorvel {

CaptureWorker::CaptureWorker() = default;

CaptureWorker::~CaptureWorker() {
    {
        const std::lock_guard guard(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CaptureWorker::hand(std::function<void()> job) {
    {
        const std::lock_guard guard(m_mutex);
        m_jobs.push_back(std::move(job));
        ++m_handed;
        // Started with the first capture: a run without one has no thread for it.
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void CaptureWorker::finish() {
    std::unique_lock guard(m_mutex);
    const std::uint64_t target = m_handed;
    m_done.wait(guard, [&] { return m_finished >= target; });
}

std::uint64_t CaptureWorker::behind() {
    const std::lock_guard guard(m_mutex);
    return m_handed - m_finished;
}

void CaptureWorker::run() {
    std::unique_lock guard(m_mutex);
    for (;;) {
        m_wake.wait(guard, [&] { return m_quit || !m_jobs.empty(); });
        // The queue is emptied before the end: a capture handed over is always finished.
        if (m_jobs.empty()) return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        guard.unlock();
        try {
            job();
        } catch (...) {
            // A job reports its own failures; one that escapes must not end the program.
        }
        job = nullptr;
        guard.lock();
        ++m_finished;
        m_done.notify_all();
    }
}

}  // namespace quorvel
