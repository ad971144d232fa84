// Fuzz target: the data-exchange parsers and formatters and the CP932 conversions, on arbitrary
// bytes. Besides "no crash, no sanitizer report" it checks what the settings dialog and the
// capture file rely on:
//  - parseLeadingShort agrees with a plain reference scan of blanks, sign and decimal digits;
//  - a parsed double printed with formatGeneral at 17 digits reads back exactly;
//  - formatFixed at 3 decimals reads back within half a thousandth (finite values), and
//    formatFixed5_3 is that text padded to five characters;
//  - CP932 bytes turned into UTF-8 are valid UTF-8, and converting them back and forth again
//    changes nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/number_format.h"
#include "platform/text_codec.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// "%hd" on the first maxBytes bytes, written plainly: nullopt for no digits or out of range.
std::optional<std::int16_t> referenceShort(std::string_view text, std::size_t maxBytes) {
    text = text.substr(0, maxBytes);
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (value < 1000000) value = value * 10 + (text[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (negative) value = -value;
    if (value < -32768 || value > 32767) return std::nullopt;
    return static_cast<std::int16_t>(value);
}

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks how many bytes the field gives the scanner (the dialog's 399 and 63,
    // or a small number), the rest is the field's text.
    const std::size_t limits[] = {399, 63, 0, 1, 5, 17};
    const std::size_t maxBytes = limits[data[0] % 6];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    // ---- 16-bit integers ----
    const auto s = quorvel::parseLeadingShort(text, maxBytes);
    check(s == referenceShort(text, maxBytes), "parseLeadingShort differs from the reference");
    if (s) {
        const std::string back = quorvel::formatInt(*s);
        check(quorvel::parseLeadingShort(back, 63) == s, "formatInt does not read back");
    }

    // ---- doubles ----
    const auto d = quorvel::parseLeadingDouble(text, maxBytes);
    if (d) {
        const double v = *d;
        const std::string g6 = quorvel::formatGeneral(v, 6);
        check(quorvel::parseLeadingDouble(g6, 399).has_value(), "formatGeneral 6 unreadable");
        const std::string g17 = quorvel::formatGeneral(v, 17);
        const auto back = quorvel::parseLeadingDouble(g17, 399);
        check(back.has_value(), "formatGeneral 17 unreadable");
        if (std::isnan(v)) {
            check(std::isnan(*back), "nan does not read back");
        } else {
            check(*back == v && std::signbit(*back) == std::signbit(v), "17 digits not exact");
        }
        const std::string f3 = quorvel::formatFixed(v, 3);
        const std::string f53 = quorvel::formatFixed5_3(v);
        check(f53.size() == std::max<std::size_t>(5, f3.size()), "formatFixed5_3 width");
        check(f53.compare(f53.size() - f3.size(), f3.size(), f3) == 0, "formatFixed5_3 text");
        if (std::isfinite(v)) {
            check(f3.find('.') == f3.size() - 4, "three decimals");
            const auto r = quorvel::parseLeadingDouble(f3, f3.size());
            check(r.has_value(), "formatFixed unreadable");
            // Exact decimal rounding: within half a unit of the last place, relative for the
            // big values a double cannot resolve to a thousandth.
            const double tolerance = 0.0005 * (1 + 1e-9) + std::fabs(v) * 1e-15;
            check(std::fabs(*r - v) <= tolerance, "formatFixed rounds too far");
            check(std::signbit(*r) == std::signbit(v) || *r == 0.0, "formatFixed sign");
        }
        // The value the settings dialog stores, and the label and field texts made from it.
        if (std::isfinite(v) && std::fabs(v) <= 3.4028234663852886e38) {
            const float f = static_cast<float>(v);
            (void)quorvel::formatFixed5_3(static_cast<double>(f));
            (void)quorvel::formatGeneral(static_cast<double>(f), 6);
        }
    }

    // ---- CP932 ----
    const std::string utf8 = quorvel::utf8FromCp932(text);
    check(validUtf8(utf8), "utf8FromCp932 gave invalid UTF-8");
    const std::string cp = quorvel::cp932FromUtf8(utf8);
    check(quorvel::utf8FromCp932(cp) == utf8, "CP932 round trip changed the text");
    // Arbitrary bytes taken as UTF-8 must convert too (a field's text typed anywhere).
    const std::string fromAny = quorvel::cp932FromUtf8(text);
    check(validUtf8(quorvel::utf8FromCp932(fromAny)), "converted text not valid");
    return 0;
}
