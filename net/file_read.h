// Small files the broker link reads whole, for a station and for the line's page alike: a
// password kept in a file, a limit-over's picture. Neither ever waits on what stands at the path
// (a pipe, a device), and neither reads more than its bound.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

// A regular file's bytes when it holds at most `limit` of them; none when it is missing,
// unreadable, not a regular file (a folder, a pipe, a device) or larger (also when it grows
// past the bound while it is read). Links are followed.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t limit);

// The largest secret file read: a password never comes near it; anything larger is not one.
inline constexpr std::size_t kSecretFileLimit = 65536;

// A secret kept in a file: its text without the one line end (LF, CR LF or CR) an editor or `echo`
// leaves at its end; none when readSmallFile(path, kSecretFileLimit) gives none.
std::optional<std::string> readSecretFile(const std::filesystem::path& path);

}  // namespace quorvel
