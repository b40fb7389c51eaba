// GRAPH entry -> Graph, read while the document is parsed: sites and bonds go straight into the
// flat arrays that Graph::assemble takes over, so no tree of the (possibly huge) entry is built.
// Failures are noted as they are met and reported after the whole text has been read, in the
// order the checks would meet them: XML, lookup, sites, site count, bonds. The reader keeps what
// the note of its first failure needs when it meets it; positions are counted only for the
// failure reported.
#include <algorithm>
#include <string>

#include "contract.hpp"
#include "graph.hpp"
#include "storage.hpp"
#include "xml/document.hpp"
#include "xml/document_budget.hpp"
#include "xml/entries.hpp"
#include "xml/item_charge.hpp"
#include "xml/notes.hpp"

namespace morvane::xml {

namespace {

// The fewest characters of text that a site, a coordinate value and a bond take: "<VERTEX/>", a
// digit and a separator, and "<EDGE source="1" target="2"/>".
constexpr std::uint64_t kSiteChars = 9;
constexpr std::uint64_t kValueChars = 2;
constexpr std::uint64_t kBondChars = 29;

class GraphReader final : public ContentHandler {
public:
    GraphReader(std::string_view text, std::string_view name)
        : text_(text), name_(name), selector_("GRAPH", name), budget_(text.size()) {}

    // Attribute positions are those our writer gives; others are found by search. Sites and bonds
    // are nearly every element, so their depth is tried first. Each kind of element has its own
    // function, called last: open() and close() then keep nothing across a call and need no frame
    // of their own.
    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        if (depth == 2) {
            if (!in_entry_) return false;
            if (is_name(local, "EDGE")) return edge(local, attributes);
            if (is_name(local, "VERTEX")) return vertex(local, attributes);
            return false;
        }
        if (depth == 3) {
            if (!in_vertex_ || has_coordinate_ || dimension_ == 0 || !is_name(local, "COORDINATE"))
                return false;
            has_coordinate_ = true;
            coordinate_ = local;
            coordinate_open_ = site_status_.ok();
            return coordinate_open_;
        }
        if (depth <= 1) return outer(depth, local, attributes);
        return false;
    }

    void text(std::string_view text) override {
        coordinate_open_ = false;
        coordinate(text);
    }

    void close(std::size_t depth) override {
        if (depth == 2) {
            if (in_vertex_) close_vertex();
        } else if (depth == 3) {
            if (!coordinate_open_) return;
            coordinate_open_ = false;
            coordinate({});  // no text: the empty list
        } else if (depth == 1) {
            in_entry_ = false;
        }
    }

    Result<Graph> finish() && {
        MORVANE_TRY_STATUS(selector_.outcome(text_));
        if (!site_status_) return std::move(site_status_.error()).with_note(site_note_.text(text_));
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
            // The bonds before the failing EDGE would have reached the graph first, and the graph
            // refuses bad ones with its own assertion.
            check_bonds(n);
            return std::move(bond_status_.error()).with_note(bond_note_.text(text_));
        }
        // Only an end beyond the sites (0 wrapped included) or a loop can be refused: the graph's
        // own check then finds the first such bond before the arrays are handed over.
        if (last_end_ >= n || has_loop_) check_bonds(n);
        return Graph::assemble(d, n, std::move(coordinates_), std::move(site_types_), std::move(edges_),
                               std::move(bond_types_));
    }

private:
    [[gnu::noinline]] bool outer(std::size_t depth, std::string_view local,
                                 std::span<const Attribute> attributes) {
        in_entry_ = selector_.opens_entry(depth, local, attributes);
        if (in_entry_) {
            entry_ = local;
            auto dimension = find_attribute(attributes, 1, "dimension");
            if (dimension) dimension_ = parse_unsigned(*dimension).value_or(0);
            if (auto v = find_attribute(attributes, dimension ? 2 : 1, "vertices"))
                vertices_ = parse_unsigned(*v).value_or(0);
        }
        return false;
    }

    [[gnu::noinline]] bool vertex(std::string_view local, std::span<const Attribute> attributes) {
        vertex_ = local;
        if (!sized_) size_sites();
        in_vertex_ = true;
        has_coordinate_ = false;
        vertex_type_ = read_type_attribute(attribute_value(attributes, 0, "type"));
        return false;
    }

