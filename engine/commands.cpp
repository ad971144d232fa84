// Device initialization and the acquisition commands. Each stops at its first failing driver
// call and reports it; what the earlier steps did stays done.
#include <vector>

#include "device/aio.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "engine/trace_math.h"
#include "platform/app.h"
#include "platform/message_wait.h"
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

quorvel::CommandQueue::Turn CQuorvelDlg::takeTurn(int buttonId) {
    auto turn = m_commands.take(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), 0);
    // An exit that waits for a command waiting for its device ends that wait at once: the command
    // is left with its device's failure, and the program ends right after it.
    if (!turn && buttonId == IDC_EXIT) quorvel::giveUpWaits();
    return turn;
}

void CQuorvelDlg::OnBnClickedInitialize() {
    const auto turn = takeTurn(IDC_INITIALIZE);
    if (!turn) return;
    cancelRearm();
    ReadControls();
    ClearLog();

    // The driver takes the name as a writable NUL-terminated buffer.
    std::vector<char> name(m_strDeviceName.begin(), m_strDeviceName.end());
    name.push_back('\0');
    if (failed(*this, AioInit(name.data(), &m_nDeviceId), "AioInit")) return;
    m_strOpenedDevice = m_strDeviceName;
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
    NotifyState(m_lastState);
}

void CQuorvelDlg::startDisplayTimer() {
    // A failed start is not reported; the identifier holds what the start returned.
    m_nTimerId = SetTimer(kDisplayTimer, static_cast<UINT>(m_nTimerInterval), nullptr);
}

void CQuorvelDlg::OnBnClickedFreeRun() {
    const auto turn = takeTurn(IDC_FREE_RUN);
    if (!turn) return;
    // Free-run mode before any driver call: an end message handled from here on writes no
    // capture.
    m_nMode = kFreeRunMode;
    cancelRearm();
    if (failed(*this, AioStopAi(m_nDeviceId), "AioStopAi")) return;
    if (failed(*this, AioSetAiStopTrigger(m_nDeviceId, 4), "AioSetAiStopTrigger")) return;
    if (failed(*this, AioSetAiEvent(m_nDeviceId, GetSafeHwnd(), 0), "AioSetAiEvent")) return;
    if (failed(*this, AioStartAi(m_nDeviceId), "AioStartAi")) return;
    startDisplayTimer();

    const auto& t = quorvel::engineTexts();
    ReplaceLog(t.freeRunStarted);
    m_strStatus = t.freeRunStatus;
    RefreshControls();
    NotifyState(quorvel::StationState::FreeRun);
}

void CQuorvelDlg::OnBnClickedInspect() {
    const auto turn = takeTurn(IDC_INSPECT);
    if (!turn) return;
    // A press during a re-arm's wait starts the inspection now, in its place.
    cancelRearm();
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
    m_nArmedDelay = delay;
    m_fArmedUpper = m_fUpperLimit;
    m_fArmedLower = m_fLowerLimit;
    m_nArmedPreTrigger = m_nPreTrigger;
    m_bEverArmed = true;
    if (failed(*this, AioSetAiEvent(m_nDeviceId, GetSafeHwnd(), AIE_END), "AioSetAiEvent")) {
        return;
    }
    if (failed(*this, AioStartAi(m_nDeviceId), "AioStartAi")) return;
    startDisplayTimer();

    const auto& t = quorvel::engineTexts();
    ReplaceLog(t.inspectionStarted);
    m_strStatus = t.inRangeStatus;
    RefreshControls();
    NotifyState(quorvel::StationState::Armed);
}

void CQuorvelDlg::OnBnClickedStop() {
    const auto turn = takeTurn(IDC_STOP);
    if (!turn) return;
    // The timer first, so the trace freezes even if the driver call fails.
    KillTimer(m_nTimerId);
    cancelRearm();
    if (failed(*this, AioStopAi(m_nDeviceId), "AioStopAi")) return;
    m_bStopped = true;
    ReplaceLog(quorvel::engineTexts().stopped);
    RefreshControls();
    NotifyState(quorvel::StationState::Stopped);
}

void CQuorvelDlg::OnBnClickedExit() {
    const auto turn = takeTurn(IDC_EXIT);
    if (!turn) return;
    if (m_service) m_service->stopping();
    KillTimer(m_nTimerId);
    cancelRearm();
    AioExit(m_nDeviceId);  // result not examined; the acquisition is not stopped first
    // The captures handed over are told before the station goes offline.
    FinishHandedWork();
    NotifyState(quorvel::StationState::Offline);
    CWinApp* app = AfxGetApp();
    CWnd* mainWnd = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd : this;
    mainWnd->PostMessage(WM_CLOSE);
}

// The re-arm waits on a window timer of its own, so the trace goes on drawing the capture and its
// marker meanwhile; it then starts the inspection through the button's own handler.
void CQuorvelDlg::scheduleRearm() {
    if (!m_rearm.wait) return;
    m_bRearmPending = true;
    SetTimer(kRearmTimer, static_cast<UINT>(m_rearm.wait->count()), nullptr);
}

void CQuorvelDlg::cancelRearm() {
    // A command pressed while the start waits to try again takes the station over.
    if (m_bStartPending) {
        m_bStartPending = false;
        KillTimer(kStartTimer);
    }
    m_bRearmAwaited = false;
    if (!m_bRearmPending) return;
    m_bRearmPending = false;
    KillTimer(kRearmTimer);
}

void CQuorvelDlg::rearm() {
    KillTimer(kRearmTimer);  // once
    if (!m_bRearmPending) return;
    m_bRearmPending = false;
    // A failing step shows its error block, as a press would; nothing tries again.
    OnBnClickedInspect();
}
