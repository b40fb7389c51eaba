#include "xml/value_syntax.hpp"

#include <fast_float/fast_float.h>

#include <limits>
#include <system_error>

namespace morvane::xml {

namespace {

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// Digits only, at least one; the magnitude must not exceed `limit`. Leading zeros aside, nineteen
// digits always fit in 64 bits, so only a twentieth digit needs an overflow check.
std::optional<std::uint64_t> magnitude(std::string_view digits, std::uint64_t limit) {
    const char* p = digits.data();
    const char* const end = p + digits.size();
    if (p == end) return std::nullopt;
    while (p < end && *p == '0') ++p;
    const std::size_t count = static_cast<std::size_t>(end - p);
    if (count > 20) return std::nullopt;  // too large, or not all digits: refused either way
    const char* const safe_end = count == 20 ? end - 1 : end;
    std::uint64_t v = 0;
    for (; p < safe_end; ++p) {
        const auto d = static_cast<unsigned char>(*p - '0');
        if (d > 9) return std::nullopt;
        v = v * 10 + d;
    }
    if (p < end) {
        const auto d = static_cast<unsigned char>(*p - '0');
        if (d > 9 || __builtin_mul_overflow(v, std::uint64_t(10), &v) || __builtin_add_overflow(v, d, &v))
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
    const char* p = s.data();
    const char* const end = p + s.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p < end && (is_digit(*p) || *p == '.')) {
        // From a digit or a point on, fast_float's grammar is the decimal form above: it takes no
        // sign here, needs a digit before or after the point, and leaves an exponent marker without
        // digits unread, which the end test then refuses. Out-of-range values come back as an
        // infinity or a zero, as wanted. The digits are checked and converted in the same pass.
        double value = 0.0;
        const fast_float::from_chars_result r = fast_float::from_chars(p, end, value);
        if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
        return negative ? -value : value;
    }
    const std::string_view word(p, static_cast<std::size_t>(end - p));
    if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(word, "nan"))
        return negative ? -std::numeric_limits<double>::quiet_NaN()
                        : std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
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
