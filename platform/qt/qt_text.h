// Conversions between the program's CP932 texts and Qt strings, at every control.
#pragma once

#include <QString>
#include <string>

#include "platform/text_codec.h"

namespace quorvel {
// The bytes of the character at `at` as utf8FromCp932 reads it: 2 for a lead byte with its trail,
// 1 otherwise (a byte it shows as "?" included); 0 at the end.
std::size_t cp932CharBytes(std::string_view cp932, std::size_t at);
}  // namespace quorvel

namespace quorvel::internal {

inline QString qtFromCp932(const std::string& cp932) {
    return QString::fromStdString(utf8FromCp932(cp932));
}
inline std::string cp932FromQt(const QString& text) { return cp932FromUtf8(text.toStdString()); }

}  // namespace quorvel::internal
