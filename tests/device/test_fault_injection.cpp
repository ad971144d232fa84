// The fault setting: its syntax and its effect on the board.
#include <gtest/gtest.h>

#include <cstdlib>

#include "device/cp932.h"
#include "device/error_codes.h"
#include "device/fault_injection.h"
#include "tests/device/board_harness.h"

namespace quorvel::test {
namespace {

// Exercises the fault setting as text, through parseFaultSetting, and as behaviour, through a
// board built with it. An item reads function=code, with an optional @n for the call from which
// the fault applies; semicolons separate items. The parsing tests look at the resulting faults and
// problem text, and the injection tests call the board and compare what it returns. A malformed
// setting does not stop the board from being built: it comes out at init as kFaultSetting.
TEST(FaultSetting, ParsesNamesCodesAndStartingCalls) {
    const auto parsed =
        parseFaultSetting(" AioStartAi=12345 ; AioGetAiSamplingDataEx=-20001@3;;AioInit=1");
    ASSERT_TRUE(parsed.problem.empty()) << parsed.problem;
    // Three faults, not four: the empty item between the two semicolons is skipped, as are the
    // blanks around an item.
    ASSERT_EQ(parsed.faults.size(), 3u);
    EXPECT_EQ(parsed.faults[0].function, AioFunction::StartAi);
    EXPECT_EQ(parsed.faults[0].code, 12345);
    EXPECT_EQ(parsed.faults[0].fromCall, 1);
    EXPECT_EQ(parsed.faults[1].function, AioFunction::GetAiSamplingDataEx);
    EXPECT_EQ(parsed.faults[1].code, -20001);
    EXPECT_EQ(parsed.faults[1].fromCall, 3);
    EXPECT_EQ(parsed.faults[2].function, AioFunction::Init);
    EXPECT_TRUE(parseFaultSetting("").faults.empty());
}

TEST(FaultSetting, EveryFunctionNameIsKnown) {
    // Walks the enum by number, so its values must run from 0 without gaps; a function whose name
    // does not lead back to it fails here.
    for (std::size_t i = 0; i < kAioFunctionCount; ++i) {
        const auto f = static_cast<AioFunction>(i);
        EXPECT_EQ(aioFunctionByName(aioFunctionName(f)), f);
    }
}

TEST(FaultSetting, MalformedItemsAreNamed) {
    struct Row {
        const char* setting;
        const char* named;
    };
    // "AioStart" is only the beginning of a known name, so names must match whole. The last code
    // does not fit in 32 bits and must be refused, not wrapped.
    const Row rows[] = {
        {"AioStart=1", "\"AioStart\""},
        {"AioStartAi", "\"AioStartAi\""},
        {"AioStartAi=x", "\"AioStartAi=x\""},
        {"AioStartAi=0", "0以外"},
        {"AioStartAi=5@0", "1以上"},
        {"AioStartAi=5@", "1以上"},
        {"AioStartAi=99999999999", "\"AioStartAi=99999999999\""},
    };
    for (const Row& row : rows) {
        const auto parsed = parseFaultSetting(row.setting);
        EXPECT_TRUE(parsed.faults.empty()) << row.setting;
        EXPECT_NE(parsed.problem.find(row.named), std::string::npos)
            << row.setting << ": " << parsed.problem;
    }
}

TEST(FaultInjection, AFunctionFailsFromItsNthCallOn) {
    BoardHarness h("dc=1", "AioGetAiSamplingDataEx=20001@3;AioStartAi=12345@2");
    h.configure();
    h.startFreeRun();  // the first start succeeds
    float data[10];
    std::vector<std::int32_t> results;
    // With @3, calls 1 and 2 return 0 and calls 3 and 4 return 20001: the fault stays on once
    // reached. Each function counts its own calls, so these reads do not bring the startAi fault
    // closer.
    for (int i = 0; i < 4; ++i) {
        std::int32_t n = 10;
        results.push_back(h.board->getAiSamplingDataEx(h.id, &n, data));
    }
    EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0, 20001, 20001}));
    ASSERT_EQ(h.board->stopAi(h.id), 0);
    EXPECT_EQ(h.board->startAi(h.id), 12345);
    EXPECT_FALSE(h.watch.isSampling("AIO000")) << "a failed call has no effect";
}

TEST(FaultInjection, AnyFunctionCanBeMadeToFailEvenWithAGoodIdentifier) {
    // A new board for every row keeps one function's fault and state out of the next.
    for (const IdCall& call : kIdCalls) {
        BoardHarness h("dc=1", call.name() + "=777");
        h.open();
        EXPECT_EQ(call.call(*h.board, h.id), 777) << call.name();
    }
}

TEST(FaultInjection, AnInitFaultAndAnErrorStringFaultLeaveTheCallerSafe) {
    BoardHarness h("dc=1", "AioInit=555;AioGetErrorString=556");
    char name[] = "AIO000";
    std::int16_t id = -1;
    EXPECT_EQ(h.board->init(name, &id), 555);
    EXPECT_EQ(id, -1);
    char text[256];
    // Filled with a visible character, so that a terminator at the front can only come from the
    // failing call itself.
    std::fill(std::begin(text), std::end(text), 'X');
    EXPECT_EQ(h.board->getErrorString(555, text), 556);
    EXPECT_EQ(text[0], '\0') << "the caller uses the buffer as text anyway";
}

TEST(FaultInjection, AMalformedFaultSettingMakesInitFailNamingIt) {
    BoardHarness h("dc=1", "AioStartAi=oops");
    char name[] = "AIO000";
    std::int16_t id = -1;
    EXPECT_EQ(h.board->init(name, &id), aio_error::kFaultSetting);
    char text[256];
    h.board->getErrorString(aio_error::kFaultSetting, text);
    EXPECT_NE(std::string(text).find("AioStartAi=oops"), std::string::npos);
    EXPECT_NE(std::string(text).find("QUORVEL_FAULTS"), std::string::npos);
}

TEST(FaultInjection, TheBoardReadsItsEnvironmentVariableWhenMade) {
    ::setenv(kFaultVariable, "AioSetAiChannels=4242", 1);
    // An empty optional sends the board to the environment for its faults. The variable is gone
    // again before init, so the 4242 below shows it was read during construction.
    SimulatedBoard board(SimulatedBoardOptions{.clock = std::make_shared<ManualClock>(),
                                               .poster = {},
                                               .signalSetting = "dc=0",
                                               .faultSetting = std::nullopt});
    ::unsetenv(kFaultVariable);
    char name[] = "AIO000";
    std::int16_t id = -1;
    ASSERT_EQ(board.init(name, &id), 0);
    EXPECT_EQ(board.setAiChannels(id, 1), 4242);
}

}  // namespace
}  // namespace quorvel::test
