#include "net/mqtt_publisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "net/connect_error.h"
#include "net/folder_lock.h"
#include "net/message_spool.h"
#ifdef _WIN32
#include <openssl/ssl.h>

#include "net/system_certificates.h"
#endif

namespace quorvel {

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kKeepAliveSeconds = 15;
constexpr auto kConnackTimeout = std::chrono::seconds(10);
constexpr auto kGoodbyeTimeout = std::chrono::milliseconds(2000);
constexpr int kConnectingLoopMillis = 20;
// Longest sleep with the link up: the library's keep-alive needs a turn now and then; a queued
// message or a state change wakes the worker at once.
constexpr int kIdleMillis = 250;
constexpr auto kLongestHold = std::chrono::seconds(30);
#ifdef _WIN32
// Without a pipe to wait on beside the socket, the worker waits in the library's own wait on the
// socket, this long at most, so that a kept message waits for little.
constexpr int kWakeMillisWithoutPipe = 20;
#endif

// A message the spool could not take (its folder unwritable), with its place in the order.
struct Unspooled {
    std::uint64_t seq = 0;
    bool follower = false;  // goes after message `seq` (a picture)
    bool held = false;
    std::string topic;
    std::string payload;
};

enum class SpoolState { Opening, Open, Failed, Busy };

}  // namespace

struct MqttPublisher::Core {
    Core(MqttConnection c, Reporter r, LinkWatcher l)
        : connection(std::move(c)),
          report(std::move(r)),
          linkWatcher(std::move(l)),
          spool(connection.spoolFolder, connection.spoolLimit),
          random(std::random_device{}()) {
#ifndef _WIN32
        if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
#endif
    }
    ~Core() {
#ifndef _WIN32
        for (const int fd : wakePipe) {
            if (fd >= 0) ::close(fd);
        }
#endif
    }

    // Shared with the callers, under `mutex`.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::condition_variable spoolReady;
    SpoolState spoolState = SpoolState::Opening;
    // Messages the spool could not take (its folder unwritable), in order: they wait here, are
    // written to the spool when it can take them again, and are sent from here while it cannot.
    std::deque<Unspooled> unspooled;
    bool newWork = false;    // something was kept or settled
    std::size_t statesPending = 0;  // changes of the state not yet sent
    // Messages kept but held until settled, with when they were kept: the stream waits for them
    // (they are older than anything after them), but not for ever.
    std::deque<std::pair<std::uint64_t, Clock::time_point>> held;
    // Held messages settled while their file still has the first payload, by file number: sent
    // from here at once; written to their files while the link is down (a kill meanwhile sends
    // the first payload, which is whole too).
    std::map<std::uint64_t, std::string> settled;
    bool stopping = false;
    bool done = false;
    int wakePipe[2] = {-1, -1};  // POSIX: written by poke(), read by the worker's poll()
    // The callbacks belong to the publisher's owner: once it is gone (a worker still caught in a
    // name lookup outlives it) none is called any more.
    std::mutex callbackMutex;
    bool callbacksOff = false;

    // The worker's own.
    const MqttConnection connection;
    const Reporter report;
    const LinkWatcher linkWatcher;
    MessageSpool spool;
    std::unique_ptr<FolderLock> lock;
    std::mt19937 random;
    bool spoolWriteReported = false;
    std::atomic<bool> dropReported{false};
    bool outageReported = false;
    bool outageOver = true;  // the state sent after a connection was acknowledged
    mosquitto* mosq = nullptr;
    enum class Link { Down, Connecting, Up } link = Link::Down;
    bool linkShownUp = false;
    bool linkShown = false;
    Clock::time_point nextAttempt{};
    Clock::time_point connectDeadline{};
    Clock::time_point nextHeartbeat{};
    std::chrono::milliseconds pause{0};
    int inflightMid = -1;
    std::uint64_t inflightSequence = 0;
    bool inflightFromMemory = false;
    int stateMid = -1;  // the newest state in flight
    int connackCode = -1;  // set by the callback during a loop
    bool tlsCertificateError = false;

