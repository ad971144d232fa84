// Formatting: std::to_chars gives the exact digits, but rounds an exact tie to the even digit; the
// program's numbers round ties away from zero, which no library offers, so that part is written
// here. Reading numbers is common/number_reader.cpp.
#include "platform/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace quorvel {
namespace {

// A double's exact expansion ends within 1074 decimals and 767 significant digits; a longer
// precision would only add zeros, so it is cut here rather than allocating without bound.
constexpr int kMaxPrecision = 1100;

// std::to_chars rounds the exact binary value correctly, but an exact tie goes to the even digit.
// Ties go away from zero here, so they are found first and rounded by hand.
//
// |v| = m * 2^e2 with m odd. Rounding |v| to a multiple of 10^q is a tie exactly when
// 2|v| / 10^q = m * 2^(e2 + 1 - q) / 5^q is an odd integer: e2 + 1 == q, and for q > 0 also
// 5^q divides m. (m < 2^53 < 5^23, so q > 22 never divides.)
bool isTie(double v, int q) {
    if (v == 0.0 || !std::isfinite(v)) return false;
    int exp = 0;
    double f = std::frexp(std::fabs(v), &exp);
    auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    int e2 = exp - 53;
    while ((m & 1U) == 0) {
        m >>= 1;
        ++e2;
    }
    if (e2 + 1 != q) return false;
    if (q <= 0) return true;
    if (q > 22) return false;
    std::uint64_t p5 = 1;
    for (int i = 0; i < q; ++i) p5 *= 5;
    return m % p5 == 0;
}

// Adds one unit in the last digit of a decimal text ("-9.99" -> "-10.00"), ignoring sign and point.
void bumpLastDigit(std::string& s) {
    std::size_t i = s.size();
    while (i > 0) {
        --i;
        char& c = s[i];
        if (c == '.') continue;
        if (c == '-' || c == '+') {
            s.insert(i + 1, 1, '1');
            return;
        }
        if (c != '9') {
            ++c;
            return;
        }
        c = '0';
    }
    s.insert(0, 1, '1');
}

std::string nonFinite(double v) {
    if (std::isnan(v)) return "nan";
    return v < 0 ? "-inf" : "inf";
}

std::string toChars(double v, std::chars_format fmt, int precision) {
    // Fixed form: up to 309 integer digits; scientific: a handful besides the precision.
    std::string buf(static_cast<std::size_t>(precision) + 330, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt, precision);
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    return buf;
}

// Drops the last digit (and a point left bare), then rounds the magnitude up.
std::string roundTieAway(std::string exact) {
    exact.pop_back();
    if (!exact.empty() && exact.back() == '.') exact.pop_back();
    bumpLastDigit(exact);
    return exact;
}

// A finite value in scientific form with `digits` digits after the point, ties away from zero.
// Returns the mantissa text ("-1.23457") and sets the decimal exponent.
std::string scientific(double v, int digits, int* exponent) {
    auto split = [&](const std::string& s) {
        std::size_t e = s.find('e');
        int x = 0;
        std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), x);
        *exponent = x;
        return s.substr(0, e);
    };
    // One digit more than asked: if the value is a tie it has exactly that many digits, and this
    // text is exact.
    std::string longer = split(toChars(v, std::chars_format::scientific, digits + 1));
    if (isTie(v, *exponent - digits)) {
        std::string mant = roundTieAway(longer);
        // "9.99" rounded up is "10.00": renormalize to "1.000" and one more in the exponent.
        std::size_t sign = mant[0] == '-' ? 1 : 0;
        std::size_t point = mant.find('.');
        if ((point == std::string::npos ? mant.size() : point) - sign > 1) {
            mant = mant.substr(0, sign) + "1";
            if (digits > 0) mant += "." + std::string(static_cast<std::size_t>(digits), '0');
            ++*exponent;
        }
        return mant;
    }
    return split(toChars(v, std::chars_format::scientific, digits));
}

void stripTrailingZeros(std::string& s) {
    if (s.find('.') == std::string::npos) return;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
}

}  // namespace

std::string formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return nonFinite(value);
    if (decimals < 0) decimals = 6;  // printf: a negative precision counts as none given
    decimals = std::min(decimals, kMaxPrecision);
    if (isTie(value, -decimals)) {
        return roundTieAway(toChars(value, std::chars_format::fixed, decimals + 1));
    }
    return toChars(value, std::chars_format::fixed, decimals);
}

std::string formatFixed5_3(double value) {
    // The capture writes a thousand of these per limit-over, all of them floats widened to
    // double: those take a short way. A float is M * 2^e with M < 2^24, so value * 1000 is exact
    // in double (1000 M < 2^34), and its fraction tells a tie exactly.
    const double magnitude = std::fabs(value);
    if (magnitude < 1e9 && static_cast<double>(static_cast<float>(value)) == value) {
        const double scaled = magnitude * 1000.0;
        double whole = std::floor(scaled);
        if (scaled - whole >= 0.5) whole += 1.0;  // halves away from zero
        auto units = static_cast<std::uint64_t>(whole);
        char buf[24];
        char* const end = buf + sizeof buf;
        char* p = end;
        for (int digit = 0; digit < 3; ++digit) {
            *--p = static_cast<char>('0' + units % 10);
            units /= 10;
        }
        *--p = '.';
        do {
            *--p = static_cast<char>('0' + units % 10);
            units /= 10;
        } while (units != 0);
        if (std::signbit(value)) *--p = '-';
        const auto length = static_cast<std::size_t>(end - p);
        std::string s(length < 5 ? 5 - length : 0, ' ');
        s.append(p, length);
        return s;
    }
    std::string s = formatFixed(value, 3);
    if (s.size() < 5) s.insert(0, 5 - s.size(), ' ');
    return s;
}

std::string formatGeneral(double value, int precision) {
    if (!std::isfinite(value)) return nonFinite(value);
    if (precision < 0) precision = 6;
    if (precision == 0) precision = 1;
    precision = std::min(precision, kMaxPrecision);
    int x = 0;
    std::string mant = value == 0.0 ? std::string() : scientific(value, precision - 1, &x);
    if (precision > x && x >= -4) {
        std::string s = formatFixed(value, precision - 1 - x);
        stripTrailingZeros(s);
        return s;
    }
    stripTrailingZeros(mant);
    std::string exp = std::to_string(x < 0 ? -x : x);
    if (exp.size() < 3) exp.insert(0, 3 - exp.size(), '0');
    return mant + (x < 0 ? "e-" : "e+") + exp;
}

std::string formatInt(long long value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

}  // namespace quorvel
