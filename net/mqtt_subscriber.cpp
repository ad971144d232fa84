/*
 * Turns libmosquitto's callbacks into handler calls for messages and short status lines about the
 * link. The constructor configures the client, then starts two threads: a watch thread, for
 * attempts that fail without a callback, and the library's network loop, which runs the callbacks
 * in Core. Both share the link flags under one mutex, and outageReported keeps whichever notices a
 * failure second quiet. The destructor ends the watch first, then the network loop, and only then
 * frees the client.
 */
#include "net/mqtt_subscriber.h"

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace quorvel {

namespace {

// By the MQTT rules the broker may drop a client it has not heard from for one and a half times
// this, here 45 seconds.
constexpr int kKeepAliveSeconds = 30;
// A connection not up this long after the start or a loss is reported, with the last reason the
// library gave: libmosquitto calls back for a failed attempt only once a connection was made.
constexpr auto kReportAfter = std::chrono::seconds(3);

void initLibrary() {
    // mosquitto_lib_init is not thread-safe; call_once lets subscribers be built on several
    // threads.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

struct MqttSubscriber::Core {
    MqttSubscription subscription;
    Handler handler;
    // Called on the library's thread, the watch thread or, for setup failures, the constructing
    // thread. The first two call it with the mutex held, so a slow reporter holds up the other
    // one.
    Reporter report;
    mosquitto* mosq = nullptr;

    // Shared by the library's thread and the watch thread.
    std::mutex mutex;
    std::condition_variable wake;
    bool ending = false;
    bool connected = false;
    // Set by the first report of an outage and cleared by onConnect; while it is set, further
    // failures say nothing.
    bool outageReported = false;
    bool everConnected = false;
    bool certificateError = false;
    std::string lastError;
    std::chrono::steady_clock::time_point downSince = std::chrono::steady_clock::now();
    std::thread watch;

    // The caller must hold the mutex. It is not recursive, so code that already holds it must call
    // this and not failed().
    void failedLocked(const std::string& why) {
        if (outageReported) return;
        outageReported = true;
        report("broker " + subscription.broker.text() + ": " + why);
    }
    void failed(const std::string& why) {
        std::lock_guard lock(mutex);
        failedLocked(why);
    }

    // Says once per outage that the broker cannot be reached, and why, when the library does not.
    void watchLink() {
        std::unique_lock lock(mutex);
        while (!ending) {
            // Only the destructor notifies; otherwise this polls, so a silent failure is reported
            // roughly 3 to 3.25 seconds after downSince. The wait releases the mutex, which lets
            // the callbacks update the flags.
            wake.wait_for(lock, std::chrono::milliseconds(250));
            if (ending || connected || outageReported) continue;
            if (std::chrono::steady_clock::now() - downSince < kReportAfter) continue;
            if (certificateError) {
                failedLocked("the broker's certificate was not accepted");
            } else {
                failedLocked("cannot connect" + (lastError.empty() ? std::string(" (no answer)")
                                                                   : " (" + lastError + ")"));
            }
        }
    }

    static Core& of(void* user) { return *static_cast<Core*>(user); }

    static void onConnect(mosquitto* m, void* user, int rc) {
        Core& core = of(user);
        if (rc != 0) {
            core.failed(std::string("refused: ") + mosquitto_connack_string(rc));
            return;
        }
        // Subscribes before taking the mutex: library calls can log, and onLog locks the same
        // mutex. With a clean session the broker forgets the filters, so they are sent at each
        // connection.
        for (const std::string& topic : core.subscription.topics) {
            mosquitto_subscribe(m, nullptr, topic.c_str(), 1);
        }
        std::lock_guard lock(core.mutex);
        // The first connection is announced even if no outage was reported before it.
        if (core.outageReported || !core.everConnected) {
            core.report("broker " + core.subscription.broker.text() + ": connected");
        }
        core.everConnected = true;
        core.outageReported = false;
        core.connected = true;
        core.certificateError = false;
        core.lastError.clear();
    }

    static void onDisconnect(mosquitto*, void* user, int rc) {
        Core& core = of(user);
        std::lock_guard lock(core.mutex);
        core.connected = false;
        // Restarts the wait of kReportAfter; an unexpected loss is reported at once below, which
        // silences the watch for that outage.
        core.downSince = std::chrono::steady_clock::now();
        if (rc == 0) return;  // our own goodbye
        core.failedLocked(std::string("connection lost (") + mosquitto_strerror(rc) + ")");
    }

    static void onMessage(mosquitto*, void* user, const mosquitto_message* message) {
        Core& core = of(user);
        if (message == nullptr || message->topic == nullptr) return;
        const char* bytes = static_cast<const char*>(message->payload);
        const std::size_t size =
            bytes != nullptr && message->payloadlen > 0 ? static_cast<std::size_t>(message->payloadlen) : 0;
        // The view points into the library's buffer, which is freed after this callback, so a
        // handler that keeps the payload must copy it. An empty message arrives as a view of size
        // 0, not a null pointer.
        core.handler(message->topic, std::string_view(bytes != nullptr ? bytes : "", size),
                     message->retain);
    }

    static void onLog(mosquitto*, void* user, int level, const char* text) {
        if (text == nullptr || (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) == 0) return;
        Core& core = of(user);
        std::lock_guard lock(core.mutex);
        // Kept apart from lastError, which the next warning overwrites, so that the watch can
        // still name the certificate as the cause.
        if (std::strstr(text, "certificate verify failed") != nullptr) core.certificateError = true;
        core.lastError = text;
        if (core.lastError.size() > 200) core.lastError.resize(200);
    }
};

MqttSubscriber::MqttSubscriber(MqttSubscription subscription, Handler handler, Reporter report)
    : m_core(std::make_unique<Core>()) {
    initLibrary();
    Core& core = *m_core;
    core.subscription = std::move(subscription);
    core.handler = std::move(handler);
    core.report = std::move(report);
    // Read the settings through this from here on; the parameter has been moved from.
    const MqttSubscription& s = core.subscription;
    // The library's flag means a clean session, hence the negation. The Core pointer comes back as
    // `user` in each callback, so Core must outlive the client.
    core.mosq = mosquitto_new(s.clientId.c_str(), !s.persistentSession, &core);
    if (core.mosq == nullptr) {
        core.report("broker " + s.broker.text() + ": the client could not be set up");
        return;
    }
    mosquitto_int_option(core.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(core.mosq, Core::onConnect);
    mosquitto_disconnect_callback_set(core.mosq, Core::onDisconnect);
    mosquitto_message_callback_set(core.mosq, Core::onMessage);
    mosquitto_log_callback_set(core.mosq, Core::onLog);
    // Without exponential growth the pauses rise by one second up to the limit: 1, 2, 3, 4, 5, 5.
    mosquitto_reconnect_delay_set(core.mosq, 1, 5, false);
    if (s.user) {
        mosquitto_username_pw_set(core.mosq, s.user->c_str(),
                                  s.password ? s.password->c_str() : nullptr);
    }
    int rc = MOSQ_ERR_SUCCESS;
    if (s.broker.tls) {
        if (s.caFile.empty()) {
            rc = mosquitto_int_option(core.mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            if (rc == MOSQ_ERR_SUCCESS) {
                rc = mosquitto_tls_set(core.mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr,
                                       nullptr);
            }
        } else {
            rc = mosquitto_tls_set(core.mosq, s.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        }
        // 1 demands a valid certificate from the broker; the next call keeps the host name check
        // on.
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(core.mosq, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(core.mosq, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            core.report("broker " + s.broker.text() + ": TLS could not be set up (" +
                        s.caFile.string() + ": " + mosquitto_strerror(rc) + ")");
            mosquitto_destroy(core.mosq);
            // Null tells the destructor that there is no client to free and that neither thread
            // was started.
            core.mosq = nullptr;
            return;
        }
    }
    rc = mosquitto_connect_async(core.mosq, s.broker.host.c_str(), s.broker.port,
                                 kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // The loop below tries again by itself; the watch says so if it does not succeed.
        std::lock_guard lock(core.mutex);
        core.lastError = mosquitto_strerror(rc);
    }
    // Started only after the setup that can return early, since a joinable thread must be joined
    // before Core is destroyed.
    core.watch = std::thread([&core] { core.watchLink(); });
    rc = mosquitto_loop_start(core.mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        core.report("broker " + s.broker.text() + ": no network thread (" +
                    mosquitto_strerror(rc) + ")");
    }
}

MqttSubscriber::~MqttSubscriber() {
    if (m_core->mosq == nullptr) return;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->ending = true;
    }
    // Notified and joined without the mutex, which watchLink needs to take again before it can
    // leave its wait.
    m_core->wake.notify_all();
    if (m_core->watch.joinable()) m_core->watch.join();
    mosquitto_disconnect(m_core->mosq);
    // Joins the network thread, so no callback can still be using the client or Core when they are
    // freed.
    mosquitto_loop_stop(m_core->mosq, true);
    mosquitto_destroy(m_core->mosq);
}

}  // namespace quorvel
