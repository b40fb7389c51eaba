// Notes that tell a user where in a document a read failed and what to change. They are built
// only once a read has failed: positions are counted from the start of the text then, never while
// reading, and the lookups below read the document a second time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "xml/xml_reader.hpp"

namespace morvane::xml {

struct Position {
    std::uint64_t line;
    std::uint64_t column;
};

// Lines and columns counted from 1, columns in characters; a line feed, a CR LF pair or a lone CR
// ends a line. `at` points into `text`. The XML reader's messages use it too. Line feeds are
// counted in one sweep; carriage returns, rare, are looked at one by one, and only the last line
// is walked character by character.
inline Position position_of(std::string_view text, const char* at) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* stop = at < begin ? begin : at > end ? end : at;
    auto breaks_line = [end](const char* q) {
        return *q == '\n' || (*q == '\r' && (q + 1 >= end || q[1] != '\n'));
    };
    std::uint64_t line = 1 + static_cast<std::uint64_t>(std::count(begin, stop, '\n'));
    for (const char* q = begin; (q = static_cast<const char*>(std::memchr(q, '\r', std::size_t(stop - q))));
         ++q) {
        if (breaks_line(q)) ++line;
    }
    const char* first = stop;
    while (first > begin && !breaks_line(first - 1)) --first;
    Position p{line, 1};
    for (const char* q = first; q < stop; ++q) {
        if (*q != '\r' && (static_cast<unsigned char>(*q) & 0xC0) != 0x80) ++p.column;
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

// The same place kept by a reader past the moment it met the attribute, whose value may live only
// that long: the text is taken at once, the line and column are counted only when it is shown.
class AttributePlace {
public:
    AttributePlace() = default;
    AttributePlace(std::string_view element, std::span<const Attribute> attributes, std::string_view name);

    std::string text(std::string_view document) const;

private:
    std::string subject_;
    const char* at_ = nullptr;  // the attribute's name in the document
};

// A note that a reader keeps from the failure it describes until the failure is reported: the
// element at fault (its local name, a view into the document) or else the attribute, and the
// detail that follows the place. Nothing is counted before text().
struct PendingNote {
    std::string_view element;
    AttributePlace attribute;
    std::string detail;

    std::string text(std::string_view document) const {
        return (element.empty() ? attribute.text(document) : element_place(document, element)) + detail;
    }
};

// The detail of a vertex number that does not read as one.
inline constexpr const char* kNotVertex =
    "not a vertex number; vertex numbers are unsigned decimals counting from 1";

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
// the names of the entries of one kind that the document holds, ten at most and the number of the
// other entries, for a lookup that found none of the requested name;
std::string entry_names_note(std::string_view document, std::string_view kind);
// the local name (a view into `document`) of the element numbered `index` (from 0) among the
// children named `local` of the entry of `kind` and `name`, found as the readers find it; empty
// when there is no such element.
std::string_view entry_child(std::string_view document, std::string_view kind, std::string_view name,
                             std::string_view local, std::uint64_t index);

}  // namespace morvane::xml
