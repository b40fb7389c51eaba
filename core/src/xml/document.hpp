// Entry lookup and the value readers that the entry readers share.
//
// An entry is a direct child of the root element LATTICES whose local name is the entry kind and
// whose unprefixed `name` attribute equals the requested name; the first such child wins. The
// choice is made while the document is read, so that only the entry itself needs to be kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "model_error.hpp"
#include "xml/notes.hpp"
#include "xml/value_syntax.hpp"
#include "xml/xml_reader.hpp"

namespace morvane::xml {

// The value of the unprefixed attribute `name`, if present.
std::optional<std::string_view> find_attribute(std::span<const Attribute> attributes, std::string_view name);

// Whether `s` is the name `word`: a comparison of a length known to the compiler, done inline.
template <std::size_t N>
inline bool is_name(std::string_view s, const char (&word)[N]) {
    return s.size() == N - 1 && std::memcmp(s.data(), word, N - 1) == 0;
}

// The value of the attribute `name`, looked for first at position `hint`, where our writer puts
// it: a document it wrote needs one comparison per attribute. An element holds no attribute twice,
// so the first match is the only one. Null when absent; the entry readers' way for every site and
// bond, which keeps the value where it is instead of copying it into an optional.
template <std::size_t N>
inline const std::string_view* attribute_value(std::span<const Attribute> attributes, std::size_t hint,
                                               const char (&name)[N]) {
    if (hint < attributes.size() && is_name(attributes[hint].name, name)) [[likely]]
        return &attributes[hint].value;
    for (const Attribute& a : attributes) {
        if (is_name(a.name, name)) return &a.value;
    }
    return nullptr;
}

// As attribute_value, as an optional.
template <std::size_t N>
inline std::optional<std::string_view> find_attribute(std::span<const Attribute> attributes, std::size_t hint,
                                                      const char (&name)[N]) {
    if (const std::string_view* value = attribute_value(attributes, hint, name)) return *value;
    return std::nullopt;
}

// Follows the opening of the root and of its children and tells which child is the entry.
class EntrySelector {
public:
    EntrySelector(std::string_view kind, std::string_view name) : kind_(kind), name_(name) {}

    void root(std::string_view local) {
        root_ = local;
        root_ok_ = local == "LATTICES";
    }

    // For an element opening at depth 0 (the root) or 1 (a child of the root): whether it is the
    // entry, which is how every handler of a reading knows where the entry begins.
    bool opens_entry(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) {
        if (depth == 0) {
            root(local);
            return false;
        }
        return is_entry(local, attributes);
    }

    // For a child of the root: true for the first child that is the entry.
    bool is_entry(std::string_view local, std::span<const Attribute> attributes) {
        if (found_ || !root_ok_ || local != kind_) return false;
        auto value = find_attribute(attributes, 0, "name");
        found_ = value && *value == name_;
        return found_;
    }

    // After the whole `document` was read: the lookup's outcome; a failure has a note that shows
    // the root found or the names that the document does hold.
    Status outcome(std::string_view document) const {
        if (!root_ok_) {
            return ModelError::invalid_format("root element must be LATTICES")
                .with_note("the root element is " + element_place(document, root_));
        }
        if (!found_) {
            return ModelError::entry_not_found(std::string(name_))
                .with_note(entry_names_note(document, kind_));
        }
        return {};
    }

private:
    std::string_view kind_;
    std::string_view name_;
    std::string_view root_;
    bool root_ok_ = false;
    bool found_ = false;
};

// A `type` attribute: its value, or 0 when absent or malformed.
inline std::int32_t read_type_attribute(const std::string_view* value) {
    if (!value) return 0;
    return parse_type_value(*value).value_or(0);
}
inline std::int32_t read_type_attribute(std::optional<std::string_view> value) {
    return read_type_attribute(value ? &*value : nullptr);
}

// A required vertex number attribute of a GRAPH edge (`source` or `target`); 0 is let through.
Result<std::uint64_t> read_index_attribute(std::optional<std::string_view> value, const char* attribute);

// Appends the items of an integer list as our writer gives them: each of one to eight digits, a
// minus sign before some, single spaces between them, and sets `count` to how many. Any other list
// leaves `out` as it was and returns false, for the general reading to decide.
template <class V>
bool append_short_integers(std::string_view text, V& out, std::uint64_t& count) {
    const std::size_t before = out.size();
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t items = 0;
    while (p < end) {
        const bool negative = *p == '-';
        p += negative;
        const char* const start = p;
        std::uint64_t value = 0;  // wraps past eight digits, which are refused
        for (; p < end && static_cast<unsigned char>(*p - '0') <= 9; ++p)
            value = value * 10 + static_cast<unsigned char>(*p - '0');
        const auto length = static_cast<std::size_t>(p - start);
        if (length - 1 >= 8 || (p < end && (*p != ' ' || ++p == end))) {
            out.resize(before);
            return false;
        }
        const auto magnitude = static_cast<std::int64_t>(value);
        out.push_back(negative ? -magnitude : magnitude);
        ++items;
    }
    count = items;
    return true;
}

// Appends the items of a number list to `out`, each read in the syntax of the element type
// (float or integer), and sets `count` to how many; false at the first malformed item (the caller
// reports "invalid numeric value" and drops the list). The count comes apart from the vector's
// size and from any optional: reading either back right after the stores that made it stalls.
template <class V>
bool append_number_list(std::string_view text, V& out, std::uint64_t& count) {
    if constexpr (!std::is_floating_point_v<typename V::value_type>) {
        if (append_short_integers(text, out, count)) return true;
    }
    std::uint64_t items = 0;
    const bool read = for_each_item(text, [&](std::string_view item) {
        auto v = [&] {
            if constexpr (std::is_floating_point_v<typename V::value_type>) return parse_float_token(item);
            else return parse_integer_token(item);
        }();
        if (!v) return false;
        out.push_back(*v);
        ++items;
        return true;
    });
    count = items;
    return read;
}

inline ModelError invalid_numeric_value() { return ModelError::invalid_format("invalid numeric value"); }

}  // namespace morvane::xml
