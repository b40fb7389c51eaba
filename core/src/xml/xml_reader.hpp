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

// Text still arriving while it is parsed (a file that a second thread reads): its bytes come in
// order and stay as they are once in place.
class ArrivingText {
public:
    virtual ~ArrivingText() = default;

    // Blocks until more than `have` bytes of the text are in place, and returns how many are. When
    // the text will not arrive whole, it throws an exception of its own, which leaves the parse.
    virtual std::size_t wait_beyond(std::size_t have) = 0;
};

// Reads the whole document, reporting to `handler`. A refused text comes back as an XML parse error
// holding the reader's message; whatever the handler gathered is then to be discarded.
//
// With `arriving`, `text` is the whole text to come, of which only the bytes that `arriving` says
// are in place are read; the parse moves on as more arrive. The handler sees exactly the calls,
// and the caller the outcome, of a parse of the whole text, and all of it has arrived when this
// returns.
Status parse_xml(std::string_view text, ContentHandler& handler, ArrivingText* arriving = nullptr);

}  // namespace morvane::xml
