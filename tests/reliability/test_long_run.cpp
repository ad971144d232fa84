// Long runs of the real main dialog on the simulated board and a manual clock: free run and
// inspections alternate, every inspection trips within seconds, and over the whole run every trip
// is captured whole, no pen is left after a tick, each command's log stays small and resident
// memory stays flat.
//
// QUORVEL_LONG_RUN_HOURS sets the simulated hours (default 0.25; CTest's "long" label runs 24).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "device/aio.h"
#include "device/simulated_board.h"
#include "engine/texts.h"
#include "platform/message_box.h"
#include "tests/engine/engine_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/gdi_objects.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// AddressSanitizer keeps freed memory in quarantine, so resident memory says nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

double simulatedHours() {
    const char* v = std::getenv("QUORVEL_LONG_RUN_HOURS");
    if (v == nullptr || *v == '\0') return 0.25;
    return std::max(0.01, std::atof(v));
}

struct Figures {
    long long cycles = 0;
    long long inspections = 0;
    long long endMessagesPosted = 0;
    long long capturesVerified = 0;
    long long ticks = 0;
    long long settingsRuns = 0;
    std::size_t longestLog = 0;
    long long rssAfterWarmUp = 0;
    long long rssAtEnd = 0;
    double simulatedSeconds = 0;
    std::vector<long long> rssPerHour;  // resident bytes at each full simulated hour
};

