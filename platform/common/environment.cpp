// Settings and paths. On Windows the C library's own wide environment, so nothing passes through
// the ANSI code page; the paths are the library's wide paths, made from UTF-8.
#include "platform/environment.h"

#include <cstdlib>

#include "platform/text_codec.h"

namespace quorvel {

namespace {

#ifdef _WIN32
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8FromWide(std::wstring_view w) {
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
            w[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
#endif

}  // namespace

std::optional<std::string> environmentVariable(const char* name) {
#ifdef _WIN32
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));  // ASCII
    const wchar_t* value = _wgetenv(wideName.c_str());
    if (value == nullptr) return std::nullopt;
    return utf8FromWide(value);
#else
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

std::filesystem::path pathFromSetting(std::string_view text) {
    // The library reads UTF-8 into its wide paths on Windows and takes the bytes elsewhere; text
    // that is no UTF-8 (only possible where it came in as bytes) is taken byte by byte instead of
    // failing.
    try {
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    } catch (const std::exception&) {
        return std::filesystem::path(std::string(text));
    }
}

std::string cp932FromPath(const std::filesystem::path& path) {
    try {
        const std::u8string u8 = path.u8string();
        return cp932FromUtf8(std::string(u8.begin(), u8.end()));
    } catch (const std::exception&) {
        return "?";
    }
}

}  // namespace quorvel
