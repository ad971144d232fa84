/*
 * Waits for a condition on the window thread in short slices, running pending messages between
 * them; other threads simply wait. The wait is cut short by a quit or by the end of the main
 * window's dialog, which noteDialogEnded reports through a shared counter.
 */
#include "platform/message_wait.h"

#include <atomic>

#include "platform/app.h"
#include "platform/common/backend.h"

namespace quorvel {

namespace internal {

namespace {
std::atomic<unsigned> mainWindowEnds{0};
}  // namespace

void noteDialogEnded(const CWnd* dialog) {
    const CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == dialog) mainWindowEnds.fetch_add(1);
}

}  // namespace internal

bool waitWithMessages(const std::function<bool(std::chrono::milliseconds)>& waitFor,
                      std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    if (!internal::onWindowThread()) return waitFor(limit);
    // Short enough that a click or a repaint waits no longer than a frame.
    constexpr std::chrono::milliseconds kSlice{5};
    // Comparing counts ignores ends before this wait and lets nested waits notice the same end
    // without a reset.
    const unsigned ends = internal::mainWindowEnds.load();
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const bool quit = !internal::runPendingMessages();
        if (quit || internal::mainWindowEnds.load() != ends)
            return waitFor(std::chrono::milliseconds{0});
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return waitFor(std::chrono::milliseconds{0});
        // Rounded up, since 0.4 ms left would otherwise become a zero wait and spin until the
        // deadline.
        if (waitFor(std::min(kSlice, std::chrono::ceil<std::chrono::milliseconds>(left))))
            return true;
    }
}

}  // namespace quorvel
