// The program as a service: what it tells the service manager (ready, alive, stopping) and its
// log written line by line to standard error, which the manager's journal keeps. Active only
// when the manager gave a notification socket (NOTIFY_SOCKET).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/service_notify.h"

namespace quorvel {

class ServiceLink {
public:
    // Each line for standard error goes to `lines` (tests; default: standard error's writer).
    using LineSink = std::function<void(std::string_view)>;
    explicit ServiceLink(NotifySettings settings, LineSink lines = {});
    ~ServiceLink();
    ServiceLink(const ServiceLink&) = delete;
    ServiceLink& operator=(const ServiceLink&) = delete;
    // Null when the program does not run as a service.
    static std::unique_ptr<ServiceLink> fromEnvironment();
    // Whether fromEnvironment() gives a link (the program runs as a service).
    static bool wanted();

    // How often the window thread says it is alive; none when the manager does not watch.
    std::optional<std::chrono::milliseconds> watchdogPeriod() const {
        return m_settings.watchdogPeriod;
    }
    void ready();     // once: the window is up and the start command has run
    void alive();     // from the window thread's own timer
    void stopping();  // once: the orderly end has begun
    // Log text (CP932, lines ending in CR LF) to standard error, one UTF-8 line per log line.
    // The framework's message boxes go there too while the link lives, as "caption: text".
    void log(std::string_view text);

private:
    LineSink m_lines;
    NotifySettings m_settings;
    ServiceNotifier m_notifier;
    bool m_ready = false;
    bool m_stopping = false;
};

}  // namespace quorvel
