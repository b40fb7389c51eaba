// The notes that need a second reading of the document: the entries a failed lookup can offer,
// and where a child of an entry is once a value read from it was refused after the reading. A
// failed read is rare; reading again then keeps every position off the way of the successful reads.
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "storage.hpp"
#include "xml/document.hpp"
#include "xml/document_budget.hpp"
#include "xml/notes.hpp"

namespace morvane::xml {

namespace {

// A set of distinct names in one flat table with linear probing. Each slot keeps the name's hash
// beside its view, so that adding a name costs one visit to one slot (the names themselves are
// compared only when the hashes agree); a node-based set costs several cache misses per name and
// its time per name grew with the document. Growth is charged to the document's budget.
class NameSet {
public:
    explicit NameSet(DocumentBudget& budget) : budget_(budget) {}

    // Whether `name` was new; the view must stay valid as long as the set.
    bool insert(std::string_view name) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const std::uint64_t hash = std::hash<std::string_view>{}(name) | 1;  // 0 marks a free slot
        for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[i];
            if (slot.hash == 0) {
                slot = {hash, name};
                ++count_;
                return true;
            }
            if (slot.hash == hash && slot.name == name) return false;
        }
    }
    bool contains(std::string_view name) const {
        if (slots_.empty()) return false;
        const std::uint64_t hash = std::hash<std::string_view>{}(name) | 1;
        for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (slot.hash == 0) return false;
            if (slot.hash == hash && slot.name == name) return true;
        }
    }
    std::uint64_t size() const { return count_; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::string_view name;
    };

    void grow() {
        const std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
        budget_.charge(size, sizeof(Slot), "the names of a note");
        std::vector<Slot> old(size);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.hash == 0) continue;
            std::size_t i = slot.hash & (size - 1);
            while (slots_[i].hash != 0) i = (i + 1) & (size - 1);
            slots_[i] = slot;
        }
    }

    DocumentBudget& budget_;
    std::vector<Slot> slots_;
    std::uint64_t count_ = 0;
};

// The first few names of the entries of one kind, in document order, and how many other distinct
// names there are. A name is kept as a view into the document where it can be; one the reader
// normalised (a character reference in it) is copied, and the copy charged.
class EntryNames final : public ContentHandler {
public:
    static constexpr std::size_t kShown = 10;

    EntryNames(std::string_view document, std::string_view kind)
        : document_(document), kind_(kind), budget_(document.size()) {}

    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        if (depth != 1 || local != kind_) return false;
        // An entry without a name can never be found, so it is not offered.
        auto name = find_attribute(attributes, 0, "name");
        if (!name || seen_.contains(*name)) return false;
        const std::string_view kept = keep(*name);
        seen_.insert(kept);
        if (shown_count_ < kShown) shown_[shown_count_++] = kept;
        return false;
    }
    void text(std::string_view) override {}
    void close(std::size_t) override {}

    std::string note() const {
        if (seen_.size() == 0) return "the document holds no " + std::string(kind_) + " entry";
        std::string note = std::string(kind_) + " entries in the document: ";
        for (std::size_t i = 0; i < shown_count_; ++i) note += (i ? ", " : "") + quoted(shown_[i]);
        if (seen_.size() > shown_count_)
            note += " and " + std::to_string(seen_.size() - shown_count_) + " more";
        return note;
    }

private:
    // A value that the reader normalised lives only during the call.
    std::string_view keep(std::string_view name) {
        const char* d = document_.data();
        if (name.data() >= d && name.data() + name.size() <= d + document_.size()) return name;
        budget_.charge(1, name.size() + sizeof(std::string), "the names of a note");
        return copies_.emplace_back(name);
    }

    std::string_view document_;
    std::string_view kind_;
    DocumentBudget budget_;
    NameSet seen_{budget_};
    std::deque<std::string> copies_;  // stable addresses for the views in seen_
    std::array<std::string_view, kShown> shown_{};
    std::size_t shown_count_ = 0;
};

// The child numbered `index` among those named `local` of one entry. The reading stops there: the
// rest of the document was read before.
class EntryChild final : public ContentHandler {
public:
    EntryChild(std::string_view kind, std::string_view name, std::string_view local, std::uint64_t index)
        : selector_(kind, name), local_(local), index_(index) {}

    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        if (depth <= 1) {
            in_entry_ = selector_.opens_entry(depth, local, attributes);
        } else if (depth == 2 && in_entry_ && local == local_ && seen_++ == index_) {
            throw Found{local};
        }
        return false;
    }
    void text(std::string_view) override {}
    void close(std::size_t depth) override {
        if (depth == 1) in_entry_ = false;
    }

    struct Found {
        std::string_view local;
    };

private:
    EntrySelector selector_;
    std::string_view local_;
    std::uint64_t index_;
    std::uint64_t seen_ = 0;
    bool in_entry_ = false;
};

}  // namespace

std::string entry_names_note(std::string_view document, std::string_view kind) {
    EntryNames names(document, kind);
    if (!parse_xml(document, names)) return {};
    return names.note();
}

std::string_view entry_child(std::string_view document, std::string_view kind, std::string_view name,
                             std::string_view local, std::uint64_t index) {
    EntryChild child(kind, name, local, index);
    try {
        (void)parse_xml(document, child);
    } catch (const EntryChild::Found& found) {
        return found.local;
    }
    return {};
}

}  // namespace morvane::xml
