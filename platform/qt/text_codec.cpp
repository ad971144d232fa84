#include "platform/text_codec.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace quorvel {
namespace {

// iconv's "CP932" (glibc's WINDOWS-31J) is the reference: it keeps the Microsoft variants (81 60,
// 81 7C ...) and maps 0x5C and 0x7E to themselves, where "SHIFT_JIS" does neither. Calling it per
// text is slow (about 20 ns a byte for kana), so both directions are read once, code by code, into
// tables; converting is then a lookup per character and gives exactly iconv's results.
constexpr std::uint16_t kNone = 0xFFFF;  // neither U+FFFF nor code FFFF exist in CP932
constexpr int kFirstLead = 0x81;
constexpr int kLastLead = 0xFC;

class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid()) iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input, or returns an empty string if iconv refuses any of it.
    std::string convert(const char* in, std::size_t size) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char* src = const_cast<char*>(in);  // POSIX signature; the input is not written
        char* dst = out;
        std::size_t srcLeft = size, dstLeft = sizeof out;
        if (iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return {};
        return std::string(out, static_cast<std::size_t>(dst - out));
    }

private:
    iconv_t m_cd;
};

// Writes the BMP code point as UTF-8 at `out` and returns the end.
char* putUtf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    char buf[3];
    out.append(buf, static_cast<std::size_t>(putUtf8(buf, cp) - buf));
}

// Length of the run of ASCII bytes at the start of `s`: those are the same in both encodings.
std::size_t asciiRun(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && static_cast<unsigned char>(s[n]) < 0x80) ++n;
    return n;
}

// The code point of a UTF-8 text of one BMP character, or kNone.
std::uint32_t singleBmpCodePoint(const std::string& s) {
    auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i]));
    };
    if (s.size() == 1 && b(0) < 0x80) return b(0);
    if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (s.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return kNone;
}

struct Tables {
    std::array<std::uint16_t, 256> single;  // byte -> code point, for one-byte characters
    std::array<std::array<std::uint16_t, 256>, kLastLead - kFirstLead + 1> pair;  // [lead][trail]
    std::array<std::uint16_t, 0x10000> encode;  // BMP code point -> CP932 code (1 or 2 bytes)
};

const Tables& tables() {
    static const std::unique_ptr<Tables> t = [] {
        auto t = std::make_unique<Tables>();
        t->single.fill(kNone);
        for (auto& row : t->pair) row.fill(kNone);
        t->encode.fill(kNone);
        Iconv decoder("UTF-8", "CP932");
        Iconv encoder("CP932", "UTF-8");
        if (!decoder.valid() || !encoder.valid()) return t;  // everything converts to "?"
        for (int b = 0; b < 256; ++b) {
            char c = static_cast<char>(b);
            std::uint32_t cp = singleBmpCodePoint(decoder.convert(&c, 1));
            if (cp != kNone)
                t->single[static_cast<std::size_t>(b)] = static_cast<std::uint16_t>(cp);
        }
        for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
            if (t->single[static_cast<std::size_t>(lead)] != kNone) continue;
            for (int trail = 0; trail < 256; ++trail) {
                const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                std::uint32_t cp = singleBmpCodePoint(decoder.convert(code, 2));
                if (cp != kNone) t->pair[lead - kFirstLead][trail] = static_cast<std::uint16_t>(cp);
            }
        }
        // The encoder knows more than the reverse of the decoder (U+00A5 -> 5C, U+2212 -> 81 7C)
        // and picks one of the duplicate codes, so ask it for every character.
        std::string utf8;
        for (std::uint32_t cp = 0; cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            utf8.clear();
            appendUtf8(utf8, cp);
            std::string code = encoder.convert(utf8.data(), utf8.size());
            auto byte = [&](std::size_t i) {
                return static_cast<std::uint16_t>(static_cast<unsigned char>(code[i]));
            };
            if (code.size() == 1) t->encode[cp] = byte(0);
            if (code.size() == 2)
                t->encode[cp] = static_cast<std::uint16_t>((byte(0) << 8) | byte(1));
        }
        return t;
    }();
    return *t;
}

// Length of the well-formed UTF-8 sequence at `s` and its code point, or 0 if it is not one.
std::size_t decodeUtf8(std::string_view s, std::uint32_t* cp) {
    auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i]));
    };
    auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    std::uint32_t c = b(0);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        if (!cont(1)) return 0;
        *cp = ((c & 0x1F) << 6) | (b(1) & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
        *cp = ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;
        if (c == 0xF4 && b(1) >= 0x90) return 0;
        *cp = 0x10000;  // beyond the BMP: never in CP932
        return 4;
    }
    return 0;
}

}  // namespace

// Both converters write into a buffer sized for the worst case (CP932 is never longer than
// UTF-8; UTF-8 is at most three bytes per CP932 byte) and cut it to length at the end.

std::string cp932FromUtf8(std::string_view utf8) {
    std::string out(utf8.size(), '\0');
    char* o = out.data();
    const Tables* t = nullptr;  // built on the first character that is not ASCII
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t run = asciiRun(utf8.substr(i));
        std::memcpy(o, utf8.data() + i, run);
        o += run;
        i += run;
        if (i == utf8.size()) break;
        if (!t) t = &tables();
        std::uint32_t cp = 0;
        std::size_t n = decodeUtf8(utf8.substr(i), &cp);
        if (n == 0) {  // malformed: one "?" per byte
            *o++ = '?';
            ++i;
            continue;
        }
        i += n;
        std::uint16_t code = cp < 0x10000 ? t->encode[cp] : kNone;
        if (code == kNone) {
            *o++ = '?';
        } else if (code < 0x100) {
            *o++ = static_cast<char>(code);
        } else {
            *o++ = static_cast<char>(code >> 8);
            *o++ = static_cast<char>(code & 0xFF);
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::size_t cp932CharBytes(std::string_view cp932, std::size_t at) {
    if (at >= cp932.size()) return 0;
    auto b = static_cast<unsigned char>(cp932[at]);
    if (b < 0x80) return 1;
    const Tables& t = tables();
    if (t.single[b] != kNone) return 1;
    if (b >= kFirstLead && b <= kLastLead && at + 1 < cp932.size() &&
        t.pair[b - kFirstLead][static_cast<unsigned char>(cp932[at + 1])] != kNone) {
        return 2;
    }
    return 1;  // read as "?" alone, as utf8FromCp932 does
}

std::string utf8FromCp932(std::string_view cp932) {
    std::string out(cp932.size() * 3, '\0');
    char* o = out.data();
    const Tables* t = nullptr;
    std::size_t i = 0;
    while (i < cp932.size()) {
        std::size_t run = asciiRun(cp932.substr(i));
        std::memcpy(o, cp932.data() + i, run);
        o += run;
        i += run;
        if (i == cp932.size()) break;
        if (!t) t = &tables();
        auto b = static_cast<unsigned char>(cp932[i]);
        if (std::uint16_t cp = t->single[b]; cp != kNone) {
            o = putUtf8(o, cp);
            ++i;
            continue;
        }
        if (b >= kFirstLead && b <= kLastLead && i + 1 < cp932.size()) {
            auto trail = static_cast<unsigned char>(cp932[i + 1]);
            if (std::uint16_t cp = t->pair[b - kFirstLead][trail]; cp != kNone) {
                o = putUtf8(o, cp);
                i += 2;
                continue;
            }
        }
        *o++ = '?';  // like iconv's refusal of this byte: skip it alone, read on
        ++i;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace quorvel
