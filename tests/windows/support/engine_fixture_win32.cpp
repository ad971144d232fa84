// The engine's test fixture (tests/engine/engine_fixture.h) on the Win32 backend.
#include "platform/win32/window_table.h"
#include "tests/engine/engine_fixture.h"

namespace quorvel::test {

bool displayTimerRunning(const CQuorvelDlg& dlg) {
    return timerRunning(dlg, CQuorvelDlg::kDisplayTimer);
}

// A dialog without a window record counts as having no timer running, so this can be asked before
// the window exists or after it is gone.
bool timerRunning(const CQuorvelDlg& dlg, UINT_PTR id) {
    const internal::WindowRecord* record = internal::recordOf(dlg.GetSafeHwnd());
    return record != nullptr && record->timers.contains(id);
}

long long runDialog(CQuorvelDlg& dlg, const std::function<void()>& body) {
    return runModal(dlg, body);
}

// The code appears twice: 7 gives the number after its label and then the text "error 7". Each of
// the three lines ends in CR LF.
std::string EngineTest::errorBlock(const std::string& function, std::int32_t code) {
    const std::string c = std::to_string(code);
    return cp("関数\"") + function + cp("\"でエラーが発生しました。\r\n") + cp("エラーコード:") +
           c + "\r\n" + cp("エラー内容：") + "error " + c + "\r\n";
}

// A missing control yields a marker text instead of an empty string, so a comparison with ""
// cannot pass by mistake.
std::string EngineTest::controlText(int id) const {
    CWnd* control = dlg.GetDlgItem(id);
    return control != nullptr ? control->GetWindowText() : std::string("<no control>");
}

}  // namespace quorvel::test