TEST(LongRun, FreeRunAndInspectionsForHoursLoseNothing) {
    const double hours = simulatedHours();
    const auto wallStart = std::chrono::steady_clock::now();
    TempCwd cwd("quorvel-longrun");
    setMessageBoxHandler([](const MessageBoxRecord& box) {
        ADD_FAILURE() << "unexpected box: " << box.text;
        return IDOK;
    });

    auto clock = std::make_shared<ManualClock>();
    std::atomic<long long> posted{0};
    // About 2.5 V with noise; 1 s after each start of sampling, and every 3 s after that, a
    // 30 ms pulse to 11.5 V: an inspection with the default ±10 V trips 1 s after its start.
    SimulatedBoard board{SimulatedBoardOptions{
        .clock = clock,
        .poster =
            [&](HWND h, UINT m, WPARAM w, LPARAM l) {
                if (m == AIOM_AIE_END) ++posted;
                ::PostMessage(h, m, w, l);
            },
        .signalSetting = "dc=2.5;noise=0.02,seed=1;pulse=9,period=3,width=0.03,start=1",
        .faultSetting = "",
    }};
    ScopedAioDriver use(board);
    CQuorvelDlg dlg;
    const EngineTexts& t = engineTexts();
    Figures fig;
    const Clock::Duration end = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double, std::ratio<3600>>(hours));
    const Clock::Duration warmUp = end / 20;

    auto logChecked = [&] {
        fig.longestLog = std::max(fig.longestLog, dlg.m_strLog.size());
        ASSERT_LE(dlg.m_strLog.size(), 256u) << utf8FromCp932(dlg.m_strLog);
    };
    auto tick = [&](Clock::Duration step) {
        clock->advance(step);
        board.waitForIdle();
        QCoreApplication::processEvents();
        dlg.OnTimer(CQuorvelDlg::kDisplayTimer);
        ++fig.ticks;
        ASSERT_EQ(GdiObjectsAlive(), 0);
        logChecked();
    };
    auto verifyCapture = [&] {
        std::string problem;
        const auto file = readCapture("Quorvel.csv", &problem);
        ASSERT_TRUE(file.has_value()) << problem;
        ASSERT_EQ(file->values.size(), 1000u);
        ASSERT_EQ(file->headerIndex, 500);
        // The value at the header's index is the first one over the upper limit.
        ASSERT_GT(std::stod(file->values[500]), 10.0);
        ASSERT_LE(std::stod(file->values[499]), 10.0);
        fs::remove("Quorvel.csv");  // the next trip must write it anew
        ++fig.capturesVerified;
    };

    auto body = [&] {
        dlg.m_nTimerInterval = 3600 * 1000;  // the test's own ticks only
        dlg.OnBnClickedInitialize();
        ASSERT_EQ(dlg.m_strLog.rfind(t.initialized1, 0), 0u);
        while (clock->now() < end) {
            const long long k = fig.cycles++;
            // Free run for 2 s, ticking every 100 ms.
            dlg.OnBnClickedFreeRun();
            ASSERT_EQ(dlg.m_strLog, t.freeRunStarted);
            ASSERT_TRUE(displayTimerRunning(dlg));
            for (int i = 0; i < 20; ++i) {
                tick(100ms);
                if (HasFatalFailure()) return;
            }
            ASSERT_EQ(dlg.m_strStatus, t.freeRunStatus);

            // Inspection: it trips 1 s after its start, 50 ms of post-trigger samples later the
            // board posts the end message.
            if (k % 3 == 2) {
                dlg.OnBnClickedStop();
                ASSERT_EQ(dlg.m_strLog, t.stopped);
            }
            const long long postedBefore = posted.load();
            dlg.OnBnClickedInspect();
            ASSERT_EQ(dlg.m_strLog, t.inspectionStarted);
            ++fig.inspections;
            for (int i = 0; i < 30 && posted.load() == postedBefore; ++i) {
                tick(100ms);
                if (HasFatalFailure()) return;
            }
            ASSERT_EQ(posted.load(), postedBefore + 1) << "one end message per inspection";
            ASSERT_TRUE(waitUntil([&] { return dlg.m_bMarkerReady; }));
            ASSERT_EQ(dlg.m_strLog, t.limitOver);
            ASSERT_EQ(dlg.m_strStatus, t.limitOverStatus);
            dlg.m_station.finishHandedWork();  // the file is replaced on the worker
            verifyCapture();
            if (HasFatalFailure()) return;
            // A few ticks with the marker.
            for (int i = 0; i < 3; ++i) {
                tick(100ms);
                if (HasFatalFailure()) return;
            }

            // Now and then the settings dialog, confirmed with the values it shows.
            if (k % 50 == 49) {
                ModalDriver settings([&](QWidget* modal) {
                    CDialog* s = dialogOf(modal);
                    ASSERT_NE(s, nullptr);
                    clickControl(*s, IDOK);
                });
                dlg.OnBnClickedLimitAlarm();
                ASSERT_EQ(dlg.m_strLog, t.settingsDone);
                ++fig.settingsRuns;
            }
            if (fig.rssAfterWarmUp == 0 && clock->now() >= warmUp) {
                fig.rssAfterWarmUp = residentBytes();
            }
            if (clock->now() >= std::chrono::hours(fig.rssPerHour.size() + 1)) {
                fig.rssPerHour.push_back(residentBytes());
            }
        }
        dlg.OnBnClickedStop();
        fig.rssAtEnd = residentBytes();
    };
    // The body runs for minutes inside the dialog's loop: a watchdog longer than the run.
    ModalDriver run(
        [&](QWidget*) {
            body();
            if (dlg.GetSafeHwnd() != kNoWindow) dlg.EndDialog(kEndedByTest);
        },
        60 * 60 * 1000);
    dlg.DoModal();

    fig.endMessagesPosted = posted.load();
    fig.simulatedSeconds = std::chrono::duration<double>(clock->now()).count();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::cout << "long run: " << fig.simulatedSeconds / 3600.0 << " h simulated in " << wall
              << " s; cycles " << fig.cycles << ", inspections " << fig.inspections
              << ", end messages " << fig.endMessagesPosted << ", captures verified "
              << fig.capturesVerified << ", ticks " << fig.ticks << ", settings runs "
              << fig.settingsRuns << ", longest log " << fig.longestLog << " bytes, RSS "
              << fig.rssAfterWarmUp / 1024 << " KiB after warm-up, " << fig.rssAtEnd / 1024
              << " KiB at end" << std::endl;
    for (std::size_t h = 0; h < fig.rssPerHour.size(); ++h) {
        std::cout << "  RSS after hour " << h + 1 << ": " << fig.rssPerHour[h] / 1024 << " KiB\n";
    }
    EXPECT_EQ(fig.capturesVerified, fig.inspections) << "captures lost";
    EXPECT_EQ(fig.endMessagesPosted, fig.inspections);
    EXPECT_EQ(GdiObjectsAlive(), 0);
    ASSERT_GT(fig.rssAfterWarmUp, 0);
    // Flat: allow a few MiB of allocator and toolkit slack, whatever the run's length.
    if (!kAddressSanitizer) {
        EXPECT_LT(fig.rssAtEnd - fig.rssAfterWarmUp, 4LL * 1024 * 1024);
    }
}

}  // namespace
}  // namespace quorvel::test
