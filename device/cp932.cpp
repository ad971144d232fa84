/*
 * Shortens CP932 text by stepping over whole characters from the start, because a trail byte alone
 * can look like a lead byte.
 */
#include "device/cp932.h"

namespace quorvel {

namespace {

bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

std::string truncateCp932(std::string cp932, std::size_t maxBytes) {
    if (cp932.size() <= maxBytes) return cp932;
    std::size_t end = 0;
    while (end < cp932.size()) {
        const std::size_t width = isLeadByte(static_cast<unsigned char>(cp932[end])) ? 2 : 1;
        // With maxBytes 3, two double-byte characters are cut to 2 bytes.
        if (end + width > maxBytes) break;
        end += width;
    }
    cp932.resize(end);
    return cp932;
}

}  // namespace quorvel
