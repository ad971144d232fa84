#include "engine/service_link.h"

#include "platform/message_box.h"
#include "platform/standard_error.h"
#include "platform/text_codec.h"

namespace quorvel {

ServiceLink::ServiceLink(NotifySettings settings, LineSink lines)
    : m_lines(lines ? std::move(lines) : LineSink(writeStandardErrorLine)),
      m_settings(std::move(settings)),
      m_notifier(m_settings.address) {
    // Nobody sees a box on a station without a screen: what it says goes to the journal, and
    // it waits for its OK as before.
    setMessageBoxWatcher([this](const MessageBoxRecord& box) {
        log(box.caption + ": " + box.text + "\r\n");
    });
}

ServiceLink::~ServiceLink() { setMessageBoxWatcher(nullptr); }

std::unique_ptr<ServiceLink> ServiceLink::fromEnvironment() {
    auto settings = notifySettingsFromEnvironment();
    if (!settings) return nullptr;
    return std::make_unique<ServiceLink>(std::move(*settings));
}

bool ServiceLink::wanted() { return notifySettingsFromEnvironment().has_value(); }

void ServiceLink::ready() {
    if (m_ready) return;
    m_ready = true;
    m_notifier.send("READY=1");
}

void ServiceLink::alive() { m_notifier.send("WATCHDOG=1"); }

void ServiceLink::stopping() {
    if (m_stopping) return;
    m_stopping = true;
    m_notifier.send("STOPPING=1");
}

void ServiceLink::log(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
        std::string utf8 = utf8FromCp932(line);
        // A stray line break inside a log line (a path may hold one) stays on its line.
        for (char& c : utf8) {
            if (c == '\r' || c == '\n') c = ' ';
        }
        m_lines(utf8);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
    }
}

}  // namespace quorvel
