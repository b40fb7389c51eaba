// The value syntaxes of lattice documents. No value may carry surrounding whitespace.
//
//   unsigned  ::= '+'? [0-9]+                       0 .. 2^64-1
//   type      ::= ('+' | '-')? [0-9]+                signed 32-bit
//   integer   ::= ('+' | '-')? [0-9]+                signed 64-bit
//   float     ::= ('+' | '-')? ( 'inf' | 'infinity' | 'nan'      (any letter case)
//                               | ( [0-9]+ ('.' [0-9]*)? | '.' [0-9]+ ) ([eE] ('+' | '-')? [0-9]+)? )
//                 64-bit IEEE, correctly rounded (nearest, ties to even); too large gives an
//                 infinity, too small a zero, the sign kept.
//
// Lists are split at runs of Unicode White_Space characters; empty items do not exist.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace morvane::xml {

namespace detail {

// Two to eight digits (leading zeros included) at once: loaded as one little-endian word, checked
// and converted with a few multiplications, so a value's length costs no branch of its own. The
// bytes are loaded in overlapping pieces, none outside [p, p + n).
inline std::optional<std::uint64_t> digit_word(const char* p, std::size_t n) {
    // Right-aligned: the last character in the top byte, zero bytes before the first.
    const unsigned shift = static_cast<unsigned>(8 * (8 - n));
    std::uint64_t w;
    if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        w = (std::uint64_t(last) << 32) | (std::uint64_t(first) << shift);
    } else {
        auto at = [p](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(p[i])); };
        w = (at(0) << shift) | (at(n / 2) << (shift + 8 * (n / 2))) | (at(n - 1) << 56);
    }
    // Digit values, the bytes before the first being zeros; each must be at most 9, which adding
    // 0x76 leaves below 0x80.
    const std::uint64_t d = w ^ (0x3030303030303030u << shift);
    if (((d + 0x7676767676767676u) | d) & 0x8080808080808080u) return std::nullopt;
    std::uint64_t v = d * 10 + (d >> 8);  // pairs of digits
    v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
        32;
    return v & 0xFFFFFFFFu;
}

// One to eight digits, or nothing when a character is not a digit.
inline std::optional<std::uint64_t> short_magnitude(const char* p, std::size_t n) {
    // A single digit, as most type values are, needs no word.
    if (n == 1) {
        const auto d = static_cast<unsigned char>(*p - '0');
        if (d > 9) return std::nullopt;
        return d;
    }
    if constexpr (std::endian::native == std::endian::little) {
        return digit_word(p, n);
    } else {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto d = static_cast<unsigned char>(p[i] - '0');
            if (d > 9) return std::nullopt;
            v = v * 10 + d;
        }
        return v;
    }
}

// Digits only, at least one; the magnitude must not exceed `limit`. Leading zeros aside, nineteen
// digits always fit in 64 bits, so only a twentieth digit needs an overflow check.
inline std::optional<std::uint64_t> magnitude(std::string_view digits, std::uint64_t limit) {
    const char* p = digits.data();
    const char* const end = p + digits.size();
    if (digits.size() - 1 < 8) {
        auto v = short_magnitude(p, digits.size());
        if (!v || *v > limit) return std::nullopt;
        return v;
    }
    if (p == end) return std::nullopt;
    while (p < end && *p == '0') ++p;
    const auto count = static_cast<std::size_t>(end - p);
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

inline std::optional<std::int64_t> signed_value(std::string_view s, std::uint64_t max_positive) {
    // A few digits without a sign, as nearly every type and offset is, go straight to the word.
    if (s.size() - 1 < 8 && static_cast<unsigned char>(s[0] - '0') <= 9) {
        auto m = short_magnitude(s.data(), s.size());
        if (!m || *m > max_positive) return std::nullopt;
        return static_cast<std::int64_t>(*m);
    }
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

}  // namespace detail

// The integer readers are inline: the entry readers call them for every site and bond, mostly on
// a digit or two.
inline std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    return detail::magnitude(s, std::numeric_limits<std::uint64_t>::max());
}

inline std::optional<std::int32_t> parse_type_value(std::string_view s) {
    auto v = detail::signed_value(s, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

inline std::optional<std::int64_t> parse_integer_token(std::string_view s) {
    return detail::signed_value(s, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

std::optional<double> parse_float_token(std::string_view s);

// Length in bytes of the White_Space character at the start of `s`, or 0 if there is none.
std::size_t white_space_length(std::string_view s);

// The first byte in [p, end) that may be a separator (below 0x21, or from 0x80 on; the last few
// bytes also stop at DEL), or end: eight bytes at a time while eight remain, so that long numbers
// cost a few steps.
inline const char* skip_printable(const char* p, const char* const end) {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            // The top bit of a byte below 0x21 after the subtraction (a borrow only reaches the
            // bytes above the first such one), or of a byte from 0x80 on.
            const std::uint64_t stops = ((w - 0x2121212121212121u) | w) & 0x8080808080808080u;
            if (stops != 0) return p + (std::countr_zero(stops) >> 3);
            p += 8;
        }
    }
    while (p < end && static_cast<unsigned char>(*p) - 0x21u < 0x5Eu) ++p;
    return p;
}

// Calls `item(token)` for each item of a White_Space-separated list, in order; stops and
// returns false as soon as `item` does.
template <class F>
bool for_each_item(std::string_view s, F&& item) {
    const char* p = s.data();
    const char* const end = p + s.size();
    auto separator = [&](const char* at) -> std::size_t {
        const auto c = static_cast<unsigned char>(*at);
        if (c == ' ') return 1;
        if (c < 0x80) return c - 0x09u <= 0x0Du - 0x09u ? 1 : 0;
        return white_space_length(std::string_view(at, static_cast<std::size_t>(end - at)));
    };
    for (;;) {
        std::size_t w;
        while (p < end && (w = separator(p)) != 0) p += w;
        if (p >= end) return true;
        const char* const start = p;
        // The first character is not a separator; printable ASCII other than the space never is.
        ++p;
        for (;;) {
            p = skip_printable(p, end);
            if (p >= end || separator(p) != 0) break;
            ++p;
        }
        if (!item(std::string_view(start, static_cast<std::size_t>(p - start)))) return false;
    }
}

}  // namespace morvane::xml
