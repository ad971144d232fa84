// Initialize, free run, inspection start, stop and exit against the recording driver: the exact
// calls, the texts, and what a failure at each step leaves behind.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

using Calls = std::vector<std::string>;

const Calls kInitializeCalls = {
    "AioInit(AIO000)",         "AioResetProcess(1)",           "AioResetDevice(1)",
    "AioSetAiRange(1,0,0)",    "AioSetAiChannels(1,1)",        "AioSetAiChannelSequence(1,0,0)",
    "AioSetAiMemoryType(1,1)", "AioSetAiSamplingClock(1,100)",
};

class Commands : public EngineTest {};

TEST_F(Commands, InitializeOpensAndConfiguresTheNamedDevice) {
    driver.setNextId(7);
    runDialog(dlg, [&] {
        // A name typed into the field reaches the driver: initialize reads the controls first.
        dlg.GetDlgItem(IDC_DEVICE_NAME)->SetWindowText("AIO003");
        dlg.m_strLog = "old line\r\n";
        dlg.OnBnClickedInitialize();
    });
    EXPECT_EQ(driver.calls(), (Calls{"AioInit(AIO003)", "AioResetProcess(7)", "AioResetDevice(7)",
                                     "AioSetAiRange(7,0,0)", "AioSetAiChannels(7,1)",
                                     "AioSetAiChannelSequence(7,0,0)", "AioSetAiMemoryType(7,1)",
                                     "AioSetAiSamplingClock(7,100)"}));
    EXPECT_EQ(dlg.m_nDeviceId, 7);
    EXPECT_EQ(dlg.m_strLog, cp("デバイス\"AIO003\"の初期化処理が正常終了しました。\r\n"));
}

TEST_F(Commands, InitializeFailureAtEachStepLeavesOneErrorBlock) {
    for (std::size_t step = 0; step < kInitializeCalls.size(); ++step) {
        const std::string function =
            kInitializeCalls[step].substr(0, kInitializeCalls[step].find('('));
        SCOPED_TRACE(function);
        RecordingDriver local;
        ScopedAioDriver use(local);
        local.setNextId(3);
        local.failCall(function, 10000 + static_cast<int>(step));
        CQuorvelDlg d;
        runDialog(d, [&] {
            d.m_strLog = "a line the failure must replace\r\n";
            d.OnBnClickedInitialize();
            EXPECT_EQ(d.GetDlgItem(IDC_LOG)->GetWindowText(), d.m_strLog);
        });
        EXPECT_EQ(d.m_strLog, errorBlock(function, 10000 + static_cast<int>(step)));
        // The calls up to the failing one, then only the error text, nothing after it.
        Calls expected;
        for (std::size_t i = 0; i <= step; ++i) {
            std::string call = kInitializeCalls[i];
            if (i > 0) call.replace(call.find("(1"), 2, "(3");
            expected.push_back(call);
        }
        expected.push_back("AioGetErrorString(" + std::to_string(10000 + step) + ")");
        EXPECT_EQ(local.calls(), expected);
        // After a failure past the open the identifier stays the one AioInit gave.
        EXPECT_EQ(d.m_nDeviceId, step == 0 ? CQuorvelDlg::kNoDeviceId : 3);
        // Initialize is no state transition.
        EXPECT_FALSE(d.m_bStopped);
        EXPECT_TRUE(d.m_bMarkerReady);
    }
}

TEST_F(Commands, InitializeTwiceOpensAgainWithoutClosing) {
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        driver.setNextId(2);
        dlg.OnBnClickedInitialize();
    });
    EXPECT_EQ(dlg.m_nDeviceId, 2);
    EXPECT_EQ(driver.callCount("AioInit"), 2);
    EXPECT_EQ(driver.callCount("AioExit"), 0);
}

