// The analog I/O board's driver interface: the 18 functions the program calls. Each returns 0 on
// success and an error code otherwise. The calls forward to the active driver (the simulated
// board unless a test installs another one through setActiveAioDriver).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// The end message posted to the window given to AioSetAiEvent when sampling ends by its stop
// condition (event bit AIE_END).
inline constexpr UINT AIOM_AIE_END = 0x1002;
inline constexpr std::int32_t AIE_END = 0x20;

extern "C" {
std::int32_t AioInit(char* deviceName, std::int16_t* id);
std::int32_t AioResetProcess(std::int16_t id);
std::int32_t AioResetDevice(std::int16_t id);
std::int32_t AioSetAiRange(std::int16_t id, std::int16_t channel, std::int16_t range);
std::int32_t AioSetAiChannels(std::int16_t id, std::int16_t channels);
std::int32_t AioSetAiChannelSequence(std::int16_t id, std::int16_t sequence, std::int16_t channel);
std::int32_t AioSetAiMemoryType(std::int16_t id, std::int16_t memoryType);
std::int32_t AioSetAiSamplingClock(std::int16_t id, float clockMicroseconds);
std::int32_t AioStopAi(std::int16_t id);
std::int32_t AioSetAiStopTrigger(std::int16_t id, std::int16_t stopTrigger);
std::int32_t AioSetAiStopOutRangeEx(std::int16_t id, std::int16_t channel, float upper, float lower,
                                    std::int16_t outsideSamples);
std::int32_t AioSetAiStopDelayTimes(std::int16_t id, std::int32_t delaySamples);
std::int32_t AioSetAiEvent(std::int16_t id, HWND hWnd, std::int32_t eventMask);
std::int32_t AioStartAi(std::int16_t id);
std::int32_t AioGetAiSamplingDataEx(std::int16_t id, std::int32_t* samplingTimes, float* data);
std::int32_t AioOutputDoBit(std::int16_t id, std::int16_t bit, std::int16_t level);
std::int32_t AioExit(std::int16_t id);
std::int32_t AioGetErrorString(std::int32_t errorCode, char* errorString);
}
