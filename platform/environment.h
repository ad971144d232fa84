// The program's settings from the environment, and the paths they name, the same way on every
// system: on Windows the environment is read in UTF-16 and paths are wide paths, so a Japanese
// folder name arrives whole whatever the ANSI code page holds; elsewhere both are bytes as given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The variable's value (nullopt when unset): UTF-8 on Windows, the bytes as given elsewhere.
std::optional<std::string> environmentVariable(const char* name);

// The path a setting's text names (the text as environmentVariable gives it).
std::filesystem::path pathFromSetting(std::string_view text);

// A path as the program shows it in its log: CP932, "?" for what CP932 cannot hold.
std::string cp932FromPath(const std::filesystem::path& path);

// The computer's host name (UTF-8), "" when the system cannot tell it.
std::string computerName();

}  // namespace quorvel
