// A subscriber to one MQTT broker on a thread of libmosquitto's own: it connects, subscribes to
// its topics at QoS 1 at every connection, hands each message to a callback and connects again
// by itself after a failure. With a persistent session (a fixed client id, no clean start) the
// broker keeps what arrives while the subscriber is away and delivers it on the next connection.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/mqtt_names.h"

namespace quorvel {

struct MqttSubscription {
    BrokerUrl broker;
    std::string clientId;
    std::optional<std::string> user;
    std::optional<std::string> password;
    // With TLS: the authority that signed the broker's certificate; empty: the system's. The
    // broker's certificate and host name are always verified.
    std::filesystem::path caFile;
    std::vector<std::string> topics;  // filters, wildcards allowed
    bool persistentSession = true;
};

class MqttSubscriber {
public:
    // Runs on the library's thread, one message at a time, in the order the broker sends them.
    // `retained`: the broker's stored copy of a retained message, sent at subscription.
    using Handler = std::function<void(const std::string& topic, std::string_view payload,
                                       bool retained)>;
    // Runs on the library's thread: a line for people (UTF-8) when the link goes down or fails
    // (once per outage) and when it is up again.
    using Reporter = std::function<void(const std::string& line)>;

    // Starts at once; never waits for the network.
    MqttSubscriber(MqttSubscription subscription, Handler handler, Reporter report);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    struct Core;

private:
    std::unique_ptr<Core> m_core;
};

}  // namespace quorvel
