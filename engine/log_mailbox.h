// Lines for the operation log from threads other than the window's: a worker queues a line and
// wakes the window, whose handler of kLogMailMessage appends every queued line to the log.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace quorvel {

// Private to the main dialog; above the driver's messages and the window system's own.
inline constexpr UINT kLogMailMessage = 0x8101;

class LogMailbox {
public:
    // Where a failure line's copy for standard error goes (tests; default: its writer thread).
    using LineSink = std::function<void(std::string_view)>;
    // `logOnStandardError`: the window's log itself goes to standard error (service mode), so a
    // failure line is not copied there a second time while the window takes the lines.
    explicit LogMailbox(bool logOnStandardError = false, LineSink errors = {});
    // Window thread, once the window exists: lines posted before are delivered then.
    void attach(HWND window);
    // Window thread, before the window goes: later lines are dropped. With the log on standard
    // error, lines not taken yet go there.
    void detach();
    // Any thread. `line` is CP932 bytes ending in CR LF.
    void post(std::string line);
    // Any thread: a line that says something failed; also goes to standard error (as UTF-8,
    // without its line end), where it is seen when the window's log has been replaced since.
    // With the log on standard error already, only once the window no longer takes lines.
    void postFailure(std::string line);
    // Window thread: every line queued so far, oldest first.
    std::vector<std::string> take();

    // Any thread: whether the broker link is down (or refused), for the window's title; the
    // window is woken as for a line.
    void setBrokerDown(bool down);
    bool brokerDown() const;

private:
    // One UTF-8 line per log line, without its line end.
    void copyToStandardError(std::string_view text) const;
    const bool m_logOnStandardError;
    const LineSink m_errors;
    mutable std::mutex m_mutex;
    bool m_brokerDown = false;
    HWND m_window = kNoWindow;
    bool m_detached = false;
    std::vector<std::string> m_lines;
};

}  // namespace quorvel
