// The station on an MQTT broker: with QUORVEL_MQTT set, every state change goes to
// TOPIC/STATION/state (retained, QoS 1, "offline" as the will) and every limit-over to
// TOPIC/STATION/limit-over (QoS 1, kept on disk until the broker has it). The settings and the
// messages are pure functions here; the listener that sends them is built only where the MQTT
// client library is (QUORVEL_HAVE_MQTT).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/station_events.h"
#include "net/mqtt_names.h"

namespace quorvel {

inline constexpr const char* kMqttVariable = "QUORVEL_MQTT";
inline constexpr const char* kMqttTopicVariable = "QUORVEL_MQTT_TOPIC";
inline constexpr const char* kStationVariable = "QUORVEL_STATION";
inline constexpr const char* kMqttUserVariable = "QUORVEL_MQTT_USER";
inline constexpr const char* kMqttPasswordFileVariable = "QUORVEL_MQTT_PASSWORD_FILE";
inline constexpr const char* kMqttCaVariable = "QUORVEL_MQTT_CA";
inline constexpr const char* kMqttSpoolKeepVariable = "QUORVEL_MQTT_SPOOL_KEEP";
inline constexpr const char* kMqttHeartbeatVariable = "QUORVEL_MQTT_HEARTBEAT";
inline constexpr long long kDefaultHeartbeatSeconds = 60;
inline constexpr const char* kDefaultMqttTopic = "quorvel";
inline constexpr std::size_t kDefaultSpoolKeep = 10000;

struct MqttStationSettings {
    BrokerUrl broker;
    std::string topic;    // one or more levels: "quorvel", "plant4/line2"
    std::string station;  // one level
    std::optional<std::string> user;
    std::filesystem::path passwordFile;  // empty: none
    std::filesystem::path caFile;        // empty: the system's authorities
    // STATE/quorvel/mqtt/STATION with the default topic, else STATE/quorvel/mqtt/TOPIC/STATION
    // (TOPIC as one folder: "%" and "/" as %25 and %2F).
    std::filesystem::path spoolFolder;
    std::size_t spoolKeep = kDefaultSpoolKeep;
    long long heartbeatSeconds = kDefaultHeartbeatSeconds;
};

// An environment variable's text, or null when unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

struct MqttSettingsResult {
    std::optional<MqttStationSettings> settings;  // none: off (unset, or a setting is wrong)
    std::string logLine;  // CP932, CR LF: why it is off, or a setting replaced by its default
};
// `hostName`: the station's name when QUORVEL_STATION is unset (empty when it is unknown).
MqttSettingsResult mqttStationSettings(const EnvironmentLookup& environment,
                                       std::string_view hostName);

// What the state message says at one moment.
struct StateSnapshot {
    StationStatus status;  // the current state; status.time: when this message is made
    std::chrono::system_clock::time_point since;    // when the current state began
    std::chrono::system_clock::time_point started;  // when the program started
    std::optional<std::uint64_t> seq;               // none in the will
    std::string epoch;
    long long heartbeatSeconds = kDefaultHeartbeatSeconds;
    std::uint64_t limitOvers = 0;
    std::size_t backlog = 0;
    std::optional<std::string> problem;  // UTF-8
};

// The message's own number and the spool folder's epoch.
struct MessageNumber {
    std::uint64_t seq = 0;
    std::string epoch;
};

// The messages, as UTF-8 JSON.
std::string stateMessage(const StateSnapshot& snapshot);
// "upper", "lower" or "both": which limit the block leaves; null when no value is beyond either.
std::string_view crossedLimit(const LimitOver& event);
// Unique to the station and this limit-over, the same each time it is sent: the station, the
// limit-over's time in UTC to the millisecond and its count, "line3-20261222T074501.123Z-7".
std::string limitOverId(const LimitOver& event, std::string_view station);
// The capture file's values as a JSON array, each number as the file prints it (blanks left of
// it dropped); a line that is not a JSON number ("nan") is null.
std::string captureValuesJson(std::string_view captureBytes);
std::string limitOverMessage(const LimitOver& event, std::string_view station,
                             const MessageNumber& number);

std::string stateTopic(const MqttStationSettings& settings);
std::string limitOverTopic(const MqttStationSettings& settings);
// TOPIC/STATION/picture/ID: the archive's picture of limit-over ID.
std::string pictureTopic(const MqttStationSettings& settings, std::string_view id);
// The broker's client id: the topic and the station, so that one station name under two
// topics is two clients.
std::string clientId(const MqttStationSettings& settings);

// The listener the environment asks for, or none (a log line says why when it was asked for).
std::unique_ptr<StationListener> mqttStationFromEnvironment(
    const std::shared_ptr<LogMailbox>& mailbox);

}  // namespace quorvel
