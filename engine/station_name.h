// The station's name, as the broker's messages carry it: QUORVEL_STATION when it is set, else
// the host's name. The archive's index names its captures' station by it.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// `setting`: QUORVEL_STATION's text (null: unset). An empty setting counts as unset here. Empty
// when neither names a station.
std::string stationName(const char* setting, std::string_view hostName);

// The same from the environment and the system's host name.
std::string stationNameFromEnvironment();

}  // namespace quorvel
