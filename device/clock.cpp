/*
 * Provides real waiting against the steady clock and commanded waiting for a clock that moves only
 * through advance(), which wakes the registered sleepers.
 */
#include "device/clock.h"

#include <algorithm>

namespace quorvel {

void Clock::addSleeper(std::mutex&, std::condition_variable&) {}
void Clock::removeSleeper(std::condition_variable&) {}

Clock::Duration SteadyClock::now() const {
    return std::chrono::duration_cast<Duration>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             Duration deadline) {
    // Waiting without a deadline avoids handing Duration::max() to wait_until, where time
    // arithmetic could overflow.
    if (deadline == kNever) {
        cv.wait(lock);
        return;
    }
    cv.wait_until(lock,
                  std::chrono::steady_clock::time_point(
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline)));
}

void ManualClock::sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             Duration deadline) {
    // The caller checked now() with its mutex held; advance() takes that mutex before it
    // notifies, so the move cannot slip in between the check and the wait.
    if (now() < deadline) cv.wait(lock);
}

void ManualClock::addSleeper(std::mutex& mutex, std::condition_variable& cv) {
    std::lock_guard guard(sleepersMutex_);
    sleepers_.push_back({&mutex, &cv});
}

void ManualClock::removeSleeper(std::condition_variable& cv) {
    std::lock_guard guard(sleepersMutex_);
    std::erase_if(sleepers_, [&cv](const Sleeper& s) { return s.cv == &cv; });
}

void ManualClock::advance(Duration step) {
    if (step <= Duration::zero()) return;
    // Time moves before any sleeper's mutex is taken: a sleeper that checks later sees the new
    // time, and one that checked earlier is already waiting when notified.
    now_.fetch_add(step.count(), std::memory_order_acq_rel);
    std::lock_guard guard(sleepersMutex_);
    for (const Sleeper& s : sleepers_) {
        // The lock order is sleepersMutex_ first, then the sleeper's mutex, so advance(),
        // addSleeper() and removeSleeper() must be called without holding a sleeper's mutex.
        std::lock_guard sleeperGuard(*s.mutex);
        s.cv->notify_all();
    }
}

}  // namespace quorvel
