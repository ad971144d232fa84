#include "tests/reliability/reliability_support.h"

#include <stdlib.h>

#include "platform/internal/window_table.h"
#include "tests/engine/engine_fixture.h"

namespace quorvel::test {

namespace fs = std::filesystem;

TempCwd::TempCwd(const char* tag) : m_previous(fs::current_path()) {
    std::string dir = (fs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    if (mkdtemp(dir.data()) != nullptr) {
        m_folder = dir;
        fs::current_path(m_folder);
    }
}

TempCwd::~TempCwd() {
    std::error_code ignored;
    fs::current_path(m_previous, ignored);
    if (!m_folder.empty()) {
        // A test may have left a folder without write permission behind.
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (const auto& entry : fs::directory_iterator(m_folder, ignored)) {
            if (!entry.is_symlink(ignored) && entry.is_directory(ignored)) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(m_folder, ignored);
    }
}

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
    return os << "{mode " << s.mode << ", stopped " << s.stopped << ", marker " << s.markerReady
              << ", timer " << s.timerRunning << ", status \"" << utf8FromCp932(s.status)
              << "\", id " << s.deviceId << ", bit " << s.alarmBit << ", upper " << s.upper << " \""
              << s.upperLabel << "\"}";
}

CDialog* dialogOf(QWidget* modal) {
    if (modal == nullptr) return nullptr;
    return dynamic_cast<CDialog*>(CWnd::FromHandle(internal::handleOfWidget(modal)));
}

}  // namespace quorvel::test