    void run();
    void openSpool();
    void drainUnspooled();
    void retryOpen();
    Clock::time_point nextOpen{};
    void droppedOldest();
    void tryConnect();
    void failed(BrokerProblem problem, int error);
    void refused(int connack);  // the broker's answer refused the connection
    void lostLink();            // after a failure: the link down, the next attempt planned
    void serviceLink(int waitMillis);
    void connected();
    // Sends the state (`newest`: as it is now; else the oldest change not yet sent). `first`:
    // right after the connection, ahead of everything; otherwise only when nothing older waits.
    bool publishState(bool newest, bool first = false);
    bool stateKnown = false;  // the program has said a state
    void publishNext();
    void goodbye();
    void showLink(bool up) {
        if (linkShown && linkShownUp == up) return;
        linkShown = true;
        linkShownUp = up;
        std::lock_guard guard(callbackMutex);
        if (linkWatcher && !callbacksOff) linkWatcher(up ? LinkState::Up : LinkState::Down);
    }
    void say(BrokerProblem problem, int error, std::string subject) {
        say({problem, error, std::move(subject)});
    }
    void say(const BrokerReport& said) {
        std::lock_guard guard(callbackMutex);
        if (report && !callbacksOff) report(said);
    }
    void poke() {
#ifndef _WIN32
        if (wakePipe[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &byte, 1);
        }
#endif
        wake.notify_all();
    }
    std::size_t backlog() {
        std::lock_guard guard(mutex);
        return spool.size() + unspooled.size();
    }
};

