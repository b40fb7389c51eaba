// Our XML 1.0 + Namespaces reader: one pass over the UTF-8 text, no recursion, no tree of its own.
// It checks the whole document and reports what it reads to a handler, which keeps only what it
// needs. Document type declarations are refused.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "model_error.hpp"

namespace morvane::xml {

// An attribute without a namespace prefix, its value normalised (references expanded; tab, line
// feed and carriage return each a space).
struct Attribute {
    std::string_view name;
    std::string_view value;
};

class ContentHandler {
public:
    virtual ~ContentHandler() = default;

    // An element opens at `depth` (0 for the root) with its local name and its unprefixed
    // attributes in document order (namespace declarations excluded). The views are valid during
    // the call only. Returns whether the handler wants the element's text.
    virtual bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) = 0;

    // The text of the innermost open element: its first child node when that node is character
    // data (CDATA sections and references merged in, line ends normalised). Called at most once per
    // element, only when open() asked for it; not called for an element without such a child.
    virtual void text(std::string_view text) = 0;

    virtual void close(std::size_t depth) = 0;
};

// Reads the whole document, reporting to `handler`. A refused text comes back as an XML parse error
// holding the reader's message; whatever the handler gathered is then to be discarded.
Status parse_xml(std::string_view text, ContentHandler& handler);

}  // namespace morvane::xml
