/*
 * Forwards the platform layer's computer name unchanged.
 */
#include "engine/station_mqtt_win32.h"

#include "platform/environment.h"

namespace quorvel::windows_station {

// The qualified name is needed: without it the function would call itself.
std::string computerName() { return quorvel::computerName(); }

}  // namespace quorvel::windows_station
