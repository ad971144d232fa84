/*
 * Turns the board's calls into changes on shared device state: an identifier leads to a device, a
 * device holds a configuration and at most one run, and a run reads from a sample stream. Calls on
 * an identifier go through withDevice, which applies fault injection, runs the action under the
 * lock and then calls settle without it. Actions therefore only queue slow work, namely owed
 * window messages and halted or retired streams, and settle carries it out. Whether a run has
 * ended by its stop condition is worked out in storedCount, from the samples acquired so far, so
 * code that needs a current answer calls it first.
 */
#include "device/board_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/aio.h"
#include "device/error_codes.h"
#include "platform/environment.h"
#include "platform/standard_error.h"

namespace quorvel {

namespace {

using Duration = Clock::Duration;
using namespace aio_error;

// A name is read up to this many bytes; a longer one is no device's name.
constexpr std::size_t kMaxNameBytes = 256;

}  // namespace

// Members initialise in the order the class declares them, so faultSetup_ has to be declared
// before faults_, which is built from it. Without a clock in the options the board runs on a
// steady clock.
BoardCore::BoardCore(BoardCoreOptions options)
    : capabilities_(std::move(options.capabilities)),
      clock_(options.clock ? std::move(options.clock) : std::make_shared<SteadyClock>()),
      poster_(std::move(options.poster)),
      events_(std::move(options.events)),
      outputLine_(std::move(options.outputLine)),
      faultSetup_(readFaultSetting(options.faultSetting)),
      faults_(faultSetup_.faults) {
    // A fault setting that could not be parsed does not fail here: init refuses with
    // kFaultSetting, and getErrorString finds the reason under that code.
    if (!faultSetup_.problem.empty()) problems_[kFaultSetting] = faultSetup_.problem;
}

// A driver's destructor stops its own threads first; what is left here ends its runs.
BoardCore::~BoardCore() { endAllRuns(); }

// Ends the runs of all devices without telling any window. The lock is released before settle,
// which takes it itself and may wait for a driver's thread.
void BoardCore::endAllRuns() {
    {
        const auto guard = lock();
        for (auto& device : devices_) {
            if (device->run) {
                // halt comes before retire here and elsewhere: retire moves the stream out of the
                // run, and halt does nothing for a run without a stream, so the other order would
                // leave the stream running and unfinished.
                halt(*device->run);
                retire(*device->run);
            }
        }
        // Dropped before settle, which would otherwise post them.
        owedPosts_.clear();
    }
    settle();
}

// A setting passed in the options wins even when it is an empty string; the environment is read
// only when none was passed.
FaultParseResult BoardCore::readFaultSetting(const std::optional<std::string>& setting) {
    if (setting) return parseFaultSetting(*setting);
    return parseFaultSetting(environmentVariable(kFaultVariable).value_or(std::string()));
}

// Devices are held through unique_ptr, so the returned reference and the raw pointers in handles_
// stay valid when the vector grows or other devices are removed.
BoardCore::Device& BoardCore::addDevice(std::string name, std::unique_ptr<DeviceData> data) {
    auto device = std::make_unique<Device>();
    device->name = std::move(name);
    device->data = std::move(data);
    resetConfig(*device);
    devices_.push_back(std::move(device));
    return *devices_.back();
}

BoardCore::Device* BoardCore::findDevice(std::string_view name) {
    for (auto& device : devices_) {
        if (device->name == name) return device.get();
    }
    return nullptr;
}

// Destroys the device, so the reference is dead on return. Entries of handles_ that point to it
// are not touched: they must be gone already, or be erased first as releaseDevice does. The run's
// stream outlives the device in halted_ and retired_ until the next settle.
void BoardCore::removeDevice(Device& device) {
    if (device.run) {
        halt(*device.run);
        retire(*device.run);
    }
    std::erase_if(devices_, [&](const auto& d) { return d.get() == &device; });
}

// Takes a device away while identifiers may still be open on it. Their entries go first, so that a
// later call with one of them gets kInvalidId instead of following a pointer to a destroyed
// device.
void BoardCore::releaseDevice(Device& device) {
    std::erase_if(handles_, [&](const auto& entry) { return entry.second == &device; });
    device.handles = 0;
    removeDevice(device);
}

std::int32_t BoardCore::nameTooLong() { return kDeviceNotFound; }

// A copy of the pointers, so a caller can remove devices while it walks the list.
std::vector<BoardCore::Device*> BoardCore::devices() {
    std::vector<Device*> out;
    for (auto& device : devices_) out.push_back(device.get());
    return out;
}

// Finds the run by the stream's address. Returns null once the stream has been retired or
// replaced, so a late report from an old stream cannot reach a newer run.
BoardCore::Run* BoardCore::runOf(const SampleStream& stream) {
    for (const auto& device : devices_) {
        if (device->run && device->run->stream.get() == &stream) return &*device->run;
    }
    return nullptr;
}

// Sizes both tables by the board's channel count, at least 1, so that startAi can read sequence[0]
// even when no channels are declared. Every channel gets the first listed range, and the sequence
// starts as the identity: with 4 channels it is 0, 1, 2, 3.
void BoardCore::resetConfig(Device& device) {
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

BoardCore::Device* BoardCore::deviceOf(std::int16_t id) {
    const auto it = handles_.find(id);
    return it == handles_.end() ? nullptr : it->second;
}

// The frame for calls on an open identifier. An injected fault returns before the lock is taken
// and before any state changes. The action runs under the lock, so it must use setProblemLocked
// rather than setProblem, and leave waiting to settle.
std::int32_t BoardCore::withDevice(AioFunction function, std::int16_t id,
                                   const std::function<std::int32_t(Device&)>& action) {
    if (const auto fault = faults_.onCall(function)) return *fault;
    std::int32_t result = kInvalidId;
    {
        const auto guard = lock();
        if (Device* device = deviceOf(id)) result = action(*device);
    }
    const std::int32_t settled = settle();
    // The action's own error comes first; an error from finishing a stream shows only when the
    // action succeeded.
    return result == kSuccess ? settled : result;
}

std::int32_t BoardCore::setProblem(std::int32_t code, std::string problemUtf8) {
    const auto guard = lock();
    return setProblemLocked(code, std::move(problemUtf8));
}

// The caller holds the lock. The text is kept per error code for the whole board, so a later
// problem with the same code replaces it. Returning the code lets a caller record and return in
// one statement.
std::int32_t BoardCore::setProblemLocked(std::int32_t code, std::string problemUtf8) {
    problems_[code] = std::move(problemUtf8);
    return code;
}

// Swapping the list out under the lock gives each owed message to exactly one caller, and the
// poster then runs without the lock. With no poster set, the messages are dropped.
void BoardCore::postOwed() {
    std::vector<HWND> posts;
    {
        const auto guard = lock();
        posts.swap(owedPosts_);
    }
    for (const HWND window : posts) {
        if (poster_) poster_(window, AIOM_AIE_END, 0, 0);
    }
}

// Must be called without the lock. End messages go out first, so they do not wait for a stream to
// finish. Returns the first error any finish gave, but still finishes the remaining streams.
std::int32_t BoardCore::settle() {
    postOwed();
    std::vector<std::shared_ptr<SampleStream>> halted;
    std::vector<std::shared_ptr<SampleStream>> retired;
    {
        const auto guard = lock();
        halted.swap(halted_);
        retired.swap(retired_);
    }
    // Both may wait for a driver's thread, which may want the lock. A stream is destroyed by
    // whichever caller lets go of it last, after its finish.
    std::int32_t result = 0;
    for (const auto& stream : halted) {
        // Streams are finished while this function still holds its references, and only then
        // released, so none is destroyed here before its finish.
        const std::int32_t finished = stream->finish();
        if (result == 0) result = finished;
    }
    halted.clear();
    retired.clear();
    return result;
}

// Asks the stream to stop and queues it for settle, which does the waiting. The halted flag makes
// a second call harmless: the stream is queued once and samplingChanged is reported once per run.
// The run keeps its stream, so its samples can still be read.
void BoardCore::halt(Run& run) {
    if (!run.stream || run.halted) return;
    run.halted = true;
    run.stream->halt();
    halted_.push_back(run.stream);
    if (events_.samplingChanged) events_.samplingChanged(run.device, false);
}

std::string outputLevelLine(int bit, int level) {
    return "alarm bit " + std::to_string(bit) + ": level " + std::to_string(level);
}

void writeLineToStandardError(const std::string& line) { writeStandardErrorLine(line); }

// Called only for a bit whose level changes, with the lock held, so the listeners called here
// should be quick.
void BoardCore::announceOutput(Device& device, int bit, int level) {
    if (outputLine_) outputLine_(outputLevelLine(bit, level));
    outputChanged(device, bit, level);
    if (events_.outputChanged) events_.outputChanged(device.name, bit, level);
}

// Passes the run's reference to settle instead of dropping it here, where the last release could
// wait for a driver's thread while the lock is held.
void BoardCore::retire(Run& run) {
    if (run.stream) retired_.push_back(std::move(run.stream));
}

// Looks for the first sample outside the limits among those not yet examined, so each sample is
// scanned once. With scanned at 1000 and upTo at 1500, a hit at 1203 sets the trigger to 1203 and
// scanned to 1204; no hit sets scanned to 1500. Once a trigger is set, later crossings are
// ignored.
void BoardCore::scanTo(Run& run, std::int64_t upTo) {
    if (!run.stopOnOutOfRange || run.trigger || run.scanned >= upTo || !run.stream) return;
    const std::int64_t found =
        run.stream->findOutside(run.scanned, upTo - run.scanned, run.upper, run.lower);
    if (found >= 0) {
        run.trigger = found;
        run.scanned = found + 1;
    } else {
        run.scanned = upTo;
    }
}

// Takes over the result of a scan made elsewhere, with a negative found meaning no hit. It counts
// only if it begins exactly where this run's scan stands: a result for 1000 to 1500 is dropped
// when scanned has already moved to 1200, and one that starts further on would leave samples
// unexamined.
void BoardCore::publishScan(Run& run, std::int64_t from, std::int64_t upTo, std::int64_t found) {
    if (!run.stopOnOutOfRange || run.trigger || run.finalCount || run.scanned != from) return;
    if (found >= 0) {
        run.trigger = found;
        run.scanned = found + 1;
    } else {
        run.scanned = upTo;
    }
}

// Returns how many samples the run holds at this moment, and ends the run when its stop condition
// is met. It may therefore halt the stream and queue the end message, so the caller holds the lock
// and calls settle later. Once finalCount is set, it is returned unchanged. The run needs a stream
// unless finalCount is set.
std::int64_t BoardCore::storedCount(Run& run, Duration now) {
    if (run.finalCount) return *run.finalCount;
    const std::int64_t acquired = run.stream->acquired(now);
    if (!run.stopOnOutOfRange) return acquired;
    scanTo(run, acquired);
    if (!run.trigger) return acquired;
    // Strictly greater, because indexes count from 0: with endIndex() at 1200, 1200 acquired
    // samples reach only index 1199, and the run ends at 1201.
    if (acquired > run.endIndex()) {
        run.finalCount = run.finalStored();
        run.endedByCondition = true;
        halt(run);
        // endHandled keeps the message to one per run, and is set even when no window asked for
        // it.
        if (!run.endHandled) {
            run.endHandled = true;
            if (run.postEnd) owedPosts_.push_back(run.window);
        }
        return *run.finalCount;
    }
    // Triggered but not over yet: the count is capped, so samples past the run's final length are
    // never shown.
    return std::min(acquired, run.finalStored());
}

// Ends a triggered run whose source can deliver no more, with the samples that exist. For example,
// 900 acquired of a planned 1200 gives a finalCount of 900. It still counts as ended by condition,
// so the window gets its message; cutShort makes later reads ask the stream for its failure again.
void BoardCore::endShort(Run& run, Duration now) {
    if (run.finalCount || !run.trigger || !run.stream) return;
    run.finalCount = std::min(run.stream->acquired(now), run.finalStored());
    run.endedByCondition = true;
    run.cutShort = true;
    halt(run);
    run.stream->cutShort(now);
    if (!run.endHandled) {
        run.endHandled = true;
        if (run.postEnd) owedPosts_.push_back(run.window);
    }
}

// Ends the run but leaves it on the device, so its samples stay readable until a reset, a new
// start or the device's removal.
void BoardCore::stopRun(Device& device, Duration now) {
    if (!device.run) return;
    Run& run = *device.run;
    // A run that ended by its condition a moment ago still owes its message: this posts it.
    const std::int64_t stored = storedCount(run, now);
    if (!run.finalCount) {
        run.finalCount = stored;
        run.endHandled = true;  // a stop by command posts nothing
        halt(run);
    }
}

// ---- the 18 functions ----

std::int32_t BoardCore::init(char* deviceName, std::int16_t* id) {
    // Init has no identifier yet, so it repeats by hand what withDevice does: fault first, lock
    // around the state, settle at the end.
    if (const auto fault = faults_.onCall(AioFunction::Init)) return *fault;
    if (deviceName == nullptr || id == nullptr) return kNullArgument;
    if (!faultSetup_.problem.empty()) return kFaultSetting;

    // strnlen bounds the read when no terminator follows. A name of 255 bytes passes; one with 256
    // bytes or more before its terminator gives size 256 and is refused.
    const std::string name(deviceName, strnlen(deviceName, kMaxNameBytes));
    if (name.size() >= kMaxNameBytes) return nameTooLong();

    std::int32_t code = kDeviceNotFound;
    // Runs without the lock. On failure it returns null and leaves the reason in code, which
    // starts as kDeviceNotFound.
    Device* device = openDevice(name, code);
    if (device == nullptr) return code;

    std::int32_t result = kNoFreeId;
    {
        const auto guard = lock();
        // Identifiers 1..32767, a new one on every open: the program's unset identifier (−1)
        // and 0 never name a device.
        for (int tries = 0; tries < 32767; ++tries) {
            // The counter moves on even when the candidate is taken, and wraps from 32767 to 1. A
            // closed identifier is thus not handed out again until the counter comes round. After
            // 32767 tries every identifier has been checked, and the result stays kNoFreeId.
            const std::int16_t candidate = nextId_;
            nextId_ = nextId_ == 32767 ? std::int16_t{1} : static_cast<std::int16_t>(nextId_ + 1);
            if (handles_.count(candidate) == 0) {
                handles_.emplace(candidate, device);
                device->handles += 1;
                *id = candidate;
                result = kSuccess;
                break;
            }
        }
        // The device was opened but no identifier was free for it. It is closed only if no earlier
        // open still uses it.
        if (result != kSuccess && device->handles == 0) closeDevice(*device);
    }
    settle();
    return result;
}

// Discards the run with its samples and restores the default configuration, for every identifier
// open on the device. The output bits keep their levels, unlike in resetDevice.
std::int32_t BoardCore::resetProcess(std::int16_t id) {
    return withDevice(AioFunction::ResetProcess, id, [&](Device& device) {
        stopRun(device, clock_->now());
        if (device.run) retire(*device.run);
        device.run.reset();
        resetConfig(device);
        return kSuccess;
    });
}

std::int32_t BoardCore::resetDevice(std::int16_t id) {
    return withDevice(AioFunction::ResetDevice, id, [&](Device& device) {
        stopRun(device, clock_->now());
        if (device.run) retire(*device.run);
        device.run.reset();
        resetConfig(device);
        for (int bit = 0; bit < capabilities_.outputBits; ++bit) {
            // Only bits that are on are announced. The register is cleared after the loop, because
            // the loop reads it.
            if ((device.outputs >> bit) & 1u) announceOutput(device, bit, 0);
        }
        device.outputs = 0;
        return kSuccess;
    });
}

std::int32_t BoardCore::setAiRange(std::int16_t id, std::int16_t channel, std::int16_t range) {
    return withDevice(AioFunction::SetAiRange, id, [&](Device& device) {
        // The check also keeps the index inside ranges, which resetConfig sized by the same
        // channel count.
        if (channel < 0 || channel >= capabilities_.channelCount) return kInvalidChannel;
        if (capabilities_.findRange(range) == nullptr) return kInvalidRange;
        device.config.ranges[static_cast<std::size_t>(channel)] = range;
        return kSuccess;
    });
}

std::int32_t BoardCore::setAiChannels(std::int16_t id, std::int16_t channels) {
    return withDevice(AioFunction::SetAiChannels, id, [&](Device& device) {
        if (channels < 1 || channels > capabilities_.channelCount) return kInvalidChannelCount;
        device.config.channels = channels;
        return kSuccess;
    });
}

std::int32_t BoardCore::setAiChannelSequence(std::int16_t id, std::int16_t sequence,
                                             std::int16_t channel) {
    return withDevice(AioFunction::SetAiChannelSequence, id, [&](Device& device) {
        // The limit is the number of channels in use, not the board's total, so setAiChannels has
        // to come first when the sequence is to grow.
        if (sequence < 0 || sequence >= device.config.channels) return kInvalidSequence;
        if (channel < 0 || channel >= capabilities_.channelCount) return kInvalidChannel;
        device.config.sequence[static_cast<std::size_t>(sequence)] = channel;
        return kSuccess;
    });
}

std::int32_t BoardCore::setAiMemoryType(std::int16_t id, std::int16_t memoryType) {
    return withDevice(AioFunction::SetAiMemoryType, id, [&](Device& device) {
        if (!capabilities_.supportsMemoryType(memoryType)) return kInvalidMemoryType;
        device.config.memoryType = memoryType;
        return kSuccess;
    });
}

std::int32_t BoardCore::setAiSamplingClock(std::int16_t id, float clockMicroseconds) {
    return withDevice(AioFunction::SetAiSamplingClock, id, [&](Device& device) {
        const double us = clockMicroseconds;
        // Written so that NaN fails too.
        if (!(us >= capabilities_.minClockMicroseconds &&
              us <= capabilities_.maxClockMicroseconds)) {
            return kInvalidClock;
        }
        // The driver can refuse a clock that lies within the board's limits; the previous clock
        // then stays in force.
        if (const std::int32_t refused = checkClock(device, clockMicroseconds)) return refused;
        device.config.clockMicroseconds = clockMicroseconds;
        return kSuccess;
    });
}

// An error from finishing the stream comes back as this call's result, through settle. Stopping a
// device that has no run succeeds.
std::int32_t BoardCore::stopAi(std::int16_t id) {
    return withDevice(AioFunction::StopAi, id, [&](Device& device) {
        stopRun(device, clock_->now());  // the stream's thread ends before this returns
        return kSuccess;
    });
}

std::int32_t BoardCore::setAiStopTrigger(std::int16_t id, std::int16_t stopTrigger) {
    return withDevice(AioFunction::SetAiStopTrigger, id, [&](Device& device) {
        if (!capabilities_.supportsStopTrigger(stopTrigger)) return kInvalidStopTrigger;
        device.config.stopTrigger = stopTrigger;
        return kSuccess;
    });
}

std::int32_t BoardCore::setAiStopOutRangeEx(std::int16_t id, std::int16_t channel, float upper,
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

std::int32_t BoardCore::setAiStopDelayTimes(std::int16_t id, std::int32_t delaySamples) {
    return withDevice(AioFunction::SetAiStopDelayTimes, id, [&](Device& device) {
        if (delaySamples < 0 || delaySamples > capabilities_.maxDelaySamples) return kInvalidDelay;
        device.config.delay = delaySamples;
        return kSuccess;
    });
}

std::int32_t BoardCore::setAiEvent(std::int16_t id, HWND hWnd, std::int32_t eventMask) {
    return withDevice(AioFunction::SetAiEvent, id, [&](Device& device) {
        // Any bit outside the supported ones refuses the whole mask, and the earlier window and
        // mask stay. A mask of 0 turns messages off and needs no window.
        if ((eventMask & ~capabilities_.eventBits) != 0) return kInvalidEventMask;
        if (eventMask != 0 && hWnd == kNoWindow) return kNoEventWindow;
        device.config.window = hWnd;
        device.config.eventMask = eventMask;
        return kSuccess;
    });
}

std::int32_t BoardCore::startAi(std::int16_t id) {
    std::shared_ptr<SampleStream> started;
    const std::int32_t result = withDevice(AioFunction::StartAi, id, [&](Device& device) {
        const Duration now = clock_->now();
        if (device.run) {
            // Called for its effect: a run that has met its stop condition since the last call is
            // ended here, with its message queued, instead of being reported as still sampling.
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
        run.device = device.name;
        run.settings.readChannel = c.sequence[0];
        run.settings.stopChannel = c.stopChannel;
        run.settings.readRange = rangeOf(run.settings.readChannel);
        run.settings.stopRange = rangeOf(c.stopChannel);
        run.settings.clockMicroseconds = c.clockMicroseconds;
        run.fifo = c.memoryType == kMemoryFifo;
        run.capacity = capabilities_.memorySamples;
        run.stopOnOutOfRange = c.stopTrigger == kStopOutOfRange;
        run.upper = c.upper;
        run.lower = c.lower;
        run.delay = c.delay;
        run.window = c.window;
        run.postEnd = (c.eventMask & AIE_END) != 0 && c.window != kNoWindow;
        // The memory starts empty: the last run's samples go.
        if (device.run) retire(*device.run);
        device.run.reset();
        std::shared_ptr<SampleStream> stream;
        const std::int32_t made = startStream(device, run.settings, stream);
        if (made != kSuccess) return made;
        run.stream = std::move(stream);
        // A second reference keeps the stream alive for the wait below, even if another call stops
        // or replaces the run meanwhile.
        started = run.stream;
        device.run = std::move(run);
        if (events_.samplingChanged) events_.samplingChanged(device.name, true);
        return kSuccess;
    });
    if (result != kSuccess || !started) return result;
    // A source that starts on a thread of its own is waited for without the lock.
    const std::int32_t awaited = started->awaitStart();
    if (awaited == kSuccess) return kSuccess;
    {
        const auto guard = lock();
        for (auto& device : devices_) {
            // The lock was free during the wait, so the device may be gone or have a newer run.
            // Only a run that still holds this very stream is taken down.
            if (device->run && device->run->stream == started) {
                halt(*device->run);
                retire(*device->run);
                device->run.reset();
            }
        }
    }
    // Released before settle, so that this reference does not keep the stream alive past its
    // finish.
    started.reset();
    settle();
    return awaited;
}

std::optional<double> BoardCore::deliveredRateHz(std::int16_t id) {
    const auto guard = lock();
    const Device* device = deviceOf(id);
    return device != nullptr ? deliveredRate(*device) : std::nullopt;
}

// Answers only for a run that has triggered and ended, and does not bring the run up to date
// itself. The trigger's own sample counts: a trigger at index 700 and 1201 stored samples give
// 501.
std::optional<std::int32_t> BoardCore::postTriggerCount(std::int16_t id) {
    const auto guard = lock();
    const Device* device = deviceOf(id);
    if (device == nullptr || !device->run) return std::nullopt;
    const Run& run = *device->run;
    if (!run.trigger || !run.finalCount) return std::nullopt;
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, *run.finalCount - *run.trigger));
}

std::int32_t BoardCore::getAiSamplingDataEx(std::int16_t id, std::int32_t* samplingTimes,
                                            float* data) {
    return withDevice(AioFunction::GetAiSamplingDataEx, id, [&](Device& device) {
        if (samplingTimes == nullptr) return kNullArgument;
        // The caller passes the wanted count in and gets the delivered count back. It is zeroed at
        // once, so the error returns below leave 0 rather than the request.
        const std::int32_t wanted = *samplingTimes;
        *samplingTimes = 0;
        if (wanted < 0) return kInvalidCount;
        if (wanted > 0 && data == nullptr) return kNullArgument;
        if (!device.run) return kSuccess;
        Run& run = *device.run;
        const Duration now = clock_->now();
        std::int64_t total = storedCount(run, now);
        // Samples lost on the way make every block of this run a guess: say so instead. Lost
        // after the trigger, they cut the run short: the samples that exist are its block, which
        // the end message announces, until the stream reports the loss.
        if (!run.endedByCondition || run.cutShort) {
            if (const std::int32_t lost = run.stream->failure(now)) {
                // The error is returned when the loss came before any trigger, when the run was
                // already cut short, or when it was stopped by command. A triggered run still
                // going is cut short instead, and this call delivers what it has.
                if (!run.trigger || run.cutShort || run.finalCount) return lost;
                endShort(run, now);
                total = *run.finalCount;
            }
        }
        // Index of the oldest sample still in memory: 1500 stored with a capacity of 1000 gives
        // 500.
        const std::int64_t oldest = total - std::min(total, run.capacity);
        std::int64_t first = 0;
        std::int64_t count = 0;
        if (run.fifo) {
            // FIFO reads go on from the last one, skipping samples that have left the memory. With
            // oldest at 500, total at 1500, the cursor at 300 and 200 wanted, samples 500 to 699
            // are read and the cursor moves to 700.
            first = std::max(run.fifoCursor, oldest);
            count = std::min<std::int64_t>(wanted, total - first);
            run.fifoCursor = first + count;
        } else {
            // Otherwise the newest samples are read, and reading does not use them up: 200 wanted
            // of 1500 gives 1300 to 1499 each time while the total stands.
            count = std::min<std::int64_t>(wanted, total - oldest);
            first = total - count;
        }
        // Never more than `wanted` values: the caller's buffer holds exactly that many.
        run.stream->read(first, static_cast<std::size_t>(count), data);
        *samplingTimes = static_cast<std::int32_t>(count);
        return kSuccess;
    });
}

std::int32_t BoardCore::outputDoBit(std::int16_t id, std::int16_t bit, std::int16_t level) {
    return withDevice(AioFunction::OutputDoBit, id, [&](Device& device) {
        if (bit < 0 || bit >= capabilities_.outputBits) return kInvalidBit;
        if (level != 0 && level != 1) return kInvalidLevel;
        // A one-bit mask: with outputs at binary 0101, setting bit 1 gives 0111. Setting it again
        // changes nothing and so announces nothing.
        const std::uint32_t mask = 1u << bit;
        const std::uint32_t before = device.outputs;
        device.outputs = level != 0 ? (device.outputs | mask) : (device.outputs & ~mask);
        if (device.outputs != before) announceOutput(device, bit, level);
        return kSuccess;
    });
}

std::int32_t BoardCore::exit(std::int16_t id) {
    return withDevice(AioFunction::Exit, id, [&](Device& device) {
        // Only this identifier closes. While others are open on the device, its run goes on.
        handles_.erase(id);
        device.handles -= 1;
        if (device.handles == 0) {
            // Before closeDevice, so that a run that has just met its stop condition still queues
            // its message.
            stopRun(device, clock_->now());
            closeDevice(device);  // may remove the device: touch it no more
        }
        return kSuccess;
    });
}

// Takes no identifier, so it works without an open device, for example after a failed init. The
// caller's buffer must hold 256 bytes: up to 255 of text and the terminator.
std::int32_t BoardCore::getErrorString(std::int32_t errorCode, char* errorString) {
    if (const auto fault = faults_.onCall(AioFunction::GetErrorString)) {
        // The caller reads the buffer as text whatever the result, so leave it a valid one.
        if (errorString != nullptr) errorString[0] = '\0';
        return *fault;
    }
    if (errorString == nullptr) return kNullArgument;
    std::string detail;
    {
        const auto guard = lock();
        // Copied out under the lock, since another call may replace the text while the message is
        // being built.
        if (const auto it = problems_.find(errorCode); it != problems_.end()) detail = it->second;
    }
    const std::string text = cp932Text(errorCode, detail);  // at most 255 bytes
    std::memcpy(errorString, text.data(), text.size());
    errorString[text.size()] = '\0';
    return kSuccess;
}

}  // namespace quorvel
