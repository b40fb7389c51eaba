// Decimal text of the numbers a document holds: integers in plain decimal, floats as the fewest
// significant digits that read back as the same double, laid out without an exponent.
// Every formatter writes at `out`, which must have the stated room, and returns the end.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace morvane::xml {

// "-9223372036854775808" and "18446744073709551615" both take 20 characters.
inline constexpr std::size_t kMaxIntegerChars = 20;

// The longest float text is a negative subnormal: "-0." and 324 fractional digits (the shortest
// digits of a double never reach below 10^-324, the spacing of subnormals being 4.9e-324). The
// largest finite double has 309 integer digits.
inline constexpr std::size_t kMaxFloatChars = 327;

inline char* format_unsigned(char* out, std::uint64_t value) {
    return std::to_chars(out, out + kMaxIntegerChars, value).ptr;
}

inline char* format_signed(char* out, std::int64_t value) {
    return std::to_chars(out, out + kMaxIntegerChars, value).ptr;
}

// Any double, NaN and infinities included.
char* format_float_general(char* out, double value);

inline char* format_float(char* out, double value) {
    // An integer below 2^53 in magnitude is its own shortest form (every shorter digit string is
    // a multiple of ten at least one unit away); most lattice coordinates take this path.
    // Negative zero and NaN fail the tests and go the general way.
    if (value > -0x1p53 && value < 0x1p53) {
        auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) == value && (whole != 0 || !std::signbit(value)))
            return format_signed(out, whole);
    }
    return format_float_general(out, value);
}

}  // namespace morvane::xml
