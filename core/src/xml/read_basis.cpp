// LATTICE entry -> Basis, read while the document is parsed: the first BASIS child holds the basis
// vectors as VECTOR children, each one column of the matrix. The reader keeps, besides the
// numbers, only what a note of a failure would name; positions are counted for the failure
// reported.
#include <optional>
#include <string>
#include <vector>

#include "xml/document.hpp"
#include "xml/document_budget.hpp"
#include "xml/entries.hpp"
#include "xml/item_charge.hpp"
#include "xml/notes.hpp"

namespace morvane::xml {

namespace {

class BasisReader final : public ContentHandler {
public:
    BasisReader(std::string_view text, std::string_view name)
        : text_(text), selector_("LATTICE", name), budget_(text.size()) {}

    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        if (depth <= 1) {
            in_entry_ = selector_.opens_entry(depth, local, attributes);
            if (in_entry_) {
                entry_ = local;
                if (auto value = find_attribute(attributes, 1, "dimension")) {
                    dimension_ = parse_unsigned(*value);
                    dimension_place_ = AttributePlace(local, attributes, "dimension");
                }
            }
            return false;
        }
        if (!in_entry_) return false;
        if (depth == 2) {
            in_basis_ = basis_.empty() && is_name(local, "BASIS");
            if (in_basis_) basis_ = local;
        } else if (depth == 3 && in_basis_ && is_name(local, "VECTOR")) {
            vector_ = local;
            vector_open_ = true;
            return true;
        }
        return false;
    }

    void text(std::string_view text) override {
        vector_open_ = false;
        vector(text);
    }

    void close(std::size_t depth) override {
        if (!in_entry_) return;
        if (depth == 3 && vector_open_) {
            vector_open_ = false;
            vector({});  // no text: the empty list
        } else if (depth == 2) {
            in_basis_ = false;
        } else if (depth == 1) {
            in_entry_ = false;
        }
    }

    Result<Basis> finish() && {
        MORVANE_TRY_STATUS(selector_.outcome(text_));
        if (basis_.empty()) {
            return ModelError::invalid_format("missing BASIS element")
                .with_note(element_place(text_, entry_) + " has no BASIS");
        }
        // Every vector is read before any size is compared: a malformed number anywhere wins.
        if (!status_) return std::move(status_.error()).with_note(note_.text(text_));
        const std::uint64_t n = dimension_ ? *dimension_ : count_;
        const bool square = n != 0 && count_ == n && first_length_ == n && !other_length_;
        if (!square) {
            return ModelError::dimension_mismatch("basis dimension mismatch").with_note(mismatch_note(n));
        }
        // The vectors, one after the other, are the matrix column by column.
        return Basis::from_columns(n, n, std::move(values_));
    }

private:
    void vector(std::string_view list) {
        if (!status_) return;
        // A list of k numbers takes at least 2k - 1 characters.
        const char* end = text_.data() + text_.size();
        const bool inside = vector_.data() >= text_.data() && vector_.data() <= end;
        charge_.take(budget_, list.size() / 2 + 1, inside ? std::uint64_t(end - vector_.data()) : 0);
        std::uint64_t length = 0;
        if (!append_number_list(list, values_, length)) {
            status_ = invalid_numeric_value();
            note_.element = vector_;
            note_.detail = ": " + malformed_list_detail(list, false);
            return;
        }
        // The first vector, and the first one of another length, are all that a note of a
        // mismatch can name.
        if (count_++ == 0) {
            first_ = vector_;
            first_length_ = length;
        } else if (length != first_length_ && !other_length_) {
            other_ = vector_;
            other_length_ = length;
        }
    }

    // Which of the sizes disagree, the first disagreement found.
    std::string mismatch_note(std::uint64_t n) const {
        auto dimension_note = [&](const std::string& detail) {
            return dimension_place_.text(text_) + ": " + detail;
        };
        if (dimension_ && *dimension_ == 0) return dimension_note("a basis has at least one vector");
        if (count_ == 0) return element_place(text_, basis_) + " holds no VECTOR";
        if (dimension_ && *dimension_ != count_) {
            return dimension_note("the BASIS holds " + counted(count_, "VECTOR element", "VECTOR elements"));
        }
        // The first vector of a length other than n: the first one, or else the first that
        // differs from it.
        const bool first = first_length_ != n;
        return element_place(text_, first ? first_ : other_) + " holds " +
               counted(first ? first_length_ : *other_length_, "number", "numbers") + "; the basis has " +
               counted(n, "vector", "vectors") + ", so each needs " + counted(n, "number", "numbers");
    }

    std::string_view text_;
    EntrySelector selector_;
    DocumentBudget budget_;
    bool in_entry_ = false;
    bool in_basis_ = false;
    bool vector_open_ = false;
    std::string_view entry_, basis_, vector_;  // local names, views into the text, for the notes
    std::optional<std::uint64_t> dimension_;
    AttributePlace dimension_place_;

    Status status_;  // the first malformed vector
    PendingNote note_;
    std::uint64_t count_ = 0;
    std::string_view first_, other_;
    std::uint64_t first_length_ = 0;
    std::optional<std::uint64_t> other_length_;

    ItemCharge charge_{DocumentBudget::kGrowth * sizeof(double), 2, "basis vectors"};
    std::vector<double> values_;
};

}  // namespace

Result<Basis> read_basis_entry(std::string_view text, std::string_view name, ArrivingText* arriving) {
    BasisReader reader(text, name);
    MORVANE_TRY_STATUS(parse_xml(text, reader, arriving));
    return std::move(reader).finish();
}

}  // namespace morvane::xml
