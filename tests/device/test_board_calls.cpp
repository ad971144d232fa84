// Every function's failures, the identifiers, the output bits and the error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "platform/text_codec.h"
#include "device/cp932.h"
#include "device/error_codes.h"
#include "tests/device/board_harness.h"

namespace quorvel::test {
namespace {

using namespace aio_error;

// Fetches a code's text and checks the size limit at both ends. The buffer is one byte longer than
// the limit and filled with X, so a changed last byte betrays an overrun and a missing NUL cannot
// be hidden by leftover zeros.
std::string errorText(SimulatedBoard& board, std::int32_t code) {
    char buffer[kErrorTextSize + 1];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(board.getErrorString(code, buffer), 0);
    EXPECT_EQ(buffer[kErrorTextSize], 'X') << "wrote past 256 bytes";
    const void* nul = std::memchr(buffer, '\0', kErrorTextSize);
    EXPECT_NE(nul, nullptr) << "no NUL within 256 bytes";
    // Without a NUL, building the string would read past the buffer, so the result is empty
    // instead.
    return nul ? std::string(buffer) : std::string();
}

// The text to find is converted first because the board's texts are CP932 bytes while the source
// literals are UTF-8.
bool contains(const std::string& cp932, std::string_view utf8) {
    return cp932.find(cp932FromUtf8(utf8)) != std::string::npos;
}

// ---- every function's failures ----

struct FailureRow {
    const char* description;
    // Receives a board that is already configured and its open identifier; rows about opening or
    // error texts ignore the identifier.
    std::function<std::int32_t(SimulatedBoard&, std::int16_t id)> call;
    std::int32_t expected;
};

// googletest finds this overload by argument lookup and shows the description for a failing row;
// otherwise it would dump the struct's bytes.
void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.description; }

class BoardFailures : public ::testing::TestWithParam<FailureRow> {};

// Each row gets a fresh board, so a row that starts sampling cannot disturb the next one.
TEST_P(BoardFailures, FailsWithItsOwnCode) {
    BoardHarness h;
    // Rows depend on this set-up: with one channel configured, sequence position 1 is already out
    // of range.
    h.configure();
    EXPECT_EQ(GetParam().call(*h.board, h.id), GetParam().expected);
}

// Opens by name with an identifier preset to -1. After a failure it must still be -1; after a
// success the check compares the identifier with itself and so passes.
std::int32_t initNamed(SimulatedBoard& b, const char* name) {
    std::string buffer = name;
    std::int16_t id = -1;
    const std::int32_t code = b.init(buffer.data(), &id);
    EXPECT_EQ(id, code == 0 ? id : -1) << "a failed open must leave the identifier alone";
    return code;
}

// The buffer holds four values, so a row must not ask for more than 4.
std::int32_t readWanting(SimulatedBoard& b, std::int16_t id, std::int32_t wanted) {
    float data[4] = {};
    std::int32_t n = wanted;
    return b.getAiSamplingDataEx(id, &n, data);
}

// A row breaks one argument and keeps the others valid, so the expected code points to that
// argument; the second start breaks the state instead. Several values sit just past a limit:
// 1'000'000.1f is stored as 1000000.125, because floats of that size are 0.0625 apart, and
// 16'777'216 is 2^24, the first number a 24-bit count cannot hold. Mask 0x21 is the accepted 0x20
// plus one extra bit.
const FailureRow kFailureRows[] = {
    {"AioInit unknown name", [](auto& b, auto) { return initNamed(b, "AIO999"); }, kDeviceNotFound},
    {"AioInit empty name", [](auto& b, auto) { return initNamed(b, ""); }, kDeviceNotFound},
    {"AioInit name differs in case", [](auto& b, auto) { return initNamed(b, "aio000"); },
     kDeviceNotFound},
    {"AioInit null name",
     [](auto& b, auto) {
         std::int16_t id = -1;
         return b.init(nullptr, &id);
     },
     kNullArgument},
    {"AioInit null id",
     [](auto& b, auto) {
         // An array rather than a literal, since init takes a non-const pointer.
         char name[] = "AIO000";
         return b.init(name, nullptr);
     },
     kNullArgument},
    {"AioSetAiRange unknown range", [](auto& b, auto id) { return b.setAiRange(id, 0, 3); },
     kInvalidRange},
    {"AioSetAiRange negative channel", [](auto& b, auto id) { return b.setAiRange(id, -1, 0); },
     kInvalidChannel},
    {"AioSetAiRange channel 16", [](auto& b, auto id) { return b.setAiRange(id, 16, 0); },
     kInvalidChannel},
    {"AioSetAiChannels 0", [](auto& b, auto id) { return b.setAiChannels(id, 0); },
     kInvalidChannelCount},
    {"AioSetAiChannels 17", [](auto& b, auto id) { return b.setAiChannels(id, 17); },
     kInvalidChannelCount},
    {"AioSetAiChannelSequence position beyond channel count",
     [](auto& b, auto id) { return b.setAiChannelSequence(id, 1, 0); }, kInvalidSequence},
    {"AioSetAiChannelSequence negative position",
     [](auto& b, auto id) { return b.setAiChannelSequence(id, -1, 0); }, kInvalidSequence},
    {"AioSetAiChannelSequence channel 16",
     [](auto& b, auto id) { return b.setAiChannelSequence(id, 0, 16); }, kInvalidChannel},
    {"AioSetAiMemoryType 2", [](auto& b, auto id) { return b.setAiMemoryType(id, 2); },
     kInvalidMemoryType},
    {"AioSetAiMemoryType -1", [](auto& b, auto id) { return b.setAiMemoryType(id, -1); },
     kInvalidMemoryType},
    {"AioSetAiSamplingClock below 1 us",
     [](auto& b, auto id) { return b.setAiSamplingClock(id, 0.999f); }, kInvalidClock},
    {"AioSetAiSamplingClock above 1 s",
     [](auto& b, auto id) { return b.setAiSamplingClock(id, 1'000'000.1f); }, kInvalidClock},
    {"AioSetAiSamplingClock zero", [](auto& b, auto id) { return b.setAiSamplingClock(id, 0); },
     kInvalidClock},
    {"AioSetAiSamplingClock NaN",
     [](auto& b, auto id) { return b.setAiSamplingClock(id, std::nanf("")); }, kInvalidClock},
    {"AioSetAiSamplingClock infinity",
     [](auto& b, auto id) {
         return b.setAiSamplingClock(id, std::numeric_limits<float>::infinity());
     },
     kInvalidClock},
    {"AioSetAiStopTrigger 0", [](auto& b, auto id) { return b.setAiStopTrigger(id, 0); },
     kInvalidStopTrigger},
    {"AioSetAiStopTrigger 6", [](auto& b, auto id) { return b.setAiStopTrigger(id, 6); },
     kInvalidStopTrigger},
    {"AioSetAiStopOutRangeEx channel 16",
     [](auto& b, auto id) { return b.setAiStopOutRangeEx(id, 16, 1, -1, 1); }, kInvalidChannel},
    {"AioSetAiStopOutRangeEx mode 0",
     [](auto& b, auto id) { return b.setAiStopOutRangeEx(id, 0, 1, -1, 0); }, kInvalidOutRangeMode},
    {"AioSetAiStopDelayTimes negative",
     [](auto& b, auto id) { return b.setAiStopDelayTimes(id, -1); }, kInvalidDelay},
    {"AioSetAiStopDelayTimes beyond the counter",
     [](auto& b, auto id) { return b.setAiStopDelayTimes(id, 16'777'216); }, kInvalidDelay},
    {"AioSetAiEvent unknown bit", [](auto& b, auto id) { return b.setAiEvent(id, kWindow, 0x21); },
     kInvalidEventMask},
    {"AioSetAiEvent negative mask", [](auto& b, auto id) { return b.setAiEvent(id, kWindow, -1); },
     kInvalidEventMask},
    {"AioSetAiEvent end event without a window",
     [](auto& b, auto id) { return b.setAiEvent(id, kNoWindow, 0x20); }, kNoEventWindow},
    {"AioStartAi while sampling",
     [](auto& b, auto id) {
         // The first start has to succeed, or the second would not be testing a start during
         // sampling.
         EXPECT_EQ(b.startAi(id), 0);
         return b.startAi(id);
     },
     kAlreadySampling},
    {"AioGetAiSamplingDataEx wanted below zero",
     [](auto& b, auto id) { return readWanting(b, id, -1); }, kInvalidCount},
    {"AioGetAiSamplingDataEx null count",
     [](auto& b, auto id) {
         float data[1];
         return b.getAiSamplingDataEx(id, nullptr, data);
     },
     kNullArgument},
    {"AioGetAiSamplingDataEx null buffer",
     [](auto& b, auto id) {
         // A valid count leaves the null buffer as the only thing to refuse.
         std::int32_t n = 10;
         return b.getAiSamplingDataEx(id, &n, nullptr);
     },
     kNullArgument},
    {"AioOutputDoBit bit 8", [](auto& b, auto id) { return b.outputDoBit(id, 8, 1); }, kInvalidBit},
    {"AioOutputDoBit bit -1", [](auto& b, auto id) { return b.outputDoBit(id, -1, 0); },
     kInvalidBit},
    {"AioOutputDoBit level 2", [](auto& b, auto id) { return b.outputDoBit(id, 0, 2); },
     kInvalidLevel},
    {"AioOutputDoBit level -1", [](auto& b, auto id) { return b.outputDoBit(id, 0, -1); },
     kInvalidLevel},
    {"AioGetErrorString null buffer", [](auto& b, auto) { return b.getErrorString(0, nullptr); },
     kNullArgument},
};

// No name generator is given, so these tests are numbered by row; inserting a row renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Table, BoardFailures, ::testing::ValuesIn(kFailureRows));

// Every function that takes an identifier fails on one that is not open.
enum class BadId { Unset, Zero, NeverHandedOut, Closed };

// Pairs a function with a kind of bad identifier: 16 calls times 4 kinds make 64 tests.
class UnopenedIdentifier : public ::testing::TestWithParam<std::tuple<IdCall, BadId>> {};

TEST_P(UnopenedIdentifier, Fails) {
    const auto& [call, kind] = GetParam();
    BoardHarness h;
    // Except in the Closed case, a configured device stays open during the call, so the failure
    // comes from the identifier and not from the board having nothing open.
    h.configure();
    std::int16_t id = -1;
    switch (kind) {
        case BadId::Unset:
            id = -1;
            break;  // the program's identifier before the first open
        case BadId::Zero:
            id = 0;
            break;
        case BadId::NeverHandedOut:
            // A new board hands out identifiers upwards from 1, so the one after the only open
            // identifier has not been used yet.
            id = static_cast<std::int16_t>(h.id + 1);
            break;
        case BadId::Closed:
            id = h.id;
            // Must succeed for the case to mean anything. When the tested call is Exit itself,
            // this makes it a second close of the same identifier.
            ASSERT_EQ(h.board->exit(id), 0);
            break;
    }
    EXPECT_EQ(call.call(*h.board, id), kInvalidId) << call.name();
}

// Builds the test name from the function and the kind. googletest needs these names to be unique
// within the suite.
std::string unopenedName(const ::testing::TestParamInfo<std::tuple<IdCall, BadId>>& info) {
    // Indexed by the enum's value, so the order must match BadId: Closed is 3 and picks the last
    // entry. A new kind needs an entry here as well.
    static const char* kinds[] = {"Unset", "Zero", "NeverHandedOut", "Closed"};
    return std::get<0>(info.param).name() + "_" + kinds[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, UnopenedIdentifier,
                         ::testing::Combine(::testing::ValuesIn(kIdCalls),
                                            ::testing::Values(BadId::Unset, BadId::Zero,
                                                              BadId::NeverHandedOut,
                                                              BadId::Closed)),
                         unopenedName);

// ---- identifiers ----

TEST(BoardIdentifiers, EveryOpenGetsANewPositiveIdentifierEvenForTheSameName) {
    BoardHarness h;
    std::set<std::int16_t> seen;
    for (const char* name : {"AIO000", "AIO000", "AIO001", "AIO000", "AIO003"}) {
        // open overwrites the harness's identifier with the newest one, so the test keeps its own
        // set.
        const std::int16_t id = h.open(name);
        EXPECT_GE(id, 1);
        // insert reports false in second when the value is already present, which reveals a
        // repeated identifier.
        EXPECT_TRUE(seen.insert(id).second) << "identifier " << id << " handed out twice";
    }
    // Closing one does not make it valid again, nor touch the others.
    const std::int16_t first = *seen.begin();
    ASSERT_EQ(h.board->exit(first), 0);
    EXPECT_EQ(h.board->exit(first), kInvalidId);
    for (auto id : seen) {
        if (id != first) {
            // Setting one channel is valid on any open identifier, so a result of 0 shows that
            // this one is still open.
            EXPECT_EQ(h.board->setAiChannels(id, 1), 0);
        }
    }
    // The number just closed is free again, yet the next open must go on to a new one instead of
    // reusing it.
    EXPECT_FALSE(seen.count(h.open("AIO000")));
}

TEST(BoardIdentifiers, IdentifiersStayWithinOneToMaxAndSkipThoseStillOpen) {
    BoardHarness h;
    const std::int16_t kept = h.open();  // 1, stays open
    std::int16_t id = kept;
    // With 1 held open, 32766 further opens use up the rest of the positive 16-bit range. Closing
    // each one at once leaves only 1 taken when the numbering wraps.
    for (int i = 0; i < 32766; ++i) {  // 2..32767, each closed again
        id = h.open();
        ASSERT_EQ(h.board->exit(id), 0);
    }
    // Confirms that the top of the range was reached; otherwise the next open would not exercise
    // the wrap.
    EXPECT_EQ(id, 32767);
    EXPECT_EQ(h.open(), 2) << "wraps to the lowest identifier that is free, never 0 or negative";
}

TEST(BoardIdentifiers, ExitStopsSamplingOnlyWhenTheLastHandleOfTheDeviceCloses) {
    BoardHarness h;
    h.configure();
    const std::int16_t first = h.id;
    const std::int16_t second = h.open();
    // The second open replaced the harness's identifier, and startFreeRun uses that field, so the
    // first handle is put back.
    h.id = first;
    h.startFreeRun();
    // Closes the handle that did not start the sampling; the device still has another, so sampling
    // must go on.
    ASSERT_EQ(h.board->exit(second), 0);
    EXPECT_TRUE(h.watch.isSampling("AIO000"));
    ASSERT_EQ(h.board->exit(h.id), 0);
    EXPECT_FALSE(h.watch.isSampling("AIO000"));
}

// ---- digital output ----

TEST(BoardDigitalOutput, SetsAndClearsEachBitAndResetDeviceClearsThem) {
    BoardHarness h;
    h.configure();
    for (std::int16_t bit = 0; bit < 8; ++bit) ASSERT_EQ(h.board->outputDoBit(h.id, bit, 1), 0);
    EXPECT_EQ(h.watch.outputBits("AIO000"), 0xFFu);
    // Clearing bits 3 and 7 takes 0x08 and 0x80 from 0xFF, which leaves 0x77.
    ASSERT_EQ(h.board->outputDoBit(h.id, 3, 0), 0);
    ASSERT_EQ(h.board->outputDoBit(h.id, 7, 0), 0);
    EXPECT_EQ(h.watch.outputBits("AIO000"), 0x77u);
    EXPECT_EQ(h.watch.outputBits("AIO001"), 0u) << "another device is untouched";
    // Runs while outputs are still set, since after the device reset there would be nothing left
    // to show that this call keeps them.
    ASSERT_EQ(h.board->resetProcess(h.id), 0);
    EXPECT_EQ(h.watch.outputBits("AIO000"), 0x77u) << "a process reset leaves the outputs";
    ASSERT_EQ(h.board->resetDevice(h.id), 0);
    EXPECT_EQ(h.watch.outputBits("AIO000"), 0u);
}

// The same lines as the sigrok board's, so the alarm can be followed without hardware.
TEST(BoardDigitalOutput, EachLevelChangeOfAnOutputBitIsOneLine) {
    // Declared before the board because the callback holds a reference to it, so it is destroyed
    // after the board.
    std::vector<std::string> lines;
    // The board is built directly because the harness has no way to pass an output callback.
    SimulatedBoardOptions options;
    options.signalSetting = "dc=0";
    options.faultSetting = "";
    options.outputLine = [&lines](const std::string& line) { lines.push_back(line); };
    SimulatedBoard board(std::move(options));
    std::string name = "AIO000";
    std::int16_t id = 0;
    ASSERT_EQ(board.init(name.data(), &id), 0);
    ASSERT_EQ(board.outputDoBit(id, 0, 0), 0);  // the idle level it rests at: no change, no line
    ASSERT_EQ(board.outputDoBit(id, 0, 1), 0);
    ASSERT_EQ(board.outputDoBit(id, 0, 1), 0);  // no change, no line
    ASSERT_EQ(board.outputDoBit(id, 3, 1), 0);
    ASSERT_EQ(board.outputDoBit(id, 0, 0), 0);
    ASSERT_EQ(board.resetDevice(id), 0);  // clears bit 3
    // A refused bit must not add a line either; the comparison below would show it as a fifth
    // entry.
    EXPECT_EQ(board.outputDoBit(id, 8, 1), kInvalidBit);
    // The order is that of the calls. The last line comes from the device reset, so a bit cleared
    // that way is reported like one cleared by outputDoBit.
    EXPECT_EQ(lines, (std::vector<std::string>{"alarm bit 0: level 1", "alarm bit 3: level 1",
                                               "alarm bit 0: level 0", "alarm bit 3: level 0"}));
    board.exit(id);
}

// ---- error texts ----

TEST(BoardErrorTexts, EveryCodeHasItsOwnJapaneseTextThatFitsWithItsNul) {
    BoardHarness h;
    std::set<std::string> texts;
    for (const std::int32_t code : kAllCodes) {
        const std::string text = errorText(*h.board, code);
        EXPECT_FALSE(text.empty()) << code;
        // Strictly less, because the NUL needs a byte too: with 256 bytes the text may take 255.
        EXPECT_LT(text.size(), kErrorTextSize) << code;
        // Comparing the whole text also proves that none of these was shortened to fit.
        EXPECT_EQ(text, cp932FromUtf8(utf8Text(code))) << code;
        // ASCII bytes end at 0x7F and CP932 lead bytes begin at 0x81. The cast matters where char
        // is signed, since 0x8C would otherwise compare as -116.
        EXPECT_TRUE(std::any_of(text.begin(), text.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x81; }))
            << "not Japanese: " << code;
        // insert refuses a text that is already in the set, which exposes two codes sharing one.
        EXPECT_TRUE(texts.insert(text).second) << "text shared by code " << code;
    }
}

// The bytes are written out by hand, so this also catches an error in the CP932 conversion, which
// the comparison with converted text would repeat on both sides.
TEST(BoardErrorTexts, DeviceNotFoundSaysSoAsCp932Bytes) {
    BoardHarness h;
    // "見つかりません" in CP932: 8C A9 82 C2 82 A9 82 E8 82 DC 82 B9 82 F1.
    const std::string expected = "\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
    EXPECT_NE(errorText(*h.board, kDeviceNotFound).find(expected), std::string::npos);
}

TEST(BoardErrorTexts, UnknownCodeGivesATextSayingTheCodeIsUnknown) {
    BoardHarness h;
    // The minimum value has no positive counterpart in 32 bits, so code that negated it to print
    // the digits would overflow.
    for (const std::int32_t code : {-1, 1, 99999, std::numeric_limits<std::int32_t>::min()}) {
        const std::string text = errorText(*h.board, code);
        EXPECT_TRUE(contains(text, "不明")) << code;
        // The number must appear in decimal, with its minus sign where it has one.
        EXPECT_NE(text.find(std::to_string(code)), std::string::npos) << code;
    }
}

TEST(BoardErrorTexts, ALongFileNameIsShortenedSoTheTextFits) {
    // 400 characters alone exceed the 256-byte limit, so the name cannot appear whole.
    const std::string longName(400, 'x');
    BoardHarness h("file=/" + longName);
    char name[] = "AIO000";
    std::int16_t id = -1;
    // Called directly because the harness's open expects success. The text is fetched after this
    // failure, from the same board, so that it can carry the file name.
    ASSERT_EQ(h.board->init(name, &id), kSignalSetting);
    const std::string text = errorText(*h.board, kSignalSetting);
    EXPECT_LT(text.size(), kErrorTextSize);
    // Part of the name must survive; dropping it altogether would also fit the limit.
    EXPECT_TRUE(contains(text, "xxxx"));
}

}  // namespace
}  // namespace quorvel::test
