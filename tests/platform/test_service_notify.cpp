// The service manager's notification socket: which settings make one, and the datagrams sent
// to a socket the test reads, by path and in the abstract namespace, without ever waiting.
#include <gtest/gtest.h>

#include <string>

#include "platform/service_notify.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/temp_dir.h"
#endif

namespace quorvel::test {
namespace {

struct SettingsRow {
    const char* description;
    const char* socket;
    const char* usec;
    const char* pid;
    bool made;
    long long periodMs;  // -1: no watchdog
};

TEST(ServiceNotify, SettingsComeFromTheManagersVariables) {
    const std::string longPath = "/" + std::string(200, 'a');
    const SettingsRow rows[] = {
        {"unset: no service", nullptr, "1000000", nullptr, false, -1},
        {"empty", "", nullptr, nullptr, false, -1},
        {"a path", "/run/systemd/notify", nullptr, nullptr, true, -1},
        {"an abstract name", "@/org/freedesktop/systemd1/notify/1", nullptr, nullptr, true, -1},
        {"a relative path is none", "run/notify", nullptr, nullptr, false, -1},
        {"the abstract prefix alone", "@", nullptr, nullptr, false, -1},
        {"a path longer than a socket address", longPath.c_str(), nullptr, nullptr, false, -1},
        {"a watchdog: half its time", "/n", "2000000", nullptr, true, 1000},
        {"a watchdog for this process", "/n", "400000", "4242", true, 200},
        {"a watchdog for another process", "/n", "400000", "1", true, -1},
        {"a watchdog time that is no number", "/n", "2s", nullptr, true, -1},
        {"a zero watchdog time", "/n", "0", nullptr, true, -1},
        {"a watchdog below two milliseconds still ticks", "/n", "1", nullptr, true, 1},
    };
    for (const SettingsRow& row : rows) {
        SCOPED_TRACE(row.description);
        const auto settings = notifySettings(row.socket, row.usec, row.pid, 4242);
        ASSERT_EQ(settings.has_value(), row.made);
        if (!settings) continue;
        EXPECT_EQ(settings->address, row.socket);
        EXPECT_EQ(settings->watchdogPeriod ? settings->watchdogPeriod->count() : -1, row.periodMs);
    }
}

#ifndef _WIN32
// A datagram socket bound where the manager's would be.
class Listener {
public:
    explicit Listener(const std::string& address) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::memcpy(to.sun_path, address.data(), address.size());
        if (address[0] == '@') to.sun_path[0] = '\0';
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                   address.size() + (address[0] == '@' ? 0 : 1));
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&to), length) == 0;
        const int small = 1;  // the smallest receive buffer the system allows
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ~Listener() { ::close(fd_); }
    bool bound() const { return bound_; }
    // The next datagram waiting, or "" when none is.
    std::string next() {
        char buffer[256];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};
#endif

TEST(ServiceNotify, EachMessageIsOneDatagramAndAFullSocketNeverHoldsTheSenderUp) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no service manager's notification socket; nothing is sent";
#else
    TempDir dir("quorvel-notify");
    const std::string addresses[] = {
        (dir.path() / "notify").string(),
        "@quorvel-test-notify-" + std::to_string(::getpid()),
    };
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        Listener listener(address);
        ASSERT_TRUE(listener.bound());
        ServiceNotifier notifier(address);
        EXPECT_TRUE(notifier.send("READY=1"));
        EXPECT_TRUE(notifier.send("WATCHDOG=1"));
        EXPECT_EQ(listener.next(), "READY=1");
        EXPECT_EQ(listener.next(), "WATCHDOG=1");
        EXPECT_EQ(listener.next(), "");
        // Nobody reads: the queue fills, and a send then fails at once instead of waiting.
        bool refused = false;
        for (int i = 0; i < 100000 && !refused; ++i) refused = !notifier.send("WATCHDOG=1");
        EXPECT_TRUE(refused);
    }
    // Nobody listening there: the send fails, and nothing else happens.
    ServiceNotifier nowhere((dir.path() / "gone").string());
    EXPECT_FALSE(nowhere.send("READY=1"));
#endif
}

}  // namespace
}  // namespace quorvel::test
