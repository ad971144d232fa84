// The arithmetic of the trace and the trigger split, as pure functions.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvel {

// Horizontal scale: plot width / sample count, rounded to single precision.
float horizontalScale(int width, std::int32_t count);

// Row of a sample: trunc((U - s) * H / (U - L)) evaluated in double, left to right. A result that
// is not finite or does not fit 32 bits is the lowest 32-bit integer.
std::int32_t sampleRow(float upper, float lower, float sample, int height);

// Column of drawn sample i: trunc(i * xs) + 1, the product formed in double.
std::int32_t sampleColumn(std::int32_t index, float scale);

enum class RowClass { Inside, Above, Below };
struct ClampedRow {
    std::int32_t row;
    RowClass where;
};
// Rows at or past the bottom (H) draw on H - 1 and count as below; rows at or above the top
// (0) draw on row 1 and count as above.
ClampedRow clampRow(std::int32_t row, int height);

// Samples the board takes after the stop condition fires: (100 - share) * count / 100.
std::int32_t triggerDelay(std::int16_t preTriggerPercent, std::int32_t sampleCount);

// Column of the trigger marker in a block of `count` values (count > 0) whose trigger is value
// `trigger`: W * trigger / count, truncated toward zero. For a full block split at the share the
// board was armed with, this is W * share / 100.
std::int32_t triggerColumn(int width, std::int32_t trigger, std::int32_t count);

// Index of the first post-trigger value in a block of `delivered` values taken after a stop with
// `delay` post-trigger samples: delivered - delay, at least 0.
std::int32_t postTriggerStart(std::int32_t delivered, std::int32_t delay);
// The same from the count of post-trigger samples the board says its run delivered, where it
// knows one (a run the source cut short after its trigger has fewer than the delay): the block's
// newest `postTriggerCount` values follow the trigger. Without a count, as above.
std::int32_t postTriggerStart(std::int32_t delivered, std::int32_t delay,
                              std::optional<std::int32_t> postTriggerCount);

}  // namespace quorvel
