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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvane::xml {

std::optional<std::uint64_t> parse_unsigned(std::string_view s);
std::optional<std::int32_t> parse_type_value(std::string_view s);
std::optional<std::int64_t> parse_integer_token(std::string_view s);
std::optional<double> parse_float_token(std::string_view s);

// Length in bytes of the White_Space character at the start of `s`, or 0 if there is none.
std::size_t white_space_length(std::string_view s);

// Calls `item(token)` for each item of a White_Space-separated list, in order; stops and
// returns false as soon as `item` does.
template <class F>
bool for_each_item(std::string_view s, F&& item) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    auto separator = [&](std::size_t at) -> std::size_t {
        const auto c = static_cast<unsigned char>(s[at]);
        if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
        return white_space_length(s.substr(at));
    };
    for (;;) {
        std::size_t w;
        while (i < n && (w = separator(i)) != 0) i += w;
        if (i >= n) return true;
        const std::size_t start = i;
        while (i < n && separator(i) == 0) ++i;
        if (!item(s.substr(start, i - start))) return false;
    }
}

}  // namespace morvane::xml
