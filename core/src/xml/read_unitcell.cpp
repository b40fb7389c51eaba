// UNITCELL entry -> Unitcell: sites from the VERTEX children, then bonds from the EDGE children,
// whatever their order in the entry.
#include <string>
#include <vector>

#include "contract.hpp"
#include "storage.hpp"
#include "xml/document.hpp"
#include "xml/document_budget.hpp"
#include "xml/entries.hpp"
#include "xml/notes.hpp"
#include "xml/tree.hpp"

namespace morvane::xml {

namespace {

using Element = EntryTree::Element;

// Where a vertex, offset or dimension attribute at fault is.
std::string attribute_note(std::string_view text, const EntryTree& tree, const Element& e,
                           const char* attribute, const std::string& detail) {
    return attribute_place(text, e.name, tree.attributes(e), attribute) + ": " + detail;
}

constexpr const char* kZeroVertex = "vertex numbers count from 1";

// The vertex number of the first child `tag` (SOURCE or TARGET) of an EDGE: at least 1.
Result<std::uint64_t> read_vertex_child(std::string_view text, const EntryTree& tree, const Element& edge,
                                        const char* tag) {
    const Element* child = tree.child(edge, tag);
    if (!child) {
        return ModelError::missing_attribute(tag).with_note(element_place(text, edge.name) + " has no " +
                                                            tag);
    }
    auto value = tree.attribute(*child, "vertex");
    if (!value) {
        return ModelError::missing_attribute("vertex").with_note(element_place(text, child->name) +
                                                                 " has no vertex attribute");
    }
    auto vertex = parse_unsigned(*value);
    if (!vertex) {
        return ModelError::invalid_format("invalid vertex")
            .with_note(attribute_note(text, tree, *child, "vertex", kNotVertex));
    }
    if (*vertex == 0) {
        return ModelError::invalid_format("vertex is 1-based")
            .with_note(attribute_note(text, tree, *child, "vertex", kZeroVertex));
    }
    return *vertex;
}

struct EndMessages {
    const char* invalid_vertex;
    const char* zero_vertex;
    const char* offset_mismatch;
};

// Every SOURCE (or TARGET) child of an EDGE: a vertex, when given, must be well-formed and at
// least 1; the last offset given is the end's offset.
Status read_end_offsets(std::string_view text, const EntryTree& tree, const Element& edge, const char* tag,
                        const EndMessages& messages, std::uint64_t d, std::vector<std::int64_t>& offset,
                        std::vector<std::int64_t>& scratch) {
    return tree.for_each_child(edge, tag, [&](const Element& end) -> Status {
        if (auto value = tree.attribute(end, "vertex")) {
            auto vertex = parse_unsigned(*value);
            if (!vertex) {
                return ModelError::invalid_format(messages.invalid_vertex)
                    .with_note(attribute_note(text, tree, end, "vertex", kNotVertex));
            }
            if (*vertex == 0) {
                return ModelError::invalid_format(messages.zero_vertex)
                    .with_note(attribute_note(text, tree, end, "vertex", kZeroVertex));
            }
        }
        if (auto value = tree.attribute(end, "offset")) {
            scratch.clear();
            if (!append_number_list(*value, scratch)) {
                return invalid_numeric_value().with_note(
                    attribute_note(text, tree, end, "offset", malformed_list_detail(*value, true)));
            }
            if (scratch.size() != d) {
                return ModelError::dimension_mismatch(messages.offset_mismatch)
                    .with_note(attribute_note(
                        text, tree, end, "offset",
                        count_numbers(*value) + "; the UNITCELL has dimension " + std::to_string(d)));
            }
            offset.swap(scratch);
        }
        return {};
    });
}

// For a coordinate the unit cell refuses: the first value outside [0, 1), as written.
std::string out_of_range_note(std::string_view text, const Element& coordinate) {
    std::string detail = "a value outside [0, 1)";
    for_each_item(coordinate.text, [&](std::string_view item) {
        const double x = parse_float_token(item).value_or(0.0);
        const bool ok = x >= 0.0 && x < 1.0;
        if (!ok) detail = quoted(item) + " is outside [0, 1)";
        return ok;
    });
    return element_place(text, coordinate.name) + ": " + detail +
           "; unit cell coordinates are fractions of the basis vectors, each at least 0 and below 1";
}

// d zeros, charged when the buffer must grow for them: d comes from the document and may be absurd.
template <class T>
void reset_zeros(std::vector<T>& v, std::uint64_t d, DocumentBudget& budget, const char* what) {
    if (v.capacity() < d) budget.charge(d, sizeof(T), what);
    v.assign(d, T{});
}

// The steps of reading one UNITCELL entry into `cell`, sharing the document, its tree and budget.
struct CellReader {
    std::string_view text;
    const EntryTree& tree;
    DocumentBudget& budget;
    Unitcell& cell;
    std::uint64_t d;