TEST_F(Commands, FreeRunStartsSamplingAndTheTimer) {
    std::string window;
    runDialog(dlg, [&] {
        window = hwndText();
        dlg.OnBnClickedInitialize();
        driver.clearCalls();
        dlg.OnBnClickedFreeRun();
        EXPECT_TRUE(displayTimerRunning(dlg));
        EXPECT_EQ(controlText(IDC_STATUS), cp("フリーランモード"));
        EXPECT_EQ(controlText(IDC_LOG), cp("フリーランを開始します\r\n"));
    });
    EXPECT_EQ(driver.calls(), (Calls{"AioStopAi(1)", "AioSetAiStopTrigger(1,4)",
                                     "AioSetAiEvent(1," + window + ",0)", "AioStartAi(1)"}));
    EXPECT_EQ(dlg.m_nMode, CQuorvelDlg::kFreeRunMode);
    EXPECT_EQ(dlg.m_nTimerId, CQuorvelDlg::kDisplayTimer);
}

TEST_F(Commands, InspectionArmsTheOutOfRangeStopWithTheSharedDelay) {
    struct Row {
        std::int16_t share;
        const char* delay;
    };
    for (const Row& r : {Row{0, "1000"}, Row{50, "500"}, Row{100, "0"}}) {
        SCOPED_TRACE(r.share);
        RecordingDriver local;
        ScopedAioDriver use(local);
        CQuorvelDlg d;
        std::string h;
        runDialog(d, [&] {
            h = std::to_string(static_cast<std::uint32_t>(d.GetSafeHwnd()));
            d.OnBnClickedInitialize();
            local.clearCalls();
            d.m_nPreTrigger = r.share;
            d.m_fUpperLimit = 2.5f;
            d.m_fLowerLimit = -1.25f;
            d.m_nAlarmBit = 3;
            d.m_nAlarmEdge = 1;
            d.m_bStopped = true;
            d.OnBnClickedInspect();
            EXPECT_TRUE(displayTimerRunning(d));
            EXPECT_EQ(d.GetDlgItem(IDC_STATUS)->GetWindowText(), cp("リミット範囲内"));
            EXPECT_EQ(d.GetDlgItem(IDC_LOG)->GetWindowText(), cp("検査を開始します\r\n"));
        });
        EXPECT_EQ(local.calls(),
                  (Calls{"AioOutputDoBit(1,3,1)", "AioStopAi(1)", "AioSetAiStopTrigger(1,5)",
                         "AioSetAiStopOutRangeEx(1,0,2.5,-1.25,1)",
                         std::string("AioSetAiStopDelayTimes(1,") + r.delay + ")",
                         "AioSetAiEvent(1," + h + ",32)", "AioStartAi(1)"}));
        EXPECT_EQ(d.m_nMode, CQuorvelDlg::kInspectionMode);
        EXPECT_FALSE(d.m_bStopped);
        EXPECT_FALSE(d.m_bMarkerReady);
        EXPECT_EQ(std::to_string(d.m_nArmedDelay), r.delay);
    }
}

// What a failing step of free run or inspection start leaves: one block after the earlier log,
// the mode and flags the earlier steps set, the timer as it was.
struct StepFailure {
    const char* command;
    const char* function;
    int nth;
    bool modeSet;  // the mode and flags were written before the failing call
};

class CommandStepFailure : public Commands, public testing::WithParamInterface<StepFailure> {};

TEST_P(CommandStepFailure, StopsAtTheFailingCall) {
    const StepFailure& p = GetParam();
    const bool inspect = std::string(p.command) == "inspect";
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        dlg.m_nMode = inspect ? CQuorvelDlg::kFreeRunMode : CQuorvelDlg::kInspectionMode;
        dlg.m_bStopped = true;
        dlg.m_bMarkerReady = true;
        dlg.m_strLog = "earlier\r\n";
        driver.clearCalls();
        driver.failCall(p.function, 20001, p.nth);
        inspect ? dlg.OnBnClickedInspect() : dlg.OnBnClickedFreeRun();
        EXPECT_FALSE(displayTimerRunning(dlg));
        EXPECT_EQ(controlText(IDC_LOG), dlg.m_strLog);
    });
    EXPECT_EQ(dlg.m_strLog, "earlier\r\n" + errorBlock(p.function, 20001));
    EXPECT_EQ(driver.calls().back(), "AioGetErrorString(20001)");
    EXPECT_EQ(driver.callCount("AioStartAi"), std::string(p.function) == "AioStartAi" ? 1 : 0);
    if (inspect) {
        EXPECT_EQ(dlg.m_nMode,
                  p.modeSet ? CQuorvelDlg::kInspectionMode : CQuorvelDlg::kFreeRunMode);
        EXPECT_EQ(dlg.m_bStopped, !p.modeSet);
        EXPECT_EQ(dlg.m_bMarkerReady, !p.modeSet);
    } else {
        EXPECT_EQ(dlg.m_nMode, CQuorvelDlg::kFreeRunMode);
        EXPECT_TRUE(dlg.m_bStopped);  // free run leaves the flags alone
        EXPECT_TRUE(dlg.m_bMarkerReady);
    }
}

