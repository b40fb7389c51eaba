/*
 * Builds the text of error notes: element and attribute places as "line L, column C", quoted
 * values cut short, and descriptions of number lists. A place is found only when the name is a
 * view into the document text; otherwise the note holds the name alone. AttributePlace keeps its
 * subject and position from construction, so text() needs only the document later.
 */
#include "xml/notes.hpp"

#include "xml/value_syntax.hpp"

namespace morvane::xml {

namespace {

// Positions count from after a byte-order mark, as the reader's own messages do.
std::string_view without_bom(std::string_view document) {
    if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
    return document;
}

// A pointer equal to the end still counts as inside, matching a view that ends at the document's
// last byte.
bool inside(std::string_view text, const char* at) {
    return at >= text.data() && at <= text.data() + text.size();
}

std::string line_and_column(std::string_view text, const char* at) {
    const Position p = position_of(text, at);
    return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
}

}  // namespace

std::string element_place(std::string_view document, std::string_view local) {
    std::string place(local);
    document = without_bom(document);
    const char* at = local.data();
    // A name that does not point into the document has no position to report.
    if (!inside(document, at)) return place;
    // Back over a namespace prefix to the '<', which no name contains.
    while (at > document.data() && *at != '<') --at;
    return place + " at " + line_and_column(document, at);
}

std::string attribute_place(std::string_view document, std::string_view element,
                            std::span<const Attribute> attributes, std::string_view name) {
    return AttributePlace(element, attributes, name).text(document);
}

AttributePlace::AttributePlace(std::string_view element, std::span<const Attribute> attributes,
                               std::string_view name)
    : subject_(std::string(element) + " attribute " + std::string(name)) {
    // Only the first attribute of that name is taken; with none, the subject carries no value and
    // no position.
    for (const Attribute& a : attributes) {
        if (a.name != name) continue;
        subject_ += "=" + quoted(a.value);
        at_ = a.name.data();
        break;
    }
}

std::string AttributePlace::text(std::string_view document) const {
    document = without_bom(document);
    if (!at_ || !inside(document, at_)) return subject_;
    return subject_ + " at " + line_and_column(document, at_);
}

std::string quoted(std::string_view value) {
    // At most this many characters; a UTF-8 sequence is never cut.
    constexpr std::size_t kShown = 40;
    std::size_t characters = 0, cut = 0;
    // Continuation bytes are skipped, so cut always lands on a lead byte. With 41 ASCII
    // characters, the loop breaks at index 40, giving the first 40 and "...".
    for (; cut < value.size(); ++cut) {
        if ((static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) continue;
        if (characters++ == kShown) break;
    }
    if (cut == value.size()) return "\"" + std::string(value) + "\"";
    return "\"" + std::string(value.substr(0, cut)) + "...\"";
}

std::string malformed_list_detail(std::string_view list, bool integers) {
    std::string detail = "a malformed number";
    // Returning ok stops the walk at the first bad item, so the detail names that item; if all
    // parse, the generic wording stays.
    for_each_item(list, [&](std::string_view item) {
        const bool ok =
            integers ? parse_integer_token(item).has_value() : parse_float_token(item).has_value();
        if (!ok) detail = quoted(item) + (integers ? " is not an integer" : " is not a number");
        return ok;
    });
    return detail;
}

std::string count_numbers(std::string_view list) {
    std::uint64_t n = 0;
    for_each_item(list, [&](std::string_view) {
        ++n;
        return true;
    });
    return counted(n, "number", "numbers");
}

std::string counted(std::uint64_t n, const char* one, const char* many) {
    // For example, 1 gives "1 number" and 0 gives "0 numbers".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace morvane::xml
