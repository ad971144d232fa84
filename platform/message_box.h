// The framework's message box: modal, with a nested loop in which timers and posted messages of
// other windows go on.
#pragma once

#include <functional>
#include <string>

#include "platform/win_types.h"

// Shows `text` (CP932) with the application's name as caption. Returns IDOK.
int AfxMessageBox(const std::string& text, UINT nType = MB_OK);

namespace quorvel {

struct MessageBoxRecord {
    std::string text;     // CP932
    std::string caption;  // CP932
    UINT type;
};
// Tests: when set, called instead of showing a box; its result is returned. Empty: real boxes.
using MessageBoxHandler = std::function<int(const MessageBoxRecord&)>;
void setMessageBoxHandler(MessageBoxHandler handler);
// Told of every box before it shows (a test's handler included), on the window thread: a
// program without a screen says elsewhere what its boxes say. Empty: nobody is told.
using MessageBoxWatcher = std::function<void(const MessageBoxRecord&)>;
void setMessageBoxWatcher(MessageBoxWatcher watcher);

}  // namespace quorvel
