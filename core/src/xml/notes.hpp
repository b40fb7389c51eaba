// Notes that tell a user where in a document a read failed and what to change. They are built
// only once a read has failed: positions are counted from the start of the text then, never while
// reading, and the lookups below read the document a second time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "xml/xml_reader.hpp"

namespace morvane::xml {

inline constexpr const char* kNotVertex =
    "not a vertex number; vertex numbers are unsigned decimals counting from 1";

struct Position {
    std::uint64_t line;
    std::uint64_t column;
};

// Lines and columns counted from 1, columns in characters; a line feed, a CR LF pair or a lone CR
// ends a line. `at` points into `text`. The XML reader's messages use it too.
inline Position position_of(std::string_view text, const char* at) {
    Position p{1, 1};
    const char* end = text.data() + text.size();
    for (const char* q = text.data(); q < at && q < end; ++q) {
        const char c = *q;
        if (c == '\n' || (c == '\r' && (q + 1 >= end || q[1] != '\n'))) {
            ++p.line;
            p.column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++p.column;
        }
    }
    return p;
}

// "EDGE at line 12, column 5": `local` is an element's local name as the reader reported it, a
// view into `document`; the column is that of the element's '<'.
std::string element_place(std::string_view document, std::string_view local);

// "EDGE attribute source=\"x\" at line 12, column 11", for the attribute `name` of `attributes`
// (as the reader reported them, names being views into `document`); `element` names the owner.
std::string attribute_place(std::string_view document, std::string_view element,
                            std::span<const Attribute> attributes, std::string_view name);

// "1 vertex", "3 vertices".
std::string counted(std::uint64_t n, const char* one, const char* many);

// A value as a note shows it: in double quotes, shortened when long.
std::string quoted(std::string_view value);

// For "invalid numeric value": what is wrong with a float list (or an integer list), such as
// "\"1,5\" is not a number".
std::string malformed_list_detail(std::string_view list, bool integers);

// The number of items of a White_Space-separated list, as words: "1 number", "3 numbers".
std::string count_numbers(std::string_view list);

// Second readings of a document already read once without an XML error:
// the names of the entries of one kind that the document holds (ten at most), for a lookup that
// found none of the requested name;
std::string entry_names_note(std::string_view document, std::string_view kind);
// what is wrong with the VERTEX numbered `index` (from 0) of a GRAPH entry of `dimension`, or with
// its COORDINATE, and where;
std::string graph_site_note(std::string_view document, std::string_view name, std::uint64_t dimension,
                            std::uint64_t index);
// the same for the EDGE numbered `index`: its missing or malformed source or target;
std::string graph_edge_note(std::string_view document, std::string_view name, std::uint64_t index);
// the first EDGE of a GRAPH entry whose bond the graph refuses, and why, or empty.
std::string refused_edge_note(std::string_view document, std::string_view name);

}  // namespace morvane::xml
