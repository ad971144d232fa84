// Reading a whole file that must be a regular one (the playback signal's file). Something else (a
// FIFO, a device, a folder) is refused before it is read, so that reading never blocks.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

enum class RegularFileRead { Ok, CannotOpen, NotRegular, TooLarge, CannotRead };

// The bytes of the file at `path` (UTF-8), at most `maxBytes` of them; `bytes` is empty unless Ok.
RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes);

}  // namespace quorvel
