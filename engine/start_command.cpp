// The station's own start: its settings over the window's defaults, and the command it starts
// with once the window is up, as the buttons run it.
#include <algorithm>
#include <chrono>

#include "engine/quorvel_dlg.h"
#include "platform/number_format.h"

namespace {

// A start that fails is tried again after the re-arm's wait, but not more often than this: a
// board missing at boot would otherwise fill the log as fast as the window can turn.
constexpr std::chrono::milliseconds kShortestStartRetry{1000};

}  // namespace

void CQuorvelDlg::applyStationStart() {
    // The device name goes into its field before the window writes its fields (OnInitDialog).
    if (m_start.upperLimit) {
        m_fUpperLimit = *m_start.upperLimit;
        m_strUpperLabel = quorvel::formatFixed5_3(static_cast<double>(m_fUpperLimit)) + "V";
    }
    if (m_start.lowerLimit) {
        m_fLowerLimit = *m_start.lowerLimit;
        m_strLowerLabel = quorvel::formatFixed5_3(static_cast<double>(m_fLowerLimit)) + "V";
    }
    if (m_start.preTrigger) m_nPreTrigger = *m_start.preTrigger;
    if (m_start.alarmOutput) m_bAlarmOutput = *m_start.alarmOutput;
    if (m_start.alarmBit) m_nAlarmBit = *m_start.alarmBit;
    if (m_start.alarmEdge) m_nAlarmEdge = *m_start.alarmEdge;
    for (const std::string& line : m_start.problems) AppendLog(line);
    RefreshControls();
}

void CQuorvelDlg::runStart() {
    KillTimer(kStartTimer);
    m_bStartPending = false;
    if (m_start.command != quorvel::StartCommand::None) {
        // A step failed when it reported a driver error, exactly as after a press.
        const std::uint64_t before = m_nErrorReports;
        OnBnClickedInitialize();
        if (m_nErrorReports == before) {
            if (m_start.command == quorvel::StartCommand::Inspect) {
                OnBnClickedInspect();
            } else {
                OnBnClickedFreeRun();
            }
        }
        if (m_nErrorReports != before && m_rearm.wait) {
            m_bStartPending = true;
            const auto wait = std::max(*m_rearm.wait, kShortestStartRetry);
            SetTimer(kStartTimer, static_cast<UINT>(wait.count()), nullptr);
        }
    }
    if (m_service) m_service->ready();
}
