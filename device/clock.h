// The time the board runs on. The program hands it the steady clock; tests hand it a manual clock
// that moves only when told, so that no test sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quorvel {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    static constexpr Duration kNever = Duration::max();

    virtual ~Clock() = default;

    // Time since the clock's own epoch.
    virtual Duration now() const = 0;

    // Sleeps on `cv` (`lock` held on entry and on return) until `deadline` (kNever: no deadline),
    // a notification of `cv`, or a move of a manual clock. May return early; callers re-check.
    virtual void sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            Duration deadline) = 0;

    // A clock that is moved by command wakes its registered sleepers. The mutex is the one the
    // sleeper holds around its check of now() and its sleep, so no wake-up is lost.
    virtual void addSleeper(std::mutex& mutex, std::condition_variable& cv);
    virtual void removeSleeper(std::condition_variable& cv);
};

class SteadyClock final : public Clock {
public:
    Duration now() const override;
    void sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    Duration deadline) override;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(Duration start = Duration::zero()) : now_(start.count()) {}

    Duration now() const override { return Duration(now_.load(std::memory_order_acquire)); }
    void sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    Duration deadline) override;
    void addSleeper(std::mutex& mutex, std::condition_variable& cv) override;
    void removeSleeper(std::condition_variable& cv) override;

    // Moves the clock forward (a negative step is ignored) and wakes every sleeper.
    void advance(Duration step);

private:
    struct Sleeper {
        std::mutex* mutex;
        std::condition_variable* cv;
    };
    std::atomic<Duration::rep> now_;
    std::mutex sleepersMutex_;
    std::vector<Sleeper> sleepers_;
};

}  // namespace quorvel
