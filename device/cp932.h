// Cutting the board's CP932 texts to the driver's text buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Cuts CP932 text to at most maxBytes without splitting a double-byte character.
std::string truncateCp932(std::string cp932, std::size_t maxBytes);

}  // namespace quorvel
