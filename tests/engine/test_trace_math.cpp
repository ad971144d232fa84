#include <gtest/gtest.h>

#include <limits>

#include "engine/trace_math.h"

namespace quorvel {
namespace {

constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();

TEST(TraceMath, ColumnsUseTheSinglePrecisionScaleWidenedToDouble) {
    struct Row {
        const char* what;
        int width;
        std::int32_t count;
        std::int32_t index;
        std::int32_t column;
    };
    const Row rows[] = {
        {"last drawn sample lands one past the last column", 126, 1000, 996, 126},
        {"first drawn sample", 126, 1000, 1, 1},
        {"150/950 in single precision lies just below 3/19", 150, 950, 76, 12},
        {"exact quarter", 100, 400, 8, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(sampleColumn(r.index, horizontalScale(r.width, r.count)), r.column);
    }
    EXPECT_GT(static_cast<double>(horizontalScale(126, 1000)), 0.126);
    EXPECT_LT(static_cast<double>(horizontalScale(150, 950)), 3.0 / 19.0);
}

TEST(TraceMath, RowsAndTheirClassification) {
    struct Row {
        const char* what;
        float upper, lower, sample;
        int height;
        std::int32_t row;
        std::int32_t clamped;
        RowClass where;
    };
    const Row rows[] = {
        {"sample at the upper limit is row 0, drawn on row 1, above", 10, -10, 10, 200, 0, 1,
         RowClass::Above},
        {"sample at the lower limit is row H, drawn on H-1, below", 10, -10, -10, 200, 200, 199,
         RowClass::Below},
        {"middle", 10, -10, 0, 200, 100, 100, RowClass::Inside},
        {"less than one row below the upper limit counts as above", 10, -10, 9.95f, 200, 0, 1,
         RowClass::Above},
        {"far above truncates toward zero, negative", 10, -10, 15, 200, -50, 1, RowClass::Above},
        {"far below", 10, -10, -30, 200, 400, 199, RowClass::Below},
        {"equal limits give no finite row", 5, 5, 1, 200, kLowest, 1, RowClass::Above},
        {"equal limits and the sample on them (0/0)", 5, 5, 5, 200, kLowest, 1, RowClass::Above},
        {"inverted limits flip the trace", -10, 10, 5, 200, 150, 150, RowClass::Inside},
        {"inverted limits, sample past the lower edge", -10, 10, -12, 200, -20, 1, RowClass::Above},
        {"row beyond 32 bits", 1e-3f, 0, -3e38f, 200, kLowest, 1, RowClass::Above},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::int32_t row = sampleRow(r.upper, r.lower, r.sample, r.height);
        EXPECT_EQ(row, r.row);
        const ClampedRow c = clampRow(row, r.height);
        EXPECT_EQ(c.row, r.clamped);
        EXPECT_EQ(c.where, r.where);
    }
}

TEST(TraceMath, TriggerArithmetic) {
    struct Row {
        std::int16_t share;
        std::int32_t delay;
        std::int32_t markerAt126;
    };
    const Row rows[] = {{0, 1000, 0}, {50, 500, 63}, {100, 0, 126}, {33, 670, 41}, {1, 990, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.share);
        EXPECT_EQ(triggerDelay(r.share, 1000), r.delay);
        EXPECT_EQ(markerColumn(126, r.share), r.markerAt126);
    }
    EXPECT_EQ(postTriggerStart(1000, 500), 500);
    EXPECT_EQ(postTriggerStart(1000, 0), 1000);
    EXPECT_EQ(postTriggerStart(300, 500), 0);
    EXPECT_EQ(postTriggerStart(700, 500), 200);
    EXPECT_EQ(postTriggerStart(0, 0), 0);
}

}  // namespace
}  // namespace quorvel
