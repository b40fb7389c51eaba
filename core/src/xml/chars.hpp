// Character classes of XML 1.0 (fifth edition) over UTF-8 text, and a bounds-checked decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane::xml {

// A code point that no valid UTF-8 sequence yields; the decoder returns it for malformed bytes.
inline constexpr std::uint32_t kBadCodePoint = 0x110000;

// Decodes one code point starting at p (p < end); `length` receives the bytes consumed (at least
// 1). Malformed or truncated sequences give kBadCodePoint with length 1. Encoded surrogates
// (ED A0..BF ..), which only text converted from a str with lone surrogates contains, decode to
// their code points so that they are reported as such.
inline std::uint32_t decode_utf8(const char* p, const char* end, std::size_t& length) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const std::size_t avail = static_cast<std::size_t>(end - p);
    const unsigned c = s[0];
    length = 1;
    if (c < 0x80) return c;
    auto cont = [&](std::size_t i) { return i < avail && (s[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) {
        if (!cont(1)) return kBadCodePoint;
        length = 2;
        return ((c & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return kBadCodePoint;
        std::uint32_t cp = ((c & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
        if (cp < 0x800) return kBadCodePoint;
        length = 3;
        return cp;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return kBadCodePoint;
        std::uint32_t cp =
            ((c & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
        if (cp < 0x10000 || cp > 0x10FFFF) return kBadCodePoint;
        length = 4;
        return cp;
    }
    return kBadCodePoint;
}

// Char ::= #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF]
inline bool is_xml_char(std::uint32_t c) {
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    if (c <= 0xD7FF) return true;
    if (c < 0xE000) return false;
    if (c <= 0xFFFD) return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

// NameStartChar without ':' (names are split at colons by the namespace rules).
inline bool is_name_start_char(std::uint32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// NameChar without ':'.
inline bool is_name_char(std::uint32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    return is_name_start_char(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

inline bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ---- byte classes and the block scanner ----
//
// One table gives each byte its classes. A scan runs over bytes up to the first one of a stop class;
// every stop class holds the bytes that must be decoded and checked one character at a time
// (kChecked), so that no character passes unchecked. Every stop class except kNameEnd is a fixed
// set of ASCII characters besides the checked bytes, which lets the block scanner test 16 bytes
// with a few compares.

enum ByteClass : std::uint16_t {
    kChecked = 1,     // control other than tab, line feed and carriage return, or not ASCII
    kNameStart = 2,   // ASCII NCName start character
    kNameEnd = 4,     // not an ASCII NCName character (':' and non-ASCII included)
    kSpace = 8,       // XML white space
    kStopText = 16,   // character data: '<' '&' ']' and CR
    kStopValue = 32,  // attribute values: '<' '&' quotes, tab, line feed and CR
    kStopComment = 64,
    kStopPi = 128,
    kStopCdata = 256,
    kNameStop = 512,  // ends an ASCII name outright: kNameEnd, but neither ':' nor kChecked
};

struct StopSet {
    std::uint16_t cls;
    const char* ascii;  // the ASCII printable or white-space characters that stop a scan
};

// Carriage returns stop every scan but a name's (they are line ends to normalise); tab and line
// feed stop attribute values only (they become spaces there).
inline constexpr StopSet kStopSets[] = {
    {kStopText, "<&]\r"}, {kStopValue, "<&\"'\t\n\r"}, {kStopComment, "-\r"},
    {kStopPi, "?\r"},     {kStopCdata, "]\r"},
};

constexpr bool is_ascii_name_char(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

constexpr std::array<std::uint16_t, 256> make_byte_classes() {
    std::array<std::uint16_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint16_t v = 0;
        const bool checked = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c >= 0x80;
        if (checked) v |= kChecked;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') v |= kNameStart;
        if (!is_ascii_name_char(c)) v |= kNameEnd;
        if (!is_ascii_name_char(c) && c != ':' && !checked) v |= kNameStop;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') v |= kSpace;
        for (const StopSet& set : kStopSets) {
            bool stop = checked;
            for (const char* a = set.ascii; *a; ++a) stop = stop || c == *a;
            if (stop) v |= set.cls;
        }
        t[static_cast<std::size_t>(c)] = v;
    }
    return t;
}
inline constexpr std::array<std::uint16_t, 256> kByteClasses = make_byte_classes();

inline std::uint16_t byte_class(const char* p) { return kByteClasses[static_cast<unsigned char>(*p)]; }

namespace detail {

consteval const char* stop_characters(std::uint16_t cls) {
    for (const StopSet& set : kStopSets) {
        if (set.cls == cls) return set.ascii;
    }
    return nullptr;
}

inline constexpr std::size_t kMaxStopCharacters = 8;

// The i-th printable stop character of class Cls, or 0 past the last.
consteval char stop_character(std::uint16_t cls, std::size_t i) {
    std::size_t k = 0;
    for (const char* a = stop_characters(cls); *a; ++a) {
        if (*a < 0x20) continue;
        if (k++ == i) return *a;
    }
    return 0;
}

consteval bool stops_on(const char* ascii, char c) {
    for (; *ascii; ++ascii) {
        if (*ascii == c) return true;
    }
    return false;
}

#if defined(__SSE2__)
// Bytes of [lo, hi] (lo <= hi < 0x80): moved to the bottom of the signed range, where one compare
// tells them; every byte from 0x80 lands above.
inline __m128i in_range(__m128i x, char lo, char hi) {
    const __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(-128 - lo)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + (hi - lo) + 1)));
}

template <char C>
inline __m128i or_equal(__m128i x, __m128i m) {
    if constexpr (C == 0) return m;
    else return _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8(C)));
}

// Bit i set when byte i of the block belongs to class Cls.
template <std::uint16_t Cls>
inline unsigned block_stops(__m128i x) {
    if constexpr (Cls == kNameEnd) {
        // [A-Za-z0-9_.-] continue a name, every other byte ends it.
        const __m128i letter = in_range(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z');
        const __m128i name =
            _mm_or_si128(_mm_or_si128(letter, in_range(x, '0', '9')),
                         _mm_or_si128(in_range(x, '-', '.'), _mm_cmpeq_epi8(x, _mm_set1_epi8('_'))));
        return ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xFFFFu;
    } else {
        constexpr const char* ascii = stop_characters(Cls);
        static_assert(ascii != nullptr, "a stop class of kStopSets");
        static_assert(stop_character(Cls, kMaxStopCharacters) == 0, "at most kMaxStopCharacters");
        // Controls and every byte from 0x80 (negative as signed bytes); tab and line feed only
        // where the class stops on them, carriage return is in every class.
        __m128i m = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
        if constexpr (!stops_on(ascii, '\t')) m = _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')), m);
        if constexpr (!stops_on(ascii, '\n')) m = _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), m);
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((m = or_equal<stop_character(Cls, I)>(x, m)), ...);
        }(std::make_index_sequence<kMaxStopCharacters>{});
        return static_cast<unsigned>(_mm_movemask_epi8(m));
    }
}
#endif

}  // namespace detail

// The first byte in [p, end) of class Cls (a stop class or kNameEnd), or end. Whole 16-byte blocks
// are tested at once where SSE2 is available; a block is loaded only when all of it lies before
// `end`, and the bytes after the last whole block go the byte-by-byte way.
namespace detail {

// find_class past a first block of 16 bytes without a stop.
template <std::uint16_t Cls>
[[gnu::noinline]] const char* find_class_rest(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 32) {
        const unsigned a = block_stops<Cls>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const unsigned b = block_stops<Cls>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        if ((a | b) != 0) return p + __builtin_ctz(a | (b << 16));
        p += 32;
    }
    if (end - p >= 16) {
        const unsigned a = block_stops<Cls>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (a != 0) return p + __builtin_ctz(a);
        p += 16;
    }
#endif
    while (p < end && !(byte_class(p) & Cls)) ++p;
    return p;
}

}  // namespace detail

// The first byte in [p, end) of class Cls (a stop class or kNameEnd), or end. Whole blocks of 16
// and 32 bytes are tested at once where SSE2 is available; a block is loaded only when all of it
// lies before `end`, and the bytes after the last whole block go the byte-by-byte way.
template <std::uint16_t Cls>
inline const char* find_class(const char* p, const char* end) {
#if defined(__SSE2__)
    // Most runs (names, numbers, the indentation between tags) end within their first block.
    if (end - p >= 16) {
        const unsigned first = detail::block_stops<Cls>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (first != 0) return p + __builtin_ctz(first);
        p += 16;
    }
#endif
    return detail::find_class_rest<Cls>(p, end);
}

// find_class for runs that are mostly short, as names are: their first 16 bytes one at a time
// through the table, the rest in blocks. A block's result comes at the end of a chain of vector
// operations that every later step waits for, while the end of a byte loop is predicted, and in a
// document's regular shape (the same few names over and over) mostly predicted right. Measured on
// 10^6-site graph documents: names this way read the whole document 10-12% faster; attribute
// values and text runs (numbers of varying length) gained nothing or lost, and keep the blocks.
template <std::uint16_t Cls>
inline const char* find_short_run(const char* p, const char* end) {
    const char* const first = end - p > 16 ? p + 16 : end;
    for (; p < first; ++p) {
        if (byte_class(p) & Cls) return p;
    }
    return p == end ? end : find_class<Cls>(p, end);
}

}  // namespace morvane::xml
