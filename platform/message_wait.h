// Waiting on the window thread for work done elsewhere, with the window alive meanwhile.
#pragma once

#include <chrono>
#include <functional>

namespace quorvel {

// Waits for work that runs on a thread of its own while the calling thread goes on with its
// messages (painting, input, timers, posted messages), as a modal loop does, so that the window
// never freezes: `waitFor(slice)` blocks up to `slice` for the work and says whether it is done;
// it is called in short slices between the messages. Returns true once the work is done; false
// once `limit` has passed, and at once when the application's main window has been ended during
// the wait (its close box handled meanwhile) or giveUpWaits() was called, so that the program can
// end without waiting.
// Every message is handled as it comes: whoever must not run inside the wait (the program's
// commands, engine/command_queue.h) holds itself back. Off the window thread, or with no window
// system running, it waits without messages.
bool waitWithMessages(const std::function<bool(std::chrono::milliseconds)>& waitFor,
                      std::chrono::milliseconds limit);

// Window thread: every wait running now gives up at once, as when the main window has ended: the
// program is to end (an exit pressed during the wait, held back until the waiting command is done).
void giveUpWaits();

}  // namespace quorvel
