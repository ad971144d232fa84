// The station's own start: its settings over the window's defaults, and the command it starts
// with once the window is up, as the buttons run it.
#include <algorithm>
#include <chrono>

#include "engine/quorvel_dlg.h"
#include "engine/station.h"
#include "platform/number_format.h"

namespace quorvel {

namespace {

// A start that fails is tried again after the re-arm's wait, but not more often than this: a
// board missing at boot would otherwise fill the log as fast as the window can turn.
constexpr std::chrono::milliseconds kShortestStartRetry{1000};

}  // namespace

void Station::applyStart() {
    // The device name went into its field before the window wrote its fields (startDevice).
    const StationStart& start = parts.start;
    CQuorvelDlg& dlg = m_dlg;
    if (start.upperLimit) {
        dlg.m_fUpperLimit = *start.upperLimit;
        dlg.m_strUpperLabel = formatFixed5_3(static_cast<double>(dlg.m_fUpperLimit)) + "V";
    }
    if (start.lowerLimit) {
        dlg.m_fLowerLimit = *start.lowerLimit;
        dlg.m_strLowerLabel = formatFixed5_3(static_cast<double>(dlg.m_fLowerLimit)) + "V";
    }
    if (start.preTrigger) dlg.m_nPreTrigger = *start.preTrigger;
    if (start.alarmOutput) dlg.m_bAlarmOutput = *start.alarmOutput;
    if (start.alarmBit) dlg.m_nAlarmBit = *start.alarmBit;
    if (start.alarmEdge) dlg.m_nAlarmEdge = *start.alarmEdge;
    for (const std::string& line : start.problems) dlg.AppendLog(line);
    dlg.RefreshControls();
}

void Station::runStart() {
    m_dlg.KillTimer(kStartTimer);
    m_bStartPending = false;
    if (parts.start.command != StartCommand::None) {
        // A step failed when it reported a driver error, exactly as after a press.
        const std::uint64_t before = m_nErrorReports;
        m_dlg.OnBnClickedInitialize();
        if (m_nErrorReports == before) {
            if (parts.start.command == StartCommand::Inspect) {
                m_dlg.OnBnClickedInspect();
            } else {
                m_dlg.OnBnClickedFreeRun();
            }
        }
        if (m_nErrorReports != before && parts.rearm.wait) {
            m_bStartPending = true;
            const auto wait = std::max(*parts.rearm.wait, kShortestStartRetry);
            m_dlg.SetTimer(kStartTimer, static_cast<UINT>(wait.count()), nullptr);
        }
    }
    if (parts.service) parts.service->ready();
}

}  // namespace quorvel
