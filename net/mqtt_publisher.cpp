#include "net/mqtt_publisher.h"

#include <mosquitto.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "net/connect_error.h"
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
constexpr int kLoopMillis = 50;

struct Queued {
    std::string topic;
    std::string payload;
};

}  // namespace

struct MqttPublisher::Core {
    Core(MqttConnection c, Reporter r)
        : connection(std::move(c)),
          report(std::move(r)),
          spool(connection.spoolFolder, connection.spoolLimit) {}

    // Shared with the callers, under `mutex`.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<Queued> incoming;
    std::deque<Queued> incomingStates;  // retained messages not yet handed to the worker
    std::string willPayload;
    bool stopping = false;
    bool done = false;

    // The worker's own.
    const MqttConnection connection;
    const Reporter report;
    MessageSpool spool;
    bool spoolOpen = false;
    bool spoolWriteReported = false;
    bool dropReported = false;
    bool outageReported = false;
    mosquitto* mosq = nullptr;
    enum class Link { Down, Connecting, Up } link = Link::Down;
    Clock::time_point nextAttempt{};
    Clock::time_point connectDeadline{};
    std::chrono::milliseconds pause{0};
    int inflightMid = -1;
    std::uint64_t inflightSequence = 0;
    bool inflightFromMemory = false;
    // Messages the spool could not take (its folder unwritable), newer than every spooled one:
    // they wait here, in order, are written to the spool when it can take them again, and are
    // sent from here while it cannot.
    std::deque<Queued> unspooled;
    // Retained messages not yet acknowledged, oldest first; while the broker is away only the
    // newest is kept (it is what a subscriber finds; the ones before it are history).
    std::deque<Queued> retained;
    int retainedMid = -1;
    std::string will;
    int connackCode = -1;  // set by the callback during a loop
    bool tlsCertificateError = false;

    void run();
    void drainIncoming();
    void droppedOldest();
    void tryConnect();
    void failed(BrokerProblem problem, int error);
    void serviceLink();
    void publishNext();
    void goodbye();
    void say(BrokerProblem problem, int error, std::string subject) {
        if (report) report({problem, error, std::move(subject)});
    }
};

namespace {

void onConnect(mosquitto*, void* user, int rc) {
    static_cast<MqttPublisher::Core*>(user)->connackCode = rc;
}

void onPublish(mosquitto*, void* user, int mid) {
    auto* core = static_cast<MqttPublisher::Core*>(user);
    if (mid == core->inflightMid) {
        if (core->inflightFromMemory) {
            if (!core->unspooled.empty()) core->unspooled.pop_front();
        } else {
            core->spool.remove(core->inflightSequence);
        }
        core->inflightMid = -1;
    }
    if (mid == core->retainedMid) {
        core->retainedMid = -1;
        if (!core->retained.empty()) core->retained.pop_front();
    }
}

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

void MqttPublisher::Core::failed(BrokerProblem problem, int error) {
    if (!outageReported) {
        outageReported = true;
        say(problem, error, connection.broker.text());
    }
    link = Link::Down;
    inflightMid = -1;  // the spool still holds it: sent again, with the same bytes
    retainedMid = -1;  // sent again at the next connection
    pause = pause.count() == 0 ? connection.retryPause
                               : std::min(pause * 2, connection.longestPause);
    nextAttempt = Clock::now() + pause;
}

void MqttPublisher::Core::drainIncoming() {
    std::deque<Queued> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(incoming);
        for (Queued& q : incomingStates) retained.push_back(std::move(q));
        incomingStates.clear();
        will = willPayload;
    }
    if (link != Link::Up) {
        // Only the newest state is worth sending after an outage; one in flight stays first.
        const std::size_t keepFirst = retainedMid != -1 ? 1 : 0;
        while (retained.size() > keepFirst + 1) retained.erase(retained.begin() + keepFirst);
    }
    for (Queued& q : batch) unspooled.push_back(std::move(q));
    // Into the spool, oldest first; the one in flight from memory stays where it is.
    while (unspooled.size() > (inflightMid != -1 && inflightFromMemory ? 1u : 0u)) {
        Queued& next = unspooled[inflightMid != -1 && inflightFromMemory ? 1 : 0];
        std::size_t dropped = 0;
        const int err = spoolOpen ? spool.append(next.topic, next.payload, &dropped) : ENOENT;
        if (err != 0) {
            if (!spoolWriteReported) {
                spoolWriteReported = true;
                say(BrokerProblem::SpoolWrite, err, connection.spoolFolder.string());
            }
            break;
        }
        spoolWriteReported = false;
        if (dropped > 0) droppedOldest();
        unspooled.erase(unspooled.begin() + (inflightMid != -1 && inflightFromMemory ? 1 : 0));
    }
    while (unspooled.size() > connection.spoolLimit) {
        unspooled.erase(unspooled.begin() + (inflightMid != -1 && inflightFromMemory ? 1 : 0));
        droppedOldest();
    }
}

