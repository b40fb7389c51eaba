// The notes that need a second reading of the document: the entries a failed lookup can offer,
// and where a child of an entry is once a value read from it was refused after the reading. A
// failed read is rare; reading again then keeps every position off the way of the successful reads.
#include <array>
#include <deque>
#include <string>
#include <unordered_set>

#include "storage.hpp"
#include "xml/document.hpp"
#include "xml/document_budget.hpp"
#include "xml/notes.hpp"

namespace morvane::xml {

namespace {

// The first few names of the entries of one kind, in document order, and how many other distinct
// names there are. A name is kept as a view into the document where it can be; one the reader
// normalised (a character reference in it) is copied. The set of names grows with the document, so
// it is charged to the document's budget like any other storage its reading takes.
class EntryNames final : public ContentHandler {
public:
    static constexpr std::size_t kShown = 10;
    // A set node (a view and a hash beside the chain's pointer) and its bucket, roughly.
    static constexpr std::uint64_t kBytesPerName = 48;

    EntryNames(std::string_view document, std::string_view kind)
        : document_(document), kind_(kind), budget_(document.size()) {}

    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        if (depth != 1 || local != kind_) return false;
        // An entry without a name can never be found, so it is not offered.
        auto name = find_attribute(attributes, 0, "name");
        if (!name || seen_.contains(*name)) return false;
        budget_.charge(1, kBytesPerName, "the names of a note");
        const std::string_view kept = keep(*name);
        seen_.insert(kept);
        if (shown_count_ < kShown) shown_[shown_count_++] = kept;
        return false;
    }
    void text(std::string_view) override {}
    void close(std::size_t) override {}

    std::string note() const {
        if (seen_.empty()) return "the document holds no " + std::string(kind_) + " entry";
        std::string note = std::string(kind_) + " entries in the document: ";
        for (std::size_t i = 0; i < shown_count_; ++i) note += (i ? ", " : "") + quoted(shown_[i]);
        if (seen_.size() > shown_count_)
            note += " and " + std::to_string(seen_.size() - shown_count_) + " more";
        return note;
    }

private:
    // A value that the reader normalised lives only during the call; the copy is charged.
    std::string_view keep(std::string_view name) {
        const char* d = document_.data();
        if (name.data() >= d && name.data() + name.size() <= d + document_.size()) return name;
        budget_.charge(1, name.size() + sizeof(std::string), "the names of a note");
        return copies_.emplace_back(name);
    }

    std::string_view document_;
    std::string_view kind_;
    DocumentBudget budget_;
    std::unordered_set<std::string_view> seen_;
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
