#include "device/simulated_board.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "device/error_codes.h"
#include "platform/environment.h"

namespace quorvel {

namespace {

using Duration = Clock::Duration;
using namespace aio_error;

// The board's thread checks the armed window this far ahead of real time, so that it knows the
// moment of the end message before it comes and can sleep until then.
constexpr Duration kScanAhead = std::chrono::milliseconds(200);
// The most samples it checks in one go; fewer when the signal is heavy, so that one piece of
// work (done without the lock) takes about kChunkTime and a stop, a reset or the end of the
// program never waits longer than that for the thread.
constexpr std::int64_t kScanChunk = 1 << 16;
constexpr auto kChunkTime = std::chrono::milliseconds(10);
// Computing that falls this far behind real time (more time spent than the samples cover) means
// the board cannot keep up: its reads fail with the lost-samples code instead of lagging.
constexpr auto kMostBehind = std::chrono::milliseconds(100);
// The most checking a read, a stop or a reset does under the lock for samples the board's thread
// has not checked yet.
constexpr auto kMostUnderLock = std::chrono::milliseconds(20);

const std::shared_ptr<const Signal>& silence() {
    static const auto signal = std::make_shared<const Signal>();
    return signal;
}

}  // namespace

struct SimulatedBoard::Data final : DeviceData {
    std::shared_ptr<const Signal> signal = silence();
};

// Samples are not kept: sample i is the signal at i × period, computed when a read or the
// trigger check needs it. Sample i is due at start + i × period, so the count follows from the
// elapsed time alone and never drifts.
class SimulatedBoard::Stream final : public SampleStream {
public:
    Stream(std::shared_ptr<const Signal> signal, const RunSettings& s, Duration start)
        : readSignal_(s.readChannel == 0 ? signal : silence()),
          triggerSignal_(s.stopChannel == 0 ? signal : silence()),
          readLow_(s.readRange.saturationLowVolts),
          readHigh_(s.readRange.saturationHighVolts),
          triggerLow_(s.stopRange.saturationLowVolts),
          triggerHigh_(s.stopRange.saturationHighVolts),
          start_(start),
          periodNs_(static_cast<double>(s.clockMicroseconds) * 1e3),
          periodSeconds_(static_cast<double>(s.clockMicroseconds) * 1e-6),
          costFloorNs_(static_cast<double>(triggerSignal_->parts().size())) {}

    std::int64_t acquired(Duration now) override {
        if (now < start_) return 0;
        return static_cast<std::int64_t>(
                   std::floor(static_cast<double>((now - start_).count()) / periodNs_)) +
               1;
    }
    std::int64_t findOutside(std::int64_t first, std::int64_t count, float upper,
                             float lower) override {
        // Once behind, the samples are not computed under the lock: the run is lost anyway. Nor
        // more of them than kMostUnderLock of work: a reader that finds that much unchecked has
        // met a board that cannot keep up.
        if (lost_.load()) return -1;
        const double nsPerSample = std::max(nsPerSample_.load(), costFloorNs_);
        if (static_cast<double>(count) * nsPerSample >
            static_cast<double>(std::chrono::nanoseconds(kMostUnderLock).count())) {
            lost_.store(true);
            return -1;
        }
        return findFirstOutside(*triggerSignal_, first, count, periodSeconds_, triggerLow_,
                                triggerHigh_, upper, lower);
    }
    // The board's thread, without the lock: the same check, always computed.
    std::int64_t scanOutside(std::int64_t first, std::int64_t count, float upper,
                             float lower) const {
        return findFirstOutside(*triggerSignal_, first, count, periodSeconds_, triggerLow_,
                                triggerHigh_, upper, lower);
    }
    std::int32_t failure(Duration /*now*/) override {
        return lost_.load() ? aio_error::kSamplesLost : 0;
    }
    // The board's thread: `spent` of real time went into samples covering `count` periods.
    // Returns true once the computing has fallen kMostBehind behind real time.
    bool account(std::chrono::steady_clock::duration spent, std::int64_t count) {
        const auto covered = std::chrono::nanoseconds(
            static_cast<std::int64_t>(std::min(static_cast<double>(count) * periodNs_, 1e15)));
        behind_ = std::max(std::chrono::nanoseconds(0),
                           behind_ + std::chrono::duration_cast<std::chrono::nanoseconds>(spent) -
                               covered);
        if (behind_ > kMostBehind) lost_.store(true);
        if (count > 0) {
            nsPerSample_.store(static_cast<double>(
                                   std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()) /
                               static_cast<double>(count));
        }
        return lost_.load();
    }
    void read(std::int64_t first, std::size_t count, float* out) override {
        readSignal_->fill(first, count, periodSeconds_, readLow_, readHigh_, out);
    }

