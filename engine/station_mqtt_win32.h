// What the station's broker link takes from the system on Windows: the computer's name (the
// station's default name). Only the Windows build has this file.
#pragma once

#include <string>

namespace quorvel::windows_station {

// The computer's host name, UTF-8; empty when it cannot be had.
std::string computerName();

}  // namespace quorvel::windows_station
