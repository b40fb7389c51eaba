// Attribute values as the writers put them between double quotes: &, ", < and > become entity
// references; every other character, tab, line feed and control characters included, stays as is.
#pragma once

#include <cstdint>
#include <string_view>

#include "xml/text_buffer.hpp"

namespace morvane::xml {

// Length of the escaped text.
std::uint64_t escaped_attribute_size(std::string_view text);

void put_escaped_attribute(TextBuffer& out, std::string_view text);

}  // namespace morvane::xml