    Duration dueTime(std::int64_t index) const {
        return start_ + Duration(static_cast<Duration::rep>(
                            std::ceil(static_cast<double>(index) * periodNs_)));
    }

private:
    const std::shared_ptr<const Signal> readSignal_;
    const std::shared_ptr<const Signal> triggerSignal_;
    const double readLow_, readHigh_;
    const double triggerLow_, triggerHigh_;
    const Duration start_;
    const double periodNs_;
    const double periodSeconds_;
    std::atomic<bool> lost_{false};
    std::chrono::nanoseconds behind_{0};  // the board's thread only
    // The cost of checking one sample: as the board's thread last measured it, and at least a
    // nanosecond for each part of the signal.
    std::atomic<double> nsPerSample_{0.0};
    const double costFloorNs_;
};

SimulatedBoard::SimulatedBoard(SimulatedBoardOptions options)
    : BoardCore(BoardCoreOptions{
          .capabilities = std::move(options.capabilities),
          .clock = std::move(options.clock),
          .poster = std::move(options.poster),
          .faultSetting = std::move(options.faultSetting),
          .events = std::move(options.events),
          .outputLine = std::move(options.outputLine),
      }),
      signalSetting_(std::move(options.signalSetting)) {
    {
        const auto guard = lock();
        for (const std::string& name : capabilities().deviceNames) {
            addDevice(name, std::make_unique<Data>());
        }
    }
    addClockSleeper(wake_);
    thread_ = std::thread([this] { threadMain(); });
}

SimulatedBoard::~SimulatedBoard() {
    {
        const auto guard = lock();
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    clock()->removeSleeper(wake_);
}

BoardCore::Device* SimulatedBoard::openDevice(const std::string& name, std::int32_t& code) {
    if (!capabilities().hasDevice(name)) {
        code = kDeviceNotFound;
        return nullptr;
    }
    // Parsed outside the lock: a playback file may take a while to read.
    std::string setting;
    if (signalSetting_) {
        setting = *signalSetting_;
    } else if (auto value = environmentVariable(kSignalVariable)) {
        setting = std::move(*value);
    }
    SignalParseResult parsed;
    try {
        parsed = parseSignalSetting(setting);
    } catch (const std::exception&) {
        parsed = {nullptr, "信号の準備中にメモリが足りなくなりました"};
    }
    if (!parsed.signal) {
        code = setProblem(kSignalSetting, std::move(parsed.problem));
        return nullptr;
    }
    const auto guard = lock();
    Device* device = findDevice(name);
    if (device == nullptr) {
        code = kDeviceNotFound;
        return nullptr;
    }
    static_cast<Data&>(*device->data).signal = std::move(parsed.signal);
    return device;
}

std::int32_t SimulatedBoard::startStream(Device& device, const RunSettings& settings,
                                         std::shared_ptr<SampleStream>& stream) {
    stream =
        std::make_unique<Stream>(static_cast<Data&>(*device.data).signal, settings, clock()->now());
    wake_.notify_all();  // a new window to watch
    return kSuccess;
}

void SimulatedBoard::waitForIdle() {
    std::unique_lock guard = lock();
    const std::uint64_t request = ++idleRequests_;
    wake_.notify_all();
    idle_.wait(guard, [&] { return quit_ || settledRequest_ >= request; });
}

// ---- the board's thread ----

void SimulatedBoard::threadMain() {
#ifdef __linux__
    // The end message is due at a moment; the default timer slack (50 µs) would add to its delay.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    std::unique_lock guard = lock();
    std::int64_t chunk = kScanChunk;
    while (!quit_) {
        // A pass sees every call made before it began, and the clock as it is now.
        const std::uint64_t request = idleRequests_;
        const Duration now = clock()->now();
        Duration next = Clock::kNever;
        bool ended = false;
        // The one piece of checking this pass does, without the lock.
        struct Work {
            Device* device = nullptr;
            std::shared_ptr<SampleStream> stream;
            std::int64_t from = 0, upTo = 0;
            float upper = 0.0f, lower = 0.0f;
        } work;
        for (Device* device : devices()) {
            if (!device->run) continue;
            Run& run = *device->run;
            if (!run.stopOnOutOfRange || run.endHandled || !run.stream) continue;
            auto& stream = static_cast<Stream&>(*run.stream);
            if (!run.trigger) {
                const std::int64_t horizon = stream.acquired(now + kScanAhead);
                if (run.scanned < horizon && stream.failure(now) == 0) {
                    if (!work.device) {
                        work = {device, run.stream, run.scanned,
                                std::min(horizon, run.scanned + chunk), run.upper, run.lower};
                    }
                } else if (run.scanned >= horizon) {
                    next = std::min(next, stream.dueTime(run.scanned) - kScanAhead / 2);
                }
                continue;
            }
            const Duration end = stream.dueTime(run.endIndex());
            if (now >= end) {
                storedCount(run, now);  // owes the end message
                ended = true;
            } else {
                next = std::min(next, end);
            }
        }
        if (ended) {
            guard.unlock();
            postOwed();
            guard.lock();
            continue;
        }
        if (work.device) {
            // Computed outside the lock, published under it: a read, a stop, a reset and the end
            // of the program are taken meanwhile.
            auto& stream = static_cast<Stream&>(*work.stream);
            guard.unlock();
            const auto began = std::chrono::steady_clock::now();
            const std::int64_t found =
                stream.scanOutside(work.from, work.upTo - work.from, work.upper, work.lower);
            const auto spent = std::chrono::steady_clock::now() - began;
            stream.account(spent, work.upTo - work.from);
            // The next piece sized to take about kChunkTime.
            const double ratio = static_cast<double>(std::chrono::nanoseconds(kChunkTime).count()) /
                                 std::max<double>(1.0, static_cast<double>(
                                     std::chrono::nanoseconds(spent).count()));
            chunk = std::clamp<std::int64_t>(
                static_cast<std::int64_t>(static_cast<double>(work.upTo - work.from) *
                                          std::min(ratio, 2.0)),
                1, kScanChunk);
            guard.lock();
            // Published only if the run is the one checked and nobody moved it on meanwhile.
            const bool same = work.device->run && work.device->run->stream == work.stream;
            if (same) publishScan(*work.device->run, work.from, work.upTo, found);
            continue;
        }
        settledRequest_ = request;
        idle_.notify_all();
        if (quit_ || idleRequests_ != request) continue;
        clock()->sleepUntil(guard, wake_, next);
    }
    idle_.notify_all();
}

}  // namespace quorvel
