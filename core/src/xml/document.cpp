/*
 * Looks up an attribute's value by name, and reads a required unsigned index attribute, reporting
 * a missing attribute apart from one that parse_unsigned refuses.
 */
#include "xml/document.hpp"

namespace morvane::xml {

std::optional<std::string_view> find_attribute(std::span<const Attribute> attributes, std::string_view name) {
    for (const Attribute& a : attributes) {
        if (a.name == name) return a.value;
    }
    return std::nullopt;
}

Result<std::uint64_t> read_index_attribute(std::optional<std::string_view> value, const char* attribute) {
    // Both errors name the attribute, so the caller can tell which edge end failed.
    if (!value) return ModelError::missing_attribute(attribute);
    auto v = parse_unsigned(*value);
    if (!v) return ModelError::invalid_format(attribute);
    return *v;
}

}  // namespace morvane::xml
