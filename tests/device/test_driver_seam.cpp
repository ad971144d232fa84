// The 18 functions forward to the installed driver; the recording fake does what tests need.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "device/aio.h"
#include "device/drivers.h"
#include "tests/support/recording_driver.h"

namespace quorvel::test {
namespace {

TEST(DriverSeam, EveryFunctionForwardsItsArgumentsInOrderToTheInstalledDriver) {
    RecordingDriver fake;
    fake.setNextId(9);
    const ScopedAioDriver installed(fake);

    char name[] = "AIO001";
    std::int16_t id = -1;
    float data[4];
    std::int32_t n = 4;
    char text[256];
    EXPECT_EQ(AioInit(name, &id), 0);
    EXPECT_EQ(id, 9);
    AioResetProcess(id);
    AioResetDevice(id);
    AioSetAiRange(id, 2, 3);
    AioSetAiChannels(id, 4);
    AioSetAiChannelSequence(id, 5, 6);
    AioSetAiMemoryType(id, 1);
    AioSetAiSamplingClock(id, 100.0f);
    AioStopAi(id);
    AioSetAiStopTrigger(id, 5);
    AioSetAiStopOutRangeEx(id, 0, 2.5f, -0.125f, 1);
    AioSetAiStopDelayTimes(id, 500);
    AioSetAiEvent(id, HWND{77}, 0x20);
    AioStartAi(id);
    AioGetAiSamplingDataEx(id, &n, data);
    AioOutputDoBit(id, 7, 1);
    AioExit(id);
    AioGetErrorString(10001, text);

    EXPECT_EQ(fake.calls(), (std::vector<std::string>{
                                "AioInit(AIO001)",
                                "AioResetProcess(9)",
                                "AioResetDevice(9)",
                                "AioSetAiRange(9,2,3)",
                                "AioSetAiChannels(9,4)",
                                "AioSetAiChannelSequence(9,5,6)",
                                "AioSetAiMemoryType(9,1)",
                                "AioSetAiSamplingClock(9,100)",
                                "AioStopAi(9)",
                                "AioSetAiStopTrigger(9,5)",
                                "AioSetAiStopOutRangeEx(9,0,2.5,-0.125,1)",
                                "AioSetAiStopDelayTimes(9,500)",
                                "AioSetAiEvent(9,77,32)",
                                "AioStartAi(9)",
                                "AioGetAiSamplingDataEx(9,4)",
                                "AioOutputDoBit(9,7,1)",
                                "AioExit(9)",
                                "AioGetErrorString(10001)",
                            }));
    EXPECT_EQ(fake.outputs(), (std::map<int, int>{{7, 1}}));
}

TEST(DriverSeam, ScopesRestoreTheDriverThatWasInstalledBefore) {
    RecordingDriver outer, inner;
    {
        const ScopedAioDriver a(outer);
        {
            const ScopedAioDriver b(inner);
            AioStopAi(1);
        }
        AioStopAi(2);
    }
    EXPECT_EQ(inner.calls(), std::vector<std::string>{"AioStopAi(1)"});
    EXPECT_EQ(outer.calls(), std::vector<std::string>{"AioStopAi(2)"});
    EXPECT_EQ(setActiveAioDriver(nullptr), nullptr) << "the default is back";
}

TEST(RecordingDriver, FailsTheChosenCallWithTheChosenCode) {
    RecordingDriver fake;
    fake.failCall("AioStartAi", 111, 2);
    fake.failCallFrom("AioStopAi", 222, 3);
    fake.failCall("AioInit", 333);
    std::vector<std::int32_t> starts, stops;
    for (int i = 0; i < 4; ++i) {
        starts.push_back(fake.startAi(1));
        stops.push_back(fake.stopAi(1));
    }
    EXPECT_EQ(starts, (std::vector<std::int32_t>{0, 111, 0, 0}));
    EXPECT_EQ(stops, (std::vector<std::int32_t>{0, 0, 222, 222}));
    char name[] = "X";
    std::int16_t id = -1;
    EXPECT_EQ(fake.init(name, &id), 333);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(fake.callCount("AioStartAi"), 4);
}

TEST(RecordingDriver, DeliversItsSamplesButNeverWritesMoreThanWanted) {
    RecordingDriver fake;
    fake.setSamples({{1, 2, 3, 4, 5, 6}, std::nullopt});
    fake.queueSamples({{9, 8, 7}, 5000});  // reports more than asked for
    float buffer[6] = {0, 0, 0, -1, -1, -1};
    std::int32_t n = 3;
    ASSERT_EQ(fake.getAiSamplingDataEx(1, &n, buffer), 0);
    EXPECT_EQ(n, 5000);
    n = 2;
    ASSERT_EQ(fake.getAiSamplingDataEx(1, &n, buffer), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(std::vector<float>(buffer, buffer + 6), (std::vector<float>{1, 2, 7, -1, -1, -1}));
}

TEST(RecordingDriver, AnErrorTextCanFillAll256BytesWithoutANul) {
    RecordingDriver fake;
    fake.setErrorText(5, std::string(300, 'A'));
    fake.setErrorText(6, "short");
    char buffer[257];
    std::memset(buffer, 'Z', sizeof buffer);
    ASSERT_EQ(fake.getErrorString(5, buffer), 0);
    EXPECT_EQ(std::string(buffer, 256), std::string(256, 'A'));
    EXPECT_EQ(buffer[256], 'Z');
    ASSERT_EQ(fake.getErrorString(6, buffer), 0);
    EXPECT_STREQ(buffer, "short");
    ASSERT_EQ(fake.getErrorString(7, buffer), 0);
    EXPECT_STREQ(buffer, "error 7");
}

// The window's title says "simulated" from this: only the program's own simulated board counts,
// not a driver a test installed, nor another driver QUORVEL_DRIVER names.
TEST(DriverSeam, TheSimulatedBoardIsInUseOnlyWhenTheProgramRunsOnIt) {
    const char* before = std::getenv(kDriverVariable);
    const std::string saved = before != nullptr ? before : "";
    struct Row {
        const char* description;
        const char* driver;  // QUORVEL_DRIVER; nullptr: unset
        bool installFake;
        bool simulated;
    };
    const Row rows[] = {
        {"unset: the default, the simulated board on this system", nullptr, false, true},
        {"empty is unset", "", false, true},
        {"named", "simulated", false, true},
        {"another driver named", "sigrok", false, false},
        {"a test's own driver installed", nullptr, true, false},
    };
    for (const Row& row : rows) {
        if (row.driver != nullptr) {
            setenv(kDriverVariable, row.driver, 1);
        } else {
            unsetenv(kDriverVariable);
        }
        RecordingDriver fake;
        std::optional<ScopedAioDriver> installed;
        if (row.installFake) installed.emplace(fake);
        EXPECT_EQ(simulatedBoardInUse(), row.simulated) << row.description;
        EXPECT_EQ(programDriverInUse(), !row.installFake) << row.description;
    }
    if (before != nullptr) {
        setenv(kDriverVariable, saved.c_str(), 1);
    } else {
        unsetenv(kDriverVariable);
    }
}

}  // namespace
}  // namespace quorvel::test
