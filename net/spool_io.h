// The spool's calls to the file system, one implementation per system (spool_io_posix.cpp,
// spool_io_win32.cpp). Paths are the spool's own; errors are errno values on both systems.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::spool_io {

// Writes `bytes` as the file's whole content (made, or cut and rewritten), readable by the user
// only, never through a link, and flushed to the disk before it returns. 0 or the errno.
int writeWhole(const std::filesystem::path& path, std::string_view bytes);
// A regular file's whole content; nullopt when it is missing, not a regular file (a link, a
// pipe, a folder: never waited on) or cannot be read.
std::optional<std::string> readWhole(const std::filesystem::path& path);
// Gives `from` the name `to` (replacing a file of that name), written through to the disk as far
// as the system allows from here (see syncFolder). 0 or the errno.
int renameDurably(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes the folder and its parents; the folder for the user alone. 0, ENOTDIR when something
// other than a folder has the name, or the errno.
int makePrivateFolder(const std::filesystem::path& folder);
// The folder's entries (names made or renamed) reach the disk. 0 or the errno.
int syncFolder(const std::filesystem::path& folder);
// The names in the folder, in no particular order. 0 or the errno.
int listNames(const std::filesystem::path& folder, std::vector<std::string>* names);

}  // namespace quorvel::spool_io
