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
    std::vector<std::string> untaken;
    {
        std::lock_guard lock(m_mutex);
        m_window = kNoWindow;
        m_detached = true;
        untaken = std::exchange(m_lines, {});
    }
    // With the log on standard error, what the window did not take yet still goes there.
    if (m_logOnStandardError) {
        for (const std::string& line : untaken) copyToStandardError(line);
    }
}

void LogMailbox::copyToStandardError(std::string_view text) const {
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        std::string utf8 = utf8FromCp932(text.substr(0, end));
        for (char& c : utf8) {
            if (c == '\r' || c == '\n') c = ' ';
        }
        m_errors(utf8);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
    }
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
    if (copy) copyToStandardError(line);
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
