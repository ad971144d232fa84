/*
 * Maps samples to plot pixels and splits a block at its trigger. OnTimer passes each row from
 * sampleRow through clampRow before drawing, while postTriggerStart finds the index that
 * triggerColumn turns into the marker's column. The functions share no state.
 */
#include "engine/trace_math.h"

#include <cmath>
#include <limits>

namespace quorvel {

float horizontalScale(int width, std::int32_t count) {
    // Single-precision division of the two exact integers: the quotient correctly rounded.
    return static_cast<float>(width) / static_cast<float>(count);
}

std::int32_t sampleRow(float upper, float lower, float sample, int height) {
    const double u = upper;
    const double value = (u - static_cast<double>(sample)) * static_cast<double>(height) /
                         (u - static_cast<double>(lower));
    constexpr double kLow = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double kHigh = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    const double truncated = std::trunc(value);
    // Tested before the cast, since converting an out-of-range double to an integer is undefined.
    // Equal limits divide by zero and end here too; clampRow then calls the row Above.
    if (!std::isfinite(value) || truncated < kLow || truncated > kHigh) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(truncated);
}

std::int32_t sampleColumn(std::int32_t index, float scale) {
    const double x = std::trunc(static_cast<double>(index) * static_cast<double>(scale));
    // Catching the maximum itself keeps the + 1 below from overflowing.
    if (!std::isfinite(x) || x >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(x) + 1;
}

ClampedRow clampRow(std::int32_t row, int height) {
    if (row >= height) {
        return {height - 1, RowClass::Below};
    }
    if (row <= 0) {
        return {1, RowClass::Above};
    }
    return {row, RowClass::Inside};
}

// Multiplying first keeps the fraction: share 25 of 10 samples gives 75 * 10 / 100 = 7.
std::int32_t triggerDelay(std::int16_t preTriggerPercent, std::int32_t sampleCount) {
    return (100 - static_cast<std::int32_t>(preTriggerPercent)) * sampleCount / 100;
}

std::int32_t triggerColumn(int width, std::int32_t trigger, std::int32_t count) {
    // The product of a plot width and a block index fits 64 bits; the quotient is at most W.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(width) * trigger / count);
}

std::int32_t postTriggerStart(std::int32_t delivered, std::int32_t delay) {
    const std::int64_t start = static_cast<std::int64_t>(delivered) - delay;
    return start < 0 ? 0 : static_cast<std::int32_t>(start);
}

std::int32_t postTriggerStart(std::int32_t delivered, std::int32_t delay,
                              std::optional<std::int32_t> postTriggerCount) {
    // A count of 0 is valid and yields `delivered`, past the last value, so OnTimer draws no
    // marker; a negative count falls back to the delay.
    if (!postTriggerCount || *postTriggerCount < 0) return postTriggerStart(delivered, delay);
    return postTriggerStart(delivered, *postTriggerCount);
}

}  // namespace quorvel