    [[gnu::noinline]] void close_vertex() {
        in_vertex_ = false;
        if (!site_status_) return;
        if (dimension_ != 0 && !has_coordinate_) {
            site_status_ = ModelError::invalid_format("missing COORDINATE tag");
            site_note_.element = vertex_;
            site_note_.detail = " has no COORDINATE; the GRAPH has dimension " + std::to_string(dimension_);
            return;
        }
        if (!site_charge_.take_paid(1)) site_charge_.take(budget_, 1, rest(vertex_));
        site_types_.push_back(vertex_type_);
    }

    // Room for the sites the entry announces, reserved once instead of grown by doubling, when
    // the text could hold them and the budget has room.
    void size_sites() {
        sized_ = true;
        const std::uint64_t sites = std::min(vertices_, rest(vertex_) / kSiteChars + 1);
        if (sites == 0) return;
        if (site_charge_.prepay(budget_, sites)) site_types_.reserve(sites);
        std::uint64_t values = 0;
        if (__builtin_mul_overflow(sites, dimension_, &values) || values > rest(vertex_) / kValueChars + 1)
            return;
        if (values != 0 && coordinate_charge_.prepay(budget_, values)) coordinates_.reserve(values);
    }

    void coordinate(std::string_view text) {
        // A list of k numbers takes at least 2k - 1 characters.
        coordinate_charge_.take(budget_, text.size() / 2 + 1, rest(coordinate_));
        const std::size_t before = coordinates_.size();
        std::uint64_t k = 0;
        if (!append_number_list(text, coordinates_, k)) {
            site_status_ = invalid_numeric_value();
            site_note_.detail = ": " + malformed_list_detail(text, false);
        } else if (k != dimension_) {
            site_status_ = ModelError::dimension_mismatch("site coordinate dimension mismatch");
            site_note_.detail = " holds " + counted(k, "number", "numbers") + "; the GRAPH has dimension " +
                                std::to_string(dimension_);
        }
        if (!site_status_) {
            site_note_.element = coordinate_;
            coordinates_.resize(before);
        }
    }

    // Returns false: no text is wanted.
    [[gnu::noinline]] bool edge(std::string_view local, std::span<const Attribute> attributes) {
        if (!bond_status_) return false;
        // The source is read first; the target only once the source is sound.
        std::uint64_t s, t;
        if (!vertex_number(local, attributes, 1, "source", s) ||
            !vertex_number(local, attributes, 2, "target", t))
            return false;
        if (!bond_charge_.take_paid(1)) bond_charge_.take(budget_, 1, rest(local));
        // Vertex numbers count from 1; 0 wraps to 2^64 - 1, which the graph refuses.
        const std::uint64_t source = s - 1, target = t - 1;
        const std::uint64_t last = std::max(source, target);
        last_end_ = std::max(last_end_, last);
        has_loop_ = has_loop_ || source == target;
        if ((last >= announced_sites() || source == target) && !suspect_at_.data()) {
            suspect_ = bond_types_.size();
            suspect_at_ = local;
        }
        edges_.push_pair(source, target);
        bond_types_.push_back(read_type_attribute(attribute_value(attributes, 0, "type")));
        return false;
    }

    // The `end` attribute (source or target) of an EDGE into `number`; false after noting the bond
    // failure.
    template <std::size_t N>
    bool vertex_number(std::string_view local, std::span<const Attribute> attributes, std::size_t hint,
                       const char (&end)[N], std::uint64_t& number) {
        const std::string_view* value = attribute_value(attributes, hint, end);
        if (value) {
            if (auto v = parse_unsigned(*value)) [[likely]] {
                number = *v;
                return true;
            }
        }
        refuse_bond(local, attributes, value, end);
        return false;
    }

    [[gnu::noinline]] void refuse_bond(std::string_view local, std::span<const Attribute> attributes,
                                       const std::string_view* value, const char* end) {
        auto refused = read_index_attribute(value ? std::optional(*value) : std::nullopt,
                                            end);  // the error every reader gives
        bond_status_ = std::move(refused.error());
        if (!value) {
            bond_note_.element = local;
            bond_note_.detail = std::string(" has no ") + end + " attribute";
        } else {
            bond_note_.attribute = AttributePlace(local, attributes, end);
            bond_note_.detail = std::string(": ") + kNotVertex;
        }
    }

