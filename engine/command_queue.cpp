/*
 * A flag marks the running command: take() sets it, defer() stores messages while it is set, and
 * the end of the Turn clears it.
 */
#include "engine/command_queue.h"

#include "platform/post_message.h"

namespace quorvel {

CommandQueue::Turn::~Turn() {
    if (queue_ == nullptr) return;
    queue_->running_ = false;
    // Taken out whole, so waiting_ is already empty when the first message is posted.
    std::vector<Waiting> waiting;
    waiting.swap(queue_->waiting_);
    for (const Waiting& w : waiting) ::PostMessage(w.window, w.message, w.wParam, w.lParam);
}

CommandQueue::Turn CommandQueue::take(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (defer(window, message, wParam, lParam)) return Turn(nullptr);
    running_ = true;
    return Turn(this);
}

bool CommandQueue::defer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!running_) return false;
    waiting_.push_back({window, message, wParam, lParam});
    return true;
}

}  // namespace quorvel
