// The limit and alarm settings command.
#include "device/aio.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "platform/number_format.h"
#include "ui/config_dlg.h"
#include "ui/resource.h"

void CQuorvelDlg::OnBnClickedLimitAlarm() {
    // Pressed while another command runs, it runs once that one has ended. Its own dialog holds no
    // turn: while it is open, the window's ticks, end messages and re-arms go on as before.
    if (!m_station.turn(IDC_LIMIT_ALARM)) return;
    const auto& t = quorvel::engineTexts();
    ClearLog();

    CConfigDlg dlg(this);
    dlg.m_fUpperLimit = m_fUpperLimit;
    dlg.m_fLowerLimit = m_fLowerLimit;
    dlg.m_nPreTrigger = m_nPreTrigger;
    dlg.m_bAlarmOutput = m_bAlarmOutput;
    dlg.m_nAlarmEdge = m_nAlarmEdge;
    dlg.m_nAlarmBit = m_nAlarmBit;

    // Ticks and end messages go on while the dialog runs; they use the settings held before it.
    if (dlg.DoModal() == IDOK) {
        m_fUpperLimit = dlg.m_fUpperLimit;
        m_fLowerLimit = dlg.m_fLowerLimit;
        m_nPreTrigger = dlg.m_nPreTrigger;
        m_bAlarmOutput = dlg.m_bAlarmOutput;
        m_nAlarmEdge = dlg.m_nAlarmEdge;
        m_strUpperLabel = quorvel::formatFixed5_3(static_cast<double>(m_fUpperLimit)) + "V";
        m_strLowerLabel = quorvel::formatFixed5_3(static_cast<double>(m_fLowerLimit)) + "V";

        const std::int32_t result = AioOutputDoBit(m_nDeviceId, dlg.m_nAlarmBit, m_nAlarmEdge);
        if (result != 0) {
            ReportAioError(result, "AioOutputDoBit");
        } else {
            m_nAlarmBit = dlg.m_nAlarmBit;
        }
    }
    AppendLog(t.settingsDone);
    RefreshControls();
}
