// A board on a real input: the board core and samples streamed by libsigrok from any sigrok
// analog device (a USB oscilloscope, a data-acquisition box, sigrok's demo device). The device
// name is a sigrok device string, "driver[:key=value]...". The stop condition is checked in
// software on every sample as it arrives, so the pre/post split is as exact as on the simulated
// board. Output bits are kept in the board; each level change is announced on one line.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/board_core.h"

namespace quorvel {

class SigrokLibrary;
class Completion;

struct SigrokBoardOptions {
    MessagePoster poster;  // null: the end message goes nowhere
    // nullopt: read QUORVEL_FAULTS.
    std::optional<std::string> faultSetting;
    // Gets "alarm bit N: level L" at every level change of an output bit. Null: standard error.
    std::function<void(const std::string&)> outputLine;
    // Sees every sample of channel 0 the run takes in, in order, before the stop condition
    // checks it; on the session's thread. For recording a run beside the board.
    std::function<void(const float*, std::size_t)> sampleTap;
    // Each run's sigrok session, on the device's own thread: its start, with the rate the
    // device was set to (Hz; 0 for a device without a rate setting), and its end, just before
    // that thread ends.
    std::function<void(double rateHz)> sessionStarted;
    std::function<void()> sessionEnded;
    // A run that receives nothing for this long has lost samples. A run the device cut short
    // after its trigger delivers its shorter block for this long, then reports the loss.
    std::chrono::milliseconds stallLimit{2000};
    // Every call that talks to the device does so on a thread of its own (the open, the rate,
    // the start, the stop, the close). The caller waits this long for it, then fails: a device
    // that does not answer holds up the caller no longer.
    std::chrono::milliseconds answerLimit{3000};
    // AioExit waits this long in all (for the stop and the close), so that a program that ends
    // ends at once, whatever the device does.
    std::chrono::milliseconds releaseLimit{1000};
    // How the board waits: given a wait for the device's thread in slices, and the limit. Null:
    // with the window's messages going on (platform/message_wait.h).
    std::function<bool(const std::function<bool(std::chrono::milliseconds)>& waitFor,
                       std::chrono::milliseconds limit)>
        waitForDevice;
    BoardEvents events = {};
};

class SigrokBoard final : public BoardCore {
public:
    explicit SigrokBoard(SigrokBoardOptions options = {});
    ~SigrokBoard() override;

    std::int32_t exit(std::int16_t id) override;

    // Waits until no thread the devices of this process's sigrok boards made is left: the
    // opens, sessions and closes given up on included. For tests. True if none is left.
    bool waitForDeviceThreads(std::chrono::milliseconds limit);

private:
    class Stream;
    struct Data;
    struct Link;
    std::int32_t nameTooLong() override;
    Device* openDevice(const std::string& name, std::int32_t& code) override;
    void closeDevice(Device& device) override;
    std::int32_t startStream(Device& device, const RunSettings& settings,
                             std::shared_ptr<SampleStream>& stream) override;
    std::int32_t checkClock(Device& device, float clockMicroseconds) override;
    std::optional<double> deliveredRate(const Device& device) override;

    // The session thread's way in: new samples of `stream`'s run, and its end on its own.
    void deliver(Stream& stream, const float* values, std::size_t count);
    void deliverEnd(Stream& stream);
    void endEarlierOpen(const std::string& name);
    // Waits for a thread of the device's, at most `limit` and never past the end of an AioExit
    // under way. True once `waitFor` said it is done.
    bool waitForThread(const std::function<bool(std::chrono::milliseconds)>& waitFor,
                       std::chrono::milliseconds limit) const;
    // "…が時間内に応答しません（<step>、3秒待ちました）".
    std::string lateText(const std::string& nameUtf8, const std::string& step) const;
    // Waits for the closes begun since the last wait; nonzero if one did not end in time.
    std::int32_t awaitCloses();

    const SigrokBoardOptions options_;
    std::shared_ptr<SigrokLibrary> library_;
    const std::shared_ptr<Link> link_;
    int openCount_ = 0;  // under the core's lock
    // The opens under way, by device string (CP932), under the core's lock: each expires when
    // its thread ends.
    std::map<std::string, std::weak_ptr<void>> pending_;
    // The devices closing, by name (UTF-8), under the core's lock.
    std::vector<std::pair<std::string, std::shared_ptr<Completion>>> closing_;
};

std::unique_ptr<AioDriver> makeSigrokBoard();

}  // namespace quorvel
