// The read-only tree of one small entry (a LATTICE: its basis is a few vectors): the entry element
// and its descendants down to its grandchildren, each with its local name, unprefixed attributes
// and element text. Names and plain values are views into the document text; normalised values
// live in the tree's own blocks. Entries that may be huge (UNITCELL, GRAPH) are read while the
// document is parsed, without a tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model_error.hpp"
#include "xml/document_budget.hpp"
#include "xml/xml_reader.hpp"

namespace morvane::xml {

class EntryTree {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    struct Element {
        std::string_view name;  // local name
        std::string_view text;  // element text (empty when the first child is not character data)
        std::uint32_t first_attribute = 0;
        std::uint32_t attribute_count = 0;
        std::uint32_t first_child = kNone;
        std::uint32_t next_sibling = kNone;
    };

    const Element& entry() const { return elements_.front(); }
    const Element* first_child(const Element& e) const { return at(e.first_child); }
    const Element* next_sibling(const Element& e) const { return at(e.next_sibling); }
    std::optional<std::string_view> attribute(const Element& e, std::string_view name) const;
    std::span<const Attribute> attributes(const Element& e) const {
        return {attributes_.data() + e.first_attribute, e.attribute_count};
    }

    // The first child element of `e` with the local name, if any.
    const Element* child(const Element& e, std::string_view name) const;

    // Calls f(child), which returns a Status, for every child element of `e` with the local name,
    // in document order, until f fails (its error is then returned).
    template <class F>
    Status for_each_child(const Element& e, std::string_view name, F&& f) const {
        for (const Element* c = first_child(e); c; c = next_sibling(*c)) {
            if (c->name != name) continue;
            MORVANE_TRY_STATUS(f(*c));
        }
        return {};
    }

private:
    friend class TreeBuilder;

    const Element* at(std::uint32_t i) const { return i == kNone ? nullptr : &elements_[i]; }
    std::string_view keep(std::string_view s, std::string_view document, DocumentBudget& budget);

    std::vector<Element> elements_;
    std::vector<Attribute> attributes_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_left_ = 0;
    char* block_next_ = nullptr;
};

// Reads the whole document and keeps the entry of the given kind and name: the reader's refusal,
// a wrong root or a missing entry come back as the ModelError of the lookup. The kept tree is
// charged to `budget`.
Result<EntryTree> load_entry(std::string_view text, std::string_view kind, std::string_view name,
                             DocumentBudget& budget);

}  // namespace morvane::xml
