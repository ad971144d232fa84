// One command at a time, as if every driver call blocked: while a command waits for its device,
// the window goes on painting and ticking (platform/message_wait.h), and a command pressed
// meanwhile, or a message of the program's own, waits its turn instead of running inside it.
//
//   press A ──► A runs ─── waits for the device ─── A ends ──► B's click and M posted again
//                 │  (the window's messages go on)   │
//                 └─ press B, message M arrive: they wait
//
// What waits is posted to the window again once the running command has ended, in the order it
// came, so it runs after that command as a queued click would have after a blocking call.
#pragma once

#include <vector>

#include "platform/win_types.h"

namespace quorvel {

class CommandQueue {
public:
    // A running command's turn; the last to end posts what waited.
    class Turn {
    public:
        Turn(Turn&& other) noexcept : queue_(other.queue_) { other.queue_ = nullptr; }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn();
        // False when another command is running: the caller returns at once, its message waits.
        explicit operator bool() const { return queue_ != nullptr; }

    private:
        friend class CommandQueue;
        explicit Turn(CommandQueue* queue) : queue_(queue) {}
        CommandQueue* queue_;
    };

    // The turn of the command that `message` to `window` starts (a button's WM_COMMAND): empty
    // while another command runs, and then the message waits for it.
    [[nodiscard]] Turn take(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // True when a command runs: the message waits for it, and the caller handles it no further.
    bool defer(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    struct Waiting {
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    bool running_ = false;
    std::vector<Waiting> waiting_;
};

}  // namespace quorvel
