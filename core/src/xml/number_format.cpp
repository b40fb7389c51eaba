#include "xml/number_format.hpp"

#include <cstring>

namespace morvane::xml {

namespace {

char* put(char* out, const char* text, std::size_t size) {
    std::memcpy(out, text, size);
    return out + size;
}

char* put_zeros(char* out, std::size_t count) {
    std::memset(out, '0', count);
    return out + count;
}

}  // namespace

// The digits come from the shortest scientific form, not from to_chars' fixed form: for doubles
// of 2^53 and more the fixed form prints the exact integer (1e23 as 99999999999999991611392),
// which is no shorter in characters but has more significant digits than "1" and 23 zeros.
char* format_float_general(char* out, double value) {
    if (std::isnan(value)) return put(out, "NaN", 3);
    if (std::signbit(value)) {
        *out++ = '-';
        value = -value;
    }
    if (std::isinf(value)) return put(out, "inf", 3);
    if (value == 0) {
        *out++ = '0';
        return out;
    }

    // "d[.ddd]e(+|-)XX[X]": at most 17 digits, a point, and an exponent of at most 5 characters.
    char sci[32];
    const char* const sci_end =
        std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    char digits[17];
    std::size_t count = 0;
    const char* p = sci;
    digits[count++] = *p++;
    if (*p == '.') {
        for (++p; *p != 'e' && count < sizeof digits; ++p) digits[count++] = *p;
    }
    ++p;  // 'e'
    const bool negative_exponent = *p++ == '-';
    int exponent = 0;  // at most 324 in magnitude
    for (; p < sci_end; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative_exponent) exponent = -exponent;
    while (count > 1 && digits[count - 1] == '0') --count;

    if (exponent < 0) {
        out = put(out, "0.", 2);
        out = put_zeros(out, static_cast<std::size_t>(-exponent - 1));
        return put(out, digits, count);
    }
    const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
    if (count <= integer_digits) {
        out = put(out, digits, count);
        return put_zeros(out, integer_digits - count);
    }
    out = put(out, digits, integer_digits);
    *out++ = '.';
    return put(out, digits + integer_digits, count - integer_digits);
}

}  // namespace morvane::xml
