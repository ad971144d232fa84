// What every board shares, whatever its samples come from: identifiers, the configuration and its
// validation, the memory (FIFO or ring), the stop conditions 4 and 5 with the delay, the end
// message, the digital outputs, fault injection and the error texts. A driver adds only where
// samples come from: it opens devices by name and hands the core one SampleStream per run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/aio_driver.h"
#include "device/capabilities.h"
#include "device/clock.h"
#include "device/fault_injection.h"
#include "platform/win_types.h"

namespace quorvel {

// The environment variable the boards read their faults from, once when they are made.
inline constexpr const char* kFaultVariable = "QUORVEL_FAULTS";

using MessagePoster = std::function<void(HWND, UINT, WPARAM, LPARAM)>;

// The configuration latched by a start.
struct RunSettings {
    std::int16_t readChannel = 0;  // the channel at sequence position 0
    std::int16_t stopChannel = 0;
    InputRange readRange;
    InputRange stopRange;
    float clockMicroseconds = 0.0f;
};

// The samples of one run, numbered from 0 at the start. The core calls every member with its
// lock held, so none of them may block; the stream is destroyed without the lock, and may wait
// there for a thread of its own.
class SampleStream {
public:
    virtual ~SampleStream() = default;
    // How many samples exist at `now`.
    virtual std::int64_t acquired(Clock::Duration now) = 0;
    // The first index in [first, first + count) whose value is above `upper` or below `lower`,
    // −1 if none. Indices below acquired() are always known; a stream that can tell the future
    // may answer beyond it.
    virtual std::int64_t findOutside(std::int64_t first, std::int64_t count, float upper,
                                     float lower) = 0;
    // out[k] = sample first + k. Only indices the memory still holds are asked for.
    virtual void read(std::int64_t first, std::size_t count, float* out) = 0;
    // Sampling has ended (its condition, a stop, a reset or a close): acquire no more. Must not
    // wait; finish() does the waiting.
    virtual void halt() {}
    // Called without the lock after halt(), on the thread that calls the driver functions, before
    // that call returns: may wait for a thread of the driver's own to end. Nonzero: the wait gave
    // up (the driver function returns this code, its text set).
    virtual std::int32_t finish() { return 0; }
    // Called without the lock once AioStartAi has made the run, before it returns: a stream whose
    // source starts on a thread of its own waits for it here. Nonzero: the start failed or gave
    // up; the run goes again and AioStartAi returns the code.
    virtual std::int32_t awaitStart() { return 0; }
    // Nonzero once samples were lost on the way: reads fail with this code.
    virtual std::int32_t failure(Clock::Duration /*now*/) { return 0; }
    // The run ended at `now` with fewer samples after its trigger than it was armed for (the
    // source ended or stalled): the samples that exist are its block. failure() says from when
    // on reads report the loss.
    virtual void cutShort(Clock::Duration /*now*/) {}
};

// What a board tells whoever watches it: a status display, a relay driver, a recorder. Each is
// optional, called with the board's lock held from whichever thread made the change, so it must
// be quick and must not call back into the board.
struct BoardEvents {
    // An output bit of `device` changed its level.
    std::function<void(std::string_view device, int bit, int level)> outputChanged;
    // `device` began sampling (a start) or ended (its condition, a stop, a reset, a close).
    std::function<void(std::string_view device, bool sampling)> samplingChanged;
};

// The line a board writes at every level change of an output bit, "alarm bit N: level L", for
// the operator and for a script that drives a relay from it; and the writer that queues a line
// for standard error (platform/standard_error.h: it never waits for the reader).
std::string outputLevelLine(int bit, int level);
void writeLineToStandardError(const std::string& line);

struct BoardCoreOptions {
    BoardCapabilities capabilities = defaultBoardCapabilities();
    std::shared_ptr<Clock> clock;  // null: the steady clock
    MessagePoster poster;          // null: the end message goes nowhere
    // nullopt: read QUORVEL_FAULTS.
    std::optional<std::string> faultSetting;
    BoardEvents events = {};
    // Gets outputLevelLine() at every level change of an output bit. Null: no line.
    std::function<void(const std::string&)> outputLine = {};
};

class BoardCore : public AioDriver {
public:
    ~BoardCore() override;
    BoardCore(const BoardCore&) = delete;
    BoardCore& operator=(const BoardCore&) = delete;

    QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_OVERRIDE)
    std::optional<std::int32_t> postTriggerCount(std::int16_t id) override;
    std::optional<double> deliveredRateHz(std::int16_t id) override;

    const BoardCapabilities& capabilities() const { return capabilities_; }

protected:
    struct Config {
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
    //
    //   stop condition 5, trigger at sample T (the first one outside the window), delay d:
    //
    //     index:   0 ........ T-1 | T ........ T+d-1 |
    //              pre-trigger    | d samples from   | not stored
    //                             | the trigger on   |
    //
    //   sampling ends once sample T + max(d, 1) − 1 exists; d = 0 ends at T without storing it.
    //   A read of 1000 after the end holds 1000 − d values before T and d from T on.
    struct Run {
        std::string device;  // the name of the device it runs on
        RunSettings settings;
        // Shared with the lists of streams to finish and to destroy: several threads may call
        // the board at once, and a stream goes only once the last of them is done with it.
        std::shared_ptr<SampleStream> stream;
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
        bool cutShort = false;    // ended by its condition before all its post-trigger samples
        bool endHandled = false;  // the end message has been posted, or is not owed
        bool halted = false;      // the stream has been told to acquire no more
        std::int64_t fifoCursor = 0;

        std::int64_t endIndex() const { return *trigger + std::max<std::int64_t>(delay, 1) - 1; }
        std::int64_t finalStored() const { return *trigger + delay; }
    };

    // What a driver keeps per device besides the core's state.
    struct DeviceData {
        virtual ~DeviceData() = default;
    };

    struct Device {
        std::string name;
        Config config;
        std::optional<Run> run;
        std::uint32_t outputs = 0;
        int handles = 0;
        std::unique_ptr<DeviceData> data;
    };

    explicit BoardCore(BoardCoreOptions options);

    // ---- what a driver supplies ----

    // What AioInit returns for a name of 256 bytes or more (the core reads no further).
    virtual std::int32_t nameTooLong();
    // Opens the device `name` names (at most 255 bytes, never null). Called without the lock,
    // so that a slow open (a file to read, a bus to scan) holds nothing up; take it with
    // `lock()` to touch devices. Returns the device to hand an identifier for, or nullptr with
    // `code` set (see setProblem for a detail text).
    virtual Device* openDevice(const std::string& name, std::int32_t& code) = 0;
    // The last identifier of `device` was closed; its run has been stopped. Lock held.
    virtual void closeDevice(Device& /*device*/) {}
    // Starts acquiring for a run with `settings`. Lock held. Returns 0 and the stream, or a code.
    virtual std::int32_t startStream(Device& device, const RunSettings& settings,
                                     std::shared_ptr<SampleStream>& stream) = 0;
    // An output bit changed its level. Lock held.
    virtual void outputChanged(Device& /*device*/, int /*bit*/, int /*level*/) {}
    // Whether `device` can sample at a clock of `clockMicroseconds` (already within the board's
    // limits): 0, or a code with its text set. Lock held.
    virtual std::int32_t checkClock(Device& /*device*/, float /*clockMicroseconds*/) { return 0; }
    // The rate (Hz) `device` delivers at its configured clock, where the driver knows it. Lock
    // held.
    virtual std::optional<double> deliveredRate(const Device& /*device*/) { return std::nullopt; }

    // ---- for drivers ----

