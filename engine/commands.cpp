// Device initialization and the acquisition commands. Each stops at its first failing driver
// call and reports it; what the earlier steps did stays done.
#include <vector>

#include "device/aio.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "engine/trace_math.h"
#include "platform/app.h"
#include "ui/resource.h"

namespace {

// Runs one driver call; on failure reports it and tells the caller to stop.
bool failed(CQuorvelDlg& dlg, std::int32_t result, const char* name) {
    if (result == 0) {
        return false;
    }
    dlg.ReportAioError(result, name);
    return true;
}

}  // namespace

void CQuorvelDlg::OnBnClickedInitialize() {
    // A command pressed while another runs waits for it, as behind a blocking driver call.
    const auto turn = m_station.turn(IDC_INITIALIZE);
    if (!turn) return;
    m_station.cancelRearm();
    ReadControls();
    ClearLog();

    // The driver takes the name as a writable NUL-terminated buffer.
    std::vector<char> name(m_strDeviceName.begin(), m_strDeviceName.end());
    name.push_back('\0');
    if (failed(*this, AioInit(name.data(), &m_nDeviceId), "AioInit")) return;
    m_station.opened(m_strDeviceName);
    if (failed(*this, AioResetProcess(m_nDeviceId), "AioResetProcess")) return;
    if (failed(*this, AioResetDevice(m_nDeviceId), "AioResetDevice")) return;
    if (failed(*this, AioSetAiRange(m_nDeviceId, m_nChannel, m_nRange), "AioSetAiRange")) return;
    if (failed(*this, AioSetAiChannels(m_nDeviceId, 1), "AioSetAiChannels")) return;
    if (failed(*this, AioSetAiChannelSequence(m_nDeviceId, 0, m_nChannel),
               "AioSetAiChannelSequence")) {
        return;
    }
    if (failed(*this, AioSetAiMemoryType(m_nDeviceId, 1), "AioSetAiMemoryType")) return;
    if (failed(*this, AioSetAiSamplingClock(m_nDeviceId, m_fSamplingClock),
               "AioSetAiSamplingClock")) {
        return;
    }

    const auto& t = quorvel::engineTexts();
    ReplaceLog(t.initialized1 + m_strDeviceName + t.initialized2);
    RefreshControls();
    // The state is the same; what it names (the device) is now known.
    m_station.notifyState();
}

void CQuorvelDlg::OnBnClickedFreeRun() {
    const auto turn = m_station.turn(IDC_FREE_RUN);
    if (!turn) return;
    // Free-run mode before any driver call: an end message handled from here on writes no
    // capture.
    m_nMode = kFreeRunMode;
    m_station.cancelRearm();
    if (failed(*this, AioStopAi(m_nDeviceId), "AioStopAi")) return;
    if (failed(*this, AioSetAiStopTrigger(m_nDeviceId, 4), "AioSetAiStopTrigger")) return;
    if (failed(*this, AioSetAiEvent(m_nDeviceId, GetSafeHwnd(), 0), "AioSetAiEvent")) return;
    if (failed(*this, AioStartAi(m_nDeviceId), "AioStartAi")) return;
    // A failed start is not reported; the identifier holds what the start returned.
    m_nTimerId = SetTimer(kDisplayTimer, static_cast<UINT>(m_nTimerInterval), nullptr);

    const auto& t = quorvel::engineTexts();
    ReplaceLog(t.freeRunStarted);
    m_strStatus = t.freeRunStatus;
    RefreshControls();
    m_station.notifyState(quorvel::StationState::FreeRun);
}

void CQuorvelDlg::OnBnClickedInspect() {
    const auto turn = m_station.turn(IDC_INSPECT);
    if (!turn) return;
    // A press during a re-arm's wait starts the inspection now, in its place.
    m_station.cancelRearm();
    // The alarm bit goes to its idle level whatever the alarm flag says.
    if (failed(*this, AioOutputDoBit(m_nDeviceId, m_nAlarmBit, m_nAlarmEdge), "AioOutputDoBit")) {
        return;
    }
    m_nMode = kInspectionMode;
    m_bStopped = false;
    m_bMarkerReady = false;

    if (failed(*this, AioStopAi(m_nDeviceId), "AioStopAi")) return;
    if (failed(*this, AioSetAiStopTrigger(m_nDeviceId, 5), "AioSetAiStopTrigger")) return;
    if (failed(*this, AioSetAiStopOutRangeEx(m_nDeviceId, 0, m_fUpperLimit, m_fLowerLimit, 1),
               "AioSetAiStopOutRangeEx")) {
        return;
    }
    const std::int32_t delay = quorvel::triggerDelay(m_nPreTrigger, m_nSampleCount);
    if (failed(*this, AioSetAiStopDelayTimes(m_nDeviceId, delay), "AioSetAiStopDelayTimes")) {
        return;
    }
    m_station.armed({delay, m_fUpperLimit, m_fLowerLimit, m_nPreTrigger});
    if (failed(*this, AioSetAiEvent(m_nDeviceId, GetSafeHwnd(), AIE_END), "AioSetAiEvent")) {
        return;
    }
    if (failed(*this, AioStartAi(m_nDeviceId), "AioStartAi")) return;
    // A failed start is not reported; the identifier holds what the start returned.
    m_nTimerId = SetTimer(kDisplayTimer, static_cast<UINT>(m_nTimerInterval), nullptr);

    const auto& t = quorvel::engineTexts();
    ReplaceLog(t.inspectionStarted);
    m_strStatus = t.inRangeStatus;
    RefreshControls();
    m_station.notifyState(quorvel::StationState::Armed);
}

void CQuorvelDlg::OnBnClickedStop() {
    const auto turn = m_station.turn(IDC_STOP);
    if (!turn) return;
    // The timer first, so the trace freezes even if the driver call fails.
    KillTimer(m_nTimerId);
    m_station.cancelRearm();
    if (failed(*this, AioStopAi(m_nDeviceId), "AioStopAi")) return;
    m_bStopped = true;
    ReplaceLog(quorvel::engineTexts().stopped);
    RefreshControls();
    m_station.notifyState(quorvel::StationState::Stopped);
}

void CQuorvelDlg::OnBnClickedExit() {
    const auto turn = m_station.turn(IDC_EXIT);
    if (!turn) return;
    m_station.exiting();
    KillTimer(m_nTimerId);
    m_station.cancelRearm();
    AioExit(m_nDeviceId);  // result not examined; the acquisition is not stopped first
    m_station.exited();
    CWinApp* app = AfxGetApp();
    CWnd* mainWnd = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd : this;
    mainWnd->PostMessage(WM_CLOSE);
}
