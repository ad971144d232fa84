// A bench multimeter on a raw TCP port of the loopback, as libsigrok's scpi-dmm driver knows
// one (an Agilent 34405A): it answers *OPC?, *IDN?, CONF? and READ? (1 V), one reading a
// question, at a pace of its own if given one. It can be silent at identification, or fall
// silent at any moment, while it keeps reading what it is sent. Closing it resets every
// connection, so that a read waiting on it fails.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::test {

struct FakeMeterSetup {
    bool silentAtIdentification = false;         // never answers *IDN?
    std::chrono::microseconds readingPeriod{0};  // readings no faster than this (0: at once)
};

class FakeMeter {
public:
    explicit FakeMeter(FakeMeterSetup setup = {}) : setup_(setup) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept(); });
    }
    ~FakeMeter() { close(); }
    FakeMeter(const FakeMeter&) = delete;
    FakeMeter& operator=(const FakeMeter&) = delete;

    int port() const { return port_; }
    std::string device() const {
        return "scpi-dmm:conn=tcp-raw/127.0.0.1/" + std::to_string(port_);
    }
    // From now on nothing is answered.
    void fallSilent() { silent_.store(true); }
    // A meter silent at identification answers at last, also the questions already waiting.
    void answerIdentification() {
        const std::lock_guard guard(mutex_);
        identifies_ = true;
        for (const int fd : identificationsWaiting_) answer(fd, kIdentity);
        identificationsWaiting_.clear();
    }
    int readingsAnswered() const { return readings_.load(); }

    void close() {
        closing_.store(true);
        {
            const std::lock_guard guard(mutex_);
            for (const int fd : clients_) ::shutdown(fd, SHUT_RDWR);
        }
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& t : serving_) t.join();
        serving_.clear();
        const std::lock_guard guard(mutex_);
        for (const int fd : clients_) ::close(fd);
        clients_.clear();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

private:
    void accept() {
        while (!closing_.load()) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            const std::lock_guard guard(mutex_);
            if (closing_.load()) {
                ::close(fd);
                break;
            }
            clients_.push_back(fd);
            serving_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void answer(int fd, const std::string& text) {
        if (silent_.load()) return;
        const std::string line = text + "\n";
        (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    }

    void serve(int fd) {
        std::string buffer;
        char chunk[512];
        auto due = std::chrono::steady_clock::now();
        for (;;) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                // The other side went: so does this end, unless close() is taking it.
                const std::lock_guard guard(mutex_);
                if (closing_.load()) return;
                std::erase(clients_, fd);
                std::erase(identificationsWaiting_, fd);
                ::close(fd);
                return;
            }
            buffer.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                    line.pop_back();
                if (line == "*OPC?") {
                    answer(fd, "1");
                } else if (line == "*IDN?") {
                    const std::lock_guard guard(mutex_);
                    if (identifies_) {
                        answer(fd, kIdentity);
                    } else {
                        identificationsWaiting_.push_back(fd);
                    }
                } else if (line.rfind("CONF?", 0) == 0) {
                    answer(fd, "\"VOLT +1.000000E+01,+3.000000E-06\"");
                } else if (line == "READ?") {
                    if (setup_.readingPeriod.count() > 0) {
                        // The meter's own pace: one reading a period.
                        due = std::max(due + setup_.readingPeriod,
                                       std::chrono::steady_clock::now() - setup_.readingPeriod);
                        std::this_thread::sleep_until(due);
                    }
                    if (!silent_.load()) ++readings_;
                    answer(fd, "+1.000000E+00");
                }
            }
        }
    }

    static constexpr const char* kIdentity = "Agilent Technologies,34405A,MY00000000,1.00-1.00";

    const FakeMeterSetup setup_;
    bool identifies_ = !setup_.silentAtIdentification;  // under mutex_
    std::vector<int> identificationsWaiting_;           // under mutex_
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> closing_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> readings_{0};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> serving_;
    std::thread acceptor_;
};

}  // namespace quorvel::test