    // Bytes a site and a bond take in the cell's growing arrays; worked out only when one is
    // added, since a cell of any dimension without sites is fine.
    std::uint64_t item_bytes(std::uint64_t per_component, std::uint64_t fixed, const char* what) const {
        return checked_mul(DocumentBudget::kGrowth,
                           checked_add(checked_mul(d, per_component, what), fixed, what), what);
    }
    std::uint64_t site_bytes() const {
        return item_bytes(sizeof(double), sizeof(std::int32_t), "unit cell sites");
    }
    std::uint64_t bond_bytes() const {
        return item_bytes(sizeof(std::int64_t), sizeof(Unitcell::Bond), "unit cell bonds");
    }

    // The one COORDINATE of a VERTEX, into `coordinate` (left as d zeros when there is none).
    Status read_coordinate(const Element& vertex, std::vector<double>& coordinate, std::vector<double>& list,
                           const Element*& seen) const {
        return tree.for_each_child(vertex, "COORDINATE", [&](const Element& c) -> Status {
            if (seen) {
                return ModelError::invalid_format("duplicated COORDINATE tag")
                    .with_note(element_place(text, c.name) + " is the second COORDINATE of its VERTEX");
            }
            list.clear();
            if (!append_number_list(c.text, list)) {
                return invalid_numeric_value().with_note(element_place(text, c.name) + ": " +
                                                         malformed_list_detail(c.text, false));
            }
            if (list.size() != d) {
                return ModelError::dimension_mismatch("site coordinate dimension mismatch")
                    .with_note(element_place(text, c.name) + " holds " + count_numbers(c.text) +
                               "; the UNITCELL has dimension " + std::to_string(d));
            }
            coordinate.swap(list);
            seen = &c;
            return {};
        });
    }

    // Sites from the VERTEX children; with none, `vertices` sites at the origin.
    Status read_sites(const Element& entry, std::uint64_t vertices) {
        std::vector<double> coordinate, list;
        MORVANE_TRY_STATUS(tree.for_each_child(entry, "VERTEX", [&](const Element& vertex) -> Status {
            const std::int32_t type = read_type_attribute(tree.attribute(vertex, "type"));
            reset_zeros(coordinate, d, budget, "unit cell site coordinate components");
            const Element* seen = nullptr;
            MORVANE_TRY_STATUS(read_coordinate(vertex, coordinate, list, seen));
            budget.charge(1, site_bytes(), "a unit cell site");
            try {
                cell.add_site(coordinate, type);
            } catch (ContractViolation& refused) {
                if (seen) refused.set_note(out_of_range_note(text, *seen));
                throw;
            }
            return {};
        }));
        if (cell.num_sites() != 0) {
            if (vertices != 0 && vertices != cell.num_sites()) {
                return ModelError::dimension_mismatch("inconsistent number of sites")
                    .with_note(element_place(text, entry.name) + ": vertices is " + std::to_string(vertices) +
                               ", but the entry holds " +
                               counted(cell.num_sites(), "VERTEX element", "VERTEX elements"));
            }
        } else if (vertices != 0) {
            reset_zeros(coordinate, d, budget, "unit cell site coordinate components");
            budget.charge(vertices, site_bytes(), "unit cell sites");
            for (std::uint64_t i = 0; i < vertices; ++i) cell.add_site(coordinate, 0);
        }
        return {};
    }

