#include "xml/attribute_escape.hpp"

#include <cstddef>

namespace morvane::xml {

namespace {

// One pass with a replacement per character gives the same text as replacing & first and then
// each of the others, since no replacement is looked at again.
std::string_view replacement(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '"': return "&quot;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return {};
    }
}

}  // namespace

std::uint64_t escaped_attribute_size(std::string_view text) {
    std::uint64_t size = 0;
    for (char c : text) {
        const std::size_t r = replacement(c).size();
        size += r != 0 ? r : 1;  // cannot overflow: at most six times a length that fits in memory
    }
    return size;
}

void put_escaped_attribute(TextBuffer& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view r = replacement(text[i]);
        if (r.empty()) continue;
        out.put_any(text.substr(start, i - start));
        out.put(r);
        start = i + 1;
    }
    out.put_any(text.substr(start));
}

}  // namespace morvane::xml
