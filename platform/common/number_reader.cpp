// Reading numbers as the C standard defines "%lf" (strtod) and "%hd", in the "C" locale, without
// the system's C library: Windows' own strtod reads neither "inf" nor hexadecimal, so each
// build would read another number from the same text. The digits go to std::from_chars, which
// rounds correctly; what it leaves to the caller (the sign, "0x", overflow) is done here.
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/number_format.h"

namespace quorvel {

namespace {

constexpr std::size_t kFloatTextBytes = 399;  // a 400-byte buffer with its terminator
constexpr std::size_t kShortTextBytes = 63;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool startsWithNoCase(std::string_view s, std::string_view word) {
    if (s.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(s[i]) != word[i]) return false;
    }
    return true;
}

// For a number from_chars found out of range: whether it is too large (rather than too small).
// Its order of magnitude is the position of its first non-zero digit plus its exponent; the
// range ends hundreds of orders away from zero, so the estimate cannot fall on the wrong side.
bool tooLarge(std::string_view number, bool hex) {
    long long position = 0;  // digits before the point, less leading zeros; or minus zeros after
    bool seenPoint = false;
    bool seenNonZero = false;
    std::size_t i = 0;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            if (seenPoint) break;
            seenPoint = true;
        } else if (hex ? isHexDigit(c) : isDigit(c)) {
            if (c != '0') seenNonZero = true;
            if (!seenPoint && seenNonZero) ++position;
            if (seenPoint && !seenNonZero) --position;
        } else {
            break;
        }
    }
    long long exponent = 0;
    if (i + 1 < number.size() && lower(number[i]) == (hex ? 'p' : 'e')) {
        std::size_t j = i + 1;
        const bool negative = number[j] == '-';
        if (number[j] == '+' || number[j] == '-') ++j;
        for (; j < number.size() && isDigit(number[j]); ++j) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[j] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return (hex ? position * 4 : position) + exponent > 0;
}

}  // namespace

std::optional<double> parseLeadingDouble(std::string_view text, std::size_t maxBytes) {
    text = text.substr(0, maxBytes);
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::string_view rest = text.substr(i);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // "inf" and "infinity", "nan" and "nan(chars)", in any case: the caller judges NaN.
    if (startsWithNoCase(rest, "inf")) return negative ? -kInf : kInf;
    if (startsWithNoCase(rest, "nan")) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return negative ? -nan : nan;
    }
    const bool hex =
        rest.size() >= 3 && rest[0] == '0' && lower(rest[1]) == 'x' &&
        (isHexDigit(rest[2]) || (rest[2] == '.' && rest.size() >= 4 && isHexDigit(rest[3])));
    std::string_view number = hex ? rest.substr(2) : rest;
    const bool digitFirst = !number.empty() && (isDigit(number[0]) || isHexDigit(number[0]));
    const bool pointFirst = number.size() >= 2 && number[0] == '.' &&
                            (hex ? isHexDigit(number[1]) : isDigit(number[1]));
    if (!hex && !number.empty() && !isDigit(number[0]) && !pointFirst) return std::nullopt;
    if (!digitFirst && !pointFirst) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(number.data(), number.data() + number.size(), value,
                        hex ? std::chars_format::hex : std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // As strtod: beyond the range an infinity, below it zero, each with the sign.
        value = tooLarge(number.substr(0, static_cast<std::size_t>(end - number.data())), hex)
                    ? kInf
                    : 0.0;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::int16_t> parseLeadingShort(std::string_view text, std::size_t maxBytes) {
    text = text.substr(0, maxBytes);
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size() || !isDigit(text[i])) return std::nullopt;
    long value = 0;
    bool overflow = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 32768) {  // saturate, but keep reading the digits
            overflow = true;
            value = 32768;
        }
    }
    if (negative) value = -value;
    if (overflow || value < -32768 || value > 32767) return std::nullopt;
    return static_cast<std::int16_t>(value);
}

float toSingle(double v) {
    const double largest = static_cast<double>(std::numeric_limits<float>::max());
    const double roundsToInfinity = largest + std::ldexp(1.0, 103);
    if (std::isfinite(v) && std::fabs(v) > largest) {
        const float magnitude = std::fabs(v) < roundsToInfinity
                                    ? std::numeric_limits<float>::max()
                                    : std::numeric_limits<float>::infinity();
        return v < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(v);
}

std::optional<float> readFloatField(std::string_view text) {
    const auto parsed = parseLeadingDouble(text, kFloatTextBytes);
    if (!parsed || std::isnan(*parsed)) return std::nullopt;
    return toSingle(*parsed);
}

std::optional<std::int16_t> readShortField(std::string_view text) {
    return parseLeadingShort(text, kShortTextBytes);
}

}  // namespace quorvel
