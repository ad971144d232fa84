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
// the wait (an exit command handled meanwhile), so that the program can end without waiting.
// Off the window thread, or with no window system running, it waits without messages.
bool waitWithMessages(const std::function<bool(std::chrono::milliseconds)>& waitFor,
                      std::chrono::milliseconds limit);

}  // namespace quorvel
