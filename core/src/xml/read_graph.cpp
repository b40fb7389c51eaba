// GRAPH entry -> Graph, read while the document is parsed: sites and bonds go straight into the
// flat arrays that Graph::assemble takes over, so no tree of the (possibly huge) entry is built.
// Failures are noted as they are met and reported after the whole text has been read, in the
// order the checks would meet them: XML, lookup, sites, site count, bonds.
#include <string>

#include "contract.hpp"
#include "graph.hpp"
#include "storage.hpp"
#include "xml/document.hpp"
#include "xml/document_budget.hpp"
#include "xml/entries.hpp"
#include "xml/notes.hpp"

namespace morvane::xml {

namespace {

class GraphReader final : public ContentHandler {
public:
    GraphReader(std::string_view text, std::string_view name)
        : text_(text), name_(name), selector_("GRAPH", name), budget_(text.size()) {}

    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        if (depth <= 1) {
            in_entry_ = selector_.opens_entry(depth, local, attributes);
            if (in_entry_) {
                entry_ = local;
                if (auto v = find_attribute(attributes, "dimension"))
                    dimension_ = parse_unsigned(*v).value_or(0);
                if (auto v = find_attribute(attributes, "vertices"))
                    vertices_ = parse_unsigned(*v).value_or(0);
            }
            return false;
        }
        if (!in_entry_) return false;
        if (depth == 2) {
            if (local == "VERTEX") {
                in_vertex_ = true;
                has_coordinate_ = false;
                vertex_type_ = read_type_attribute(find_attribute(attributes, "type"));
            } else if (local == "EDGE") {
                edge(attributes);
            }
            return false;
        }
        if (depth == 3 && in_vertex_ && !has_coordinate_ && dimension_ != 0 && local == "COORDINATE") {
            has_coordinate_ = true;
            coordinate_open_ = site_status_.ok();
            return coordinate_open_;
        }
        return false;
    }

    void text(std::string_view text) override {
        coordinate_open_ = false;
        coordinate(text);
    }

    void close(std::size_t depth) override {
        if (!in_entry_) return;
        if (depth == 3 && coordinate_open_) {
            coordinate_open_ = false;
            coordinate({});  // no text: the empty list
        } else if (depth == 2 && in_vertex_) {
            in_vertex_ = false;
            if (!site_status_) return;
            if (dimension_ != 0 && !has_coordinate_) {
                site_status_ = ModelError::invalid_format("missing COORDINATE tag");
                return;
            }
            budget_.charge(1, DocumentBudget::kGrowth * sizeof(std::int32_t), "a graph site");
            site_types_.push_back(vertex_type_);
        } else if (depth == 1) {
            in_entry_ = false;
        }
    }

    Result<Graph> finish() && {
        MORVANE_TRY_STATUS(selector_.outcome(text_));
        // The notes of a site or bond error come from reading the failing element again: the
        // sites and bonds read so far tell which one it is.
        if (!site_status_) {
            return std::move(site_status_.error())
                .with_note(graph_site_note(text_, name_, dimension_, site_types_.size()));
        }
        const std::uint64_t d = dimension_;
        std::uint64_t n = site_types_.size();
        if (n != 0) {
            if (vertices_ != 0 && vertices_ != n) {
                return ModelError::dimension_mismatch("inconsistent number of sites")
                    .with_note(element_place(text_, entry_) + ": vertices is " + std::to_string(vertices_) +
                               ", but the entry holds " + counted(n, "VERTEX element", "VERTEX elements"));
            }
        } else if (vertices_ != 0) {
            // Sites at the origin: a few characters can ask for any number of them.
            n = vertices_;
            const std::string described =
                std::to_string(n) + " graph sites of dimension " + std::to_string(d);
            const char* what = described.c_str();
            budget_.charge(n, checked_add(checked_mul(d, sizeof(double), what), sizeof(std::int32_t), what),
                           what);
            coordinates_.assign(n * d, 0.0);
            site_types_.assign(n, 0);
        }
        // What Graph::assemble adds: site offsets and two adjacency entries per bond.
        budget_.charge(checked_add(n, 1, "graph sites"), sizeof(std::uint64_t), "the graph's site offsets");
        budget_.charge(edges_.size(), 2 * sizeof(std::uint64_t), "the graph's adjacency");
        if (!bond_status_) {
            const std::uint64_t failing_edge = bond_types_.size();
            // The bonds before the failing EDGE would have reached the graph first, and the graph
            // refuses bad ones with its own assertion.
            for (std::size_t b = 0; b < bond_types_.size(); ++b)
                check_bond(edges_[2 * b], edges_[2 * b + 1], n);
            return std::move(bond_status_.error()).with_note(graph_edge_note(text_, name_, failing_edge));
        }
        return Graph::assemble(d, n, std::move(coordinates_), std::move(site_types_), std::move(edges_),
                               std::move(bond_types_));
    }

private:
    void coordinate(std::string_view text) {
        // A list of k numbers takes at least 2k - 1 characters.
        budget_.charge(text.size() / 2 + 1, DocumentBudget::kGrowth * sizeof(double),
                       "graph site coordinates");
        const std::size_t before = coordinates_.size();
        if (!append_number_list(text, coordinates_)) {
            site_status_ = invalid_numeric_value();
        } else if (coordinates_.size() - before != dimension_) {
            site_status_ = ModelError::dimension_mismatch("site coordinate dimension mismatch");
        }
        if (!site_status_) coordinates_.resize(before);
    }

    void edge(std::span<const Attribute> attributes) {
        if (!bond_status_) return;
        auto s = read_index_attribute(find_attribute(attributes, "source"), "source");
        if (!s) {
            bond_status_ = std::move(s.error());
            return;
        }
        auto t = read_index_attribute(find_attribute(attributes, "target"), "target");
        if (!t) {
            bond_status_ = std::move(t.error());
            return;
        }
        budget_.charge(1, DocumentBudget::kGrowth * (2 * sizeof(std::uint64_t) + sizeof(std::int32_t)),
                       "a graph bond");
        // Vertex numbers count from 1; 0 wraps to 2^64 - 1, which the graph refuses.
        edges_.push_back(s.value() - 1);
        edges_.push_back(t.value() - 1);
        bond_types_.push_back(read_type_attribute(find_attribute(attributes, "type")));
    }

    std::string_view text_;
    std::string_view name_;
    EntrySelector selector_;
    DocumentBudget budget_;
    bool in_entry_ = false;
    std::string_view entry_;  // for the note of a failure
    std::uint64_t dimension_ = 0;
    std::uint64_t vertices_ = 0;

    bool in_vertex_ = false;
    bool has_coordinate_ = false;
    bool coordinate_open_ = false;
    std::int32_t vertex_type_ = 0;
    // The first failure met among the sites and among the bonds; later ones are not looked for.
    Status site_status_;
    Status bond_status_;

    BigVector<double> coordinates_;
    BigVector<std::int32_t> site_types_;
    IndexList edges_;
    BigVector<std::int32_t> bond_types_;
};

}  // namespace

Result<Graph> read_graph_entry(std::string_view text, std::string_view name) {
    GraphReader reader(text, name);
    MORVANE_TRY_STATUS(parse_xml(text, reader));
    try {
        return std::move(reader).finish();
    } catch (ContractViolation& refused) {
        // The graph refused a bond: find the EDGE at fault now that it matters.
        refused.set_note(refused_edge_note(text, name));
        throw;
    }
}

}  // namespace morvane::xml
