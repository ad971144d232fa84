// UTF-8 to CP932 for the board's texts. The board converts on its own (iconv "CP932") so that it
// needs nothing from the window layer but its handle type and PostMessage.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// A character CP932 cannot hold, or a byte that is not UTF-8, becomes "?".
std::string cp932FromUtf8Bytes(std::string_view utf8);

// Cuts CP932 text to at most maxBytes without splitting a double-byte character.
std::string truncateCp932(std::string cp932, std::size_t maxBytes);

}  // namespace quorvel
