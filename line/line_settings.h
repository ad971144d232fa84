// quorvel-line's settings, all from the environment: the broker as a station has it
// (QUORVEL_MQTT, QUORVEL_MQTT_TOPIC, QUORVEL_MQTT_USER, QUORVEL_MQTT_PASSWORD_FILE,
// QUORVEL_MQTT_CA) and the page's own (QUORVEL_LINE_*).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/mqtt_names.h"

namespace quorvel::line {

struct LineSettings {
    BrokerUrl broker;
    std::string topic = "quorvel";
    std::optional<std::string> brokerUser;
    std::filesystem::path brokerPasswordFile;  // empty: none
    std::filesystem::path brokerCa;            // empty: the system's authorities
    std::string clientId;

    std::string listen = "127.0.0.1";
    int port = 8340;  // 0: one the system picks
    std::filesystem::path pagePasswordFile;  // empty: the page asks for none
    std::filesystem::path certFile, keyFile;  // both or neither: TLS

    std::filesystem::path database;
    int keepDays = 30;
    std::int64_t maxBytes = std::int64_t{2048} << 20;
};

struct LineSettingsResult {
    std::optional<LineSettings> settings;
    std::string error;  // why not (UTF-8): the setting and what is wrong with it
};

using Environment = std::function<const char*(const char*)>;
LineSettingsResult lineSettings(const Environment& environment, std::string_view hostName);

}  // namespace quorvel::line
