// The trace's arithmetic as pure functions: sample to column and row, the row's class, and the
// trigger split. Each row of a table is a test of its own, named after what it shows.
#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <string>

#include "engine/trace_math.h"

namespace quorvel {
namespace {

// The row expected where the quotient has no 32-bit value: a division by zero, 0/0 or a result out
// of range. Being negative, it clamps to row 1 and counts as above, even for a sample far below
// both limits.
constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();

// A row's name for the test list: its description with every other character as '_'.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info) {
    // gtest accepts letters, digits and underscores here and wants names unique within an
    // instantiation, so two descriptions that differ just in punctuation would collide.
    std::string name = info.param.what;
    for (char& c : name) {
        // isalnum is undefined for a negative char, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// ---- columns ----------------------------------------------------------------------------------

struct ColumnRow {
    const char* what;
    int width;
    std::int32_t count;
    std::int32_t index;
    std::int32_t column;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the row type's namespace.
// Without it a failure prints the struct's raw bytes.
void PrintTo(const ColumnRow& r, std::ostream* os) { *os << r.what; }

class SampleColumn : public testing::TestWithParam<ColumnRow> {};

TEST_P(SampleColumn, UsesTheSinglePrecisionScaleWidenedToDouble) {
    const ColumnRow& r = GetParam();
    // The expected columns fit the product truncated, plus one: 996 * 0.126 = 125.496 gives 126.
    // For 76 the exact product would be 12 and the column 13, but the scale rounded down leaves it
    // just under 12, so 12 is right.
    EXPECT_EQ(sampleColumn(r.index, horizontalScale(r.width, r.count)), r.column);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SampleColumn,
    testing::Values(
        ColumnRow{"last drawn sample lands one past the last column", 126, 1000, 996, 126},
        ColumnRow{"first drawn sample", 126, 1000, 1, 1},
        ColumnRow{"150 of 950 in single precision lies just below 3 of 19", 150, 950, 76, 12},
        ColumnRow{"exact quarter", 100, 400, 8, 3}),
    rowName<ColumnRow>);

TEST(HorizontalScale, IsTheSinglePrecisionQuotient) {
    // 126/1000 rounds up in single precision, 150/950 down: the column rows above depend on it.
    EXPECT_GT(static_cast<double>(horizontalScale(126, 1000)), 0.126);
    // Compared in double on purpose: 3.0f / 19.0f would round to the same float and hide the
    // difference.
    EXPECT_LT(static_cast<double>(horizontalScale(150, 950)), 3.0 / 19.0);
}

// ---- rows and their class ---------------------------------------------------------------------

struct RowRow {
    const char* what;
    float upper, lower, sample;
    int height;
    // The row before clamping; it may be negative or past the height.
    std::int32_t row;
    std::int32_t clamped;
    RowClass where;
};
void PrintTo(const RowRow& r, std::ostream* os) { *os << r.what; }

class SampleRow : public testing::TestWithParam<RowRow> {};

TEST_P(SampleRow, IsClampedAndClassified) {
    const RowRow& r = GetParam();
    const std::int32_t row = sampleRow(r.upper, r.lower, r.sample, r.height);
    EXPECT_EQ(row, r.row);
    const ClampedRow c = clampRow(row, r.height);
    EXPECT_EQ(c.row, r.clamped);
    EXPECT_EQ(c.where, r.where);
}

// The finite rows fit (upper - sample) / (upper - lower) * height, truncated: 9.95 between 10 and
// -10 gives 0.05 / 20 * 200 = 0.5, so row 0. Inverted limits make the divisor negative: (-10 - 5)
// / -20 * 200 = 150.
INSTANTIATE_TEST_SUITE_P(
    Rows, SampleRow,
    testing::Values(
        RowRow{"sample at the upper limit is row 0, drawn on row 1, above", 10, -10, 10, 200, 0, 1,
               RowClass::Above},
        RowRow{"sample at the lower limit is row H, drawn on H-1, below", 10, -10, -10, 200, 200,
               199, RowClass::Below},
        RowRow{"middle", 10, -10, 0, 200, 100, 100, RowClass::Inside},
        RowRow{"less than one row below the upper limit counts as above", 10, -10, 9.95f, 200, 0, 1,
               RowClass::Above},
        RowRow{"far above truncates toward zero, negative", 10, -10, 15, 200, -50, 1,
               RowClass::Above},
        RowRow{"far below", 10, -10, -30, 200, 400, 199, RowClass::Below},
        RowRow{"equal limits give no finite row", 5, 5, 1, 200, kLowest, 1, RowClass::Above},
        RowRow{"equal limits and the sample on them (0/0)", 5, 5, 5, 200, kLowest, 1,
               RowClass::Above},
        RowRow{"inverted limits flip the trace", -10, 10, 5, 200, 150, 150, RowClass::Inside},
        RowRow{"inverted limits, sample past the lower edge", -10, 10, -12, 200, -20, 1,
               RowClass::Above},
        RowRow{"row beyond 32 bits", 1e-3f, 0, -3e38f, 200, kLowest, 1, RowClass::Above}),
    rowName<RowRow>);

// ---- the trigger split ------------------------------------------------------------------------

struct ShareRow {
    const char* what;
    // Percent of the block that lies before the trigger.
    std::int16_t share;
    std::int32_t delay;  // of a 1000-sample block
    std::int32_t markerAt126;
};
void PrintTo(const ShareRow& r, std::ostream* os) { *os << r.what; }

class TriggerShare : public testing::TestWithParam<ShareRow> {};

TEST_P(TriggerShare, GivesTheDelayAndTheMarkerColumn) {
    const ShareRow& r = GetParam();
    // The delay is the rest of the block: a share of 33 leaves 67 % of 1000, so 670. The
    // post-trigger part then starts at 330, and 126 * 330 / 1000 = 41.58 truncates to column 41.
    EXPECT_EQ(triggerDelay(r.share, 1000), r.delay);
    // A full block split at the share: the marker stands at W * share / 100.
    EXPECT_EQ(triggerColumn(126, postTriggerStart(1000, r.delay), 1000), r.markerAt126);
}

INSTANTIATE_TEST_SUITE_P(Rows, TriggerShare,
                         testing::Values(ShareRow{"no pre-trigger share", 0, 1000, 0},
                                         ShareRow{"half", 50, 500, 63},
                                         ShareRow{"all pre-trigger", 100, 0, 126},
                                         ShareRow{"a third truncates", 33, 670, 41},
                                         ShareRow{"one percent", 1, 990, 1}),
                         rowName<ShareRow>);

struct PostTriggerRow {
    const char* what;
    std::int32_t delivered;
    std::int32_t delay;
    std::int32_t start;
};
void PrintTo(const PostTriggerRow& r, std::ostream* os) { *os << r.what; }

// The table's tests are registered as Rows/PostTriggerStart, so the plain TEST of the same name
// further down does not mix two fixtures in one suite.
class PostTriggerStart : public testing::TestWithParam<PostTriggerRow> {};

TEST_P(PostTriggerStart, IsTheDeliveredCountLessTheDelay) {
    const PostTriggerRow& r = GetParam();
    EXPECT_EQ(postTriggerStart(r.delivered, r.delay), r.start);
}

// A start equal to the delivered count is one past the last sample, meaning no post-trigger part.
// The difference is held at 0 when fewer values came than the delay.
INSTANTIATE_TEST_SUITE_P(
    Rows, PostTriggerStart,
    testing::Values(PostTriggerRow{"full block, half delay", 1000, 500, 500},
                    PostTriggerRow{"no delay starts past the block", 1000, 0, 1000},
                    PostTriggerRow{"fewer values than the delay start at 0", 300, 500, 0},
                    PostTriggerRow{"a short block", 700, 500, 200},
                    PostTriggerRow{"nothing delivered", 0, 0, 0}),
    rowName<PostTriggerRow>);

// With the board's count of post-trigger samples the run delivered, the count decides, not the
// delay it was armed with.
TEST(PostTriggerStart, FollowsTheBoardsCountWhereItHasOne) {
    struct Row {
        std::int32_t delivered, delay;
        std::optional<std::int32_t> count;
        std::int32_t start;
    };
    // A count of 160 gives 1000 - 160 = 840. Zero is a real count and puts the start at the end of
    // the block, while a negative one is treated like a missing one and the delay of 500 decides.
    for (const Row& r :
         {Row{1000, 500, 160, 840}, Row{1000, 500, std::nullopt, 500}, Row{1000, 500, 0, 1000},
          Row{300, 500, 1000, 0}, Row{1000, 500, -1, 500}}) {
        // -99 marks a missing count in the failure text; no row uses it as a value.
        EXPECT_EQ(postTriggerStart(r.delivered, r.delay, r.count), r.start)
            << r.delivered << " " << r.delay << " " << r.count.value_or(-99);
    }
}

}  // namespace
}  // namespace quorvel