void MqttPublisher::Core::droppedOldest() {
    if (dropReported) return;
    dropReported = true;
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
                pause = connection.longestPause;
                nextAttempt = Clock::now() + pause;
                return;
            }
        }
    }
    mosquitto_will_set(mosq, connection.willTopic.c_str(), static_cast<int>(will.size()),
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

void MqttPublisher::Core::publishNext() {
    if (link != Link::Up) return;
    if (!retained.empty() && retainedMid == -1) {
        int mid = -1;
        const Queued& next = retained.front();
        if (mosquitto_publish(mosq, &mid, next.topic.c_str(), static_cast<int>(next.payload.size()),
                              next.payload.data(), 1, true) == MOSQ_ERR_SUCCESS) {
            retainedMid = mid;
        }
    }
    if (inflightMid != -1) return;
    std::size_t damaged = 0;
    const auto spooled = spool.front(&damaged);
    if (damaged > 0) {
        say(BrokerProblem::SpoolDamaged, static_cast<int>(damaged), connection.spoolFolder.string());
    }
    // The spool holds the older messages; those it could not take come after them.
    std::optional<Queued> fromMemory;
    if (!spooled && !unspooled.empty()) fromMemory = unspooled.front();
    if (!spooled && !fromMemory) return;
    const std::string& topic = spooled ? spooled->topic : fromMemory->topic;
    const std::string& payload = spooled ? spooled->payload : fromMemory->payload;
    int mid = -1;
    if (mosquitto_publish(mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, false) == MOSQ_ERR_SUCCESS) {
        inflightMid = mid;
        inflightFromMemory = !spooled;
        inflightSequence = spooled ? spooled->sequence : 0;
    }
}

void MqttPublisher::Core::serviceLink() {
#ifdef _WIN32
    // Before the library's loop, which would close the socket without saying why.
    if (link == Link::Connecting && connackCode < 0) {
        if (const int e = pendingConnectError(mosquitto_socket(mosq)); e != 0) {
            mosquitto_disconnect(mosq);
            failed(connectionRefused(e) ? BrokerProblem::Refused : BrokerProblem::Unreachable, e);
            return;
        }
    }
#endif
    errno = 0;
    const int rc = mosquitto_loop(mosq, kLoopMillis, 1);
    const int err = errno;
    if (link == Link::Connecting && connackCode >= 0) {
        if (connackCode == 0) {
            link = Link::Up;
            outageReported = false;
            dropReported = false;
            pause = std::chrono::milliseconds(0);
        } else {
            mosquitto_disconnect(mosq);
            failed(connackCode == 4 ? BrokerProblem::Credentials
                   : connackCode == 5 ? BrokerProblem::NotAuthorized
                                      : BrokerProblem::Refused,
                   connackCode);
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
    if (link == Link::Connecting && Clock::now() > connectDeadline) {
        mosquitto_disconnect(mosq);
        failed(BrokerProblem::NoAnswer, 0);
        return;
    }
    publishNext();
}

void MqttPublisher::Core::goodbye() {
    // The newest retained message (the station going offline) is worth a short wait; the
    // spooled ones are on disk and go out at the next start.
    const auto deadline = Clock::now() + kGoodbyeTimeout;
    while (link != Link::Down && Clock::now() < deadline) {
        if (link == Link::Up && retained.empty()) break;
        serviceLink();
    }
    if (link == Link::Up && retained.empty()) {
        mosquitto_disconnect(mosq);
        for (int i = 0; i < 4 && mosquitto_loop(mosq, 10, 1) == MOSQ_ERR_SUCCESS; ++i) {
        }
    }
    // Otherwise the socket just closes, and the broker sends the will.
}

void MqttPublisher::Core::run() {
    const int err = spool.open();
    spoolOpen = err == 0;
    if (!spoolOpen) {
        spoolWriteReported = true;
        say(BrokerProblem::SpoolWrite, err, connection.spoolFolder.string());
    }
    for (;;) {
        bool stop = false;
        {
            std::unique_lock lock(mutex);
            if (link != Link::Up && link != Link::Connecting) {
                const auto until = std::min(nextAttempt, Clock::now() + std::chrono::milliseconds(
                                                                            kLoopMillis * 4));
                wake.wait_until(lock, until, [&] {
                    return stopping || !incoming.empty() || !incomingStates.empty();
                });
            }
            stop = stopping;
        }
        if (!spoolOpen) {
            const int again = spool.open();
            spoolOpen = again == 0;
        }
        drainIncoming();
        if (stop) break;
        if (link == Link::Down) {
            if (Clock::now() >= nextAttempt) tryConnect();
        } else {
            serviceLink();
        }
    }
    if (mosq != nullptr) {
        goodbye();
        mosquitto_destroy(mosq);
        mosq = nullptr;
    }
}

MqttPublisher::MqttPublisher(MqttConnection connection, Reporter report)
    : m_core(std::make_shared<Core>(std::move(connection), std::move(report))) {
    initLibrary();
    m_core->willPayload = m_core->connection.willPayload;
    std::thread([core = m_core] {
        core->run();
        std::lock_guard lock(core->mutex);
        core->done = true;
        core->finished.notify_all();
    }).detach();
}

MqttPublisher::~MqttPublisher() {
    std::unique_lock lock(m_core->mutex);
    m_core->stopping = true;
    m_core->wake.notify_all();
    // A worker caught in a name lookup is left to the end of the process; it owns its state.
    m_core->finished.wait_for(lock, kGoodbyeTimeout + std::chrono::seconds(1),
                              [&] { return m_core->done; });
}

void MqttPublisher::keep(std::string topic, std::string payload) {
    std::lock_guard lock(m_core->mutex);
    m_core->incoming.push_back({std::move(topic), std::move(payload)});
    m_core->wake.notify_all();
}

void MqttPublisher::retain(std::string topic, std::string payload, std::string willPayload) {
    std::lock_guard lock(m_core->mutex);
    m_core->incomingStates.push_back({std::move(topic), std::move(payload)});
    m_core->willPayload = std::move(willPayload);
    m_core->wake.notify_all();
}

}  // namespace quorvel
