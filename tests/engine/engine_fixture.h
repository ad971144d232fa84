// Runs the main dialog for a test: modally, on the offscreen platform, with a chosen driver
// behind the 18 functions. The test body runs inside the dialog's modal loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/quorvel_dlg.h"
#include "platform/text_codec.h"
#ifdef _WIN32
#include "tests/windows/support/win32_modal.h"
#else
#include "tests/support/gui_modal.h"
#endif
#include "tests/support/recording_driver.h"
#include "tests/support/temp_dir.h"

namespace quorvel::test {

// The dialog's display timer is running.
bool displayTimerRunning(const CQuorvelDlg& dlg);
// The dialog's window timer `id` is running.
bool timerRunning(const CQuorvelDlg& dlg, UINT_PTR id);

// Runs `body` inside dlg.DoModal() and ends the dialog afterwards (unless the body closed it).
// Returns DoModal's result.
#ifndef _WIN32  // (win32_gui.h has it)
inline constexpr int kEndedByTest = 99;
#endif
long long runDialog(CQuorvelDlg& dlg, const std::function<void()>& body);

// After a capture: waits for the worker to finish what it was handed (archive, listeners), then
// delivers the lines it mailed to the log, as the window's queue would.
inline void finishHandedWork(CQuorvelDlg& dlg) {
    dlg.m_station.finishHandedWork();
    dlg.SendMessage(kLogMailMessage);
}

// A dialog with the recording driver installed, run modally around each test body, in a working
// folder of its own: its capture file is its own while other tests run beside it.
class EngineTest : public testing::Test {
protected:
    TempCwd ownFolder{"quorvel-engine-test"};
    RecordingDriver driver;
    ScopedAioDriver scoped{driver};
    CQuorvelDlg dlg;

    std::string hwndText() const {
        return std::to_string(static_cast<std::uint32_t>(dlg.GetSafeHwnd()));
    }
    // The exact three-line block for a failed call, as the recording driver reports it.
    static std::string errorBlock(const std::string& function, std::int32_t code);
    // The text shown in a control, as CP932 bytes.
    std::string controlText(int id) const;
};

// The texts as the program stores them.
inline std::string cp(const char* utf8) { return cp932FromUtf8(utf8); }

}  // namespace quorvel::test
