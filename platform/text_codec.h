// The program's texts are CP932 (Shift_JIS, Microsoft variant) bytes in std::string. Sources are
// UTF-8; these convert between the two. A character CP932 cannot hold becomes "?".
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// UTF-8 to CP932 bytes.
std::string cp932FromUtf8(std::string_view utf8);

// CP932 bytes to UTF-8. A byte sequence that is not valid CP932 becomes "?" for each bad byte.
std::string utf8FromCp932(std::string_view cp932);

}  // namespace quorvel

// Shorthand for the program's own literals: J("フリーラン") is the CP932 form of a UTF-8 literal.
// Convert once into a static where it runs often.
inline std::string J(std::string_view utf8) { return quorvel::cp932FromUtf8(utf8); }
