// What the simulated board can do, declared as data. Validation reads these tables, so a test can
// hand the board other capabilities and the checks follow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct InputRange {
    std::int16_t code = 0;
    std::string name;
    double lowVolts = 0.0;
    double highVolts = 0.0;
    // The converter saturates a little beyond the nominal span, so that a limit set at the
    // nominal edge can still be exceeded.
    double saturationLowVolts = 0.0;
    double saturationHighVolts = 0.0;
};

inline constexpr std::int16_t kMemoryFifo = 0;
inline constexpr std::int16_t kMemoryRing = 1;
inline constexpr std::int16_t kStopByCommand = 4;
inline constexpr std::int16_t kStopOutOfRange = 5;

struct BoardCapabilities {
    std::vector<std::string> deviceNames;
    std::vector<InputRange> ranges;
    std::int16_t channelCount = 0;
    double minClockMicroseconds = 0.0;
    double maxClockMicroseconds = 0.0;
    std::vector<std::int16_t> memoryTypes;
    std::int64_t memorySamples = 0;
    std::vector<std::int16_t> stopTriggers;
    // Accepted values of the last argument of the out-of-range stop setting.
    std::vector<std::int16_t> outRangeModes;
    std::int32_t maxDelaySamples = 0;
    std::int32_t eventBits = 0;
    std::int16_t outputBits = 0;

    const InputRange* findRange(std::int16_t code) const;
    bool hasDevice(std::string_view name) const;
    bool supportsMemoryType(std::int16_t type) const;
    bool supportsStopTrigger(std::int16_t trigger) const;
    bool supportsOutRangeMode(std::int16_t mode) const;
};

// AIO000..AIO003, ranges 0 (±10 V), 1 (±5 V), 2 (±2.5 V) and 50 (0..10 V), 16 channels, clock
// 1 µs .. 1 s, FIFO and ring memory of 256 Ki samples, stop conditions 4 and 5, delay up to
// 16 Mi − 1 samples, the end event bit, 8 output bits.
const BoardCapabilities& defaultBoardCapabilities();

}  // namespace quorvel