namespace {

// Stores the code and nothing more; serviceLink changes the link state after mosquitto_loop has
// returned.
void onConnect(mosquitto*, void* user, int rc) {
    static_cast<MqttPublisher::Core*>(user)->connackCode = rc;
}

void onPublish(mosquitto*, void* user, int mid) {
    auto* core = static_cast<MqttPublisher::Core*>(user);
    if (mid == core->inflightMid) {
        if (core->inflightFromMemory) {
            std::lock_guard guard(core->mutex);
            if (!core->unspooled.empty()) core->unspooled.pop_front();
        } else {
            core->spool.remove(core->inflightSequence);
            std::lock_guard guard(core->mutex);
            core->settled.erase(core->inflightSequence);
        }
        core->inflightMid = -1;
    }
    if (mid == core->stateMid) {
        core->stateMid = -1;
        core->outageOver = true;
    }
}

// Return codes do not always tell a rejected certificate from another broken connection, so the
// library's log text is searched for it. tryConnect clears the flag before each attempt.
void onLog(mosquitto*, void* user, int, const char* text) {
    if (text != nullptr && std::strstr(text, "certificate verify failed") != nullptr) {
        static_cast<MqttPublisher::Core*>(user)->tlsCertificateError = true;
    }
}

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

BrokerReport connackRefusal(int code, std::string subject) {
    BrokerProblem problem = BrokerProblem::Refused;
    if (code == CONNACK_REFUSED_BAD_USERNAME_PASSWORD) problem = BrokerProblem::Credentials;
    if (code == CONNACK_REFUSED_NOT_AUTHORIZED) problem = BrokerProblem::NotAuthorized;
    return {problem, code, std::move(subject), mosquitto_connack_string(code)};
}

void MqttPublisher::Core::refused(int connack) {
    if (!outageReported) {
        outageReported = true;
        say(connackRefusal(connack, connection.broker.text()));
    }
    lostLink();
}

void MqttPublisher::Core::failed(BrokerProblem problem, int error) {
    // One line an outage: a broker that takes each connection and drops it before the state
    // sent on it is acknowledged has not ended the outage.
    if (!outageReported) {
        outageReported = true;
        say(problem, error, connection.broker.text());
    }
    lostLink();
}

void MqttPublisher::Core::lostLink() {
    link = Link::Down;
    showLink(false);
    inflightMid = -1;  // the spool still holds it: sent again, with the same bytes
    stateMid = -1;  // the newest state goes out at the next connection
    pause = pause.count() == 0 ? connection.retryPause
                               : std::min(pause * 2, connection.longestPause);
    // Spread over the upper half of the pause, so that a line of stations does not come back
    // in one burst.
    std::uniform_int_distribution<long long> spread(pause.count() / 2, pause.count());
    nextAttempt = Clock::now() + std::chrono::milliseconds(spread(random));
}

void MqttPublisher::Core::openSpool() {
    std::error_code ec;
    std::filesystem::create_directories(connection.spoolFolder, ec);
    int err = ec ? ec.value() : 0;
    SpoolState state = SpoolState::Failed;
    if (err == 0) {
        // The folder is this program's before anything in it is read or tidied.
        switch (FolderLock::take(connection.spoolFolder, &lock, &err)) {
            case FolderLock::Result::Held: state = SpoolState::Open; break;
            case FolderLock::Result::Busy: state = SpoolState::Busy; break;
            case FolderLock::Result::Failed: state = SpoolState::Failed; break;
        }
    }
    if (state == SpoolState::Open) {
        err = spool.open();
        if (err != 0) state = SpoolState::Failed;
    } else if (state == SpoolState::Failed) {
        spool.open();  // for an epoch and numbers of this run's own
    }
    {
        std::lock_guard guard(mutex);
        spoolState = state;
    }
    spoolReady.notify_all();
    if (state == SpoolState::Busy) {
        say(BrokerProblem::SpoolBusy, err, connection.spoolFolder.string());
    } else if (state == SpoolState::Failed) {
        spoolWriteReported = true;
        say(BrokerProblem::SpoolWrite, err, connection.spoolFolder.string());
    }
}

void MqttPublisher::Core::retryOpen() {
    if (Clock::now() < nextOpen) return;
    nextOpen = Clock::now() + std::chrono::seconds(1);
    std::error_code ec;
    std::filesystem::create_directories(connection.spoolFolder, ec);
    if (ec) return;
    int err = 0;
    if (!lock) {
        const FolderLock::Result taken = FolderLock::take(connection.spoolFolder, &lock, &err);
        if (taken != FolderLock::Result::Held) return;  // still failing (or now someone else's)
    }
    // Messages numbered meanwhile keep their numbers; the folder's own go on after them.
    if (spool.open() != 0) return;
    std::lock_guard guard(mutex);
    spoolState = SpoolState::Open;
}

void MqttPublisher::Core::drainUnspooled() {
    std::unique_lock guard(mutex);
    if (link != Link::Up) {
        for (const auto& [sequence, payload] : settled) spool.replace(sequence / 2, payload);
        settled.clear();
    }
    // Into the spool, oldest first; the one in flight from memory stays where it is.
    const std::size_t first = inflightMid != -1 && inflightFromMemory ? 1 : 0;
    while (unspooled.size() > first && spoolState == SpoolState::Open) {
        Unspooled& next = unspooled[first];
        if (next.held) break;  // written once it is settled
        std::size_t dropped = 0;
        const int err = next.follower
                            ? spool.appendFollower(next.seq, next.topic, next.payload, &dropped)
                            : spool.appendAs(next.seq, next.topic, next.payload, &dropped);
        if (err != 0) {
            if (!spoolWriteReported) {
                spoolWriteReported = true;
                guard.unlock();
                say(BrokerProblem::SpoolWrite, err, connection.spoolFolder.string());
                guard.lock();
            }
            break;
        }
        spoolWriteReported = false;
        unspooled.erase(unspooled.begin() + static_cast<std::ptrdiff_t>(first));
        if (dropped > 0) {
            guard.unlock();
            droppedOldest();
            guard.lock();
        }
    }
    bool dropped = false;
    while (unspooled.size() > first && unspooled.size() > connection.spoolLimit) {
        unspooled.erase(unspooled.begin() + static_cast<std::ptrdiff_t>(first));
        dropped = true;
    }
    guard.unlock();
    if (dropped) droppedOldest();
}

void MqttPublisher::Core::droppedOldest() {
    if (dropReported.exchange(true)) return;
    say(BrokerProblem::SpoolDropped, static_cast<int>(connection.spoolLimit),
        connection.spoolFolder.string());
}

void MqttPublisher::Core::tryConnect() {
    if (mosq == nullptr) {
        mosq = mosquitto_new(connection.clientId.c_str(), true, this);
        if (mosq == nullptr) {
            failed(BrokerProblem::Setup, errno);
            return;
        }
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(mosq, onConnect);
        mosquitto_publish_callback_set(mosq, onPublish);
        mosquitto_log_callback_set(mosq, onLog);
        if (connection.user) {
            const char* password = connection.password ? connection.password->c_str() : nullptr;
            mosquitto_username_pw_set(mosq, connection.user->c_str(), password);
        }
        if (connection.broker.tls) {
            int rc = MOSQ_ERR_SUCCESS;
            if (connection.caFile.empty()) {
                rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
#ifdef _WIN32
                // The system's certificate store, in a context of our own that checks the
                // broker's certificate and name itself (the library keeps a reference to it).
                void* trust =
                    rc == MOSQ_ERR_SUCCESS ? systemTrustContext(connection.broker.host) : nullptr;
                if (rc == MOSQ_ERR_SUCCESS) {
                    rc = trust != nullptr ? mosquitto_void_option(mosq, MOSQ_OPT_SSL_CTX, trust)
                                          : MOSQ_ERR_TLS;
                }
                if (rc == MOSQ_ERR_SUCCESS) {
                    rc = mosquitto_int_option(mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
                }
                if (trust != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(trust));
#else
                if (rc == MOSQ_ERR_SUCCESS) {
                    rc = mosquitto_tls_set(mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr,
                                           nullptr);
                }
#endif
            } else {
                rc = mosquitto_tls_set(mosq, connection.caFile.string().c_str(), nullptr, nullptr,
                                       nullptr, nullptr);
            }
            if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(mosq, 1, nullptr, nullptr);
            if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(mosq, false);
            if (rc != MOSQ_ERR_SUCCESS) {
                mosquitto_destroy(mosq);
                mosq = nullptr;
                if (!outageReported) {
                    outageReported = true;
                    say(BrokerProblem::Setup, rc == MOSQ_ERR_ERRNO ? errno : 0,
                        connection.caFile.string());
                }
                link = Link::Down;
                showLink(false);
                pause = connection.longestPause;
                nextAttempt = Clock::now() + pause;
                return;
            }
        }
    }
    // The will is fixed when the connection is made: "offline" since then, the broker sending
    // it later; a consumer takes the last heartbeat for when the station was last seen.
    const std::string will =
        [&] {
            std::lock_guard guard(callbackMutex);
            return connection.makeWill && !callbacksOff
                       ? connection.makeWill(spool.epoch(), std::chrono::system_clock::now())
                       : std::string();
        }();
    mosquitto_will_set(mosq, connection.stateTopic.c_str(), static_cast<int>(will.size()),
                       will.data(), 1, true);
    connackCode = -1;
    tlsCertificateError = false;
    errno = 0;
    const int rc = mosquitto_connect_async(mosq, connection.broker.host.c_str(),
                                           connection.broker.port, kKeepAliveSeconds);
    const int err = errno;
    if (rc == MOSQ_ERR_SUCCESS) {
        link = Link::Connecting;
        connectDeadline = Clock::now() + kConnackTimeout;
        return;
    }
    if (rc == MOSQ_ERR_EAI) {
        failed(BrokerProblem::HostNotFound, 0);
    } else if (rc == MOSQ_ERR_TLS) {
        failed(BrokerProblem::Certificate, 0);
    } else if ((rc == MOSQ_ERR_ERRNO && connectionRefused(err)) ||
               (rc == MOSQ_ERR_CONN_LOST && connectAnsweredWithReset(err))) {
        failed(BrokerProblem::Refused, err);
    } else {
        failed(BrokerProblem::Unreachable, rc == MOSQ_ERR_ERRNO ? err : 0);
    }
}

bool MqttPublisher::Core::publishState(bool newest, bool first) {
    StateStamp stamp;
    {
        std::lock_guard guard(mutex);
        if (!stateKnown) return false;  // nothing said yet: the will stands
        if (first) {
            stamp.seq = spool.stamp();
        } else {
            // Numbered only while nothing older waits, so that the numbers go out in order.
            const auto seq = unspooled.empty() && held.empty() ? spool.stampIfIdle() : std::nullopt;
            if (!seq) return false;
            stamp.seq = *seq;
        }
        if (newest) {
            statesPending = 0;
        } else if (statesPending > 0) {
            --statesPending;
        }
        stamp.backlog = spool.size() + unspooled.size();
    }
    stamp.epoch = spool.epoch();
    stamp.newest = newest;
    std::string payload;
    {
        std::lock_guard guard(callbackMutex);
        if (connection.makeState && !callbacksOff) payload = connection.makeState(stamp);
    }
    int mid = -1;
    if (mosquitto_publish(mosq, &mid, connection.stateTopic.c_str(),
                          static_cast<int>(payload.size()), payload.data(), 1,
                          true) == MOSQ_ERR_SUCCESS) {
        stateMid = mid;
    }
    nextHeartbeat = Clock::now() + connection.heartbeat;
    return true;
}

void MqttPublisher::Core::publishNext() {
    if (link != Link::Up) return;
    if (inflightMid != -1) return;  // one message at a time, in order
    {
        std::lock_guard guard(mutex);
        newWork = false;
        // A message held far longer than its archive can take goes as it was first kept.
        while (!held.empty() && Clock::now() - held.front().second > kLongestHold) {
            spool.release(held.front().first);
            for (Unspooled& u : unspooled) {
                if (!u.follower && u.seq == held.front().first) u.held = false;
            }
            held.pop_front();
        }
    }
    for (;;) {
        std::vector<std::filesystem::path> damaged;
        const auto spooled = spool.front(&damaged, isSendable);
        for (const auto& path : damaged) {
            say(BrokerProblem::SpoolDamaged, 0, path.string());
        }
        // The spool holds the older messages; those it could not take come after them.
        std::optional<Unspooled> fromMemory;
        bool waiting = false;
        std::size_t pending = 0;
        std::optional<std::string> newer;
        {
            std::lock_guard guard(mutex);
            if (!spooled && !unspooled.empty() && !unspooled.front().held) {
                fromMemory = unspooled.front();
            }
            if (spooled) {
                if (const auto it = settled.find(spooled->sequence); it != settled.end()) {
                    newer = it->second;
                }
            }
            waiting = !held.empty();
            pending = statesPending;
        }
        if (!spooled && !fromMemory) {
            // Nothing older waits: the state's changes (numbered now, so after every message
            // sent before them), or the heartbeat.
            if (waiting) return;
            for (; pending > 0; --pending) {
                if (!publishState(false)) return;
            }
            if (Clock::now() >= nextHeartbeat) publishState(true);
            return;
        }
        const std::string& topic = spooled ? spooled->topic : fromMemory->topic;
        const std::string& payload =
            newer ? *newer : spooled ? spooled->payload : fromMemory->payload;
        int mid = -1;
        const int rc = mosquitto_publish(mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                         payload.data(), 1, false);
        if (rc == MOSQ_ERR_SUCCESS) {
            inflightMid = mid;
            inflightFromMemory = !spooled;
            inflightSequence = spooled ? spooled->sequence : 0;
            return;
        }
        if (rc != MOSQ_ERR_INVAL && rc != MOSQ_ERR_MALFORMED_UTF8 &&
            rc != MOSQ_ERR_PAYLOAD_SIZE && rc != MOSQ_ERR_OVERSIZE_PACKET) {
            return;  // the link: tried again on the next turn
        }
        // A message the library will never send: set aside, and the next one goes.
        if (spooled) {
            {
                std::lock_guard guard(mutex);
                settled.erase(spooled->sequence);
            }
            say(BrokerProblem::SpoolRefused, rc, spool.setAside(spooled->sequence).string());
        } else {
            std::lock_guard guard(mutex);
            if (!unspooled.empty()) unspooled.pop_front();
        }
    }
}

void MqttPublisher::Core::connected() {
    link = Link::Up;
    pause = std::chrono::milliseconds(0);
    outageReported = !outageOver;
    outageOver = false;
    dropReported = false;
    showLink(true);
    // The state first, before anything in the spool: a will the broker sent meanwhile is
    // replaced at once.
    publishState(true, true);
    nextHeartbeat = Clock::now() + connection.heartbeat;
}

void MqttPublisher::Core::serviceLink(int waitMillis) {
    int loopMillis = link == Link::Up ? 0 : kConnectingLoopMillis;
    if (link == Link::Up && waitMillis > 0) {
        // Asleep until the broker says something, a message can be written, or a caller wakes us.
        const auto untilBeat =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextHeartbeat - Clock::now());
        const int timeout = static_cast<int>(
            std::clamp<long long>(untilBeat.count(), 0, std::min(waitMillis, kIdleMillis)));
#ifdef _WIN32
        loopMillis = std::min(timeout, kWakeMillisWithoutPipe);
#else
        pollfd fds[2] = {{mosquitto_socket(mosq), POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (mosquitto_want_write(mosq)) fds[0].events |= POLLOUT;
        if (::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout) > 0 && (fds[1].revents & POLLIN) != 0) {
            char sink[64];
            while (::read(wakePipe[0], sink, sizeof sink) > 0) {
            }
        }
#endif
    }
#ifdef _WIN32
    // Before the library's loop, which would close the socket without saying why.
    if (link == Link::Connecting && connackCode < 0) {
        if (const int e = pendingConnectError(mosquitto_socket(mosq)); e != 0) {
            mosquitto_disconnect(mosq);
            failed(connectionRefused(e) ? BrokerProblem::Refused : BrokerProblem::Unreachable, e);
            return;
        }
    }
#else
    if (link == Link::Connecting) {
        // A refused TCP connection shows on the socket at once; looked at before the library
        // reads it (with TLS it would only give up at the time-out).
        const int sock = mosquitto_socket(mosq);
        pollfd fd{sock, POLLOUT, 0};
        int soError = 0;
        socklen_t length = sizeof soError;
        if (sock >= 0 && ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLERR | POLLHUP)) != 0) {
            // The error itself may be gone already (the TLS layer's write took it): a connection
            // closed before the broker answered is refused all the same.
            ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &soError, &length);
            mosquitto_disconnect(mosq);
            if (soError == 0 || connectionRefused(soError) || soError == EPIPE) {
                failed(BrokerProblem::Refused, ECONNREFUSED);
            } else {
                failed(BrokerProblem::Unreachable, soError);
            }
            return;
        }
    }
