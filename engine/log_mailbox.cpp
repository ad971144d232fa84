#include "engine/log_mailbox.h"

#include <utility>

#include "platform/post_message.h"
#include "platform/standard_error.h"
#include "platform/text_codec.h"

namespace quorvel {

LogMailbox::LogMailbox(bool logOnStandardError, LineSink errors)
    : m_logOnStandardError(logOnStandardError),
      m_errors(errors ? std::move(errors) : LineSink(writeStandardErrorLine)) {}

void LogMailbox::attach(HWND window) {
    std::lock_guard lock(m_mutex);
    m_window = window;
    if (!m_lines.empty() || m_brokerDown) ::PostMessage(m_window, kLogMailMessage, 0, 0);
}

void LogMailbox::detach() {
    std::lock_guard lock(m_mutex);
    m_window = kNoWindow;
    m_detached = true;
    m_lines.clear();
}

void LogMailbox::post(std::string line) {
    std::lock_guard lock(m_mutex);
    if (m_detached) return;
    m_lines.push_back(std::move(line));
    // One wake-up for a batch: the handler takes every line queued by then.
    if (m_window != kNoWindow && m_lines.size() == 1) ::PostMessage(m_window, kLogMailMessage, 0, 0);
}

void LogMailbox::postFailure(std::string line) {
    bool copy = true;
    if (m_logOnStandardError) {
        std::lock_guard lock(m_mutex);
        copy = m_detached;  // otherwise the log takes it there
    }
    if (copy) {
        std::string text = utf8FromCp932(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        m_errors(text);
    }
    post(std::move(line));
}

void LogMailbox::setBrokerDown(bool down) {
    std::lock_guard lock(m_mutex);
    if (m_brokerDown == down) return;
    m_brokerDown = down;
    // The handler refreshes the title; a wake-up already on its way does that too.
    if (m_window != kNoWindow && m_lines.empty()) ::PostMessage(m_window, kLogMailMessage, 0, 0);
}

bool LogMailbox::brokerDown() const {
    std::lock_guard lock(m_mutex);
    return m_brokerDown;
}

std::vector<std::string> LogMailbox::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_lines, {});
}

}  // namespace quorvel
