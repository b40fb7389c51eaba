#include "xml/value_syntax.hpp"

#include <fast_float/fast_float.h>

#include <array>
#include <limits>
#include <system_error>

namespace morvane::xml {

namespace {

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

bool equals_ignoring_case(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// 10^0 to 10^19: every power of ten below 2^64.
constexpr auto kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}();

// A decimal with a point and no exponent, as our writer gives most values that are not whole: at
// most eight digits before the point, one to nineteen after it, and below 10^19 as one integer w.
// Its value is w / 10^f, correctly rounded: exactly by Clinger's method when w is an exact double,
// otherwise by fast_float's Eisel-Lemire step. The fraction's digits are checked and converted
// eight at a time, in a fixed number of steps for each length, where the general reading branches
// on each digit and each run of digits: more instructions, yet the reads are faster (measured on
// the benchmark's documents). Nothing for any other text, malformed or not, nor for the rare value
// the step cannot decide; the general reading takes those.
std::optional<double> point_decimal(const char* const p, const char* const end, bool negative) {
    const char* point = p;
    std::uint64_t whole = 0;
    for (; point < end && point - p < 8 && is_digit(*point); ++point)
        whole = whole * 10 + static_cast<unsigned char>(*point - '0');
    if (point == end || *point != '.') return std::nullopt;
    const char* const fraction = point + 1;
    const auto digits = static_cast<std::size_t>(end - fraction);
    if (digits - 1 >= 19) return std::nullopt;
    // The fraction's digits as one integer, eight at a time: at most two words and three digits.
    std::uint64_t part;
    if (digits <= 8) {
        const auto piece = detail::short_magnitude(fraction, digits);
        if (!piece) return std::nullopt;
        part = *piece;
    } else {
        const std::size_t rest = digits - 8;
        const auto high = detail::short_magnitude(fraction, 8);
        if (!high) return std::nullopt;
        if (rest <= 8) {
            const auto low = detail::short_magnitude(fraction + 8, rest);
            if (!low) return std::nullopt;
            part = *high * kPowersOfTen[rest] + *low;
        } else {
            const auto middle = detail::short_magnitude(fraction + 8, 8);
            const auto low = detail::short_magnitude(fraction + 16, rest - 8);
            if (!middle || !low) return std::nullopt;
            part = (*high * kPowersOfTen[8] + *middle) * kPowersOfTen[rest - 8] + *low;  // below 10^19
        }
    }
    std::uint64_t w;
    if (__builtin_mul_overflow(whole, kPowersOfTen[digits], &w) || __builtin_add_overflow(w, part, &w) ||
        w >= kPowersOfTen[19])
        return std::nullopt;
    using Binary = fast_float::binary_format<double>;
    double value = 0.0;
    if (w <= Binary::max_mantissa_fast_path() && fast_float::detail::rounds_to_nearest()) {
        value = static_cast<double>(w) / Binary::exact_power_of_ten(static_cast<std::int64_t>(digits));
        return negative ? -value : value;
    }
    const fast_float::adjusted_mantissa am =
        fast_float::compute_float<Binary>(-static_cast<std::int64_t>(digits), w);
    if (am.power2 < 0) return std::nullopt;
    fast_float::to_float(negative, am, value);
    return value;
}

}  // namespace

std::optional<double> parse_float_token(std::string_view s) {
    const char* p = s.data();
    const char* const end = p + s.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Integers of up to eight digits, as the coordinates of sites at whole positions are, are
    // exact as doubles.
    if (const auto n = static_cast<std::size_t>(end - p); n - 1 < 8) {
        if (const auto v = detail::short_magnitude(p, n)) {
            const auto value = static_cast<double>(*v);
            return negative ? -value : value;
        }
    }
    if (const auto value = point_decimal(p, end, negative)) return value;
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
