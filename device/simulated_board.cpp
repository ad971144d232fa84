#include "device/simulated_board.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "device/aio.h"
#include "device/error_codes.h"

namespace quorvel {

namespace {

using Duration = Clock::Duration;
using namespace aio_error;

// The board's thread checks the armed window this far ahead of real time, so that it knows the
// moment of the end message before it comes and can sleep until then.
constexpr Duration kScanAhead = std::chrono::milliseconds(200);
// The most samples it checks in one go before it lets the user-interface thread in.
constexpr std::int64_t kScanChunk = 1 << 16;
// A name is read up to this many bytes; a longer one is no device's name.
constexpr std::size_t kMaxNameBytes = 256;

const std::shared_ptr<const Signal>& silence() {
    static const auto signal = std::make_shared<const Signal>();
    return signal;
}

}  // namespace

struct SimulatedBoard::Config {
    std::vector<std::int16_t> ranges;
    std::int16_t channels = 1;
    std::vector<std::int16_t> sequence;
    std::int16_t memoryType = kMemoryFifo;
    float clockMicroseconds = 10.0f;
    std::int16_t stopTrigger = kStopByCommand;
    std::int16_t stopChannel = 0;
    float upper = 10.0f;
    float lower = -10.0f;
    std::int32_t delay = 0;
    HWND window = kNoWindow;
    std::int32_t eventMask = 0;
};

// One acquisition, from AioStartAi until the memory is cleared by the next start or a reset.
// Samples are not kept: sample i is the signal at i × period, computed when a read or the trigger
// check needs it.
//
//   stop condition 5, trigger at sample T (the first one outside the window), delay d:
//
//     index:   0 ........ T-1 | T ........ T+d-1 |
//              pre-trigger    | d samples from   | not sampled
//                             | the trigger on   |
//
//   sampling ends when sample T + max(d, 1) − 1 is due; d = 0 ends at T without storing it.
//   A read of 1000 after the end holds 1000 − d values before T and d from T on.
struct SimulatedBoard::Run {
    std::shared_ptr<const Signal> readSignal;
    std::shared_ptr<const Signal> triggerSignal;
    double readLow = 0.0, readHigh = 0.0;
    double triggerLow = 0.0, triggerHigh = 0.0;
    Duration start{};
    double periodNs = 0.0;
    double periodSeconds = 0.0;
    bool fifo = false;
    std::int64_t capacity = 0;
    bool stopOnOutOfRange = false;
    float upper = 0.0f, lower = 0.0f;
    std::int64_t delay = 0;
    HWND window = kNoWindow;
    bool postEnd = false;

    std::int64_t scanned = 0;  // samples [0, scanned) are known to be inside the window
    std::optional<std::int64_t> trigger;
    std::optional<std::int64_t> finalCount;  // set once sampling has ended
    bool endedByCondition = false;
    bool endHandled = false;  // the end message has been posted, or is not owed
    std::int64_t fifoCursor = 0;

    // Sample i is due at start + i × period, so the count follows from the elapsed time alone
    // and never drifts.
    std::int64_t dueCount(Duration now) const {
        if (now < start) return 0;
        return static_cast<std::int64_t>(
                   std::floor(static_cast<double>((now - start).count()) / periodNs)) +
               1;
    }
    Duration dueTime(std::int64_t index) const {
        return start + Duration(static_cast<Duration::rep>(
                           std::ceil(static_cast<double>(index) * periodNs)));
    }
    std::int64_t endIndex() const { return *trigger + std::max<std::int64_t>(delay, 1) - 1; }
    std::int64_t finalStored() const { return *trigger + delay; }
};

struct SimulatedBoard::Device {
    std::string name;
    Config config;
    std::shared_ptr<const Signal> signal = silence();
    std::optional<Run> run;
    std::uint32_t outputs = 0;
    int handles = 0;
};

SimulatedBoard::SimulatedBoard(SimulatedBoardOptions options)
    : capabilities_(std::move(options.capabilities)),
      clock_(options.clock ? std::move(options.clock) : std::make_shared<SteadyClock>()),
      poster_(std::move(options.poster)),
      signalSetting_(std::move(options.signalSetting)),
      faultSetup_(readFaultSetting(options.faultSetting)),
      faults_(faultSetup_.faults) {
    if (!faultProblem_.empty()) problems_[kFaultSetting] = faultProblem_;
    for (const std::string& name : capabilities_.deviceNames) {
        auto device = std::make_unique<Device>();
        device->name = name;
        resetConfig(*device);
        devices_.emplace(name, std::move(device));
    }
    clock_->addSleeper(mutex_, wake_);
    thread_ = std::thread([this] { threadMain(); });
}

SimulatedBoard::~SimulatedBoard() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    clock_->removeSleeper(wake_);
}

