// LATTICE entry -> Basis: the first BASIS child holds the basis vectors as VECTOR children, each
// one column of the matrix.
#include <vector>

#include "storage.hpp"
#include "xml/document.hpp"
#include "xml/document_budget.hpp"
#include "xml/entries.hpp"
#include "xml/tree.hpp"

namespace morvane::xml {

Result<Basis> read_basis_entry(std::string_view text, std::string_view name) {
    DocumentBudget budget(text.size());
    MORVANE_TRY(tree, load_entry(text, "LATTICE", name, budget));
    const EntryTree::Element& entry = tree.entry();
    std::optional<std::uint64_t> dimension;
    if (auto value = tree.attribute(entry, "dimension")) dimension = parse_unsigned(*value);

    const EntryTree::Element* basis = tree.child(entry, "BASIS");
    if (!basis) return ModelError::invalid_format("missing BASIS element");

    // Every vector is read before any size is compared: a malformed number anywhere wins.
    std::vector<double> values;
    std::vector<std::uint64_t> lengths;
    auto failure = tree.for_each_child(*basis, "VECTOR", [&](const EntryTree::Element& v) -> std::optional<ModelError> {
        const std::size_t before = values.size();
        if (!append_number_list(v.text, values)) return invalid_numeric_value();
        lengths.push_back(values.size() - before);
        return std::nullopt;
    });
    if (failure) return std::move(*failure);

    const std::uint64_t count = lengths.size();
    const std::uint64_t n = dimension ? *dimension : count;
    bool square = n != 0 && count == n;
    for (std::uint64_t length : lengths) square = square && length == n;
    if (!square) return ModelError::dimension_mismatch("basis dimension mismatch");
    // The vectors, one after the other, are the matrix column by column.
    return Basis::from_columns(n, n, std::move(values));
}

}  // namespace morvane::xml
