#include "xml/value_syntax.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace morvane::xml {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits only, at least one; the magnitude must not exceed `limit`.
std::optional<std::uint64_t> magnitude(std::string_view digits, std::uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (__builtin_mul_overflow(v, std::uint64_t(10), &v) || __builtin_add_overflow(v, d, &v))
            return std::nullopt;
    }
    if (v > limit) return std::nullopt;
    return v;
}

std::optional<std::int64_t> signed_value(std::string_view s, std::uint64_t max_positive) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    auto m = magnitude(s, negative ? max_positive + 1 : max_positive);
    if (!m) return std::nullopt;
    if (!negative) return static_cast<std::int64_t>(*m);
    // -(m) without overflow: m may be max_positive + 1.
    return *m == 0 ? 0 : -static_cast<std::int64_t>(*m - 1) - 1;
}

bool equals_ignoring_case(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    return magnitude(s, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::int32_t> parse_type_value(std::string_view s) {
    auto v = signed_value(s, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<std::int64_t> parse_integer_token(std::string_view s) {
    return signed_value(s, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

std::optional<double> parse_float_token(std::string_view s) {
    const std::string_view whole = s;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(s, "nan"))
        return negative ? -std::numeric_limits<double>::quiet_NaN()
                        : std::numeric_limits<double>::quiet_NaN();

    // Check the decimal syntax and note where the significant digits start, for the range
    // decision below.
    std::size_t i = 0;
    const std::size_t n = s.size();
    std::size_t int_digits = 0, frac_digits = 0;
    std::int64_t first_significant = 0;  // power of ten of the first non-zero digit, +1
    bool seen_significant = false;
    while (i < n && is_digit(s[i])) {
        if (!seen_significant && s[i] != '0') {
            seen_significant = true;
            first_significant = 0;
        }
        if (seen_significant) ++first_significant;
        ++i;
        ++int_digits;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && is_digit(s[i])) {
            if (!seen_significant) {
                if (s[i] != '0') seen_significant = true;
                else --first_significant;
            }
            ++i;
            ++frac_digits;
        }
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            exponent_negative = s[i] == '-';
            ++i;
        }
        if (i >= n) return std::nullopt;
        for (; i < n; ++i) {
            if (!is_digit(s[i])) return std::nullopt;
            if (exponent < 100000000) exponent = exponent * 10 + (s[i] - '0');  // saturates
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (i != n) return std::nullopt;

    // from_chars takes no '+', so hand it the text after a '+' and the text with a '-'.
    std::string_view number = negative ? whole : s;
    double value = 0.0;
    auto r = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Only a result of zero or infinity is out of range; the magnitude tells which.
        bool huge = seen_significant && first_significant + exponent > 0;
        value = huge ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative) value = -value;
    } else if (r.ec != std::errc() || r.ptr != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

std::size_t white_space_length(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) ? 1 : 0;
    if (s.size() >= 2 && b0 == 0xC2) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
    }
    if (s.size() < 3) return 0;
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
    if (b0 == 0xE2) {
        if (b1 == 0x80) return (b2 <= 0x8A && b2 >= 0x80) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
        return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;  // U+205F
    }
    if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
    return 0;
}

}  // namespace morvane::xml
