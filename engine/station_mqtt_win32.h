// What the station's broker link takes from the system on Windows: the computer's name (the
// station's default name), the password file and the archive's pictures. Only the Windows build has this file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::windows_station {

// The computer's host name, UTF-8; empty when it cannot be had.
std::string computerName();
// A regular file's bytes when it holds at most `limit` of them; none otherwise (a pipe, a folder,
// too large, unreadable).
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t limit);
// The file's text without one line end at its end; none when it is not a readable regular file
// of at most 64 KiB.
std::optional<std::string> readPasswordFile(const std::filesystem::path& path);

}  // namespace quorvel::windows_station
