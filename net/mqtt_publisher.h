// A publisher to one MQTT broker on a worker thread of its own (libmosquitto). Callers only queue
// or write to the spool: keepNumbered() for messages that must arrive (kept on disk, flushed,
// until the broker has acknowledged them, sent one at a time so that they arrive in the order
// given, also across restarts), and stateChanged() for the retained state, which the worker asks
// its maker for whenever it sends it: at each change, right after each connection is acknowledged
// (before anything waiting in the spool) and every heartbeat. Every message carries the station's
// number (`seq`, from the spool folder) and the folder's epoch. The worker connects, reconnects
// after a failure with a growing, randomly spread pause, and reports failures through a callback,
// once per outage. The spool folder is locked for the publisher's life: a second publisher on the
// same folder says so once and never connects.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/mqtt_names.h"

namespace quorvel {

// What the retained state's maker is given: the number and epoch for it and what waits in the
// spool. `newest`: the state as it is now, every change not yet sent included (after a
// connection, for a heartbeat); otherwise the oldest change not yet sent.
struct StateStamp {
    std::uint64_t seq = 0;
    std::string epoch;
    std::size_t backlog = 0;
    bool newest = true;
};

struct MqttConnection {
    BrokerUrl broker;
    std::string clientId;
    std::optional<std::string> user;
    std::optional<std::string> password;
    // With TLS: the certificate authority that signed the broker's certificate; empty: the
    // system's authorities. The broker's certificate and host name are always verified.
    std::filesystem::path caFile;
    // The retained state's topic; the broker sends the will there, retained, when the
    // connection ends without a goodbye.
    std::string stateTopic;
    // The state's payload, made on the worker; and the will's, made at each connection with the
    // time of that connection.
    std::function<std::string(const StateStamp&)> makeState;
    std::function<std::string(const std::string& epoch,
                              std::chrono::system_clock::time_point connected)>
        makeWill;
    std::filesystem::path spoolFolder;
    std::size_t spoolLimit = 10000;
    std::chrono::milliseconds heartbeat{60000};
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
    SpoolDamaged,    // a spooled file was not a message (`subject`: it, renamed to *.bad)
    SpoolRefused,    // the broker's library refused a spooled message (`subject`: as above)
    SpoolBusy,       // another program holds the spool folder: no broker link at all
};

struct BrokerReport {
    BrokerProblem problem;
    int error = 0;        // errno, the broker's refusal code, or a count
    std::string subject;  // the broker's URL or the spool's path (UTF-8)
    std::string detail{};  // the client library's own text for it, where it has one (ASCII)
};

// The broker's refusal of a connection, by the code of its answer (CONNACK, MQTT 3.1.1): the user
// name or password refused, the client refused, or another refusal, with the library's own text
// of the code as the detail.
BrokerReport connackRefusal(int code, std::string subject);

// Whether the link is up, for those who show it.
enum class LinkState { Up, Down };

class MqttPublisher {
public:
    using Reporter = std::function<void(const BrokerReport&)>;
    using LinkWatcher = std::function<void(LinkState)>;
    // Starts the worker; returns at once. `report` and `link` run on the worker thread; `link`
    // hears each change (Down first, when the first connection has not been made yet).
    MqttPublisher(MqttConnection connection, Reporter report, LinkWatcher link = {});
    // Hands the newest retained state to the broker if it can within about two seconds, then
    // says goodbye; messages not yet acknowledged stay in the spool for the next start.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Any thread: the state changed; the worker sends each change, in order (while the link is
    // down only the newest). Never waits.
    void stateChanged();
    // The calling thread (a worker of the program's, never the window's): writes the message
    // made by `payloadFor(seq, epoch)` to the spool and flushes it before returning (it waits for
    // the spool to be opened at the start). A `held` message is not sent until settle(). Its
    // seq, or none when there is no spool to keep it in (another program holds the folder).
    std::optional<std::uint64_t> keepNumbered(
        const std::string& topic,
        const std::function<std::string(std::uint64_t seq, const std::string& epoch)>& payloadFor,
        bool held);
    // The held message `seq` as it is finally to be sent; it may go now.
    void settle(std::uint64_t seq, std::string payload);
    // The held message `seq` is not to be sent after all (its number stays used).
    void discard(std::uint64_t seq);
    // A message of its own that follows message `seq` (a limit-over's picture); kept like it.
    void keepAfter(std::uint64_t seq, std::string topic, std::string payload);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

}  // namespace quorvel