#endif
    errno = 0;
    const int rc = mosquitto_loop(mosq, loopMillis, 1);
    const int err = errno;
    if (link == Link::Connecting && connackCode >= 0) {
        if (connackCode == 0) {
            connected();
        } else {
            mosquitto_disconnect(mosq);
            refused(connackCode);
            return;
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        if (link == Link::Up) {
            failed(BrokerProblem::Lost, rc == MOSQ_ERR_ERRNO ? err : 0);
        } else if (rc == MOSQ_ERR_TLS || tlsCertificateError) {
            failed(BrokerProblem::Certificate, 0);
        } else if (rc == MOSQ_ERR_ERRNO && connectionRefused(err)) {
            failed(BrokerProblem::Refused, err);
        } else if (rc == MOSQ_ERR_CONN_LOST && tlsCertificateError) {
            failed(BrokerProblem::Certificate, 0);
        } else {
            failed(BrokerProblem::Unreachable, rc == MOSQ_ERR_ERRNO ? err : 0);
        }
        return;
    }
    if (link == Link::Connecting) {
        if (Clock::now() > connectDeadline) {
            mosquitto_disconnect(mosq);
            failed(BrokerProblem::NoAnswer, 0);
        }
        return;
    }
    publishNext();
}

void MqttPublisher::Core::goodbye() {
    // The newest state (the station going offline) is worth a short wait; the spooled messages
    // are on disk and go out at the next start.
    const auto deadline = Clock::now() + kGoodbyeTimeout;
    auto stateDone = [&] {
        std::lock_guard guard(mutex);
        return statesPending == 0 && stateMid == -1;
    };
    while (link != Link::Down && Clock::now() < deadline) {
        if (link == Link::Up) {
            std::size_t pending = 0;
            {
                std::lock_guard guard(mutex);
                pending = statesPending;
            }
            // The last state goes ahead of what waits in the spool (that goes at the next start).
            if (pending > 0) publishState(true, true);
            if (stateDone()) break;
        }
        serviceLink(20);
    }
    if (link == Link::Up && stateDone()) {
        mosquitto_disconnect(mosq);
        for (int i = 0; i < 4 && mosquitto_loop(mosq, 10, 1) == MOSQ_ERR_SUCCESS; ++i) {
        }
    }
    // Otherwise the socket just closes, and the broker sends the will.
}