INSTANTIATE_TEST_SUITE_P(EachStep, CommandStepFailure,
                         testing::Values(StepFailure{"freerun", "AioStopAi", 0, true},
                                         StepFailure{"freerun", "AioSetAiStopTrigger", 0, true},
                                         StepFailure{"freerun", "AioSetAiEvent", 0, true},
                                         StepFailure{"freerun", "AioStartAi", 0, true},
                                         StepFailure{"inspect", "AioOutputDoBit", 0, false},
                                         StepFailure{"inspect", "AioStopAi", 0, true},
                                         StepFailure{"inspect", "AioSetAiStopTrigger", 0, true},
                                         StepFailure{"inspect", "AioSetAiStopOutRangeEx", 0, true},
                                         StepFailure{"inspect", "AioSetAiStopDelayTimes", 0, true},
                                         StepFailure{"inspect", "AioSetAiEvent", 0, true},
                                         StepFailure{"inspect", "AioStartAi", 0, true}),
                         [](const auto& info) {
                             return std::string(info.param.command) + "_" + info.param.function;
                         });

TEST_F(Commands, FailureKeepsARunningTimerRunning) {
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedFreeRun();
        driver.failCall("AioStartAi", 5);
        dlg.OnBnClickedInspect();
        EXPECT_TRUE(displayTimerRunning(dlg));
    });
}

TEST_F(Commands, StopEndsTimerAndAcquisition) {
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedFreeRun();
        dlg.m_strStatus = "kept";
        driver.clearCalls();
        dlg.OnBnClickedStop();
        EXPECT_FALSE(displayTimerRunning(dlg));
        EXPECT_EQ(controlText(IDC_LOG), cp("動作を停止します\r\n"));
        EXPECT_EQ(controlText(IDC_STATUS), "kept");
    });
    EXPECT_EQ(driver.calls(), (Calls{"AioStopAi(1)"}));
    EXPECT_TRUE(dlg.m_bStopped);  // set by stop in free run too; only inspection start clears it
}

TEST_F(Commands, StopWithAFailingStopKeepsTheFlagButNotTheTimer) {
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedInspect();
        dlg.m_strLog = "before\r\n";
        driver.failCall("AioStopAi", 30003);
        dlg.OnBnClickedStop();
        EXPECT_FALSE(displayTimerRunning(dlg));
    });
    EXPECT_FALSE(dlg.m_bStopped);
    EXPECT_EQ(dlg.m_strLog, "before\r\n" + errorBlock("AioStopAi", 30003));
}

TEST_F(Commands, ExitClosesTheDeviceAndTheWindowSilently) {
    // No end of the dialog from the test: the posted close request must end it, through the
    // cancel path (a watchdog would close a dialog left open and fail the test).
    ModalDriver exitDriver([&](QWidget*) {
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedFreeRun();
        dlg.m_strLog = "kept\r\n";
        driver.clearCalls();
        driver.failCall("AioExit", 40004);
        dlg.OnBnClickedExit();
        EXPECT_FALSE(displayTimerRunning(dlg));
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(driver.calls(), (Calls{"AioExit(1)"}));  // no stop first, no error text asked
    EXPECT_EQ(dlg.m_strLog, "kept\r\n");
}

}  // namespace
}  // namespace quorvel::test
