// Lines for the operation log from threads other than the window's: a worker queues a line and
// wakes the window, whose handler of kLogMailMessage appends every queued line to the log.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace quorvel {

// Private to the main dialog; above the driver's messages and the window system's own.
inline constexpr UINT kLogMailMessage = 0x8101;

class LogMailbox {
public:
    // Window thread, once the window exists: lines posted before are delivered then.
    void attach(HWND window);
    // Window thread, before the window goes: later lines are dropped.
    void detach();
    // Any thread. `line` is CP932 bytes ending in CR LF.
    void post(std::string line);
    // Window thread: every line queued so far, oldest first.
    std::vector<std::string> take();

private:
    std::mutex m_mutex;
    HWND m_window = kNoWindow;
    bool m_detached = false;
    std::vector<std::string> m_lines;
};

}  // namespace quorvel
