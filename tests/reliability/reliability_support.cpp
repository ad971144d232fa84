/*
 * Turns live dialog objects into what tests can compare and print: a snapshot copied field by
 * field, so it stays as it was while the dialog goes on, and the framework dialog found from a Qt
 * widget through its window handle.
 */
#include "tests/reliability/reliability_support.h"

#include "tests/engine/engine_fixture.h"
#include "tests/support/platform_internals.h"

namespace quorvel::test {

DialogState DialogState::of(const CQuorvelDlg& dlg) {
    DialogState s;
    s.mode = dlg.m_nMode;
    s.stopped = dlg.m_bStopped;
    s.markerReady = dlg.m_bMarkerReady;
    s.timerRunning = displayTimerRunning(dlg);
    s.status = dlg.m_strStatus;
    s.deviceId = dlg.m_nDeviceId;
    s.alarmBit = dlg.m_nAlarmBit;
    s.upper = dlg.m_fUpperLimit;
    s.upperLabel = dlg.m_strUpperLabel;
    return s;
}

std::ostream& operator<<(std::ostream& os, const DialogState& s) {
    // The status is held in CP932, so it is converted for the UTF-8 test output.
    return os << "{mode " << s.mode << ", stopped " << s.stopped << ", marker " << s.markerReady
              << ", timer " << s.timerRunning << ", status \"" << utf8FromCp932(s.status)
              << "\", id " << s.deviceId << ", bit " << s.alarmBit << ", upper " << s.upper << " \""
              << s.upperLabel << "\"}";
}

CDialog* dialogOf(QWidget* modal) {
    if (modal == nullptr) return nullptr;
    // A window that is not a dialog gives nullptr through the dynamic_cast.
    return dynamic_cast<CDialog*>(CWnd::FromHandle(internal::handleOfWidget(modal)));
}

}  // namespace quorvel::test