FaultParseResult SimulatedBoard::readFaultSetting(const std::optional<std::string>& setting) {
    if (setting) return parseFaultSetting(*setting);
    const char* value = std::getenv(kFaultVariable);
    return parseFaultSetting(value != nullptr ? value : "");
}

void SimulatedBoard::resetConfig(Device& device) {
    const auto channels =
        static_cast<std::size_t>(std::max<std::int16_t>(capabilities_.channelCount, 1));
    device.config = Config{};
    device.config.ranges.assign(channels, capabilities_.ranges.empty()
                                              ? std::int16_t{0}
                                              : capabilities_.ranges.front().code);
    device.config.sequence.resize(channels);
    for (std::size_t i = 0; i < channels; ++i) {
        device.config.sequence[i] = static_cast<std::int16_t>(i);
    }
}

SimulatedBoard::Device* SimulatedBoard::deviceOf(std::int16_t id) {
    const auto it = handles_.find(id);
    return it == handles_.end() ? nullptr : it->second;
}

std::int32_t SimulatedBoard::withDevice(AioFunction function, std::int16_t id,
                                        const std::function<std::int32_t(Device&)>& action) {
    if (const auto fault = faults_.onCall(function)) return *fault;
    std::lock_guard lock(mutex_);
    Device* device = deviceOf(id);
    if (device == nullptr) return kInvalidId;
    return action(*device);
}

std::int32_t SimulatedBoard::setProblem(std::int32_t code, std::string problemUtf8) {
    std::lock_guard lock(mutex_);
    problems_[code] = std::move(problemUtf8);
    return code;
}

void SimulatedBoard::scanTo(Run& run, std::int64_t upTo) {
    if (!run.stopOnOutOfRange || run.trigger || run.scanned >= upTo) return;
    const std::int64_t found =
        findFirstOutside(*run.triggerSignal, run.scanned, upTo - run.scanned, run.periodSeconds,
                         run.triggerLow, run.triggerHigh, run.upper, run.lower);
    if (found >= 0) {
        run.trigger = found;
        run.scanned = found + 1;
    } else {
        run.scanned = upTo;
    }
}

std::int64_t SimulatedBoard::storedCount(Run& run, Duration now) {
    if (run.finalCount) return *run.finalCount;
    const std::int64_t due = run.dueCount(now);
    if (!run.stopOnOutOfRange) return due;
    scanTo(run, due);
    if (!run.trigger) return due;
    if (now >= run.dueTime(run.endIndex())) {
        run.finalCount = run.finalStored();
        run.endedByCondition = true;
        return *run.finalCount;
    }
    return std::min(due, run.finalStored());
}

void SimulatedBoard::stopRun(Device& device, Duration now) {
    if (!device.run) return;
    Run& run = *device.run;
    const std::int64_t stored = storedCount(run, now);
    if (!run.finalCount) {
        run.finalCount = stored;
        run.endHandled = true;  // a stop by command posts nothing
    } else if (run.endedByCondition && !run.endHandled) {
        // It ended on its own a moment ago and the thread has not posted yet: the message is
        // still owed, whatever replaces this run.
        run.endHandled = true;
        if (run.postEnd) {
            pendingPosts_.push_back(run.window);
            wake_.notify_all();
        }
    }
}

// ---- the 18 functions ----

