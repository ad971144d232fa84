/*
 * Pins down the exact text the formatters produce and the values the parsers take from the start
 * of a string. Two tables drive most of it: a row goes through one shared checker, first as a
 * parameterized test under the locale in force, then again in a loop under a locale with a decimal
 * comma. A row added to either table is therefore covered both ways. Separate tests cover what
 * single rows cannot: a float surviving the trip to text and back, and the three-decimal formatter
 * agreeing with the general fixed one over a wide sweep of floats.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "platform/number_format.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Chooses the function a row is sent to in format(). Fixed5_3 and Int take no precision, so their
// rows carry 0 there and it is ignored.
enum class Kind { Fixed, Fixed5_3, General, Int };

struct FormatRow {
    const char* description;
    Kind kind;
    double value;
    int precision;         // decimals for Fixed, precision for General
    const char* expected;  // nullptr: only checked to stay bounded
};
// GoogleTest prints a failing test's parameter through this operator. It has to stay in the
// namespace of FormatRow to be found by argument-dependent lookup; without it the report would
// show the row's raw bytes.
std::ostream& operator<<(std::ostream& os, const FormatRow& row) { return os << row.description; }

// Widening is exact, so the row tests the float's own value and not the double nearest to the same
// decimal. The two can fall on different sides of a tie: 9.9995f prints as 10.000, the double
// 9.9995 as 9.999.
double widened(float f) { return static_cast<double>(f); }

const FormatRow kFormats[] = {
    // "%5.3f": the capture file's values and the limit labels.
    {"half pads to five", Kind::Fixed5_3, 0.5, 0, "0.500"},
    {"exact tie rounds away from zero", Kind::Fixed5_3, 0.3125, 0, "0.313"},
    {"negative exact tie rounds away from zero", Kind::Fixed5_3, -1.0625, 0, "-1.063"},
    {"tie 7/16", Kind::Fixed5_3, 0.4375, 0, "0.438"},
    {"tie 1/16 pads", Kind::Fixed5_3, 0.0625, 0, "0.063"},
    {"tie with a long integer part", Kind::Fixed5_3, 1023.9375, 0, "1023.938"},
    {"carry into a new digit", Kind::Fixed5_3, 9.9996, 0, "10.000"},
    {"float 9.9995 lies above the tie", Kind::Fixed5_3, widened(9.9995f), 0, "10.000"},
    {"double 9.9995 lies below the tie", Kind::Fixed5_3, 9.9995, 0, "9.999"},
    {"double 1.0005 lies below the tie", Kind::Fixed5_3, 1.0005, 0, "1.000"},
    {"double 0.0015 lies above the tie", Kind::Fixed5_3, 0.0015, 0, "0.002"},
    {"negative rounding to zero keeps its sign", Kind::Fixed5_3, -0.0004, 0, "-0.000"},
    {"negative zero keeps its sign", Kind::Fixed5_3, -0.0, 0, "-0.000"},
    {"zero", Kind::Fixed5_3, 0.0, 0, "0.000"},
    {"ten", Kind::Fixed5_3, 10.0, 0, "10.000"},
    {"minus ten", Kind::Fixed5_3, -10.0, 0, "-10.000"},
    {"float 2.5 limit", Kind::Fixed5_3, widened(2.5f), 0, "2.500"},
    {"float 0.1 widened", Kind::Fixed5_3, widened(0.1f), 0, "0.100"},
    {"smallest subnormal", Kind::Fixed5_3, 5e-324, 0, "0.000"},
    {"large value is not cut", Kind::Fixed5_3, 1e10, 0, "10000000000.000"},
    {"infinity padded", Kind::Fixed5_3, kInf, 0, "  inf"},
    {"not a number padded", Kind::Fixed5_3, kNan, 0, "  nan"},
    // "%.*f" at other precisions.
    {"tie to integer", Kind::Fixed, 2.5, 0, "3"},
    {"negative tie to integer", Kind::Fixed, -2.5, 0, "-3"},
    {"half to integer", Kind::Fixed, 0.5, 0, "1"},
    {"tie carrying to 100", Kind::Fixed, 99.5, 0, "100"},
    {"negative rounding to integer zero", Kind::Fixed, -0.4, 0, "-0"},
    {"tie at two places", Kind::Fixed, 0.125, 2, "0.13"},
    {"double 2.675 lies below the tie", Kind::Fixed, 2.675, 2, "2.67"},
    {"negative precision means six", Kind::Fixed, 123.456, -1, "123.456000"},
    {"exact digits of a double", Kind::Fixed, 0.1, 20, "0.10000000000000000555"},
    {"absurd precision is bounded", Kind::Fixed, 0.5, INT_MAX, nullptr},
    {"infinity", Kind::Fixed, kInf, 3, "inf"},
    {"minus infinity", Kind::Fixed, -kInf, 3, "-inf"},
    {"largest double", Kind::Fixed, DBL_MAX, 0,
     "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
     "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
     "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
     "168738177180919299881250404026184124858368"},
    // "%.*g": the float fields of the settings dialog, precision 6.
    {"ten", Kind::General, 10.0, 6, "10"},
    {"minus ten", Kind::General, -10.0, 6, "-10"},
    {"one million takes the exponent form", Kind::General, 1e6, 6, "1e+006"},
    {"six digits stay fixed", Kind::General, 123456.0, 6, "123456"},
    {"seven digits round in exponent form", Kind::General, 1234567.0, 6, "1.23457e+006"},
    {"integer tie rounds away from zero", Kind::General, 1234565.0, 6, "1.23457e+006"},
    {"tie carrying into the exponent", Kind::General, 999999.5, 6, "1e+006"},
    {"1e-4 stays fixed", Kind::General, 0.0001, 6, "0.0001"},
    {"1e-5 takes the exponent form", Kind::General, 0.00001, 6, "1e-005"},
    {"zero", Kind::General, 0.0, 6, "0"},
    {"negative zero", Kind::General, -0.0, 6, "-0"},
    {"trailing zeros stripped", Kind::General, 2.5, 6, "2.5"},
    {"float 0.1 widened", Kind::General, widened(0.1f), 6, "0.1"},
    {"float 2.675 widened", Kind::General, widened(2.675f), 6, "2.675"},
    {"three-digit exponent kept", Kind::General, 1e100, 6, "1e+100"},
    {"small exponent", Kind::General, -1.5e-300, 6, "-1.5e-300"},
    {"largest float", Kind::General, widened(FLT_MAX), 6, "3.40282e+038"},
    {"tie at one digit", Kind::General, 2.5, 1, "3"},
    {"tie at two digits", Kind::General, 0.125, 2, "0.13"},
    {"precision zero counts as one", Kind::General, 123.0, 0, "1e+002"},
    {"seventeen digits", Kind::General, 0.1, 17, "0.10000000000000001"},
    {"absurd precision gives the exact value", Kind::General, 0.1, INT_MAX,
     "0.1000000000000000055511151231257827021181583404541015625"},
    {"not a number", Kind::General, kNan, 6, "nan"},
    {"minus infinity", Kind::General, -kInf, 6, "-inf"},
    // "%d".
    {"header count", Kind::Int, 500, 0, "500"},
    {"negative", Kind::Int, -32768, 0, "-32768"},
    {"zero", Kind::Int, 0, 0, "0"},
};

std::string format(const FormatRow& row) {
    switch (row.kind) {
        case Kind::Fixed:
            return quorvel::formatFixed(row.value, row.precision);
        case Kind::Fixed5_3:
            return quorvel::formatFixed5_3(row.value);
        case Kind::General:
            return quorvel::formatGeneral(row.value, row.precision);
        case Kind::Int:
            // The value is held as a double for all kinds; whole numbers of the size used in the
            // table convert back without loss.
            return quorvel::formatInt(static_cast<long long>(row.value));
    }
    // Each enumerator returns above, so this is reached only by a kind outside the enumeration; it
    // keeps the function from ending without a value.
    return {};
}

// One parse: the text, how much of it may be read and the result. An empty expected means that no
// number is found, which differs from reading 0. Short results are held as doubles too, so that
// both parsers share one table.
struct ParseRow {
    const char* description;
    bool isShort;
    std::string text;
    // Bytes past this count must not influence the result: "123456" with 3 reads 123, and "  7"
    // with 2 leaves just blanks and so no number.
    std::size_t maxBytes;
    std::optional<double> expected;  // NaN: any NaN
};
std::ostream& operator<<(std::ostream& os, const ParseRow& row) { return os << row.description; }

// The two parsers treat numbers that are too large differently: a double overflows to infinity
// with its sign, while a short outside -32768 to 32767 gives no value at all. An incomplete tail
// is dropped without losing the number before it, so "1e" reads 1 and "0xg" reads 0. The limit may
// also cut inside a number: "1e10" with 3 bytes is read as "1e1", which is 10.
const ParseRow kParses[] = {
    // scanf "%lf" on the first 399 bytes.
    {"text after the number is ignored", false, "12abc", 399, 12.0},
    {"leading blanks and sign", false, " \t\r\n\v\f-2.5", 399, -2.5},
    {"plus sign", false, "+3", 399, 3.0},
    {"exponent", false, "1.5e+2x", 399, 150.0},
    {"exponent without digits is not taken", false, "1e", 399, 1.0},
    {"fraction only", false, ".5", 399, 0.5},
    {"point without fraction", false, "5.", 399, 5.0},
    {"comma is not a decimal point", false, "1,5", 399, 1.0},
    {"nearest double", false, "0.1", 399, 0.1},
    {"smallest subnormal", false, "4.9e-324", 399, 5e-324},
    {"hex float", false, "0x1p3", 399, 8.0},
    {"hex float with fraction", false, "0X1.8p1", 399, 3.0},
    {"negative hex", false, "-0x10", 399, -16.0},
    {"0x without digits reads 0", false, "0xg", 399, 0.0},
    {"bare 0x reads 0", false, "0x", 399, 0.0},
    {"inf", false, "inf", 399, kInf},
    {"infinity in any case", false, "-InFiNiTy", 399, -kInf},
    {"nan", false, "nan", 399, kNan},
    {"nan with payload", false, "NaN(123)", 399, kNan},
    {"overflow gives infinity", false, "1e999", 399, kInf},
    {"negative overflow", false, "-1e999", 399, -kInf},
    {"long mantissa overflow", false, "123456789e99999999999999999999", 399, kInf},
    {"hex overflow", false, "0x1p99999", 399, kInf},
    {"underflow gives zero", false, "1e-999", 399, 0.0},
    {"leading zeros before underflow", false, "0.000001e-400", 399, 0.0},
    {"empty", false, "", 399, std::nullopt},
    {"letters", false, "abc", 399, std::nullopt},
    {"blanks only", false, "   ", 399, std::nullopt},
    {"sign only", false, "-", 399, std::nullopt},
    {"point only", false, ".", 399, std::nullopt},
    {"two signs", false, "+-1", 399, std::nullopt},
    {"double minus", false, "--1", 399, std::nullopt},
    {"only the first bytes are read", false, "123456", 3, 123.0},
    {"number beyond the limit", false, "  7", 2, std::nullopt},
    {"limit inside the exponent", false, "1e10", 3, 10.0},
    // scanf "%hd" on the first 63 bytes.
    {"short", true, "123", 63, 123.0},
    {"short minimum", true, " -32768", 63, -32768.0},
    {"short maximum", true, "+32767", 63, 32767.0},
    {"short just above the range", true, "32768", 63, std::nullopt},
    {"short just below the range", true, "-32769", 63, std::nullopt},
    {"short far out of range", true, "99999999999999999999999", 63, std::nullopt},
    {"short text after digits ignored", true, "12abc", 63, 12.0},
    {"short leading zeros", true, "0012", 63, 12.0},
    {"short fraction ignored", true, "1.9", 63, 1.0},
    {"short hex reads its 0", true, "0x10", 63, 0.0},
    {"short empty", true, "", 63, std::nullopt},
    {"short letters", true, "x1", 63, std::nullopt},
    {"short sign only", true, "-", 63, std::nullopt},
    {"short first bytes only", true, "12345", 2, 12.0},
    {"short digits beyond a 63-byte limit", true, std::string(63, ' ') + "5", 63, std::nullopt},
};

// Must return void, as the fatal assertion inside it returns from the function. That ends this row
// only, so a caller looping over the table goes on to the next one.
void checkParse(const ParseRow& row) {
    std::optional<double> got;
    if (row.isShort) {
        auto s = quorvel::parseLeadingShort(row.text, row.maxBytes);
        if (s) got = *s;
    } else {
        got = quorvel::parseLeadingDouble(row.text, row.maxBytes);
    }
    ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.description;
    // Both sides are known to agree here, so an empty result was the expected one; past this point
    // both can be dereferenced.
    if (!got) return;
    // NaN compares unequal even to itself, so an equality check would fail on a correct result.
    if (std::isnan(*row.expected)) {
        EXPECT_TRUE(std::isnan(*got)) << row.description;
    } else {
        EXPECT_EQ(*got, *row.expected) << row.description;
        // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(*got), std::signbit(*row.expected)) << row.description;
    }
}

class NumberFormat : public ::testing::TestWithParam<FormatRow> {};
void checkFormat(const FormatRow& row) {
    std::string got = format(row);
    if (row.expected) {
        EXPECT_EQ(got, row.expected) << row.description;
    } else {  // only bounded: "0.5000..." of at most a few thousand characters
        // These checks fit a value of 0.5 with a huge precision. Another row with a null expected
        // text would also have to start with "0.50".
        EXPECT_EQ(got.substr(0, 4), "0.50") << row.description;
        EXPECT_LT(got.size(), 4000U) << row.description;
    }
}

TEST_P(NumberFormat, Formats) { checkFormat(GetParam()); }
// The generated tests are numbered by position in the table, so a row inserted in the middle
// renumbers those after it; the description identifies a row reliably.
INSTANTIATE_TEST_SUITE_P(Table, NumberFormat, ::testing::ValuesIn(kFormats));

class NumberParse : public ::testing::TestWithParam<ParseRow> {};
TEST_P(NumberParse, Parses) { checkParse(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, NumberParse, ::testing::ValuesIn(kParses));

TEST(NumberParse, NegativeZeroKeepsItsSign) {
    auto v = quorvel::parseLeadingDouble("-0", 399);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 0.0);
    EXPECT_TRUE(std::signbit(*v));
}

// Nine significant digits are enough to tell any two floats apart. The list includes the largest
// float and the smallest normal one, where the exponent is at its limits.
TEST(NumberFormat, FormattedFloatsReadBackExactly) {
    // A float field shown at precision 9 and read back gives the same float: the pair agrees.
    for (float f : {0.1f, -2.5f, 1e-7f, 3.4028235e38f, 1.17549435e-38f, 123456.789f}) {
        auto back = quorvel::parseLeadingDouble(quorvel::formatGeneral(f, 9), 399);
        ASSERT_TRUE(back);
        // The comparison is made as float because the text is rounded: 0.1f is written as
        // 0.100000001, which as a double is not the widened 0.1f but converts back to the same
        // float.
        EXPECT_EQ(static_cast<float>(*back), f) << quorvel::formatGeneral(f, 9);
    }
}

// The capture's values are floats; "%5.3f" of every float must match the general fixed-point
// formatting, padded to five: around every tie of the third decimal within the board's range and
// beyond, and on a spread of floats of every magnitude.
TEST(NumberFormat, FloatsFormatLikeTheGeneralFixedForm) {
    // Builds the reference text. Three decimals already fill five characters, as in "0.000", so
    // finite values get no blanks; the padding matters for short text such as "inf".
    auto general = [](double v) {
        std::string s = quorvel::formatFixed(v, 3);
        if (s.size() < 5) s.insert(0, 5 - s.size(), ' ');
        return s;
    };
    // The fatal assertion leaves just this lambda, so the sweeps below continue after a mismatch.
    // The hexadecimal form in the message identifies the failing float exactly.
    auto check = [&](float f) {
        const double v = static_cast<double>(f);
        ASSERT_EQ(quorvel::formatFixed5_3(v), general(v)) << std::hexfloat << v;
    };
    // A float is a tie of the third decimal exactly when it is an odd number of sixteenths
    // (x * 1000 = n + 1/2 needs 125 to divide the numerator of x * 2000): every sixteenth up to
    // 1100 V either side, with its float neighbours.
    for (int k = -17600; k <= 17600; ++k) {
        // Exact, since k fits a float's 24-bit significand and 16 is a power of two. For k = 5
        // this is 0.3125, a tie; for k = 2 it is 0.125, which needs no rounding.
        const float f = static_cast<float>(k) / 16.0f;
        check(f);
        // INFINITY is a float, which selects the float overload and so a step of one float. With a
        // double argument the step would be far smaller and would vanish when converted back for
        // check(). Just below 0.3125 the text must be 0.312, just above it 0.313.
        check(std::nextafter(f, INFINITY));
        check(std::nextafter(f, -INFINITY));
    }
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same sequence on every
    // run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1664525U + 1013904223U;
        float f;
        std::uint32_t bits = state;
        // Taking the bits as a float, rather than converting the number, spreads the values over
        // all exponents and both signs. Copying the bytes avoids reading an integer through a
        // float pointer, which is undefined.
        std::memcpy(&f, &bits, sizeof f);
        // Patterns whose exponent bits are all ones, about one in 256, are infinities or NaNs; the
        // tables have rows for those.
        if (!std::isfinite(f)) continue;
        check(f);
    }
    // Adds both zeros, the smallest subnormals and large magnitudes. 999999.9375 is 15999999
    // sixteenths, an odd count and so a tie far beyond the range swept above.
    for (float f : {0.0f, -0.0f, 1e-45f, -1e-45f, 999999.9375f, 1e9f, -1e9f, 1e30f}) check(f);
}

// The toolkit sets the C locale from the environment (setlocale(LC_ALL, "")). Under a locale
// whose decimal point is a comma, every row must still come out the same. A machine without that
// locale gets it built into a private folder (about a second); one that cannot build it (no
// `locales` package, see scripts/install-deps.sh) fails here rather than passing untested.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // A null locale asks for the current setting without changing it. The result is copied
        // into a string because later setlocale calls may overwrite the buffer it points to.
        m_previous = std::setlocale(LC_ALL, nullptr);
        // With the locale already installed nothing is built, m_dir stays empty and TearDown
        // leaves the environment alone.
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return;
#ifdef _WIN32
        // This system's own name for a locale whose decimal point is a comma.
        ASSERT_TRUE(std::setlocale(LC_ALL, "German_Germany.1252") ||
                    std::setlocale(LC_ALL, "de-DE"))
            << "no German locale here";
#else
        m_dir.emplace("quorvel-locale");
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + m_dir->file("de_DE.UTF-8") + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0)
            << "localedef could not build de_DE.UTF-8 (is the locales package installed?)";
        // The C library looks for locales in this folder, so the variable has to be set before the
        // next setlocale call.
        setenv("LOCPATH", m_dir->path().c_str(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 not loadable";
#endif
    }
    // Runs even when an assertion in SetUp has failed. The locale belongs to the whole process, so
    // leaving it changed would carry over into later tests.
    void TearDown() override {
        std::setlocale(LC_ALL, m_previous.c_str());
        if (m_dir) unsetenv("LOCPATH");
    }
    std::string m_previous;
    // Holds a value only when SetUp went on to build the locale itself, which is how TearDown
    // knows that LOCPATH was touched.
    std::optional<quorvel::test::TempDir> m_dir;
};

TEST_F(CommaLocale, EveryRowIsUnchanged) {
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Shows that the C library's own formatting now uses the comma. Without this the rows could
    // pass under a locale with a decimal point and prove nothing.
    ASSERT_STREQ(probe, "0,5") << "the locale is not in force";
    for (const FormatRow& row : kFormats) checkFormat(row);
    for (const ParseRow& row : kParses) checkParse(row);
}

}  // namespace
