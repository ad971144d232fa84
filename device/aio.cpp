// The 18 driver functions: each forwards to the active driver.
#include "device/aio.h"

#include <atomic>

#include "device/aio_driver.h"
#include "device/simulated_board.h"
#include "platform/post_message.h"

namespace quorvel {

namespace {

std::atomic<AioDriver*> g_installed{nullptr};

// The program's board: steady clock, settings from the environment, the end message through the
// window layer's thread-safe PostMessage. Made on first use.
SimulatedBoard& programBoard() {
    static SimulatedBoard board(SimulatedBoardOptions{
        .clock = std::make_shared<SteadyClock>(),
        .poster = [](HWND hWnd, UINT message, WPARAM wParam,
                     LPARAM lParam) { ::PostMessage(hWnd, message, wParam, lParam); },
        .signalSetting = std::nullopt,
        .faultSetting = std::nullopt,
    });
    return board;
}

}  // namespace

AioDriver* setActiveAioDriver(AioDriver* driver) {
    return g_installed.exchange(driver, std::memory_order_acq_rel);
}

AioDriver& activeAioDriver() {
    AioDriver* driver = g_installed.load(std::memory_order_acquire);
    return driver != nullptr ? *driver : programBoard();
}

}  // namespace quorvel

using quorvel::activeAioDriver;

extern "C" {

std::int32_t AioInit(char* deviceName, std::int16_t* id) {
    return activeAioDriver().init(deviceName, id);
}
std::int32_t AioResetProcess(std::int16_t id) { return activeAioDriver().resetProcess(id); }
std::int32_t AioResetDevice(std::int16_t id) { return activeAioDriver().resetDevice(id); }
std::int32_t AioSetAiRange(std::int16_t id, std::int16_t channel, std::int16_t range) {
    return activeAioDriver().setAiRange(id, channel, range);
}
std::int32_t AioSetAiChannels(std::int16_t id, std::int16_t channels) {
    return activeAioDriver().setAiChannels(id, channels);
}
std::int32_t AioSetAiChannelSequence(std::int16_t id, std::int16_t sequence, std::int16_t channel) {
    return activeAioDriver().setAiChannelSequence(id, sequence, channel);
}
std::int32_t AioSetAiMemoryType(std::int16_t id, std::int16_t memoryType) {
    return activeAioDriver().setAiMemoryType(id, memoryType);
}
std::int32_t AioSetAiSamplingClock(std::int16_t id, float clockMicroseconds) {
    return activeAioDriver().setAiSamplingClock(id, clockMicroseconds);
}
std::int32_t AioStopAi(std::int16_t id) { return activeAioDriver().stopAi(id); }
std::int32_t AioSetAiStopTrigger(std::int16_t id, std::int16_t stopTrigger) {
    return activeAioDriver().setAiStopTrigger(id, stopTrigger);
}
std::int32_t AioSetAiStopOutRangeEx(std::int16_t id, std::int16_t channel, float upper, float lower,
                                    std::int16_t outsideSamples) {
    return activeAioDriver().setAiStopOutRangeEx(id, channel, upper, lower, outsideSamples);
}
std::int32_t AioSetAiStopDelayTimes(std::int16_t id, std::int32_t delaySamples) {
    return activeAioDriver().setAiStopDelayTimes(id, delaySamples);
}
std::int32_t AioSetAiEvent(std::int16_t id, HWND hWnd, std::int32_t eventMask) {
    return activeAioDriver().setAiEvent(id, hWnd, eventMask);
}
std::int32_t AioStartAi(std::int16_t id) { return activeAioDriver().startAi(id); }
std::int32_t AioGetAiSamplingDataEx(std::int16_t id, std::int32_t* samplingTimes, float* data) {
    return activeAioDriver().getAiSamplingDataEx(id, samplingTimes, data);
}
std::int32_t AioOutputDoBit(std::int16_t id, std::int16_t bit, std::int16_t level) {
    return activeAioDriver().outputDoBit(id, bit, level);
}
std::int32_t AioExit(std::int16_t id) { return activeAioDriver().exit(id); }
std::int32_t AioGetErrorString(std::int32_t errorCode, char* errorString) {
    return activeAioDriver().getErrorString(errorCode, errorString);
}

}  // extern "C"
