// The settings fields' numbers, read the same way by both builds: one table, run by the Linux
// tests and by the Windows tests under Wine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/number_format.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// One text goes through both readers, and the two answers are independent: "40000" is a valid
// number but no valid integer, while "0x10" gives 16 as a number and 0 as an integer.
struct ReadRow {
    const char* description;
    const char* text;
    std::optional<float> number;          // nullopt: "Please enter a number."
    std::optional<std::int16_t> integer;  // nullopt: "Please enter an integer."
};

const ReadRow kRows[] = {
    {"an infinity is a number (no limit on that side)", "inf", kInf, std::nullopt},
    {"NaN is refused: a limit of NaN would disarm the trigger", "nan", std::nullopt, std::nullopt},
    {"hexadecimal, as the C standard reads it; the integer stops at the x", "0x10", 16.0f, 0},
    {"an exponent; the integer stops at the e", "1e1", 10.0f, 1},
    {"blanks first, text after the number ignored", "  12abc", 12.0f, 12},
    {"a full-width digit is no digit", "５", std::nullopt, std::nullopt},
    {"empty", "", std::nullopt, std::nullopt},
    {"minus zero keeps its sign", "-0", -0.0f, 0},
    {"beyond the float range: an infinity of the same sign", "1e39", kInf, 1},
    {"below it: minus infinity", "-1e39", -kInf, -1},
    {"beyond the double range too", "1e400", kInf, 1},
    {"too small for a double: zero", "1e-400", 0.0f, 1},
    {"infinity spelled out, any case, signed", "-Infinity", -kInf, std::nullopt},
    {"a hexadecimal fraction and binary exponent", "0x1.8p1", 3.0f, 0},
    {"0x without a hexadecimal digit is the number 0", "0xg", 0.0f, 0},
    {"a point first", ".5", 0.5f, std::nullopt},
    {"a sign alone", "-", std::nullopt, std::nullopt},
    {"a lone point", ".", std::nullopt, std::nullopt},
    {"an exponent without digits ends the number before the e", "2e+", 2.0f, 2},
    {"a plus sign", "+7", 7.0f, 7},
    {"an integer beyond 16 bits is refused, the number is not", "40000", 40000.0f, std::nullopt},
};

// The trace prefix names the row, because the assertions below sit in one loop and would otherwise
// not tell which text failed.
TEST(NumberReading, BothBuildsReadEveryFieldTextTheSameWay) {
    for (const ReadRow& row : kRows) {
        SCOPED_TRACE(std::string(row.description) + ": \"" + row.text + "\"");
        const std::optional<float> number = quorvel::readFloatField(row.text);
        // This must be an ASSERT: the dereferences below need both optionals filled. A mismatch
        // therefore ends the whole test, and the rows after it are not run.
        ASSERT_EQ(number.has_value(), row.number.has_value());
        if (number) {
            EXPECT_EQ(*number, *row.number);
            // -0.0f == 0.0f holds, so the comparison above cannot tell "-0" read as plain zero
            // from the right answer; the sign bit can.
            EXPECT_EQ(std::signbit(*number), std::signbit(*row.number));
        }
        // The optionals are compared whole, so an integer 0, as for "0xg", differs from a refusal,
        // as for ".5".
        EXPECT_EQ(quorvel::readShortField(row.text), row.integer);
    }
}

TEST(NumberReading, OnlyTheFieldsBufferIsRead) {
    // 399 bytes of a float field and 63 of an integer field are read; what lies after is not.
    EXPECT_EQ(quorvel::readFloatField(std::string(398, ' ') + "12"), 1.0f);
    // The 399 blanks use up the whole limit and the digit sits at index 399, just past it. The
    // reader sees blanks alone and refuses the text.
    EXPECT_EQ(quorvel::readFloatField(std::string(399, ' ') + "1"), std::nullopt);
    // The '1' is byte 63, the last one read, and the '2' is cut off, so the result is 1 and not
    // 12.
    EXPECT_EQ(quorvel::readShortField(std::string(62, ' ') + "12"), 1);
    EXPECT_EQ(quorvel::readShortField(std::string(63, ' ') + "1"), std::nullopt);
}

}  // namespace
