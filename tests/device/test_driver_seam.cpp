// The 18 functions forward to the installed driver, a scope puts back the one before, and the
// driver table makes each driver by its name. (The recording fake's own behaviour is held by the
// tests that use it: the fault table's error texts of 255 and 256 bytes, the engine's short and
// over-long blocks.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "device/aio.h"
#include "device/drivers.h"
#include "device/error_codes.h"
#include "device/simulated_board.h"
#include "tests/support/recording_driver.h"
#if QUORVEL_HAVE_SIGROK
#include "device/sigrok_board.h"
#endif
#if QUORVEL_HAVE_CAIO
#include "device/caio_library.h"
#endif

namespace quorvel::test {
namespace {

// The fake logs each call as its name and arguments, so one comparison of the whole list catches a
// call sent to the wrong function, a swapped argument or a changed order.
TEST(DriverSeam, EveryFunctionForwardsItsArgumentsInOrderToTheInstalledDriver) {
    RecordingDriver fake;
    // Init must hand out this 9. It differs from the starting -1, so the 9 in the later log
    // entries shows that the id came back through the pointer and was passed on.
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
    // Both limits are exact in binary, so the log can show them as 2.5 and -0.125 without rounding
    // digits.
    AioSetAiStopOutRangeEx(id, 0, 2.5f, -0.125f, 1);
    AioSetAiStopDelayTimes(id, 500);
    // The log writes numbers in decimal: the mask 0x20 is expected as 32.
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
    // Both fakes are declared outside the scopes, so they outlive their installation and their
    // logs can still be read afterwards.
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
    // The call returns the driver installed until now. Null here means that the outer scope also
    // put back what it found, and passing null leaves that state unchanged.
    EXPECT_EQ(setActiveAioDriver(nullptr), nullptr) << "the default is back";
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
#ifdef _WIN32
        // The board maker's library when it loads: the test CAIO.DLL stands beside this program.
        {"unset: the default, the library beside the program", nullptr, false, false},
        {"empty is unset", "", false, false},
#else
        {"unset: the default, the simulated board on this system", nullptr, false, true},
        {"empty is unset", "", false, true},
#endif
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

// ---- the driver table ----

TEST(Drivers, EveryKnownNameMakesItsDriverAndAnUnknownOneFailsAtInitNamingTheKnownOnes) {
    std::vector<std::string> names;
    for (const DriverEntry& entry : knownDrivers()) names.emplace_back(entry.name);
#if QUORVEL_HAVE_CAIO
    // Here the board maker's library; the test's CAIO.DLL stands beside the test program, so it
    // loads and is the default.
    const char* const known = "simulated, caio";
    EXPECT_EQ(names, (std::vector<std::string>{"simulated", "caio"}));
    EXPECT_NE(dynamic_cast<CaioLibrary*>(makeDriver("caio").get()), nullptr);
    EXPECT_NE(dynamic_cast<CaioLibrary*>(makeDriver("").get()), nullptr) << "the default";
    EXPECT_NE(dynamic_cast<SimulatedBoard*>(makeDriver("simulated").get()), nullptr);
#else
    const char* const known = "simulated, sigrok";
    EXPECT_EQ(names, (std::vector<std::string>{"simulated", "sigrok"}));
    EXPECT_NE(dynamic_cast<SigrokBoard*>(makeDriver("sigrok").get()), nullptr);
    EXPECT_NE(dynamic_cast<SimulatedBoard*>(makeDriver("").get()), nullptr) << "the default";
#endif

    const auto unknown = makeDriver("nidaq");
    char name[] = "AIO000";
    std::int16_t id = -1;
    EXPECT_EQ(unknown->init(name, &id), aio_error::kUnknownDriver);
    EXPECT_EQ(id, -1);
    char text[aio_error::kErrorTextSize];
    ASSERT_EQ(unknown->getErrorString(aio_error::kUnknownDriver, text), 0);
    const std::string s = text;
    for (const char* part : {"QUORVEL_DRIVER", "\"nidaq\"", known}) {
        EXPECT_NE(s.find(part), std::string::npos) << part << " in " << s;
    }
}

}  // namespace
}  // namespace quorvel::test
