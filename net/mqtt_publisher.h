// A publisher to one MQTT broker on a worker thread of its own (libmosquitto). Callers only queue:
// keep() for messages that must arrive (kept on disk in a spool until the broker has acknowledged
// them, sent one at a time so that they arrive in the order given, also across restarts), and
// retain() for the latest retained state (only the newest one matters; it is sent at each
// connection). The worker connects, reconnects after a failure with a growing pause, and reports
// failures through a callback, once per outage.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/mqtt_names.h"

namespace quorvel {

struct MqttConnection {
    BrokerUrl broker;
    std::string clientId;
    std::optional<std::string> user;
    std::optional<std::string> password;
    // With TLS: the certificate authority that signed the broker's certificate; empty: the
    // system's authorities. The broker's certificate and host name are always verified.
    std::filesystem::path caFile;
    // Sent by the broker, retained, when the connection ends without a goodbye.
    std::string willTopic;
    std::string willPayload;
    std::filesystem::path spoolFolder;
    std::size_t spoolLimit = 10000;
    std::chrono::milliseconds retryPause{1000};     // after the first failure; doubles
    std::chrono::milliseconds longestPause{5000};   // up to this
};

// What went wrong, for the log.
enum class BrokerProblem {
    Refused,         // nothing listens there (or a firewall says no)
    HostNotFound,    // the name does not resolve
    Unreachable,     // no route, a timeout: `error` holds the errno where there is one
    Certificate,     // the broker's certificate was not accepted (or the TLS handshake failed)
    Credentials,     // the broker refused the user name or password
    NotAuthorized,   // the broker refused the client
    Lost,            // a connection that had been up ended
    NoAnswer,        // connected, but the broker never acknowledged the connection
    Setup,           // the client could not be set up (CA file unreadable, out of memory)
    SpoolWrite,      // a message could not be kept on disk (it stays in memory meanwhile)
    SpoolDropped,    // the spool was full: the oldest message was dropped
    SpoolDamaged,    // a spooled file was not a message: renamed to *.bad
};

struct BrokerReport {
    BrokerProblem problem;
    int error = 0;        // errno, the broker's refusal code, or a count
    std::string subject;  // the broker's URL or the spool's path (UTF-8)
};

class MqttPublisher {
public:
    using Reporter = std::function<void(const BrokerReport&)>;
    // Starts the worker; returns at once. `report` runs on the worker thread.
    MqttPublisher(MqttConnection connection, Reporter report);
    // Hands the newest retained message to the broker if it can within about two seconds, then
    // says goodbye; messages not yet acknowledged stay in the spool for the next start.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Any thread; never waits on the network or the disk.
    void keep(std::string topic, std::string payload);
    // Any thread: the newest retained message of `topic`, and the will's payload for the next
    // connection.
    void retain(std::string topic, std::string payload, std::string willPayload);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

}  // namespace quorvel
