/*
 * Builds the EntryTree of one entry from a streamed parse. parse_xml feeds open, text and close
 * events to TreeBuilder, which keeps only the selected entry and its descendants down to depth 3.
 * It stores them in the tree's flat element array, linked by first-child and next-sibling indices.
 * Each element and each new block of copied text is charged to the budget before it is stored.
 * load_entry runs the parse and then asks the selector whether the entry was found.
 */
#include "xml/tree.hpp"

#include <cstring>

#include "xml/document.hpp"

namespace morvane::xml {

std::optional<std::string_view> EntryTree::attribute(const Element& e, std::string_view name) const {
    return find_attribute(
        std::span<const Attribute>(attributes_.data() + e.first_attribute, e.attribute_count), name);
}

const EntryTree::Element* EntryTree::child(const Element& e, std::string_view name) const {
    for (const Element* c = first_child(e); c; c = next_sibling(*c)) {
        if (c->name == name) return c;
    }
    return nullptr;
}

// Views into the document stay views; anything else (normalised values) is copied into blocks
// that never move.
std::string_view EntryTree::keep(std::string_view s, std::string_view document, DocumentBudget& budget) {
    // An empty value is returned without touching the blocks or the budget.
    if (s.empty()) return {};
    const char* d = document.data();
    // A view that lies wholly inside the document stays a view, because the document outlives the
    // tree.
    if (s.data() >= d && s.data() + s.size() <= d + document.size()) return s;
    if (s.size() > block_left_) {
        // A new block holds at least 4096 bytes. If a 10-byte value meets a block with 3 bytes
        // left, a fresh 4096-byte block is started and those 3 bytes go unused. Earlier views stay
        // valid because blocks are allocated separately.
        std::size_t size = s.size() > 4096 ? s.size() : 4096;
        budget.charge(1, size + DocumentBudget::kGrowth * sizeof(blocks_[0]), "the entry's text and values");
        blocks_.push_back(std::make_unique<char[]>(size));
        block_next_ = blocks_.back().get();
        block_left_ = size;
    }
    std::memcpy(block_next_, s.data(), s.size());
    std::string_view kept(block_next_, s.size());
    block_next_ += s.size();
    block_left_ -= s.size();
    return kept;
}

// Keeps the entry and its descendants to this depth (root 0, entry 1): a LATTICE is read from the
// entry, its BASIS and the BASIS's VECTOR children.
constexpr std::size_t kKeptDepth = 3;

class TreeBuilder final : public ContentHandler {
public:
    TreeBuilder(EntryTree& tree, std::string_view document, std::string_view kind, std::string_view name,
                DocumentBudget& budget)
        : tree_(tree), document_(document), selector_(kind, name), budget_(budget) {}

    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        // At depths 0 and 1, the selector's verdict resets in_entry_, so only the chosen entry's
        // subtree is kept.
        if (depth <= 1) {
            in_entry_ = selector_.opens_entry(depth, local, attributes);
            if (!in_entry_) return false;
        } else if (!in_entry_ || depth > kKeptDepth) {
            return false;
        }
        budget_.charge(
            1, DocumentBudget::kGrowth * (sizeof(EntryTree::Element) + sizeof(Attribute) * attributes.size()),
            "the entry's elements");
        auto& elements = tree_.elements_;
        const auto index = static_cast<std::uint32_t>(elements.size());
        EntryTree::Element e;
        e.name = local;
        e.first_attribute = static_cast<std::uint32_t>(tree_.attributes_.size());
        e.attribute_count = static_cast<std::uint32_t>(attributes.size());
        for (const Attribute& a : attributes)
            tree_.attributes_.push_back({a.name, tree_.keep(a.value, document_, budget_)});
        elements.push_back(e);
        if (depth > 1) {
            // last_child_[depth] is the last kept sibling under the current parent. When it is
            // kNone, the parent's first_child is set instead. For example, the entry is element 0
            // and a BASIS is element 1, so elements[0].first_child becomes 1.
            std::uint32_t& last = last_child_[depth];
            if (last == EntryTree::kNone) elements[open_[depth - 1]].first_child = index;
            else elements[last].next_sibling = index;
            last = index;
        }
        open_[depth] = index;
        // Clears the next level so that this element's children start a new sibling chain.
        if (depth < kKeptDepth) last_child_[depth + 1] = EntryTree::kNone;
        current_ = index;
        return true;
    }

    void text(std::string_view text) override {
        // The text goes to the most recently kept element.
        tree_.elements_[current_].text = tree_.keep(text, document_, budget_);
    }

    void close(std::size_t depth) override {
        if (depth == 1) in_entry_ = false;
    }

    const EntrySelector& selector() const { return selector_; }

private:
    EntryTree& tree_;
    std::string_view document_;
    EntrySelector selector_;
    DocumentBudget& budget_;
    bool in_entry_ = false;
    std::uint32_t open_[kKeptDepth + 1] = {};
    std::uint32_t last_child_[kKeptDepth + 1] = {};
    std::uint32_t current_ = 0;
};

Result<EntryTree> load_entry(std::string_view text, std::string_view kind, std::string_view name,
                             DocumentBudget& budget) {
    EntryTree tree;
    TreeBuilder builder(tree, text, kind, name, budget);
    MORVANE_TRY_STATUS(parse_xml(text, builder));
    // Runs after the whole parse, because a wrong root or a missing entry is known only then.
    MORVANE_TRY_STATUS(builder.selector().outcome(text));
    return tree;
}

}  // namespace morvane::xml