    std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
    // Makes a device the core keeps for the board's life (lock held).
    Device& addDevice(std::string name, std::unique_ptr<DeviceData> data = nullptr);
    Device* findDevice(std::string_view name);  // lock held
    void removeDevice(Device& device);          // lock held; no identifier may name it
    // Takes every identifier of `device` back, then removes it. Lock held.
    void releaseDevice(Device& device);
    std::vector<Device*> devices();  // lock held
    // The run whose stream `stream` is, if it still stands; null once it was retired or its
    // device removed. Lock held. Allocates nothing: a driver's thread asks it for every piece
    // of samples it hands over.
    Run* runOf(const SampleStream& stream);

    // The detail (UTF-8) appended to the text of `code`, e.g. what a setting got wrong. Returns
    // `code`. Takes the lock.
    std::int32_t setProblem(std::int32_t code, std::string problemUtf8);
    std::int32_t setProblemLocked(std::int32_t code, std::string problemUtf8);  // lock held
    // Stops every run and lets its stream go: for a driver's destructor, before it closes what
    // the streams use. Takes the lock.
    void endAllRuns();

    // Brings a run up to `now`: checks the new samples against the window, ends it by its
    // condition (owing the end message). Returns the samples stored. Lock held.
    std::int64_t storedCount(Run& run, Clock::Duration now);
    // Ends `run`, whose trigger has come, with the samples that exist, as if its condition had
    // completed: the end message is owed and reads deliver the shorter block until the stream's
    // failure() says otherwise. For a source that ended or stalled after the trigger. Lock held.
    void endShort(Run& run, Clock::Duration now);
    // Checks samples [scanned, upTo) against the window. Lock held.
    void scanTo(Run& run, std::int64_t upTo);
    // Takes the result of checking [from, upTo) done without the lock (`found`: the first index
    // outside the window, or −1), if the run still stands at `from`. Lock held.
    void publishScan(Run& run, std::int64_t from, std::int64_t upTo, std::int64_t found);
    // Posts the end messages owed, finishes the streams halted and destroys the streams
    // retired, without the lock. Every driver function calls it after unlocking. Returns the
    // first nonzero code of a finish, else 0.
    std::int32_t settle();
    // Only posts the end messages owed, without the lock: for a driver's own thread, which must
    // not wait for itself.
    void postOwed();
    // Whether an end message is owed (lock held): a driver's thread that sees none after its
    // hand-over need not take the lock again to post.
    bool postsOwed() const { return !owedPosts_.empty(); }

    const std::shared_ptr<Clock>& clock() const { return clock_; }
    // Registers a driver's thread that sleeps on `cv` under the board's lock (see lock()) with
    // the clock, which wakes it when a manual clock moves.
    void addClockSleeper(std::condition_variable& cv) { clock_->addSleeper(mutex_, cv); }
    FaultInjector& faults() { return faults_; }

private:
    // The board's lock: drivers take it only through lock().
    mutable std::mutex mutex_;

    Device* deviceOf(std::int16_t id);
    std::int32_t withDevice(AioFunction function, std::int16_t id,
                            const std::function<std::int32_t(Device&)>& action);
    void stopRun(Device& device, Clock::Duration now);
    void retire(Run& run);
    void halt(Run& run);
    void announceOutput(Device& device, int bit, int level);
    void resetConfig(Device& device);
    static FaultParseResult readFaultSetting(const std::optional<std::string>& setting);

    const BoardCapabilities capabilities_;
    const std::shared_ptr<Clock> clock_;
    const MessagePoster poster_;
    const BoardEvents events_;
    const std::function<void(const std::string&)> outputLine_;
    const FaultParseResult faultSetup_;
    FaultInjector faults_;

    std::vector<std::unique_ptr<Device>> devices_;
    std::map<std::int16_t, Device*> handles_;
    std::int16_t nextId_ = 1;
    std::map<std::int32_t, std::string> problems_;  // UTF-8 details per code
    std::vector<HWND> owedPosts_;
    std::vector<std::shared_ptr<SampleStream>> halted_;
    std::vector<std::shared_ptr<SampleStream>> retired_;
};

}  // namespace quorvel