    // Puts every bond read to the graph's own check against `n` sites; the EDGE of a refused one
    // is looked for then, by its number among the EDGE elements of the entry.
    void check_bonds(std::uint64_t n) const {
        for (std::uint64_t b = 0; b < bond_types_.size(); ++b) {
            try {
                check_bond(edges_[2 * b], edges_[2 * b + 1], n);
            } catch (ContractViolation& refused) {
                refused.set_note(refused_bond_note(b, n));
                throw;
            }
        }
    }

    std::string refused_bond_note(std::uint64_t b, std::uint64_t n) const {
        const std::uint64_t source = edges_[2 * b] + 1, target = edges_[2 * b + 1] + 1;
        std::string detail;
        if (source == 0 || source > n) detail = end_detail("source", source, n);
        else if (target == 0 || target > n) detail = end_detail("target", target, n);
        else
            detail = "source and target are both vertex " + std::to_string(source) +
                     "; a bond joins two different sites";
        // Where the sites are announced, the first bond the graph refuses is the first suspect.
        const std::string_view edge =
            b == suspect_ && suspect_at_.data() ? suspect_at_ : entry_child(text_, "GRAPH", name_, "EDGE", b);
        return (edge.empty() ? std::string("EDGE") : element_place(text_, edge)) + ": " + detail;
    }

    // The site count as far as the entry tells before its end: once it announces one, the graph has
    // that many sites or the reading fails on the disagreement.
    std::uint64_t announced_sites() const { return vertices_ != 0 ? vertices_ : UINT64_MAX; }

    // The characters of the text from `local`, a name the reader reported, on.
    std::uint64_t rest(std::string_view local) const {
        const char* end = text_.data() + text_.size();
        return local.data() >= text_.data() && local.data() <= end ? std::uint64_t(end - local.data()) : 0;
    }

    static std::string end_detail(const char* end, std::uint64_t vertex, std::uint64_t sites) {
        std::string detail = std::string(end) + " vertex " + std::to_string(vertex);
        if (vertex == 0) return detail + "; vertex numbers count from 1";
        return detail + ", but the GRAPH has " + counted(sites, "vertex", "vertices");
    }

    std::string_view text_;
    std::string_view name_;
    EntrySelector selector_;
    DocumentBudget budget_;
    bool in_entry_ = false;
    std::string_view entry_;  // local names, views into the text, for the notes
    std::string_view vertex_;
    std::string_view coordinate_;
    std::uint64_t dimension_ = 0;
    std::uint64_t vertices_ = 0;
    bool sized_ = false;

    bool in_vertex_ = false;
    bool has_coordinate_ = false;
    bool coordinate_open_ = false;
    std::int32_t vertex_type_ = 0;
    // The first failure met among the sites and among the bonds; later ones are not looked for.
    Status site_status_;
    PendingNote site_note_;
    Status bond_status_;
    PendingNote bond_note_;
    // The largest site index of a bond read, and whether one joins a site to itself.
    std::uint64_t last_end_ = 0;
    bool has_loop_ = false;
    // The first bond with a loop or an end beyond the announced sites, and its EDGE.
    std::uint64_t suspect_ = 0;
    std::string_view suspect_at_;

    // Arrays that grow by doubling hold up to three times their items for a moment.
    ItemCharge site_charge_{DocumentBudget::kGrowth * sizeof(std::int32_t), kSiteChars, "a graph site"};
    ItemCharge coordinate_charge_{DocumentBudget::kGrowth * sizeof(double), kValueChars,
                                  "graph site coordinates"};
    ItemCharge bond_charge_{DocumentBudget::kGrowth * (2 * sizeof(std::uint64_t) + sizeof(std::int32_t)),
                            kBondChars, "a graph bond"};
    BigVector<double> coordinates_;
    BigVector<std::int32_t> site_types_;
    IndexList edges_;
    BigVector<std::int32_t> bond_types_;
};

}  // namespace

Result<Graph> read_graph_entry(std::string_view text, std::string_view name, ArrivingText* arriving) {
    GraphReader reader(text, name);
    MORVANE_TRY_STATUS(parse_xml(text, reader, arriving));
    return std::move(reader).finish();
}

}  // namespace morvane::xml
