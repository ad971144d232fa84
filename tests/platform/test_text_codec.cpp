/*
 * Checks the conversion between UTF-8 and CP932 in both directions, with byte-exact tables for the
 * awkward cases and sweeps over whole code ranges for the rest. The tables fix how bad input is
 * replaced by question marks, which a round trip cannot show because the replacement loses the
 * original. The sweeps use iconv as an independent judge, then convert there and back, and count
 * what they compared so that an empty sweep fails. Further tests convert a large text and run the
 * converters from several threads at once. The last group repeats the key cases where QString
 * meets CP932 text.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <QString>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_codec.h"
#include "tests/support/platform_internals.h"

using quorvel::cp932FromUtf8;
using quorvel::utf8FromCp932;

namespace {

// The texts are std::string and not char pointers so that the embedded NUL row keeps its full
// length of 3 bytes.
struct CodecRow {
    const char* description;
    std::string utf8;
    std::string cp932;
};

// GoogleTest prints a parameter through this operator, so a failing row shows its description.
std::ostream& operator<<(std::ostream& os, const CodecRow& row) { return os << row.description; }

// Both directions give these exact bytes.
const CodecRow kRoundTrips[] = {
    {"empty", "", ""},
    {"ASCII keeps backslash and tilde", "a\\b~c\r\n", "a\\b~c\r\n"},
    {"embedded NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"capture header, trail bytes in ASCII range", "ポストトリガ開始位置：",
     "\x83\x7C\x83\x58\x83\x67\x83\x67\x83\x8A\x83\x4B\x8A\x4A\x8E\x6E\x88\xCA\x92\x75\x81\x46"},
    {"Microsoft variants: wave dash and minus", "～－", "\x81\x60\x81\x7C"},
    {"trail byte 0x5C (so)", "ソ表", "\x83\x5C\x95\x5C"},
    {"half-width katakana", "ｱｲｳ", "\xB1\xB2\xB3"},
    {"NEC special characters", "①㈱", "\x87\x40\x87\x8A"},
    {"mixed with ASCII around it", "x=フリーランモード(下限値オーバー)\r\n",
     "x=\x83\x74\x83\x8A\x81\x5B\x83\x89\x83\x93\x83\x82\x81\x5B\x83\x68(\x89\xBA\x8C\xC0\x92\x6C"
     "\x83\x49\x81\x5B\x83\x6F\x81\x5B)\r\n"},
};

class CodecRoundTrip : public ::testing::TestWithParam<CodecRow> {};

TEST_P(CodecRoundTrip, BothDirections) {
    const CodecRow& row = GetParam();
    EXPECT_EQ(cp932FromUtf8(row.utf8), row.cp932);
    EXPECT_EQ(utf8FromCp932(row.cp932), row.utf8);
    // J has to give the same bytes as cp932FromUtf8, since other tests build their CP932 literals
    // with it.
    EXPECT_EQ(J(row.utf8), row.cp932);
}

INSTANTIATE_TEST_SUITE_P(Table, CodecRoundTrip, ::testing::ValuesIn(kRoundTrips));

struct OneWayRow {
    const char* description;
    std::string input;
    std::string expected;
};
std::ostream& operator<<(std::ostream& os, const OneWayRow& row) { return os << row.description; }

const OneWayRow kToCp932[] = {
    {"character outside CP932", "a\xC3\xA9z", "a?z"},            // é
    {"astral character is one ?", "a\xF0\x9F\x98\x80z", "a?z"},  // emoji, 4 bytes
    {"Hangul next to kana", "\xED\x95\x9C\xE3\x82\xA2", "?\x83\x41"},
    {"stray continuation byte", "a\x80z", "a?z"},
    {"truncated sequence at the end", "a\xE3\x82", "a??"},
    {"invalid lead byte",
     "\xFF"
     "A",
     "?A"},
    {"encoded surrogate is malformed", "\xED\xA0\x80", "???"},
};

class ToCp932 : public ::testing::TestWithParam<OneWayRow> {};
TEST_P(ToCp932, UnmappableBecomesQuestionMark) {
    EXPECT_EQ(cp932FromUtf8(GetParam().input), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Table, ToCp932, ::testing::ValuesIn(kToCp932));

// When a lead byte has no valid trail byte, just the lead is replaced and the next byte is read
// afresh, so 83 0A gives "?" and keeps the line feed. A valid pair is consumed whole: in 83 83 41
// the second 83 is a trail byte, and 41 is then a plain "A".
const OneWayRow kFromCp932[] = {
    {"byte 0x80 is not CP932", "a\x80z", "a?z"},
    {"byte 0xA0 is not CP932", "\xA0", "?"},
    {"bytes 0xFD-0xFF are not CP932", "\xFD\xFE\xFF", "???"},
    {"lead byte alone at the end", "ab\x83", "ab?"},
    {"lead byte before a control character", "\x83\n", "?\n"},
    {"lead byte before a blank", "\x83 x", "? x"},
    {"pair read as a pair, not as two leads", "\x83\x83\x41",
     "\xE3\x83\xA3"
     "A"},
};

class FromCp932 : public ::testing::TestWithParam<OneWayRow> {};
TEST_P(FromCp932, InvalidByteBecomesQuestionMark) {
    EXPECT_EQ(utf8FromCp932(GetParam().input), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Table, FromCp932, ::testing::ValuesIn(kFromCp932));

// iconv itself, one character at a time, is the reference for every code in both directions.
std::optional<std::string> iconvOnce(const char* to, const char* from, const std::string& in) {
    // iconv_open takes the target encoding first and the source second, the order of this
    // function's own parameters.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char out[16];
    char* src = const_cast<char*>(in.data());
    char* dst = out;
    // Sixteen bytes are ample for the one character converted per call.
    std::size_t srcLeft = in.size(), dstLeft = sizeof out;
    std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // iconv returns -1 for an invalid code and also for an incomplete one. A lone lead byte
    // therefore gives nullopt, which the sweep below uses to tell it from a complete single-byte
    // code.
    if (rc == static_cast<std::size_t>(-1)) return std::nullopt;
    // iconv has moved dst past the last byte written, so the range from out to dst is the result,
    // even if it holds a NUL.
    return std::string(out, dst);
}

TEST(TextCodec, AgreesWithIconvOnEveryCode) {
    int checked = 0;
    for (int lead = 0; lead < 256; ++lead) {
        std::string one{static_cast<char>(lead)};
        auto single = iconvOnce("UTF-8", "CP932", one);
        if (single) {
            ASSERT_EQ(utf8FromCp932(one), *single) << std::hex << lead;
            // A byte that is complete by itself starts no pair; adding a second byte would test
            // two characters instead of one code.
            continue;
        }
        for (int trail = 0; trail < 256; ++trail) {
            std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            auto pair = iconvOnce("UTF-8", "CP932", code);
            if (!pair) continue;
            ASSERT_EQ(utf8FromCp932(code), *pair) << std::hex << lead << " " << trail;
            ++checked;
        }
    }
    // Without this floor the test could pass the first sweep with nothing compared, for instance
    // if iconv could not open CP932 and refused every code.
    EXPECT_GT(checked, 7000);
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
        // Surrogates are halves of UTF-16 pairs, not characters, and have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string utf8 = QString::fromUcs4(&cp, 1).toStdString();
        auto expected = iconvOnce("CP932", "UTF-8", utf8);
        // iconv refuses a character that CP932 lacks, while the codec under test puts a question
        // mark there, so nullopt is translated into "?".
        ASSERT_EQ(cp932FromUtf8(utf8), expected ? *expected : "?") << std::hex << int(cp);
    }
}

TEST(TextCodec, EveryDoubleByteCodeRoundTripsThroughUtf8) {
    int mapped = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        // Bytes from A0 to DF do not lead a pair; the half-width katakana lie in this range as
        // single bytes.
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            std::string utf8 = utf8FromCp932(code);
            // An unassigned code shows up as a question mark in the output. No assigned
            // double-byte code converts to the ASCII one, so its presence is enough to skip the
            // pair.
            if (utf8 == "??" || utf8.find('?') != std::string::npos) continue;
            ++mapped;
            // CP932 has duplicate codes (NEC and IBM extensions), so compare in UTF-8.
            ASSERT_EQ(utf8FromCp932(cp932FromUtf8(utf8)), utf8) << std::hex << lead << trail;
        }
    }
    // A codec that answered "?" to everything would skip all pairs above and pass, were it not for
    // this count.
    EXPECT_GT(mapped, 7000);
}

TEST(TextCodec, LargeMixedTextRoundTrips) {
    std::string unit = "リミットオーバーが発生しました\r\nAioGetAiSamplingDataEx 0.313\r\n";
    std::string utf8;
    while (utf8.size() < (1U << 20)) utf8 += unit;
    std::string cp932 = cp932FromUtf8(utf8);
    // The kana take three bytes in UTF-8 and two in CP932, and the ASCII part is equal in both, so
    // the result must be shorter.
    EXPECT_LT(cp932.size(), utf8.size());
    EXPECT_EQ(utf8FromCp932(cp932), utf8);
}

TEST(TextCodec, ConcurrentConversionsDoNotInterfere) {
    const std::string utf8 = "ポストトリガ開始位置：500\r\n～－ソ";
    const std::string cp932 = cp932FromUtf8(utf8);
    // One counter per thread: the threads write to separate elements, so they need no lock, and
    // the main thread reads the counts after joining them all.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread runs; the texts are
        // shared by reference and not modified.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (cp932FromUtf8(utf8) != cp932 || utf8FromCp932(cp932) != utf8) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(QtText, ConvertsAtTheToolkitBoundary) {
    const std::string cp932 = J("DC電圧の異常検出（高速版）");
    EXPECT_EQ(quorvel::internal::qtFromCp932(cp932),
              QString::fromUtf8("DC電圧の異常検出（高速版）"));
    EXPECT_EQ(quorvel::internal::cp932FromQt(QString::fromUtf8("DC電圧の異常検出（高速版）")),
              cp932);
    EXPECT_EQ(quorvel::internal::qtFromCp932("plain\\ASCII~"), QStringLiteral("plain\\ASCII~"));
    EXPECT_EQ(quorvel::internal::cp932FromQt(QStringLiteral("plain")), "plain");
    // The second byte, 5C, is the code of a backslash in ASCII. Here it belongs to the pair and
    // must not come out as a character of its own.
    EXPECT_EQ(quorvel::internal::qtFromCp932(std::string("\x83\x5C")), QString::fromUtf8("ソ"));
}

TEST(QtText, CharactersOutsideCp932BecomeQuestionMarks) {
    // The emoji takes two QChar units in a QString but still gives a single question mark.
    EXPECT_EQ(quorvel::internal::cp932FromQt(QString::fromUtf8("é😀ア")), "??\x83\x41");
    // Built from single units because valid UTF-8 cannot express half a surrogate pair. The "x"
    // after it must survive the replacement.
    QString loneSurrogate;
    loneSurrogate.append(QChar(0xD800));
    loneSurrogate.append(QLatin1Char('x'));
    EXPECT_EQ(quorvel::internal::cp932FromQt(loneSurrogate), "?x");
    // The literal is split since b is a hexadecimal digit and would otherwise be read as part of
    // the \x80 escape.
    EXPECT_EQ(quorvel::internal::qtFromCp932("a\x80"
                                             "b"),
              QStringLiteral("a?b"));
}

}  // namespace
