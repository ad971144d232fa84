// The program's commands on the window thread against the board on libsigrok and a bench
// multimeter of the tests' own (tests/device/fake_meter.h) that falls silent: the command that
// meets the silence waits no longer than the board's bound, with the window's events going on
// meanwhile, reports the step that did not answer, and 終了 still ends at once.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <string>

#include "device/sigrok_board.h"
#include "platform/post_message.h"
#include "tests/device/fake_meter.h"
#include "tests/engine/engine_fixture.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock;

struct SilentCommandRow {
    const char* description;
    bool stopAfterFreeRun;  // the meter falls silent in free run, before 動作停止
    const char* function;   // the driver function the error block names
    const char* step;       // the step the text names (UTF-8)
};

void PrintTo(const SilentCommandRow& row, std::ostream* os) { *os << row.description; }

class SigrokWaits : public ::testing::TestWithParam<SilentCommandRow> {};

TEST_P(SigrokWaits, TheCommandWaitsItsBoundWithTheWindowGoingAndExitEndsAtOnce) {
    const SilentCommandRow& row = GetParam();
    FakeMeter meter;
    ASSERT_NE(meter.port(), 0);
    SigrokBoardOptions options;
    options.answerLimit = 1s;
    options.poster = [](HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
        ::PostMessage(hWnd, message, wParam, lParam);
    };
    options.outputLine = [](const std::string&) {};
    SigrokBoard board(std::move(options));
    ScopedAioDriver use(board);

    CQuorvelDlg d;
    int ticks = 0;
    SteadyTime::duration waited{};
    SteadyTime::duration exiting{};
    std::string log;
    runDialog(d, [&] {
        d.GetDlgItem(IDC_DEVICE_NAME)->SetWindowText(meter.device());
        d.m_fSamplingClock = 1e6f;  // one sample a second: a meter keeps up
        d.OnBnClickedInitialize();
        ASSERT_EQ(d.m_strLog.find(cp("エラー")), std::string::npos) << utf8FromCp932(d.m_strLog);
        if (row.stopAfterFreeRun) {
            d.OnBnClickedFreeRun();
            ASSERT_EQ(d.m_strLog.find(cp("エラー")), std::string::npos)
                << utf8FromCp932(d.m_strLog);
        }
        meter.fallSilent();
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        const auto begin = SteadyTime::now();
        if (row.stopAfterFreeRun) {
            d.OnBnClickedStop();
        } else {
            d.OnBnClickedFreeRun();
        }
        waited = SteadyTime::now() - begin;
        ticker.stop();
        log = utf8FromCp932(d.m_strLog);
        const auto exitBegin = SteadyTime::now();
        d.OnBnClickedExit();
        exiting = SteadyTime::now() - exitBegin;
    });
    EXPECT_GT(ticks, 10) << "the window's events went on during the wait";
    EXPECT_GE(waited, 900ms) << "the bound, not an early give-up";
    EXPECT_LT(waited, 4s) << "the bound of 1 s, and room for a busy machine";
    for (const std::string& part : {std::string(row.function), std::string("13005"),
                                    std::string("時間内に応答しません"), std::string(row.step)}) {
        EXPECT_NE(log.find(part), std::string::npos) << part << " in " << log;
    }
    EXPECT_LT(exiting, 2s) << "終了 ends at once, whatever the meter does";
    meter.close();
    EXPECT_TRUE(board.waitForDeviceThreads(10s));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SigrokWaits,
    ::testing::Values(SilentCommandRow{"フリーラン: the meter is silent at the start", false,
                                       "AioStartAi", "取り込み開始"},
                      SilentCommandRow{"動作停止: the meter fell silent in free run", true,
                                       "AioStopAi", "取り込み停止"}));

}  // namespace
}  // namespace quorvel::test

#endif  // _WIN32
