#include "net/mqtt_subscriber.h"

#include <mosquitto.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace quorvel {

namespace {

constexpr int kKeepAliveSeconds = 30;

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

struct MqttSubscriber::Core {
    MqttSubscription subscription;
    Handler handler;
    Reporter report;
    mosquitto* mosq = nullptr;
    // Touched on the library's thread only.
    bool outageReported = false;
    bool everConnected = false;
    bool certificateError = false;

    void failed(const std::string& why) {
        if (outageReported) return;
        outageReported = true;
        report("broker " + subscription.broker.text() + ": " + why);
    }

    static Core& of(void* user) { return *static_cast<Core*>(user); }

    static void onConnect(mosquitto* m, void* user, int rc) {
        Core& core = of(user);
        if (rc != 0) {
            core.failed(std::string("refused: ") + mosquitto_connack_string(rc));
            return;
        }
        for (const std::string& topic : core.subscription.topics) {
            mosquitto_subscribe(m, nullptr, topic.c_str(), 1);
        }
        if (core.outageReported || !core.everConnected) {
            core.report("broker " + core.subscription.broker.text() + ": connected");
        }
        core.everConnected = true;
        core.outageReported = false;
    }

    static void onDisconnect(mosquitto*, void* user, int rc) {
        Core& core = of(user);
        if (rc == 0) return;  // our own goodbye
        if (core.certificateError) {
            core.failed("the broker's certificate was not accepted");
        } else {
            core.failed(std::string("connection lost (") + mosquitto_strerror(rc) + ")");
        }
        core.certificateError = false;
    }

    static void onMessage(mosquitto*, void* user, const mosquitto_message* message) {
        Core& core = of(user);
        if (message == nullptr || message->topic == nullptr) return;
        const char* bytes = static_cast<const char*>(message->payload);
        const std::size_t size =
            bytes != nullptr && message->payloadlen > 0 ? static_cast<std::size_t>(message->payloadlen) : 0;
        core.handler(message->topic, std::string_view(bytes != nullptr ? bytes : "", size),
                     message->retain);
    }

    static void onLog(mosquitto*, void* user, int, const char* text) {
        if (text != nullptr && std::strstr(text, "certificate verify failed") != nullptr) {
            of(user).certificateError = true;
        }
    }
};

MqttSubscriber::MqttSubscriber(MqttSubscription subscription, Handler handler, Reporter report)
    : m_core(std::make_unique<Core>()) {
    initLibrary();
    Core& core = *m_core;
    core.subscription = std::move(subscription);
    core.handler = std::move(handler);
    core.report = std::move(report);
    const MqttSubscription& s = core.subscription;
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
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(core.mosq, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(core.mosq, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            core.report("broker " + s.broker.text() + ": TLS could not be set up (" +
                        s.caFile.string() + ": " + mosquitto_strerror(rc) + ")");
            mosquitto_destroy(core.mosq);
            core.mosq = nullptr;
            return;
        }
    }
    rc = mosquitto_connect_async(core.mosq, s.broker.host.c_str(), s.broker.port,
                                 kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // The loop below tries again by itself.
        core.failed(std::string("cannot connect (") + mosquitto_strerror(rc) + ")");
    }
    rc = mosquitto_loop_start(core.mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        core.report("broker " + s.broker.text() + ": no network thread (" +
                    mosquitto_strerror(rc) + ")");
    }
}

MqttSubscriber::~MqttSubscriber() {
    if (m_core->mosq == nullptr) return;
    mosquitto_disconnect(m_core->mosq);
    mosquitto_loop_stop(m_core->mosq, true);
    mosquitto_destroy(m_core->mosq);
}

}  // namespace quorvel
