// What the station's broker link takes from the system on Windows: the computer's name (the
// station's default name) and the password file. Only the Windows build has this file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::windows_station {

// The computer's host name, UTF-8; empty when it cannot be had.
std::string computerName();
// The file's text without one line end at its end; none when it is not a readable regular file
// of at most 64 KiB.
std::optional<std::string> readPasswordFile(const std::filesystem::path& path);

}  // namespace quorvel::windows_station
