// The service manager's notification socket (NOTIFY_SOCKET): a datagram socket the manager reads
// state lines from ("READY=1", "WATCHDOG=1", "STOPPING=1"). Written here, without the manager's
// own library: one datagram per message, sent without waiting.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct NotifySettings {
    // The socket's address as given: a path, or "@name" for the abstract namespace.
    std::string address;
    // Half the manager's watchdog time (WATCHDOG_USEC), when it watches this process.
    std::optional<std::chrono::milliseconds> watchdogPeriod;
};

// From the variables' texts (null: unset). No address, or an address no socket can have: none.
// The watchdog counts only when WATCHDOG_PID is unset or names `ownPid`.
std::optional<NotifySettings> notifySettings(const char* socket, const char* watchdogUsec,
                                             const char* watchdogPid, long ownPid);
std::optional<NotifySettings> notifySettingsFromEnvironment();

class ServiceNotifier {
public:
    explicit ServiceNotifier(std::string address);
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // Sends one message; never waits (a full socket drops it). Whether it went out.
    bool send(std::string_view message);

private:
    std::string m_address;
    int m_socket = -1;
};

}  // namespace quorvel
