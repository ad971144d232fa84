#include "device/cp932.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace quorvel {

namespace {

bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

std::size_t utf8Length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::string cp932FromUtf8Bytes(std::string_view utf8) {
    std::string out;
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without the converter keep ASCII and mark the rest.
        for (unsigned char c : utf8) out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }
    out.reserve(utf8.size());
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: skip one character and mark it.
            const std::size_t skip = std::min(inLeft, utf8Length(static_cast<unsigned char>(*in)));
            in += skip;
            inLeft -= skip;
            out += '?';
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

std::string truncateCp932(std::string cp932, std::size_t maxBytes) {
    if (cp932.size() <= maxBytes) return cp932;
    std::size_t end = 0;
    while (end < cp932.size()) {
        const std::size_t width = isLeadByte(static_cast<unsigned char>(cp932[end])) ? 2 : 1;
        if (end + width > maxBytes) break;
        end += width;
    }
    cp932.resize(end);
    return cp932;
}

}  // namespace quorvel
