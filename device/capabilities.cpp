/*
 * Holds the lookups that validation runs against a board's declared capabilities, and the one
 * default set of them. Each lookup is a linear search through one of the vectors, so a value
 * counts as supported exactly when it is listed, and an empty vector supports nothing.
 */
#include "device/capabilities.h"

#include <algorithm>

namespace quorvel {

namespace {

template <typename T>
bool contains(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

const InputRange* BoardCapabilities::findRange(std::int16_t code) const {
    const auto it = std::find_if(ranges.begin(), ranges.end(),
                                 [code](const InputRange& r) { return r.code == code; });
    // The pointer aims into `ranges`, so changing that vector or destroying this object leaves it
    // dangling. An unlisted code, such as 3 in the default set, gives null.
    return it == ranges.end() ? nullptr : &*it;
}

bool BoardCapabilities::hasDevice(std::string_view name) const {
    return std::find(deviceNames.begin(), deviceNames.end(), name) != deviceNames.end();
}

bool BoardCapabilities::supportsMemoryType(std::int16_t type) const {
    return contains(memoryTypes, type);
}

bool BoardCapabilities::supportsStopTrigger(std::int16_t trigger) const {
    return contains(stopTriggers, trigger);
}

bool BoardCapabilities::supportsOutRangeMode(std::int16_t mode) const {
    return contains(outRangeModes, mode);
}

const BoardCapabilities& defaultBoardCapabilities() {
    // Built on the first call and shared by reference afterwards, so pointers that findRange takes
    // from it stay good while the program runs.
    static const BoardCapabilities capabilities{
        .deviceNames = {"AIO000", "AIO001", "AIO002", "AIO003"},
        .ranges =
            {
                {0, "±10V", -10.0, 10.0, -10.24, 10.24},
                {1, "±5V", -5.0, 5.0, -5.12, 5.12},
                {2, "±2.5V", -2.5, 2.5, -2.56, 2.56},
                {50, "0～10V", 0.0, 10.0, -0.24, 10.24},
            },
        .channelCount = 16,
        .minClockMicroseconds = 1.0,
        .maxClockMicroseconds = 1'000'000.0,
        .memoryTypes = {kMemoryFifo, kMemoryRing},
        .memorySamples = 262'144,
        .stopTriggers = {kStopByCommand, kStopOutOfRange},
        .outRangeModes = {1},
        .maxDelaySamples = 16'777'215,
        .eventBits = 0x20,
        .outputBits = 8,
    };
    return capabilities;
}

}  // namespace quorvel
