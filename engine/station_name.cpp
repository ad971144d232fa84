/*
 * Picks the station's name from its setting or else the host's name, with the choice kept apart
 * from the system calls that feed it.
 */
#include "engine/station_name.h"

#include <optional>

#include "engine/station_mqtt.h"
#include "platform/environment.h"

#ifndef _WIN32
#include <limits.h>
#include <unistd.h>
#endif

namespace quorvel {
namespace {

std::string systemHostName() {
#ifdef _WIN32
    // The computer's name as the system gives it to every program.
    return environmentVariable("COMPUTERNAME").value_or(std::string());
#else
    // The zeroed byte beyond the size passed below keeps the name terminated even when gethostname
    // fills the rest.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
#endif
}

}  // namespace

std::string stationName(const char* setting, std::string_view hostName) {
    if (setting != nullptr && *setting != '\0') return setting;
    return std::string(hostName);
}

std::string stationNameFromEnvironment() {
    // Held in a local so that c_str() stays valid during the call below.
    const std::optional<std::string> setting = environmentVariable(kStationVariable);
    return stationName(setting ? setting->c_str() : nullptr, systemHostName());
}

}  // namespace quorvel
