// Initialize, free run, inspection start, stop and exit against the recording driver: the exact
// calls with their arguments, the texts and the state they leave. What a failure at each step
// leaves behind is the fault table's (tests/reliability/test_fault_table.cpp).
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

using Calls = std::vector<std::string>;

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
        EXPECT_EQ(std::to_string(d.m_station.armedTrigger().delay), r.delay);
    }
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

TEST_F(Commands, ExitClosesTheDeviceAndTheWindowSilently) {
    // No end of the dialog from the test: the posted close request must end it, through the
    // cancel path (a watchdog would close a dialog left open and fail the test).
    ModalDriver exitDriver([&](auto*) {
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedFreeRun();
        dlg.m_strLog = "kept\r\n";
        driver.clearCalls();
        dlg.OnBnClickedExit();
        EXPECT_FALSE(displayTimerRunning(dlg));
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(driver.calls(), (Calls{"AioExit(1)"}));  // no stop first
    EXPECT_EQ(dlg.m_strLog, "kept\r\n");
}

}  // namespace
}  // namespace quorvel::test
