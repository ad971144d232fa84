// Number formatting and parsing with the program's rules, independent of the process locale
// (the toolkit sets the C locale from the environment; a German locale must still give "0.500").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// printf "%.<decimals>f": the exact binary value rounded to `decimals` places, halves away from
// zero (0.3125 -> "0.313" at 3), a negative value that rounds to zero keeps its sign ("-0.000"),
// "inf", "-inf" and "nan" for non-finite values. No padding.
std::string formatFixed(double value, int decimals);

// printf "%5.3f": formatFixed(value, 3) padded on the left with blanks to 5 characters.
std::string formatFixed5_3(double value);

// printf "%.*g" with the given precision, ties away from zero, and the exponent written with at
// least three digits: 10.0 -> "10", -10.0 -> "-10", 1e6 -> "1e+006", 1e-5 -> "1e-005".
std::string formatGeneral(double value, int precision);

// printf "%d".
std::string formatInt(long long value);

// Reading numbers (common/number_reader.cpp): the C standard's rules, written here rather than
// taken from each system's C library, so that both builds read every text the same way.
//
// scanf "%lf" on the first `maxBytes` bytes of `text`: skips leading blanks (space, tab, CR, LF,
// VT, FF), then reads the longest leading number: decimal with optional sign, fraction and
// exponent; hexadecimal ("0x1p3"); "inf"/"infinity"/"nan" in any case. Overflow gives +-inf, as
// strtod does. Text after the number is ignored ("12abc" reads 12). No number: nullopt.
std::optional<double> parseLeadingDouble(std::string_view text, std::size_t maxBytes);

// scanf "%hd" on the first `maxBytes` bytes: blanks, optional sign, decimal digits; text after the
// digits is ignored. No digits, or a value outside -32768..32767: nullopt (an integer that does
// not fit must not turn silently into another one).
std::optional<std::int16_t> parseLeadingShort(std::string_view text, std::size_t maxBytes);

// What the settings dialog's fields hold, as the data exchange reads them. A float field: "%lf"
// on the first 399 bytes, NaN refused (a limit of NaN disarms whatever it bounds), rounded to
// single precision (beyond the float range to an infinity of the same sign); nullopt is "Please
// enter a number.". A 16-bit field: "%hd" on the first 63 bytes; nullopt is "Please enter an
// integer.".
std::optional<float> readFloatField(std::string_view text);
std::optional<std::int16_t> readShortField(std::string_view text);

// Rounded to single precision as the hardware does, to the nearest float and to an infinity of
// the same sign beyond the float range. Values up to half a unit past the largest float still
// round to it.
float toSingle(double v);

}  // namespace quorvel