    // Bonds from the EDGE children; a bond's offset is its target's offset less its source's.
    Status read_bonds(const Element& entry) {
        static constexpr EndMessages kSource{"invalid SOURCE vertex", "SOURCE vertex is 1-based",
                                             "SOURCE offset dimension mismatch"};
        static constexpr EndMessages kTarget{"invalid TARGET vertex", "TARGET vertex is 1-based",
                                             "TARGET offset dimension mismatch"};
        std::vector<std::int64_t> source_offset, target_offset, scratch, offset;
        return tree.for_each_child(entry, "EDGE", [&](const Element& edge) -> Status {
            const std::int32_t type = read_type_attribute(tree.attribute(edge, "type"));
            auto s = read_vertex_child(text, tree, edge, "SOURCE");
            if (!s) return std::move(s.error());
            auto t = read_vertex_child(text, tree, edge, "TARGET");
            if (!t) return std::move(t.error());
            reset_zeros(source_offset, d, budget, "unit cell bond offset components");
            reset_zeros(target_offset, d, budget, "unit cell bond offset components");
            MORVANE_TRY_STATUS(
                read_end_offsets(text, tree, edge, "SOURCE", kSource, d, source_offset, scratch));
            MORVANE_TRY_STATUS(
                read_end_offsets(text, tree, edge, "TARGET", kTarget, d, target_offset, scratch));
            if (offset.capacity() < d)
                budget.charge(d, sizeof(std::int64_t), "unit cell bond offset components");
            offset.resize(d);
            for (std::uint64_t k = 0; k < d; ++k) {
                // Two's-complement wrap-around, done in unsigned arithmetic.
                offset[k] = static_cast<std::int64_t>(static_cast<std::uint64_t>(target_offset[k]) -
                                                      static_cast<std::uint64_t>(source_offset[k]));
            }
            budget.charge(1, bond_bytes(), "a unit cell bond");
            try {
                cell.add_bond(s.value() - 1, t.value() - 1, offset, type);
            } catch (ContractViolation& refused) {
                const std::uint64_t n = cell.num_sites();
                const bool source = s.value() > n;
                refused.set_note(element_place(text, edge.name) + ": " + (source ? "SOURCE" : "TARGET") +
                                 " vertex " + std::to_string(source ? s.value() : t.value()) +
                                 ", but the UNITCELL has " + counted(n, "vertex", "vertices"));
                throw;
            }
            return {};
        });
    }
};

}  // namespace

Result<Unitcell> read_unitcell_entry(std::string_view text, std::string_view name) {
    DocumentBudget budget(text.size());
    MORVANE_TRY(tree, load_entry(text, "UNITCELL", name, budget));
    const Element& entry = tree.entry();

    auto dimension = tree.attribute(entry, "dimension");
    if (!dimension) {
        return ModelError::missing_attribute("dimension")
            .with_note(element_place(text, entry.name) + " has no dimension attribute");
    }
    auto parsed = parse_unsigned(*dimension);
    if (!parsed) {
        return ModelError::invalid_format("dimension")
            .with_note(attribute_note(text, tree, entry, "dimension", "not an unsigned decimal"));
    }
    std::uint64_t vertices = 0;
    if (auto value = tree.attribute(entry, "vertices")) vertices = parse_unsigned(*value).value_or(0);

    Unitcell cell(*parsed);
    CellReader reader{text, tree, budget, cell, *parsed};
    MORVANE_TRY_STATUS(reader.read_sites(entry, vertices));
    MORVANE_TRY_STATUS(reader.read_bonds(entry));
    return cell;
}

}  // namespace morvane::xml
