// The seam behind the 18 driver functions: a table of the same 18 operations. The simulated board
// is one driver; tests install a recording fake.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace quorvel {

class AioDriver {
public:
    virtual ~AioDriver() = default;
    virtual std::int32_t init(char* deviceName, std::int16_t* id) = 0;
    virtual std::int32_t resetProcess(std::int16_t id) = 0;
    virtual std::int32_t resetDevice(std::int16_t id) = 0;
    virtual std::int32_t setAiRange(std::int16_t id, std::int16_t channel, std::int16_t range) = 0;
    virtual std::int32_t setAiChannels(std::int16_t id, std::int16_t channels) = 0;
    virtual std::int32_t setAiChannelSequence(std::int16_t id, std::int16_t sequence,
                                              std::int16_t channel) = 0;
    virtual std::int32_t setAiMemoryType(std::int16_t id, std::int16_t memoryType) = 0;
    virtual std::int32_t setAiSamplingClock(std::int16_t id, float clockMicroseconds) = 0;
    virtual std::int32_t stopAi(std::int16_t id) = 0;
    virtual std::int32_t setAiStopTrigger(std::int16_t id, std::int16_t stopTrigger) = 0;
    virtual std::int32_t setAiStopOutRangeEx(std::int16_t id, std::int16_t channel, float upper,
                                             float lower, std::int16_t outsideSamples) = 0;
    virtual std::int32_t setAiStopDelayTimes(std::int16_t id, std::int32_t delaySamples) = 0;
    virtual std::int32_t setAiEvent(std::int16_t id, HWND hWnd, std::int32_t eventMask) = 0;
    virtual std::int32_t startAi(std::int16_t id) = 0;
    virtual std::int32_t getAiSamplingDataEx(std::int16_t id, std::int32_t* samplingTimes,
                                             float* data) = 0;
    virtual std::int32_t outputDoBit(std::int16_t id, std::int16_t bit, std::int16_t level) = 0;
    virtual std::int32_t exit(std::int16_t id) = 0;
    virtual std::int32_t getErrorString(std::int32_t errorCode, char* errorString) = 0;
};

// Installs the driver the 18 functions forward to; nullptr restores the default (the simulated
// board on the steady clock). The caller keeps ownership. Returns the driver that was installed
// before (nullptr when that was the default), so that handing the result back restores it.
AioDriver* setActiveAioDriver(AioDriver* driver);
AioDriver& activeAioDriver();

}  // namespace quorvel
