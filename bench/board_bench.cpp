// The simulated board's benchmarks: how fast it generates samples and checks them against the
// window, what share of one core a real-time run at a 1 µs clock costs, and how late the end
// message comes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "device/aio.h"
#include "device/signal.h"
#include "device/simulated_board.h"

namespace {

using namespace std::chrono_literals;

double processSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Samples generated and checked against a window they never leave, on one core.
void BM_GenerateAndCheck(benchmark::State& state, const char* setting) {
    const auto parsed = quorvel::parseSignalSetting(setting);
    if (!parsed.signal) {
        state.SkipWithError(parsed.problem.c_str());
        return;
    }
    constexpr std::int64_t kChunk = 1 << 16;
    std::int64_t first = 0;
    for (auto _ : state) {
        const auto found = quorvel::findFirstOutside(*parsed.signal, first, kChunk, 1e-6, -10.24,
                                                     10.24, 100.0f, -100.0f);
        benchmark::DoNotOptimize(found);
        first += kChunk;
    }
    state.SetItemsProcessed(state.iterations() * kChunk);
}
BENCHMARK_CAPTURE(BM_GenerateAndCheck, default_signal,
                  "dc=2.5;noise=0.02,seed=1;pulse=9,period=3,width=0.03,start=1");
BENCHMARK_CAPTURE(BM_GenerateAndCheck, dc_and_noise, "dc=2.5;noise=0.05,seed=7");
BENCHMARK_CAPTURE(BM_GenerateAndCheck, dc_only, "dc=2.5");
BENCHMARK_CAPTURE(BM_GenerateAndCheck, with_sine, "dc=2.5;noise=0.02;sine=1,freq=50");

// A 10-second real-time run at a 1 µs clock (one million samples a second): the board samples
// with its window armed (the thread checks every sample as it comes), and a reader takes 1000
// values every 100 ms like the program's display timer. Reports the process's processor time
// over the wall time (1.0 = one core busy).
void BM_RealTimeRunAtOneMicrosecond(benchmark::State& state) {
    const bool armed = state.range(0) != 0;
    for (auto _ : state) {
        quorvel::SimulatedBoard board(quorvel::SimulatedBoardOptions{
            .clock = std::make_shared<quorvel::SteadyClock>(),
            .poster = {},
            .signalSetting = "dc=2.5;noise=0.02,seed=1;pulse=9,period=3,width=0.03,start=1",
            .faultSetting = "",
        });
        char name[] = "AIO000";
        std::int16_t id = -1;
        board.init(name, &id);
        board.setAiMemoryType(id, 1);
        board.setAiSamplingClock(id, 1.0f);
        board.setAiStopTrigger(id, armed ? 5 : 4);
        board.setAiStopOutRangeEx(id, 0, 100.0f, -100.0f, 1);  // never left: every sample checked
        board.setAiEvent(id, HWND{1}, AIE_END);

        const double cpu0 = processSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        board.startAi(id);
        std::vector<float> data(1000);
        auto next = wall0;
        while (next - wall0 < 10s) {
            next += 100ms;
            std::this_thread::sleep_until(next);
            std::int32_t n = 1000;
            board.getAiSamplingDataEx(id, &n, data.data());
            benchmark::DoNotOptimize(data.data());
        }
        board.stopAi(id);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["cpu_share"] = (processSeconds() - cpu0) / wall;
    }
}
BENCHMARK(BM_RealTimeRunAtOneMicrosecond)
    ->ArgName("armed")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A board armed to trip 20 ms after each start; with a delay of 500 at 10 kHz its end message is
// due 69.9 ms after the start. trip() starts it and waits for the message.
class ArmedBoard {
public:
    static constexpr auto kDue = 69'900us;

    struct Trip {
        std::chrono::steady_clock::time_point before;  // just before the start call
        std::chrono::steady_clock::time_point after;   // just after it
        std::chrono::steady_clock::time_point arrived;
    };

    ArmedBoard()
        : board_(quorvel::SimulatedBoardOptions{
              .clock = std::make_shared<quorvel::SteadyClock>(),
              .poster =
                  [this](HWND, UINT, WPARAM, LPARAM) {
                      std::lock_guard lock(mutex_);
                      arrived_ = std::chrono::steady_clock::now();
                      posted_ = true;
                      cv_.notify_all();
                  },
              .signalSetting = "dc=0;pulse=5,period=100,width=1,start=0.01995",
              .faultSetting = "",
          }) {
        char name[] = "AIO000";
        board_.init(name, &id_);
        board_.setAiMemoryType(id_, 1);
        board_.setAiSamplingClock(id_, 100.0f);
        board_.setAiStopTrigger(id_, 5);
        board_.setAiStopOutRangeEx(id_, 0, 1.0f, -1.0f, 1);
        board_.setAiStopDelayTimes(id_, 500);
        board_.setAiEvent(id_, HWND{1}, AIE_END);
    }
    ~ArmedBoard() { board_.stopAi(id_); }

    Trip trip() {
        board_.stopAi(id_);
        {
            std::lock_guard lock(mutex_);
            posted_ = false;
        }
        Trip t;
        t.before = std::chrono::steady_clock::now();
        board_.startAi(id_);
        t.after = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return posted_; });
        t.arrived = arrived_;
        return t;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool posted_ = false;
    std::chrono::steady_clock::time_point arrived_;
    std::int16_t id_ = -1;
    quorvel::SimulatedBoard board_;  // last: its thread may post until it is gone
};

