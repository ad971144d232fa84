// The operation log over a long failing run: every tick's read fails and appends its error block,
// so the log grows without end. The log control must hold the text and little more: one copy of
// its bytes and an index a small fraction of them, never a second copy in another form.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "device/simulated_board.h"
#include "platform/text_codec.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/platform_internals.h"
#include "tests/reliability/reliability_support.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The main dialog on the simulated board with every read failing, in free run; `ticks` runs
// that many 100 ms ticks. Runs `body` inside the dialog's modal loop.
void failingFreeRun(
    const std::function<void(CQuorvelDlg&, const std::function<void(int)>&)>& body) {
    auto clock = std::make_shared<ManualClock>();
    SimulatedBoard board{SimulatedBoardOptions{
        .clock = clock,
        .poster = [](HWND h, UINT m, WPARAM w, LPARAM l) { ::PostMessage(h, m, w, l); },
        .signalSetting = "",
        .faultSetting = "AioGetAiSamplingDataEx=20001",
    }};
    ScopedAioDriver use(board);
    CQuorvelDlg dlg;
    ModalDriver driver(
        [&](QWidget*) {
            dlg.m_nTimerInterval = 3600 * 1000;  // the test's own ticks only
            dlg.OnBnClickedInitialize();
            dlg.OnBnClickedFreeRun();
            body(dlg, [&](int ticks) {
                for (int i = 0; i < ticks; ++i) {
                    clock->advance(100ms);
                    board.waitForIdle();
                    dlg.OnTimer(CQuorvelDlg::kDisplayTimer);
                    QCoreApplication::processEvents();
                }
            });
            dlg.EndDialog(kEndedByTest);
        },
        600 * 1000);
    dlg.DoModal();
}

TEST(LogMemory, TheLogControlKeepsOneCopyAndASmallIndexForALongLog) {
    failingFreeRun([](CQuorvelDlg& dlg, const std::function<void(int)>& ticks) {
        ticks(2000);  // 200 s of failing reads, about 250 KB of log
        auto* log = dynamic_cast<internal::LogView*>(controlWidget(dlg, IDC_LOG));
        ASSERT_NE(log, nullptr);
        const long long lines = std::count(dlg.m_strLog.begin(), dlg.m_strLog.end(), '\n');
        ASSERT_GT(lines, 6000);
        EXPECT_EQ(log->content().lineCount(), static_cast<std::size_t>(lines) + 1);
        EXPECT_LT(log->content().indexBytes(), dlg.m_strLog.size() / 100)
            << "index for " << lines << " lines";
        EXPECT_LT(log->text().capacity(), 2 * dlg.m_strLog.size() + 4096);
        // The same lines shown and read back.
        EXPECT_EQ(dlg.GetDlgItem(IDC_LOG)->GetWindowText(), dlg.m_strLog);
        QString shown = log->shownText(0, log->text().size());
        shown.replace(QChar('\n'), QStringLiteral("\r\n"));
        EXPECT_EQ(cp932FromUtf8(shown.toStdString()), dlg.m_strLog);
        EXPECT_EQ(log->caret(), 0u) << "the first lines shown";
        EXPECT_EQ(log->firstVisibleLine(), 0);
    });
}

// A growing log is only appended to: no refresh removes what the control shows, so none lays out
// or converts the whole log again (setting the whole text stalled the window for 23 ms at 1 MB
// and 200 ms at 8 MB), and none reads the whole log to find that it only grew (the dialog's log
// knows its appends).
TEST(LogMemory, AGrowingLogIsOnlyAppendedTo) {
    failingFreeRun([](CQuorvelDlg& dlg, const std::function<void(int)>& ticks) {
        ticks(1);
        auto* log = dynamic_cast<internal::LogView*>(controlWidget(dlg, IDC_LOG));
        ASSERT_NE(log, nullptr);
        const std::size_t appends = log->appends();
        const std::size_t wholeWrites = log->wholeWrites();
        const std::size_t compares = log->compares();
        ticks(1500);  // about 190 KB, past the size at which the text used to be set anew
        EXPECT_GE(log->appends() - appends, 1500u);
        EXPECT_EQ(log->wholeWrites(), wholeWrites) << "the whole text written again";
        EXPECT_EQ(log->compares(), compares) << "the log held compared with the new one";
        EXPECT_EQ(dlg.GetDlgItem(IDC_LOG)->GetWindowText(), dlg.m_strLog);
        EXPECT_EQ(log->caret(), 0u) << "the first lines shown";
    });
}

// The figure for docs/reliability.md, not a check: ten minutes of failing reads (6000 ticks,
// QUORVEL_LOG_TICKS to change), resident memory after a first minute and at the end, per byte
// the log grew by. Left out of the test run (CMakeLists.txt); run it alone:
//   build/tests/reliability/reliability_tests --gtest_filter=LogMemoryFigure.*
TEST(LogMemoryFigure, TenMinutesOfFailingReads) {
    const char* ticksSetting = std::getenv("QUORVEL_LOG_TICKS");
    const int total = ticksSetting != nullptr ? std::atoi(ticksSetting) : 6000;
    failingFreeRun([&](CQuorvelDlg& dlg, const std::function<void(int)>& ticks) {
        ticks(600);
        const long long rssBefore = residentBytes();
        const std::size_t logBefore = dlg.m_strLog.size();
        auto worst = std::chrono::steady_clock::duration::zero();
        for (int i = 0; i < total; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            ticks(1);
            worst = std::max(worst, std::chrono::steady_clock::now() - t0);
        }
        const long long rssAfter = residentBytes();
        const std::size_t logAfter = dlg.m_strLog.size();
        std::printf(
            "log %zu -> %zu bytes, resident %lld -> %lld KiB: %.2f bytes per byte of log; "
            "longest tick %.1f ms\n",
            logBefore, logAfter, rssBefore / 1024, rssAfter / 1024,
            static_cast<double>(rssAfter - rssBefore) / static_cast<double>(logAfter - logBefore),
            std::chrono::duration<double, std::milli>(worst).count());
    });
}

}  // namespace
}  // namespace quorvel::test