std::int32_t SimulatedBoard::init(char* deviceName, std::int16_t* id) {
    if (const auto fault = faults_.onCall(AioFunction::Init)) return *fault;
    if (deviceName == nullptr || id == nullptr) return kNullArgument;
    if (!faultProblem_.empty()) return kFaultSetting;

    const std::string name(deviceName, strnlen(deviceName, kMaxNameBytes));
    if (name.size() >= kMaxNameBytes || !capabilities_.hasDevice(name)) return kDeviceNotFound;

    // Parsed outside the lock: a playback file may take a while to read.
    std::string setting;
    if (signalSetting_) {
        setting = *signalSetting_;
    } else if (const char* value = std::getenv(kSignalVariable)) {
        setting = value;
    }
    SignalParseResult parsed;
    try {
        parsed = parseSignalSetting(setting);
    } catch (const std::exception&) {
        parsed = {nullptr, "信号の準備中にメモリが足りなくなりました"};
    }
    if (!parsed.signal) return setProblem(kSignalSetting, std::move(parsed.problem));

    std::lock_guard lock(mutex_);
    const auto it = devices_.find(name);
    if (it == devices_.end()) return kDeviceNotFound;
    // Identifiers 1..32767, a new one on every open: the program's unset identifier (−1) and 0
    // never name a device.
    for (int tries = 0; tries < 32767; ++tries) {
        const std::int16_t candidate = nextId_;
        nextId_ = nextId_ == 32767 ? std::int16_t{1} : static_cast<std::int16_t>(nextId_ + 1);
        if (handles_.count(candidate) == 0) {
            handles_.emplace(candidate, it->second.get());
            it->second->handles += 1;
            it->second->signal = std::move(parsed.signal);
            *id = candidate;
            return kSuccess;
        }
    }
    return kNoFreeId;
}

