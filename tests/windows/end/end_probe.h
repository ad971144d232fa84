// What the system does to end a program, done from a thread of its own, and what the window
// thread takes from its queue meanwhile (without the window system's headers, which clash with
// the framework's types).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::test {

enum class SystemEnd {
    SessionEnd,     // log-off: WM_QUERYENDSESSION, then WM_ENDSESSION to every top-level window
    ConsoleEvent,   // what the console's control handler posts to the window thread
};

// Calls `step` on this (the window) thread for every message taken from its queue that closes a
// window: "box OK" for the system's message box pressed, "close N" for WM_CLOSE to our window N.
class QueueWatch {
public:
    explicit QueueWatch(std::function<void(const std::string&)> step);
    ~QueueWatch();
    QueueWatch(const QueueWatch&) = delete;
    QueueWatch& operator=(const QueueWatch&) = delete;
};

// Waits (on its own thread, at most 10 s) for a system message box on this window thread, then
// ends the program as `how` does. The window thread must go on handling messages meanwhile.
class SystemEnder {
public:
    explicit SystemEnder(SystemEnd how);
    ~SystemEnder();  // joins
    void join();
    SystemEnder(const SystemEnder&) = delete;
    SystemEnder& operator=(const SystemEnder&) = delete;
    // After join(): whether a box was seen, and whether every window let the session end.
    bool sawBox() const;
    bool sessionAllowed() const;
    // Whether a box or dialog was still open 5 s after the end (closed by the prober then).
    bool windowsLeftOpen() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace quorvel::test
