#include "platform/text_codec.h"

#include "platform/win32/native.h"

namespace quorvel {

// Through the system's own code page 932 tables, without best-fit guesses.
std::string cp932FromUtf8(std::string_view utf8) {
    return win32::bytesFrom(win32::kCodePage932, win32::wideFrom(win32::kCodePageUtf8, utf8));
}

std::string utf8FromCp932(std::string_view cp932) {
    return win32::bytesFrom(win32::kCodePageUtf8, win32::wideFrom(win32::kCodePage932, cp932));
}

}  // namespace quorvel