void MqttPublisher::Core::run() {
    openSpool();
    if (spoolState == SpoolState::Busy) {
        // Another program owns this station: no link at all, so as not to take its session.
        showLink(false);
        std::unique_lock guard(mutex);
        wake.wait(guard, [&] { return stopping; });
        return;
    }
    showLink(false);
    for (;;) {
        bool stop = false;
        {
            std::unique_lock guard(mutex);
            if (link == Link::Down) {
                wake.wait_until(guard, nextAttempt, [&] { return stopping || newWork; });
                newWork = false;
            }
            stop = stopping;
        }
        if (spoolState == SpoolState::Failed) retryOpen();
        drainUnspooled();
        if (stop) break;
        if (link == Link::Down) {
            if (Clock::now() >= nextAttempt) tryConnect();
        } else {
            serviceLink(kIdleMillis);
        }
    }
    if (mosq != nullptr) {
        goodbye();
        mosquitto_destroy(mosq);
        mosq = nullptr;
    }
    // What the broker has not acknowledged goes at the next start, as it was last settled.
    std::lock_guard guard(mutex);
    for (const auto& [sequence, payload] : settled) spool.replace(sequence / 2, payload);
    settled.clear();
}

MqttPublisher::MqttPublisher(MqttConnection connection, Reporter report, LinkWatcher link)
    : m_core(std::make_shared<Core>(std::move(connection), std::move(report), std::move(link))) {
    initLibrary();
    std::thread([core = m_core] {
        core->run();
        std::lock_guard guard(core->mutex);
        core->done = true;
        core->finished.notify_all();
    }).detach();
}

