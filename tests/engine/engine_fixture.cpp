/*
 * Checks a window's timers in the platform's internal records, runs a dialog modally around a test
 * body, and builds the exact texts that tests compare logs and controls with.
 */
#include "tests/engine/engine_fixture.h"

#include <QTimer>

#include "tests/support/platform_internals.h"

namespace quorvel::test {

bool displayTimerRunning(const CQuorvelDlg& dlg) {
    return timerRunning(dlg, CQuorvelDlg::kDisplayTimer);
}

bool timerRunning(const CQuorvelDlg& dlg, UINT_PTR id) {
    const internal::WindowRecord* record = internal::recordOf(dlg.GetSafeHwnd());
    if (record == nullptr) return false;
    const auto it = record->timers.find(id);
    return it != record->timers.end() && it->second != nullptr && it->second->isActive();
}

long long runDialog(CQuorvelDlg& dlg, const std::function<void()>& body) {
    // The driver must exist before DoModal, which blocks until the dialog ends. The handle is
    // checked because a body that already closed the dialog must keep its own result.
    ModalDriver driver([&](QWidget*) {
        body();
        if (dlg.GetSafeHwnd() != kNoWindow) {
            dlg.EndDialog(kEndedByTest);
        }
    });
    return dlg.DoModal();
}

std::string EngineTest::errorBlock(const std::string& function, std::int32_t code) {
    const std::string c = std::to_string(code);
    return cp("関数\"") + function + cp("\"でエラーが発生しました。\r\n") + cp("エラーコード:") +
           c + "\r\n" + cp("エラー内容：") + "error " + c + "\r\n";
}

std::string EngineTest::controlText(int id) const {
    CWnd* control = dlg.GetDlgItem(id);
    return control != nullptr ? control->GetWindowText() : std::string("<no control>");
}

}  // namespace quorvel::test
