// What a station starts with, from its environment: the device, the limits, the share and the
// alarm output the window opens with (each read as the settings dialog reads its field), and the
// command it starts by itself once the window is up (QUORVEL_START).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr const char* kStartVariable = "QUORVEL_START";
inline constexpr const char* kDeviceVariable = "QUORVEL_DEVICE";
inline constexpr const char* kUpperVariable = "QUORVEL_UPPER_V";
inline constexpr const char* kLowerVariable = "QUORVEL_LOWER_V";
inline constexpr const char* kPreTriggerVariable = "QUORVEL_PRE_TRIGGER";
inline constexpr const char* kAlarmVariable = "QUORVEL_ALARM";
inline constexpr const char* kAlarmBitVariable = "QUORVEL_ALARM_BIT";
inline constexpr const char* kAlarmEdgeVariable = "QUORVEL_ALARM_EDGE";

enum class StartCommand { None, Inspect, FreeRun };

// A setting's value, or nullopt when unset; the text as given (UTF-8 on every system).
using SettingLookup = std::function<std::optional<std::string>(const char* name)>;
SettingLookup environmentLookup();

struct StationStart {
    // The window's values, each only where its variable was set and readable.
    std::optional<std::string> device;  // CP932, as the device field holds it
    std::optional<float> upperLimit;
    std::optional<float> lowerLimit;
    std::optional<std::int16_t> preTrigger;
    std::optional<bool> alarmOutput;
    std::optional<std::int16_t> alarmBit;
    std::optional<std::int16_t> alarmEdge;  // 0 rising, 1 falling
    StartCommand command = StartCommand::None;
    // One log line (CP932, CR LF) per setting that could not be read; its default stays.
    std::vector<std::string> problems;
};

StationStart stationStart(const SettingLookup& lookup);

}  // namespace quorvel