MqttPublisher::~MqttPublisher() {
    std::unique_lock guard(m_core->mutex);
    m_core->stopping = true;
    m_core->poke();
    // A worker caught in a name lookup is left to the end of the process; it owns its state.
    m_core->finished.wait_for(guard, kGoodbyeTimeout + std::chrono::seconds(1),
                              [&] { return m_core->done; });
    guard.unlock();
    std::lock_guard calls(m_core->callbackMutex);
    m_core->callbacksOff = true;
}

void MqttPublisher::stateChanged() {
    std::lock_guard guard(m_core->mutex);
    ++m_core->statesPending;
    m_core->stateKnown = true;
    m_core->newWork = true;
    m_core->poke();
}

std::optional<std::uint64_t> MqttPublisher::keepNumbered(
    const std::string& topic,
    const std::function<std::string(std::uint64_t, const std::string&)>& payloadFor, bool held) {
    Core& core = *m_core;
    std::unique_lock guard(core.mutex);
    core.spoolReady.wait(guard, [&] { return core.spoolState != SpoolState::Opening; });
    if (core.spoolState == SpoolState::Busy) return std::nullopt;
    const std::string epoch = core.spool.epoch();
    std::uint64_t seq = 0;
    int err = ENOENT;
    // Behind messages waiting in memory the spool takes none: the order stays.
    std::size_t dropped = 0;
    if (core.spoolState == SpoolState::Open && core.unspooled.empty()) {
        err = core.spool.appendNumbered(
            topic, [&](std::uint64_t n) { return payloadFor(n, epoch); }, held, &dropped, &seq);
    }
    if (err != 0) {
        if (seq == 0) seq = core.spool.stamp();
        core.unspooled.push_back({seq, false, held, topic, payloadFor(seq, epoch)});
    }
    if (held) core.held.emplace_back(seq, Clock::now());
    core.newWork = true;
    core.poke();
    guard.unlock();
    if (dropped > 0) core.droppedOldest();
    return seq;
}

