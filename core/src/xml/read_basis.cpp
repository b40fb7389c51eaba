// LATTICE entry -> Basis: the first BASIS child holds the basis vectors as VECTOR children, each
// one column of the matrix.
#include <vector>

#include "storage.hpp"
#include "xml/document.hpp"
#include "xml/document_budget.hpp"
#include "xml/entries.hpp"
#include "xml/notes.hpp"
#include "xml/tree.hpp"

namespace morvane::xml {

namespace {

// Which of the sizes disagree, the first disagreement found.
std::string mismatch_note(std::string_view text, const EntryTree& tree, const EntryTree::Element& basis,
                          std::optional<std::uint64_t> dimension, const std::vector<std::uint64_t>& lengths) {
    const EntryTree::Element& entry = tree.entry();
    const std::uint64_t count = lengths.size();
    auto dimension_note = [&](const std::string& detail) {
        return attribute_place(text, entry.name, tree.attributes(entry), "dimension") + ": " + detail;
    };
    if (dimension && *dimension == 0) return dimension_note("a basis has at least one vector");
    if (count == 0) return element_place(text, basis.name) + " holds no VECTOR";
    if (dimension && *dimension != count) {
        return dimension_note("the BASIS holds " + counted(count, "VECTOR element", "VECTOR elements"));
    }
    const std::uint64_t n = count;
    std::uint64_t k = 0;
    std::string note;
    (void)tree.for_each_child(basis, "VECTOR", [&](const EntryTree::Element& v) -> Status {  // never fails
        if (note.empty() && lengths[k] != n) {
            note = element_place(text, v.name) + " holds " + count_numbers(v.text) + "; the basis has " +
                   counted(n, "vector", "vectors") + ", so each needs " + counted(n, "number", "numbers");
        }
        ++k;
        return {};
    });
    return note;
}

}  // namespace

Result<Basis> read_basis_entry(std::string_view text, std::string_view name) {
    DocumentBudget budget(text.size());
    MORVANE_TRY(tree, load_entry(text, "LATTICE", name, budget));
    const EntryTree::Element& entry = tree.entry();
    std::optional<std::uint64_t> dimension;
    if (auto value = tree.attribute(entry, "dimension")) dimension = parse_unsigned(*value);

    const EntryTree::Element* basis = tree.child(entry, "BASIS");
    if (!basis) {
        return ModelError::invalid_format("missing BASIS element")
            .with_note(element_place(text, entry.name) + " has no BASIS");
    }

    // Every vector is read before any size is compared: a malformed number anywhere wins.
    std::vector<double> values;
    std::vector<std::uint64_t> lengths;
    auto vectors = tree.for_each_child(*basis, "VECTOR", [&](const EntryTree::Element& v) -> Status {
        const std::size_t before = values.size();
        if (!append_number_list(v.text, values)) {
            return invalid_numeric_value().with_note(element_place(text, v.name) + ": " +
                                                     malformed_list_detail(v.text, false));
        }
        lengths.push_back(values.size() - before);
        return {};
    });
    if (!vectors) return std::move(vectors.error());

    const std::uint64_t count = lengths.size();
    const std::uint64_t n = dimension ? *dimension : count;
    bool square = n != 0 && count == n;
    for (std::uint64_t length : lengths) square = square && length == n;
    if (!square) {
        return ModelError::dimension_mismatch("basis dimension mismatch")
            .with_note(mismatch_note(text, tree, *basis, dimension, lengths));
    }
    // The vectors, one after the other, are the matrix column by column.
    return Basis::from_columns(n, n, std::move(values));
}

}  // namespace morvane::xml