double millisecondsBetween(std::chrono::steady_clock::time_point from,
                           std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// How late the end message comes after the last post-trigger sample is due, in real time.
void BM_EndMessageLateness(benchmark::State& state) {
    ArmedBoard board;
    double worst = 0.0;
    double worstStart = 0.0;
    double sum = 0.0;
    for (auto _ : state) {
        const ArmedBoard::Trip t = board.trip();
        // The board's start lies between `before` and `after`; take the later bound so that the
        // figure is never flattered.
        const double late = millisecondsBetween(t.after + ArmedBoard::kDue, t.arrived);
        const double lateEarliest = millisecondsBetween(t.before + ArmedBoard::kDue, t.arrived);
        worst = std::max(worst, lateEarliest);
        worstStart = std::max(worstStart, millisecondsBetween(t.before, t.after));
        sum += late;
    }
    state.counters["mean_late_ms"] = sum / static_cast<double>(state.iterations());
    state.counters["worst_late_ms"] = worst;
    state.counters["worst_start_call_ms"] = worstStart;
}
BENCHMARK(BM_EndMessageLateness)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The end message's lateness over many trips, p50 / p99 / max, with the machine as it is (load:0)
// or with one more busy thread per core beside it (load:1), as when other programs run. Each trip
// starts the armed board and waits for the message, as BM_EndMessageLateness does; the lateness
// is taken from the moment before the start call, so it is never understated.
void BM_EndMessageTrips(benchmark::State& state) {
    const auto trips = static_cast<int>(state.range(0));
    const bool loaded = state.range(1) != 0;
    ArmedBoard board;

    std::atomic<bool> stopLoad{false};
    std::vector<std::thread> load;
    if (loaded) {
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            load.emplace_back([&stopLoad] {
                volatile double x = 1.0;
                while (!stopLoad.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 10000; ++k) x = x * 1.0000001 + 1e-9;
                }
            });
        }
    }
    std::vector<double> late;
    late.reserve(static_cast<std::size_t>(trips));
    for (auto _ : state) {
        for (int t = 0; t < trips; ++t) {
            const ArmedBoard::Trip trip = board.trip();
            late.push_back(millisecondsBetween(trip.before + ArmedBoard::kDue, trip.arrived));
        }
    }
    stopLoad = true;
    for (std::thread& t : load) t.join();
    std::sort(late.begin(), late.end());
    auto at = [&](double q) {
        return late.empty() ? 0.0
                            : late[static_cast<std::size_t>(q * static_cast<double>(late.size() - 1))];
    };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = at(1.0);
    state.counters["trips"] = static_cast<double>(late.size());
}
BENCHMARK(BM_EndMessageTrips)
    ->ArgNames({"trips", "load"})
    ->ArgsProduct({{1000, 200}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

// A heavy signal (`parts` parts) at a clock of `clock_us`, armed. For 3 s a reader takes 1000
// values every 100 ms; reports the longest read, the stop and the board's end (its thread
// joined), in ms, each to be well under 100 ms, and the last read's result: 13006 (samples lost)
// where the board cannot keep up (the most parts at 1 µs), 0 where it can.
void BM_HeavySignalStaysResponsive(benchmark::State& state) {
    const auto parts = static_cast<std::size_t>(state.range(0));
    const auto clockUs = static_cast<float>(state.range(1));
    std::string setting = "dc=1";
    for (std::size_t i = 1; i < parts; ++i) setting += ";sine=0";
    using Ms = std::chrono::duration<double, std::milli>;
    for (auto _ : state) {
        auto board = std::make_unique<quorvel::SimulatedBoard>(quorvel::SimulatedBoardOptions{
            .clock = std::make_shared<quorvel::SteadyClock>(),
            .poster = {},
            .signalSetting = setting,
            .faultSetting = "",
        });
        char name[] = "AIO000";
        std::int16_t id = -1;
        board->init(name, &id);
        board->setAiMemoryType(id, 1);
        board->setAiSamplingClock(id, clockUs);
        board->setAiStopTrigger(id, 5);
        board->setAiStopOutRangeEx(id, 0, 10.0f, -10.0f, 1);
        board->startAi(id);
        std::vector<float> data(1000);
        double longestRead = 0.0;
        std::int32_t lastResult = 0;
        const auto wall0 = std::chrono::steady_clock::now();
        auto next = wall0;
        while (next - wall0 < 3s) {
            next += 100ms;
            std::this_thread::sleep_until(next);
            std::int32_t n = 1000;
            const auto t0 = std::chrono::steady_clock::now();
            lastResult = board->getAiSamplingDataEx(id, &n, data.data());
            longestRead = std::max(longestRead, Ms(std::chrono::steady_clock::now() - t0).count());
        }
        const auto t1 = std::chrono::steady_clock::now();
        board->stopAi(id);
        const auto t2 = std::chrono::steady_clock::now();
        board.reset();
        const auto t3 = std::chrono::steady_clock::now();
        state.counters["longest_read_ms"] = longestRead;
        state.counters["stop_ms"] = Ms(t2 - t1).count();
        state.counters["end_ms"] = Ms(t3 - t2).count();
        state.counters["last_read_result"] = lastResult;
    }
}
BENCHMARK(BM_HeavySignalStaysResponsive)
    ->ArgNames({"parts", "clock_us"})
    ->Args({static_cast<long>(quorvel::kMaxSignalParts), 1})
    ->Args({32, 10})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