void MqttPublisher::settle(std::uint64_t seq, std::string payload) {
    Core& core = *m_core;
    std::lock_guard guard(core.mutex);
    bool inMemory = false;
    for (Unspooled& u : core.unspooled) {
        if (!u.follower && u.seq == seq) {
            u.payload = std::move(payload);
            u.held = false;
            inMemory = true;
            break;
        }
    }
    if (!inMemory) {
        core.settled[2 * seq] = std::move(payload);
        core.spool.release(seq);
    }
    for (auto it = core.held.begin(); it != core.held.end(); ++it) {
        if (it->first == seq) {
            core.held.erase(it);
            break;
        }
    }
    core.newWork = true;
    core.poke();
}

void MqttPublisher::discard(std::uint64_t seq) {
    Core& core = *m_core;
    std::lock_guard guard(core.mutex);
    for (auto it = core.unspooled.begin(); it != core.unspooled.end(); ++it) {
        if (!it->follower && it->seq == seq) {
            core.unspooled.erase(it);
            break;
        }
    }
    core.spool.remove(2 * seq);
    for (auto it = core.held.begin(); it != core.held.end(); ++it) {
        if (it->first == seq) {
            core.held.erase(it);
            break;
        }
    }
    core.newWork = true;
    core.poke();
}

void MqttPublisher::keepAfter(std::uint64_t seq, std::string topic, std::string payload) {
    Core& core = *m_core;
    std::unique_lock guard(core.mutex);
    if (core.spoolState == SpoolState::Busy || core.spoolState == SpoolState::Opening) return;
    int err = ENOENT;
    std::size_t dropped = 0;
    if (core.spoolState == SpoolState::Open && core.unspooled.empty()) {
        err = core.spool.appendFollower(seq, topic, payload, &dropped);
    }
    if (err != 0) core.unspooled.push_back({seq, true, false, std::move(topic), std::move(payload)});
    core.newWork = true;
    core.poke();
    guard.unlock();
    if (dropped > 0) core.droppedOldest();
}

}  // namespace quorvel
