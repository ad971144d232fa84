// The simulated analog I/O board: the board core and a computed signal. It samples channel 0 in
// real time on the clock it is handed, and posts the end message from its own thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "device/board_core.h"
#include "device/signal.h"

namespace quorvel {

// The environment variable the program's board reads its signal from, at every AioInit.
inline constexpr const char* kSignalVariable = "QUORVEL_SIGNAL";

struct SimulatedBoardOptions {
    std::shared_ptr<Clock> clock;  // null: the steady clock
    MessagePoster poster;          // null: the end message goes nowhere
    // nullopt: read the environment variable (the signal at every AioInit, the faults once).
    std::optional<std::string> signalSetting;
    std::optional<std::string> faultSetting;
    BoardCapabilities capabilities = defaultBoardCapabilities();
    BoardEvents events = {};
    // Gets "alarm bit N: level L" at every level change of an output bit, as the sigrok board
    // writes it. Null: no line (the program's board writes it on standard error).
    std::function<void(const std::string&)> outputLine = {};
};

class SimulatedBoard final : public BoardCore {
public:
    explicit SimulatedBoard(SimulatedBoardOptions options = {});
    ~SimulatedBoard() override;

    // Returns once the board's thread has done everything due at the clock's present time
    // (posted what was due). With a manual clock: advance, then wait for idle, then look.
    void waitForIdle();

private:
    class Stream;
    struct Data;

    Device* openDevice(const std::string& name, std::int32_t& code) override;
    std::int32_t startStream(Device& device, const RunSettings& settings,
                             std::shared_ptr<SampleStream>& stream) override;
    void threadMain();

    const std::optional<std::string> signalSetting_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool quit_ = false;
    // waitForIdle() asks for a pass of the thread that begins after the request.
    std::uint64_t idleRequests_ = 0;
    std::uint64_t settledRequest_ = 0;
    std::thread thread_;
};

}  // namespace quorvel
