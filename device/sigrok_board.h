// A board on a real input: the board core and samples streamed by libsigrok from any sigrok
// analog device (a USB oscilloscope, a data-acquisition box, sigrok's demo device). The device
// name is a sigrok device spec, "driver[:key=value]...". The stop condition is checked in
// software on every sample as it arrives, so the pre/post split is as exact as on the simulated
// board. Output bits are kept in the board; each level change is announced on one line.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/board_core.h"

namespace quorvel {

struct SigrokBoardOptions {
    MessagePoster poster;  // null: the end message goes nowhere
    // nullopt: read QUORVEL_FAULTS.
    std::optional<std::string> faultSetting;
    // Gets "alarm bit N: level L" at every level change of an output bit. Null: standard error.
    std::function<void(const std::string&)> outputLine;
    // Sees every sample of channel 0 the run takes in, in order, before the stop condition
    // checks it; on the session's thread. For recording a run beside the board.
    std::function<void(const float*, std::size_t)> sampleTap;
    // A run that receives nothing for this long has lost samples.
    std::chrono::milliseconds stallLimit{2000};
    BoardEvents events = {};
};

class SigrokBoard final : public BoardCore {
public:
    explicit SigrokBoard(SigrokBoardOptions options = {});
    ~SigrokBoard() override;

    // How many sigrok sessions are running now (each run has its own, on its own thread).
    int runningSessions() const;
    // The sample rate the device was set to at the last start, in Hz (0 before the first).
    double lastSampleRate() const;

private:
    class Stream;
    struct Data;
    struct Library;

    Device* openDevice(const std::string& name, std::int32_t& code) override;
    void closeDevice(Device& device) override;
    std::int32_t startStream(Device& device, const RunSettings& settings,
                             std::unique_ptr<SampleStream>& stream) override;
    void outputChanged(Device& device, int bit, int level) override;

    // The session thread's way in: new samples of `stream`'s run, and its end on its own.
    void deliver(Stream& stream, const float* values, std::size_t count);
    void deliverEnd(Stream& stream);
    Run* runOf(Stream& stream);  // lock held

    const SigrokBoardOptions options_;
    std::unique_ptr<Library> library_;
    std::atomic<int> sessions_{0};
    double lastSampleRate_ = 0.0;  // under the core's lock
    int openCount_ = 0;            // under the core's lock
};

std::unique_ptr<AioDriver> makeSigrokBoard();

}  // namespace quorvel
