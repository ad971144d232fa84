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
#include "tests/support/board_watch.h"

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
    AioFunction function;
    std::function<std::int32_t(SimulatedBoard&, std::int16_t)> call;
    std::string name() const { return std::string(aioFunctionName(function)); }
};

inline const IdCall kIdCalls[] = {
    {AioFunction::ResetProcess, [](auto& b, auto id) { return b.resetProcess(id); }},
    {AioFunction::ResetDevice, [](auto& b, auto id) { return b.resetDevice(id); }},
    {AioFunction::SetAiRange, [](auto& b, auto id) { return b.setAiRange(id, 0, 0); }},
    {AioFunction::SetAiChannels, [](auto& b, auto id) { return b.setAiChannels(id, 1); }},
    {AioFunction::SetAiChannelSequence,
     [](auto& b, auto id) { return b.setAiChannelSequence(id, 0, 0); }},
    {AioFunction::SetAiMemoryType, [](auto& b, auto id) { return b.setAiMemoryType(id, 1); }},
    {AioFunction::SetAiSamplingClock,
     [](auto& b, auto id) { return b.setAiSamplingClock(id, 100); }},
    {AioFunction::StopAi, [](auto& b, auto id) { return b.stopAi(id); }},
    {AioFunction::SetAiStopTrigger, [](auto& b, auto id) { return b.setAiStopTrigger(id, 5); }},
    {AioFunction::SetAiStopOutRangeEx,
     [](auto& b, auto id) { return b.setAiStopOutRangeEx(id, 0, 10, -10, 1); }},
    {AioFunction::SetAiStopDelayTimes,
     [](auto& b, auto id) { return b.setAiStopDelayTimes(id, 500); }},
    {AioFunction::SetAiEvent, [](auto& b, auto id) { return b.setAiEvent(id, kWindow, 0x20); }},
    {AioFunction::StartAi, [](auto& b, auto id) { return b.startAi(id); }},
    {AioFunction::GetAiSamplingDataEx,
     [](auto& b, auto id) {
         float data[4];
         std::int32_t n = 4;
         return b.getAiSamplingDataEx(id, &n, data);
     }},
    {AioFunction::OutputDoBit, [](auto& b, auto id) { return b.outputDoBit(id, 0, 0); }},
    {AioFunction::Exit, [](auto& b, auto id) { return b.exit(id); }},
};

// What the program's initialization does after opening: both resets and the one-channel set-up,
// each call expected to succeed.
void configureAsTheProgramDoes(AioDriver& board, std::int16_t id, float clockMicroseconds = 100.0f);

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
    BoardWatch watch;
    std::unique_ptr<SimulatedBoard> board;
    std::int16_t id = -1;
};

}  // namespace quorvel::test
