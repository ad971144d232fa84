#include "platform/message_wait.h"

#include <atomic>
#include <vector>

#include "platform/app.h"
#include "platform/common/backend.h"

namespace quorvel {

namespace internal {

namespace {
// Counts the ends of the main window and the calls of giveUpWaits: a wait gives up when it moves.
std::atomic<unsigned> mainWindowEnds{0};
}  // namespace

void noteDialogEnded(const CWnd* dialog) {
    const CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == dialog) mainWindowEnds.fetch_add(1);
}

namespace {
struct ModalLoop {
    const void* id;
    const CWnd* window;
    std::function<void()> cancel;
    bool cancelled = false;
};
// Window thread only, innermost last.
std::vector<ModalLoop>& modalLoops() {
    static std::vector<ModalLoop> loops;
    return loops;
}
}  // namespace

void enterModalLoop(const void* id, const CWnd* window, std::function<void()> cancel) {
    modalLoops().push_back({id, window, std::move(cancel)});
}

void leaveModalLoop(const void* id) {
    auto& loops = modalLoops();
    for (auto it = loops.end(); it != loops.begin();) {
        --it;
        if (it->id == id) {
            loops.erase(it);
            return;
        }
    }
}

bool cancelInnermostModalLoop() {
    const CWinApp* app = AfxGetApp();
    const CWnd* main = app != nullptr ? app->m_pMainWnd : nullptr;
    auto& loops = modalLoops();
    for (std::size_t i = loops.size(); i > 0; --i) {
        ModalLoop& loop = loops[i - 1];
        if (loop.window != nullptr && loop.window == main) continue;
        if (!loop.cancelled) {
            loop.cancelled = true;
            // A copy: the cancel may open or close loops of its own.
            const std::function<void()> cancel = loop.cancel;
            if (cancel) cancel();
        }
        return true;
    }
    return false;
}

bool cancelEveryModalLoop() {
    const CWinApp* app = AfxGetApp();
    const CWnd* main = app != nullptr ? app->m_pMainWnd : nullptr;
    bool any = false;
    // By index and against a changing size: a cancel may open or close loops of its own.
    for (std::size_t i = modalLoops().size(); i > 0; --i) {
        if (i > modalLoops().size()) continue;
        ModalLoop& loop = modalLoops()[i - 1];
        if (loop.window != nullptr && loop.window == main) continue;
        any = true;
        if (loop.cancelled) continue;
        loop.cancelled = true;
        const std::function<void()> cancel = loop.cancel;
        if (cancel) cancel();
    }
    return any;
}

}  // namespace internal

void giveUpWaits() { internal::mainWindowEnds.fetch_add(1); }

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
