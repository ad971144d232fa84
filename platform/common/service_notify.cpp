// The notification socket. Only systems with local datagram sockets have a service manager that
// reads one; elsewhere nothing is set up and nothing is sent.
#include "platform/service_notify.h"

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace quorvel {
namespace {

template <typename T>
std::optional<T> wholeNumber(const char* text) {
    if (text == nullptr) return std::nullopt;
    const std::string_view s(text);
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

#ifndef _WIN32
constexpr std::size_t kPathRoom = sizeof(sockaddr_un::sun_path);
#else
constexpr std::size_t kPathRoom = 108;  // a local socket's address there too
#endif

}  // namespace

std::optional<NotifySettings> notifySettings(const char* socket, const char* watchdogUsec,
                                             const char* watchdogPid, long ownPid) {
    if (socket == nullptr) return std::nullopt;
    const std::string_view address(socket);
    // A path is absolute; an abstract name starts with "@" and has at least one byte more.
    if (address.size() < 2 || (address[0] != '/' && address[0] != '@')) return std::nullopt;
    // A path needs room for its terminator; an abstract name's "@" stands for the leading zero.
    if (address[0] == '/' ? address.size() >= kPathRoom : address.size() > kPathRoom) {
        return std::nullopt;
    }
    NotifySettings settings;
    settings.address = std::string(address);
    const auto usec = wholeNumber<std::uint64_t>(watchdogUsec);
    const auto pid = wholeNumber<long>(watchdogPid);
    const bool ours = watchdogPid == nullptr || (pid && *pid == ownPid);
    if (usec && *usec > 0 && ours) {
        // Twice in each of the manager's periods, as its own clients do; at least every 1 ms.
        const std::uint64_t half = *usec / 2000;
        settings.watchdogPeriod = std::chrono::milliseconds(half > 0 ? half : 1);
    }
    return settings;
}

std::optional<NotifySettings> notifySettingsFromEnvironment() {
#ifdef _WIN32
    return std::nullopt;
#else
    return notifySettings(std::getenv("NOTIFY_SOCKET"), std::getenv("WATCHDOG_USEC"),
                          std::getenv("WATCHDOG_PID"), static_cast<long>(::getpid()));
#endif
}

ServiceNotifier::ServiceNotifier(std::string address) : m_address(std::move(address)) {
#ifndef _WIN32
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
#endif
}

ServiceNotifier::~ServiceNotifier() {
#ifndef _WIN32
    if (m_socket >= 0) ::close(m_socket);
#endif
}

bool ServiceNotifier::send(std::string_view message) {
#ifdef _WIN32
    (void)message;
    return false;
#else
    if (m_socket < 0 || m_address.size() < 2) return false;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    socklen_t length = 0;
    if (m_address[0] == '@') {
        if (m_address.size() > kPathRoom) return false;
        // The abstract namespace: a leading zero byte, the name's bytes, no terminator.
        to.sun_path[0] = '\0';
        std::memcpy(to.sun_path + 1, m_address.data() + 1, m_address.size() - 1);
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_address.size());
    } else {
        if (m_address.size() >= kPathRoom) return false;
        std::memcpy(to.sun_path, m_address.data(), m_address.size());
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_address.size() + 1);
    }
    for (;;) {
        const ssize_t sent = ::sendto(m_socket, message.data(), message.size(),
                                      MSG_NOSIGNAL | MSG_DONTWAIT,
                                      reinterpret_cast<const sockaddr*>(&to), length);
        if (sent >= 0) return static_cast<std::size_t>(sent) == message.size();
        if (errno != EINTR) return false;
    }
#endif
}

}  // namespace quorvel
