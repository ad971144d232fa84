// A simulated board on a manual clock with a recorder for its end messages, and the program's
// call sequences as one-liners.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/aio.h"
#include "device/simulated_board.h"

namespace quorvel::test {

using namespace std::chrono_literals;

struct PostedMessage {
    HWND window;
    UINT message;
};

// Collects the messages the board posts, from whatever thread.
class PostRecorder {
public:
    MessagePoster poster();
    std::vector<PostedMessage> posts() const;
    std::size_t count() const;
    // Waits (generously) until `n` messages have come; false if they did not.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = 10s);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<PostedMessage> posts_;
};

inline constexpr HWND kWindow{42};

// The 16 functions that take an identifier, each with sound arguments.
struct IdCall {
    const char* function;
    std::function<std::int32_t(SimulatedBoard&, std::int16_t)> call;
};

inline const IdCall kIdCalls[] = {
    {"AioResetProcess", [](auto& b, auto id) { return b.resetProcess(id); }},
    {"AioResetDevice", [](auto& b, auto id) { return b.resetDevice(id); }},
    {"AioSetAiRange", [](auto& b, auto id) { return b.setAiRange(id, 0, 0); }},
    {"AioSetAiChannels", [](auto& b, auto id) { return b.setAiChannels(id, 1); }},
    {"AioSetAiChannelSequence", [](auto& b, auto id) { return b.setAiChannelSequence(id, 0, 0); }},
    {"AioSetAiMemoryType", [](auto& b, auto id) { return b.setAiMemoryType(id, 1); }},
    {"AioSetAiSamplingClock", [](auto& b, auto id) { return b.setAiSamplingClock(id, 100); }},
    {"AioStopAi", [](auto& b, auto id) { return b.stopAi(id); }},
    {"AioSetAiStopTrigger", [](auto& b, auto id) { return b.setAiStopTrigger(id, 5); }},
    {"AioSetAiStopOutRangeEx",
     [](auto& b, auto id) { return b.setAiStopOutRangeEx(id, 0, 10, -10, 1); }},
    {"AioSetAiStopDelayTimes", [](auto& b, auto id) { return b.setAiStopDelayTimes(id, 500); }},
    {"AioSetAiEvent", [](auto& b, auto id) { return b.setAiEvent(id, kWindow, 0x20); }},
    {"AioStartAi", [](auto& b, auto id) { return b.startAi(id); }},
    {"AioGetAiSamplingDataEx",
     [](auto& b, auto id) {
         float data[4];
         std::int32_t n = 4;
         return b.getAiSamplingDataEx(id, &n, data);
     }},
    {"AioOutputDoBit", [](auto& b, auto id) { return b.outputDoBit(id, 0, 0); }},
    {"AioExit", [](auto& b, auto id) { return b.exit(id); }},
};

class BoardHarness {
public:
    explicit BoardHarness(std::string signal = "dc=0", std::string faults = "");

    std::int16_t open(const char* name = "AIO000");
    // The initialization sequence of the program: range 0, one channel, channel 0, ring
    // memory, the given clock.
    void configure(float clockMicroseconds = 100.0f);
    void startFreeRun();
    void startInspection(float upper, float lower, std::int32_t delay, HWND window = kWindow,
                         std::int32_t mask = AIE_END);
    // Reads up to `wanted` values.
    std::vector<float> read(std::int32_t wanted = 1000);
    // Moves the clock and lets the board's thread catch up.
    void advance(std::chrono::nanoseconds step);

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1h);
    PostRecorder posts;
    std::unique_ptr<SimulatedBoard> board;
    std::int16_t id = -1;
};

}  // namespace quorvel::test