std::int32_t SimulatedBoard::resetProcess(std::int16_t id) {
    return withDevice(AioFunction::ResetProcess, id, [&](Device& device) {
        stopRun(device, clock_->now());
        device.run.reset();
        resetConfig(device);
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::resetDevice(std::int16_t id) {
    return withDevice(AioFunction::ResetDevice, id, [&](Device& device) {
        stopRun(device, clock_->now());
        device.run.reset();
        resetConfig(device);
        device.outputs = 0;
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::setAiRange(std::int16_t id, std::int16_t channel, std::int16_t range) {
    return withDevice(AioFunction::SetAiRange, id, [&](Device& device) {
        if (channel < 0 || channel >= capabilities_.channelCount) return kInvalidChannel;
        if (capabilities_.findRange(range) == nullptr) return kInvalidRange;
        device.config.ranges[static_cast<std::size_t>(channel)] = range;
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::setAiChannels(std::int16_t id, std::int16_t channels) {
    return withDevice(AioFunction::SetAiChannels, id, [&](Device& device) {
        if (channels < 1 || channels > capabilities_.channelCount) return kInvalidChannelCount;
        device.config.channels = channels;
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::setAiChannelSequence(std::int16_t id, std::int16_t sequence,
                                                  std::int16_t channel) {
    return withDevice(AioFunction::SetAiChannelSequence, id, [&](Device& device) {
        if (sequence < 0 || sequence >= device.config.channels) return kInvalidSequence;
        if (channel < 0 || channel >= capabilities_.channelCount) return kInvalidChannel;
        device.config.sequence[static_cast<std::size_t>(sequence)] = channel;
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::setAiMemoryType(std::int16_t id, std::int16_t memoryType) {
    return withDevice(AioFunction::SetAiMemoryType, id, [&](Device& device) {
        if (!capabilities_.supportsMemoryType(memoryType)) return kInvalidMemoryType;
        device.config.memoryType = memoryType;
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::setAiSamplingClock(std::int16_t id, float clockMicroseconds) {
    return withDevice(AioFunction::SetAiSamplingClock, id, [&](Device& device) {
        const double us = clockMicroseconds;
        // Written so that NaN fails too.
        if (!(us >= capabilities_.minClockMicroseconds &&
              us <= capabilities_.maxClockMicroseconds)) {
            return kInvalidClock;
        }
        device.config.clockMicroseconds = clockMicroseconds;
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::stopAi(std::int16_t id) {
    return withDevice(AioFunction::StopAi, id, [&](Device& device) {
        stopRun(device, clock_->now());
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::setAiStopTrigger(std::int16_t id, std::int16_t stopTrigger) {
    return withDevice(AioFunction::SetAiStopTrigger, id, [&](Device& device) {
        if (!capabilities_.supportsStopTrigger(stopTrigger)) return kInvalidStopTrigger;
        device.config.stopTrigger = stopTrigger;
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::setAiStopOutRangeEx(std::int16_t id, std::int16_t channel, float upper,
                                                 float lower, std::int16_t outsideSamples) {
    return withDevice(AioFunction::SetAiStopOutRangeEx, id, [&](Device& device) {
        if (channel < 0 || channel >= capabilities_.channelCount) return kInvalidChannel;
        if (!capabilities_.supportsOutRangeMode(outsideSamples)) return kInvalidOutRangeMode;
        // Limits are taken as given: inverted or equal ones follow the same comparison.
        device.config.stopChannel = channel;
        device.config.upper = upper;
        device.config.lower = lower;
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::setAiStopDelayTimes(std::int16_t id, std::int32_t delaySamples) {
    return withDevice(AioFunction::SetAiStopDelayTimes, id, [&](Device& device) {
        if (delaySamples < 0 || delaySamples > capabilities_.maxDelaySamples) return kInvalidDelay;
        device.config.delay = delaySamples;
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::setAiEvent(std::int16_t id, HWND hWnd, std::int32_t eventMask) {
    return withDevice(AioFunction::SetAiEvent, id, [&](Device& device) {
        if ((eventMask & ~capabilities_.eventBits) != 0) return kInvalidEventMask;
        if (eventMask != 0 && hWnd == kNoWindow) return kNoEventWindow;
        device.config.window = hWnd;
        device.config.eventMask = eventMask;
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::startAi(std::int16_t id) {
    return withDevice(AioFunction::StartAi, id, [&](Device& device) {
        const Duration now = clock_->now();
        if (device.run) {
            storedCount(*device.run, now);
            if (!device.run->finalCount) return kAlreadySampling;
            stopRun(device, now);
        }
        // The configuration is latched here; later settings apply from the next start.
        const Config& c = device.config;
        const auto rangeOf = [&](std::int16_t channel) {
            const InputRange* range =
                capabilities_.findRange(c.ranges[static_cast<std::size_t>(channel)]);
            return range != nullptr ? *range : InputRange{};
        };
        Run run;
        const std::int16_t readChannel = c.sequence[0];
        run.readSignal = readChannel == 0 ? device.signal : silence();
        run.triggerSignal = c.stopChannel == 0 ? device.signal : silence();
        const InputRange readRange = rangeOf(readChannel);
        const InputRange triggerRange = rangeOf(c.stopChannel);
        run.readLow = readRange.saturationLowVolts;
        run.readHigh = readRange.saturationHighVolts;
        run.triggerLow = triggerRange.saturationLowVolts;
        run.triggerHigh = triggerRange.saturationHighVolts;
        run.start = now;
        run.periodNs = static_cast<double>(c.clockMicroseconds) * 1e3;
        run.periodSeconds = static_cast<double>(c.clockMicroseconds) * 1e-6;
        run.fifo = c.memoryType == kMemoryFifo;
        run.capacity = capabilities_.memorySamples;
        run.stopOnOutOfRange = c.stopTrigger == kStopOutOfRange;
        run.upper = c.upper;
        run.lower = c.lower;
        run.delay = c.delay;
        run.window = c.window;
        run.postEnd = (c.eventMask & AIE_END) != 0 && c.window != kNoWindow;
        device.run = std::move(run);
        wake_.notify_all();
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::getAiSamplingDataEx(std::int16_t id, std::int32_t* samplingTimes,
                                                 float* data) {
    return withDevice(AioFunction::GetAiSamplingDataEx, id, [&](Device& device) {
        if (samplingTimes == nullptr) return kNullArgument;
        const std::int32_t wanted = *samplingTimes;
        *samplingTimes = 0;
        if (wanted < 0) return kInvalidCount;
        if (wanted > 0 && data == nullptr) return kNullArgument;
        if (!device.run) return kSuccess;
        Run& run = *device.run;
        const std::int64_t total = storedCount(run, clock_->now());
        const std::int64_t oldest = total - std::min(total, run.capacity);
        std::int64_t first = 0;
        std::int64_t count = 0;
        if (run.fifo) {
            first = std::max(run.fifoCursor, oldest);
            count = std::min<std::int64_t>(wanted, total - first);
            run.fifoCursor = first + count;
        } else {
            count = std::min<std::int64_t>(wanted, total - oldest);
            first = total - count;
        }
        // Never more than `wanted` values: the caller's buffer holds exactly that many.
        run.readSignal->fill(first, static_cast<std::size_t>(count), run.periodSeconds, run.readLow,
                             run.readHigh, data);
        *samplingTimes = static_cast<std::int32_t>(count);
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::outputDoBit(std::int16_t id, std::int16_t bit, std::int16_t level) {
    return withDevice(AioFunction::OutputDoBit, id, [&](Device& device) {
        if (bit < 0 || bit >= capabilities_.outputBits) return kInvalidBit;
        if (level != 0 && level != 1) return kInvalidLevel;
        const std::uint32_t mask = 1u << bit;
        device.outputs = level != 0 ? (device.outputs | mask) : (device.outputs & ~mask);
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::exit(std::int16_t id) {
    return withDevice(AioFunction::Exit, id, [&](Device& device) {
        handles_.erase(id);
        device.handles -= 1;
        if (device.handles == 0) stopRun(device, clock_->now());
        return kSuccess;
    });
}

std::int32_t SimulatedBoard::getErrorString(std::int32_t errorCode, char* errorString) {
    if (const auto fault = faults_.onCall(AioFunction::GetErrorString)) {
        // The caller reads the buffer as text whatever the result, so leave it a valid one.
        if (errorString != nullptr) errorString[0] = '\0';
        return *fault;
    }
    if (errorString == nullptr) return kNullArgument;
    std::string detail;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = problems_.find(errorCode); it != problems_.end()) detail = it->second;
    }
    const std::string text = cp932Text(errorCode, detail);  // at most 255 bytes
    std::memcpy(errorString, text.data(), text.size());
    errorString[text.size()] = '\0';
    return kSuccess;
}

// ---- for tests ----

std::uint32_t SimulatedBoard::outputBits(std::string_view deviceName) const {
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(deviceName);
    return it == devices_.end() ? 0 : it->second->outputs;
}

bool SimulatedBoard::isSampling(std::string_view deviceName) {
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(deviceName);
    if (it == devices_.end() || !it->second->run) return false;
    Run& run = *it->second->run;
    storedCount(run, clock_->now());
    return !run.finalCount;
}

void SimulatedBoard::waitForIdle() {
    std::unique_lock lock(mutex_);
    const std::uint64_t request = ++idleRequests_;
    wake_.notify_all();
    idle_.wait(lock, [&] { return quit_ || settledRequest_ >= request; });
}

// ---- the board's thread ----

void SimulatedBoard::threadMain() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        // A pass sees every call made before it began, and the clock as it is now.
        const std::uint64_t request = idleRequests_;
        const Duration now = clock_->now();
        std::vector<HWND> posts;
        posts.swap(pendingPosts_);
        Duration next = Clock::kNever;
        bool more = false;
        for (auto& entry : devices_) {
            Device& device = *entry.second;
            if (!device.run) continue;
            Run& run = *device.run;
            if (!run.stopOnOutOfRange || run.endHandled) continue;
            if (!run.trigger) {
                const std::int64_t horizon = run.dueCount(now + kScanAhead);
                const std::int64_t upTo = std::min(horizon, run.scanned + kScanChunk);
                scanTo(run, upTo);
                if (!run.trigger) {
                    if (upTo < horizon) {
                        more = true;
                    } else {
                        next = std::min(next, run.dueTime(run.scanned) - kScanAhead / 2);
                    }
                    continue;
                }
            }
            const Duration end = run.dueTime(run.endIndex());
            if (now >= end) {
                storedCount(run, now);
                run.endHandled = true;
                if (run.postEnd) posts.push_back(run.window);
            } else {
                next = std::min(next, end);
            }
        }
        if (!posts.empty()) {
            lock.unlock();
            for (const HWND window : posts) {
                if (poster_) poster_(window, AIOM_AIE_END, 0, 0);
            }
            lock.lock();
            continue;
        }
        if (more) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
            continue;
        }
        settledRequest_ = request;
        idle_.notify_all();
        if (quit_ || idleRequests_ != request || !pendingPosts_.empty()) continue;
        clock_->sleepUntil(lock, wake_, next);
    }
    idle_.notify_all();
}

}  // namespace quorvel
