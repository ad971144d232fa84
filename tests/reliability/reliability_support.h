// Helpers shared by the reliability tests: a snapshot of the main dialog's state, the settings
// dialog behind a modal widget, and a reader that checks a capture file's shape. (A private
// current directory for the capture file: TempCwd, tests/support/temp_dir.h.)
#pragma once

#ifndef _WIN32
#include <unistd.h>

#include <QWidget>
#endif
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/quorvel_dlg.h"
#include "platform/dialog.h"
#include "tests/reliability/capture_check.h"
#include "tests/support/temp_dir.h"

namespace quorvel::test {

#ifdef _WIN32
// No user whom the permission bits do not stop: a row that relies on the read-only attribute
// checks that it holds (Wine run as root keeps it as mode bits, which root passes by).
inline bool isRoot() { return false; }
#else
inline bool isRoot() { return ::geteuid() == 0; }
#endif

// The state the commands' failure rules speak about.
struct DialogState {
    std::int16_t mode = 0;
    bool stopped = false;
    bool markerReady = false;
    bool timerRunning = false;
    std::string status;
    std::int16_t deviceId = 0;
    std::int16_t alarmBit = 0;
    float upper = 0.0f;
    std::string upperLabel;

    static DialogState of(const CQuorvelDlg& dlg);
    bool operator==(const DialogState&) const = default;
};
std::ostream& operator<<(std::ostream& os, const DialogState& s);

#ifndef _WIN32
// The settings dialog (or any framework dialog) behind the active modal widget.
CDialog* dialogOf(QWidget* modal);
#endif

}  // namespace quorvel::test
