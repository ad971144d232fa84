// A board on a real input: the board core and samples streamed by libsigrok from any sigrok
// analog device (a USB oscilloscope, a data-acquisition box, sigrok's demo device). The device
// name is a sigrok device string, "driver[:key=value]...". The stop condition is checked in
// software on every sample as it arrives, so the pre/post split is as exact as on the simulated
// board. Output bits are kept in the board; each level change is announced on one line.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/board_core.h"

namespace quorvel {

class SigrokLibrary;

struct SigrokBoardOptions {
    MessagePoster poster;  // null: the end message goes nowhere
    // nullopt: read QUORVEL_FAULTS.
    std::optional<std::string> faultSetting;
    // Gets "alarm bit N: level L" at every level change of an output bit. Null: standard error.
    std::function<void(const std::string&)> outputLine;
    // Sees every sample of channel 0 the run takes in, in order, before the stop condition
    // checks it; on the session's thread. For recording a run beside the board.
    std::function<void(const float*, std::size_t)> sampleTap;
    // Each run's sigrok session, on a thread of its own: its start, with the rate the device was
    // set to (Hz; 0 for a device without a rate setting), on the caller's thread with the board's
    // lock held; its end, on the session's thread just before that thread ends.
    std::function<void(double rateHz)> sessionStarted;
    std::function<void()> sessionEnded;
    // A run that receives nothing for this long has lost samples. A run the device cut short
    // after its trigger delivers its shorter block for this long, then reports the loss.
    std::chrono::milliseconds stallLimit{2000};
    // AioInit waits this long for the device to be found and opened (on a thread of its own),
    // then fails: a device that does not answer holds up the caller no longer.
    std::chrono::milliseconds answerLimit{3000};
    // How AioInit waits: given a wait for the open in slices, and the limit. Null: with the
    // window's messages going on (platform/message_wait.h).
    std::function<bool(const std::function<bool(std::chrono::milliseconds)>& waitFor,
                       std::chrono::milliseconds limit)>
        waitForOpen;
    BoardEvents events = {};
};

class SigrokBoard final : public BoardCore {
public:
    explicit SigrokBoard(SigrokBoardOptions options = {});
    ~SigrokBoard() override;

private:
    class Stream;
    struct Data;
    std::int32_t nameTooLong() override;
    Device* openDevice(const std::string& name, std::int32_t& code) override;
    void closeDevice(Device& device) override;
    std::int32_t startStream(Device& device, const RunSettings& settings,
                             std::unique_ptr<SampleStream>& stream) override;

    // The session thread's way in: new samples of `stream`'s run, and its end on its own.
    void deliver(Stream& stream, const float* values, std::size_t count);
    void deliverEnd(Stream& stream);
    void endEarlierOpen(const std::string& name);

    const SigrokBoardOptions options_;
    std::shared_ptr<SigrokLibrary> library_;
    int openCount_ = 0;  // under the core's lock
};

std::unique_ptr<AioDriver> makeSigrokBoard();

}  // namespace quorvel
