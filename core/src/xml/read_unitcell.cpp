// UNITCELL entry -> Unitcell, read while the document is parsed: a site goes into the cell as its
// VERTEX closes and a bond as its EDGE closes (or, when it refers to a site not read yet, once the
// sites are complete), so no tree of the (possibly huge) entry is built.
// A failure is noted where it is met, its note built then from what the reader holds of the
// element at fault, and reported after the whole text has been read, in the order the checks
// would meet it: XML, lookup, dimension, sites, site count, bonds. Sites come before bonds
// whatever the order of the elements in the entry.
#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "contract.hpp"
#include "storage.hpp"
#include "unitcell.hpp"
#include "xml/document.hpp"
#include "xml/document_budget.hpp"
#include "xml/entries.hpp"
#include "xml/notes.hpp"
#include "xml/waiting_bonds.hpp"

namespace morvane::xml {

namespace {

constexpr const char* kZeroVertex = "vertex numbers count from 1";

// "<VERTEX/>": a text lists at most its size over this many sites.
constexpr std::uint64_t kShortestVertex = 9;

// Items appended one by one to an array that grows by doubling are charged kGrowth times their
// size, a block of them at a time. Near the limit they are charged one by one, so that the
// refusal comes at the same item as if each were charged alone. `item_bytes()` gives the charge
// of one item; it is asked for only when a block is charged, since it may refuse an absurd size.
class GrowthCharge {
public:
    template <class F>
    void one(DocumentBudget& budget, F&& item_bytes, const char* what) {
        if (left_ == 0) refill(budget, item_bytes(), what);
        --left_;
    }

private:
    static constexpr std::uint64_t kBlockBytes = std::uint64_t(64) << 10;

    void refill(DocumentBudget& budget, std::uint64_t item_bytes, const char* what) {
        std::uint64_t count =
            std::max<std::uint64_t>(1, kBlockBytes / std::max<std::uint64_t>(1, item_bytes));
        if (count > 1 && count * item_bytes > budget.limit() - budget.used()) count = 1;
        budget.charge(count, item_bytes, what);
        left_ = count;
    }

    std::uint64_t left_ = 0;
};

// Bytes of `count` items of `per_component` bytes for each of d components and `fixed` more, or
// nothing when that does not fit in 64 bits.
std::optional<std::uint64_t> items_bytes(std::uint64_t count, std::uint64_t d, std::uint64_t per_component,
                                         std::uint64_t fixed) {
    std::uint64_t item, bytes;
    if (__builtin_mul_overflow(d, per_component, &item) || __builtin_add_overflow(item, fixed, &item) ||
        __builtin_mul_overflow(count, item, &bytes))
        return std::nullopt;
    return bytes;
}

// For a coordinate the unit cell refuses: the first value outside [0, 1), as written.
std::string out_of_range_note(std::string_view document, std::string_view coordinate, std::string_view list) {
    std::string detail = "a value outside [0, 1)";
    for_each_item(list, [&](std::string_view item) {
        const double x = parse_float_token(item).value_or(0.0);
        const bool ok = x >= 0.0 && x < 1.0;
        if (!ok) detail = quoted(item) + " is outside [0, 1)";
        return ok;
    });
    return element_place(document, coordinate) + ": " + detail +
           "; unit cell coordinates are fractions of the basis vectors, each at least 0 and below 1";
}

struct EndMessages {
    const char* tag;
    const char* invalid_vertex;
    const char* zero_vertex;
    const char* offset_mismatch;
};

constexpr EndMessages kSource{"SOURCE", "invalid SOURCE vertex", "SOURCE vertex is 1-based",
                              "SOURCE offset dimension mismatch"};
constexpr EndMessages kTarget{"TARGET", "invalid TARGET vertex", "TARGET vertex is 1-based",
                              "TARGET offset dimension mismatch"};

// What the SOURCE (or TARGET) children of the open EDGE have told so far. The first child gives
// the vertex; every child, when it has them, a vertex that must be sound and an offset, the last
// one given being the end's offset.
struct End {
    explicit End(const EndMessages& m) : messages(m) {}

    void reset() {
        children = 0;
        first_failure.reset();
        later_failure.reset();
        has_offset = false;
    }

    const EndMessages& messages;
    std::uint64_t children = 0;
    std::uint64_t vertex = 0;                 // of the first child, when sound (at least 1)
    std::optional<ModelError> first_failure;  // of the first child's vertex
    std::optional<ModelError> later_failure;  // the first among the children's vertices and offsets
    bool has_offset = false;
    std::vector<std::int64_t> offset;  // the offset in force
};

class CellReader final : public ContentHandler {
public:
    CellReader(std::string_view text, std::string_view name)
        : text_(text), selector_("UNITCELL", name), budget_(text.size()) {}

    // Each kind of element has its own function, called last: open() itself then keeps nothing
    // across a call and needs no frame of its own, for the calls of nearly every element.
    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        // The children of sites and bonds, then sites and bonds: nearly every element.
        if (depth == 3) {
            // Only an open VERTEX or EDGE of the entry sets these.
            if (in_vertex_) return is_name(local, "COORDINATE") && coordinate(local);
            if (in_edge_) {
                if (is_name(local, "SOURCE")) return end(source_, local, attributes);
                if (is_name(local, "TARGET")) return end(target_, local, attributes);
            }
            return false;
        }
        if (depth == 2) return entry_child(local, attributes);
        if (depth <= 1) return outer(depth, local, attributes);
        return false;
    }

    void text(std::string_view text) override { coordinate_text(text); }

    // As open(): the work is done in functions called last.
    void close(std::size_t depth) override {
        if (!in_entry_) return;
        if (depth == 3) {
            if (coordinate_open_) coordinate_text({});  // no text: the empty list
        } else if (depth == 2) {
            if (in_vertex_) close_vertex();
            else if (in_edge_) close_edge();
        } else if (depth == 1) {
            in_entry_ = false;
        }
    }

    Result<Unitcell> finish() && {
        MORVANE_TRY_STATUS(selector_.outcome(text_));
        if (!entry_status_) return std::move(entry_status_.error());
        if (site_failure_) return std::move(*site_failure_);
        if (!refused_site_.empty()) refuse_site();
        MORVANE_TRY_STATUS(complete_sites());
        add_waiting_bonds();
        if (bond_failure_) return std::move(*bond_failure_);
        return std::move(*cell_);
    }

private:
    bool reading_sites() const { return !site_failure_ && refused_site_.empty(); }
    bool reading_bonds() const { return reading_sites() && !bond_failure_; }

    // Sites and bonds in the cell's own arrays, charged with room for their growth.
    std::uint64_t site_growth_bytes() const {
        return checked_mul(DocumentBudget::kGrowth,
                           checked_add(checked_mul(d_, sizeof(double), "unit cell sites"),
                                       sizeof(std::int32_t), "unit cell sites"),
                           "unit cell sites");
    }
    std::uint64_t bond_growth_bytes() const {
        return checked_mul(DocumentBudget::kGrowth,
                           checked_add(checked_mul(d_, sizeof(std::int64_t), "unit cell bonds"),
                                       sizeof(Unitcell::Bond), "unit cell bonds"),
                           "unit cell bonds");
    }

    [[gnu::noinline]] bool outer(std::size_t depth, std::string_view local,
                                 std::span<const Attribute> attributes) {
        in_entry_ = selector_.opens_entry(depth, local, attributes);
        if (in_entry_) entry(local, attributes);
        return false;
    }

    [[gnu::noinline]] bool entry_child(std::string_view local, std::span<const Attribute> attributes) {
        if (!in_entry_ || !cell_) return false;
        in_vertex_ = in_edge_ = false;
        if (is_name(local, "EDGE")) edge(local, attributes);
        else if (is_name(local, "VERTEX")) vertex(attributes);
        return false;
    }

    void entry(std::string_view local, std::span<const Attribute> attributes) {
        entry_ = local;
        auto dimension = find_attribute(attributes, "dimension");
        if (!dimension) {
            entry_status_ = ModelError::missing_attribute("dimension")
                                .with_note(element_place(text_, local) + " has no dimension attribute");
            return;
        }
        auto parsed = parse_unsigned(*dimension);
        if (!parsed) {
            entry_status_ = ModelError::invalid_format("dimension")
                                .with_note(attribute_place(text_, local, attributes, "dimension") +
                                           ": not an unsigned decimal");
            return;
        }
        d_ = *parsed;
        if (auto v = find_attribute(attributes, "vertices")) vertices_ = parse_unsigned(*v).value_or(0);
        cell_.emplace(d_);
        waiting_.emplace(d_);
        // A count the text can hold and the budget allows sizes the sites at once. Otherwise they
        // grow as they come: a count that does not match the VERTEX elements fails the read, and
        // the sites at the origin that a count alone asks for are made at the end.
        if (vertices_ == 0 || vertices_ > text_.size() / kShortestVertex) return;
        auto bytes = items_bytes(vertices_, d_, sizeof(double), sizeof(std::int32_t));
        if (!bytes || *bytes > budget_.limit() - budget_.used()) return;
        budget_.charge(vertices_, *bytes / vertices_, "unit cell sites");
        cell_->reserve(vertices_, 0);
        sites_reserved_ = true;
    }

    // ---- sites

    void vertex(std::span<const Attribute> attributes) {
        ++vertex_elements_;
        if (!reading_sites()) return;
        in_vertex_ = true;
        vertex_type_ = read_type_attribute(attribute_value(attributes, 0, "type"));
        has_coordinate_ = false;
        out_of_range_.clear();
        if (coordinate_.capacity() < d_) {
            // d comes from the document and may be absurd.
            budget_.charge(d_, sizeof(double), "unit cell site coordinate components");
            coordinate_.reserve(d_);
        }
    }

    bool coordinate(std::string_view local) {
        if (has_coordinate_) [[unlikely]]
            return second_coordinate(local);
        has_coordinate_ = coordinate_open_ = true;
        coordinate_element_ = local;
        return true;
    }

    [[gnu::noinline]] bool second_coordinate(std::string_view local) {
        fail_site(ModelError::invalid_format("duplicated COORDINATE tag")
                      .with_note(element_place(text_, local) + " is the second COORDINATE of its VERTEX"));
        return false;
    }

    [[gnu::noinline]] void coordinate_text(std::string_view list) {
        coordinate_open_ = false;
        coordinate_.clear();
        std::uint64_t count = 0;
        if (!append_number_list(list, coordinate_, count)) {
            fail_site(invalid_numeric_value().with_note(element_place(text_, coordinate_element_) + ": " +
                                                        malformed_list_detail(list, false)));
        } else if (count != d_) {
            fail_site(ModelError::dimension_mismatch("site coordinate dimension mismatch")
                          .with_note(element_place(text_, coordinate_element_) + " holds " +
                                     count_numbers(list) + "; the UNITCELL has dimension " +
                                     std::to_string(d_)));
        } else {
            // The cell refuses the site as it is added, when its VERTEX closes; the written value
            // for the note is at hand only now.
            for (double x : coordinate_) {
                if (!(x >= 0.0 && x < 1.0)) {
                    out_of_range_ = out_of_range_note(text_, coordinate_element_, list);
                    break;
                }
            }
        }
    }

    void fail_site(ModelError error) {
        site_failure_ = std::move(error);
        in_vertex_ = coordinate_open_ = false;
    }

    [[gnu::noinline]] void close_vertex() {
        in_vertex_ = false;
        if (!has_coordinate_) coordinate_.assign(d_, 0.0);
        // Past a count given, the read fails whatever follows: the site is checked, not kept.
        const bool kept = vertices_ == 0 || cell_->num_sites() < vertices_;
        if (kept && !sites_reserved_)
            site_charge_.one(budget_, [this] { return site_growth_bytes(); }, "unit cell sites");
        if (!out_of_range_.empty()) {
            refused_site_ = std::move(out_of_range_);
            return;
        }
        if (kept) cell_->add_site(coordinate_, vertex_type_);
    }

    // The cell's own refusal of the site the reader found out of range, with the note.
    [[noreturn]] void refuse_site() {
        try {
            cell_->add_site(coordinate_, vertex_type_);
        } catch (ContractViolation& refused) {
            refused.set_note(std::move(refused_site_));
            throw;
        }
        // The cell checks the range as the reader does; taking the site would be a fault of ours.
        contract_failed("site coordinate out of range", __FILE__, __LINE__);
    }

    // The site count: the VERTEX elements must match a count given, and a count without VERTEX
    // elements makes that many sites at the origin.
    Status complete_sites() {
        if (vertex_elements_ != 0) {
            if (vertices_ != 0 && vertices_ != vertex_elements_) {
                return ModelError::dimension_mismatch("inconsistent number of sites")
                    .with_note(element_place(text_, entry_) + ": vertices is " + std::to_string(vertices_) +
                               ", but the entry holds " +
                               counted(vertex_elements_, "VERTEX element", "VERTEX elements"));
            }
            return {};
        }
        if (vertices_ == 0) return {};
        if (coordinate_.capacity() < d_)
            budget_.charge(d_, sizeof(double), "unit cell site coordinate components");
        coordinate_.assign(d_, 0.0);
        if (!sites_reserved_) {
            budget_.charge(vertices_,
                           checked_add(checked_mul(d_, sizeof(double), "unit cell sites"),
                                       sizeof(std::int32_t), "unit cell sites"),
                           "unit cell sites");
            cell_->reserve(vertices_, cell_->num_bonds());
        }
        for (std::uint64_t i = 0; i < vertices_; ++i) cell_->add_site(coordinate_, 0);
        return {};
    }

    // ---- bonds

    void edge(std::string_view local, std::span<const Attribute> attributes) {
        if (!reading_bonds()) return;
        in_edge_ = true;
        edge_element_ = local;
        edge_type_ = read_type_attribute(attribute_value(attributes, 0, "type"));
        source_.reset();
        target_.reset();
    }

    // Attribute positions are those our writer gives; others are found by search. Returns false:
    // no text is wanted.
    [[gnu::noinline]] bool end(End& e, std::string_view local, std::span<const Attribute> attributes) {
        const bool first = e.children++ == 0;
        const std::string_view* vertex = attribute_value(attributes, 0, "vertex");
        if (first) {
            const auto v = vertex ? parse_unsigned(*vertex) : std::nullopt;
            // A first child without a sound vertex fails the EDGE before any offset counts.
            if (!v || *v == 0) [[unlikely]] {
                e.first_failure = vertex_failure(local, attributes, vertex, v.has_value(),
                                                 {"invalid vertex", "vertex is 1-based"});
                return false;
            }
            e.vertex = *v;
        } else {
            if (e.first_failure || e.later_failure) return false;
            if (vertex) {
                const auto v = parse_unsigned(*vertex);
                if (!v || *v == 0) [[unlikely]] {
                    e.later_failure = vertex_failure(local, attributes, vertex, v.has_value(),
                                                     {e.messages.invalid_vertex, e.messages.zero_vertex});
                    return false;
                }
            }
        }
        const std::string_view* offset = attribute_value(attributes, 1, "offset");
        if (!offset) return false;
        // Read in place: a list that fails the end fails its EDGE, so the offset before it is not
        // needed again.
        e.offset.clear();
        std::uint64_t count = 0;
        const bool is_list = append_number_list(*offset, e.offset, count);
        if (is_list && count == d_) [[likely]] {
            e.has_offset = true;
            return false;
        }
        e.later_failure = offset_failure(e.messages, local, attributes, *offset, is_list);
        return false;
    }

    struct VertexMessages {
        const char* invalid;
        const char* zero;
    };

    // The failure of a vertex attribute: absent (only a first child's counts), not a number, or 0.
    [[gnu::noinline]] ModelError vertex_failure(std::string_view local, std::span<const Attribute> attributes,
                                                const std::string_view* vertex, bool is_number,
                                                VertexMessages messages) const {
        if (!vertex) {
            return ModelError::missing_attribute("vertex").with_note(element_place(text_, local) +
                                                                     " has no vertex attribute");
        }
        const std::string place = attribute_place(text_, local, attributes, "vertex") + ": ";
        if (!is_number) return ModelError::invalid_format(messages.invalid).with_note(place + kNotVertex);
        return ModelError::invalid_format(messages.zero).with_note(place + kZeroVertex);
    }

    // The failure of an offset that is not a list of numbers, or not of d of them.
    [[gnu::noinline]] ModelError offset_failure(const EndMessages& messages, std::string_view local,
                                                std::span<const Attribute> attributes,
                                                std::string_view offset, bool is_list) const {
        const std::string place = attribute_place(text_, local, attributes, "offset") + ": ";
        if (!is_list) return invalid_numeric_value().with_note(place + malformed_list_detail(offset, true));
        return ModelError::dimension_mismatch(messages.offset_mismatch)
            .with_note(place + count_numbers(offset) + "; the UNITCELL has dimension " + std::to_string(d_));
    }

    // The first failure of the EDGE just closed: its first SOURCE, its first TARGET, then every
    // SOURCE child and every TARGET child.
    std::optional<ModelError> edge_failure() {
        for (End* e : {&source_, &target_}) {
            if (e->children == 0) {
                return ModelError::missing_attribute(e->messages.tag)
                    .with_note(element_place(text_, edge_element_) + " has no " + e->messages.tag);
            }
            if (e->first_failure) return std::move(e->first_failure);
        }
        if (offset_.capacity() < d_) {
            budget_.charge(d_, sizeof(std::int64_t), "unit cell bond offset components");
            offset_.reserve(d_);
        }
        if (source_.later_failure) return std::move(source_.later_failure);
        if (target_.later_failure) return std::move(target_.later_failure);
        return std::nullopt;
    }

    [[gnu::noinline]] void close_edge() {
        in_edge_ = false;
        // Once a bond has been added, offset_ has its d components: only a failure is left to find.
        const bool sound = source_.children != 0 && target_.children != 0 && !source_.first_failure &&
                           !target_.first_failure && !source_.later_failure && !target_.later_failure;
        if (!sound || offset_.size() != d_) [[unlikely]] {
            if (auto failure = edge_failure()) {
                bond_failure_ = std::move(failure);
                return;
            }
            offset_.resize(d_);
        }
        // The bond's offset is its target's offset less its source's: a two's-complement
        // wrap-around, done in unsigned arithmetic.
        for (std::uint64_t k = 0; k < d_; ++k) {
            const auto s = source_.has_offset ? static_cast<std::uint64_t>(source_.offset[k]) : 0;
            const auto t = target_.has_offset ? static_cast<std::uint64_t>(target_.offset[k]) : 0;
            offset_[k] = static_cast<std::int64_t>(t - s);
        }
        const std::uint64_t s = source_.vertex - 1, t = target_.vertex - 1, n = cell_->num_sites();
        // A bond to sites the cell already has can join it now: the sites are there to stay. From
        // the first one that cannot, the bonds wait, in order, for the sites to be complete.
        if (waiting_->size() == 0 && s < n && t < n) {
            bond_charge_.one(budget_, [this] { return bond_growth_bytes(); }, "unit cell bonds");
            const std::uint64_t bonds = cell_->num_bonds();
            if (bonds == 0) first_bond_at_ = edge_element_.data();
            else if (bonds == kBondsBeforeEstimate) [[unlikely]] reserve_bonds();
            cell_->add_bond(s, t, offset_, edge_type_);
            return;
        }
        // The first bond the cell refuses at the end has an end beyond every earlier one: only
        // bonds that reach past all before them and past the sites there may be need their place.
        // A count given is the number of sites whenever bonds matter; without one, the sites
        // read so far may be all.
        const std::uint64_t reach = std::max(s, t) + 1;
        if (reach > waiting_reach_) {
            waiting_reach_ = reach;
            if (reach > (vertices_ != 0 ? vertices_ : n)) {
                candidate_charge_.one(
                    budget_, [] { return DocumentBudget::kGrowth * sizeof(Candidate); },
                    "unit cell bond places");
                candidates_.push_back({waiting_->size(), edge_element_.data()});
            }
        }
        waiting_->add(budget_, s, t, edge_type_, offset_);
    }

    // Room for the bonds still to come, at the rate of text the first ones took: a cell of many
    // bonds then needs none of the copies that growing by doubling makes. The estimate is charged
    // to the budget; when the budget or the system has no room for it, or when it is too low, the
    // bonds grow by doubling as before. One too high (text after the entry) leaves address space
    // that is never touched.
    void reserve_bonds() {
        const char* const here = edge_element_.data();
        const char* const end = text_.data() + text_.size();
        if (!first_bond_at_ || here <= first_bond_at_ || here > end) return;
        const std::uint64_t read = cell_->num_bonds();
        const auto span = static_cast<std::uint64_t>(here - first_bond_at_);
        const auto rest = static_cast<std::uint64_t>(end - here);
        std::uint64_t estimate = saturating_add(read, saturating_mul(rest, read) / span);
        estimate = saturating_add(estimate, estimate / 32);
        const std::uint64_t bytes =
            saturating_add(saturating_mul(d_, sizeof(std::int64_t)), sizeof(Unitcell::Bond));
        if (saturating_mul(estimate, bytes) > budget_.limit() - budget_.used()) return;
        try {
            budget_.charge(estimate, bytes, "unit cell bonds");
            cell_->reserve(cell_->num_sites(), estimate);
        } catch (const StorageRefused&) {
            // Growth by doubling asks for less at a time.
        }
    }

    // The waiting bonds join the cell in order; the cell refuses a bond to a site it lacks.
    void add_waiting_bonds() {
        const std::uint64_t count = waiting_->size();
        if (count == 0) return;
        budget_.charge(count,
                       checked_add(checked_mul(d_, sizeof(std::int64_t), "unit cell bonds"),
                                   sizeof(Unitcell::Bond), "unit cell bonds"),
                       "unit cell bonds");
        cell_->reserve(cell_->num_sites(), cell_->num_bonds() + count);
        std::uint64_t bond = 0, source = 0, target = 0;
        try {
            waiting_->drain([&](std::uint64_t b, std::uint64_t s, std::uint64_t t,
                                std::span<const std::int64_t> offset, std::int32_t type) {
                bond = b, source = s, target = t;
                cell_->add_bond(s, t, offset, type);
            });
        } catch (ContractViolation& refused) {
            refused.set_note(refused_bond_note(bond, source + 1, target + 1));
            throw;
        }
    }

    // Vertices s and t counted from 1, as the document has them.
    std::string refused_bond_note(std::uint64_t b, std::uint64_t s, std::uint64_t t) const {
        auto it = std::lower_bound(candidates_.begin(), candidates_.end(), b,
                                   [](const Candidate& c, std::uint64_t bond) { return c.bond < bond; });
        const char* edge = it != candidates_.end() && it->bond == b ? it->edge : "EDGE";
        const std::string_view element(edge, 4);
        const std::uint64_t n = cell_->num_sites();
        const bool source = s > n;
        return element_place(text_, element) + ": " + (source ? "SOURCE" : "TARGET") + " vertex " +
               std::to_string(source ? s : t) + ", but the UNITCELL has " + counted(n, "vertex", "vertices");
    }

    std::string_view text_;
    EntrySelector selector_;
    DocumentBudget budget_;
    bool in_entry_ = false;
    std::string_view entry_;  // local names are views into the text: for the notes of failures
    Status entry_status_;
    std::uint64_t d_ = 0;
    std::uint64_t vertices_ = 0;
    std::optional<Unitcell> cell_;  // from a sound dimension on

    // Sites. The first failure met among them ends their reading; later ones are not looked for.
    bool sites_reserved_ = false;
    GrowthCharge site_charge_;
    std::uint64_t vertex_elements_ = 0;
    bool in_vertex_ = false;
    bool has_coordinate_ = false;
    bool coordinate_open_ = false;
    std::int32_t vertex_type_ = 0;
    std::string_view coordinate_element_;
    std::vector<double> coordinate_;
    std::string out_of_range_;  // the note, when the open VERTEX's coordinate is out of range
    std::optional<ModelError> site_failure_;
    std::string refused_site_;  // the note of the site the cell will refuse

    // Bonds, likewise.
    GrowthCharge bond_charge_;
    // Bonds read before their count is estimated, and where the first one's EDGE is.
    static constexpr std::uint64_t kBondsBeforeEstimate = 4096;
    const char* first_bond_at_ = nullptr;
    bool in_edge_ = false;
    std::string_view edge_element_;
    std::int32_t edge_type_ = 0;
    End source_{kSource};
    End target_{kTarget};
    std::vector<std::int64_t> offset_;
    std::optional<ModelError> bond_failure_;

    // Bonds waiting for their sites, and those of them the cell may refuse, with their EDGE.
    struct Candidate {
        std::uint64_t bond;
        const char* edge;  // the local name "EDGE" in the text
    };
    std::optional<WaitingBonds> waiting_;
    std::uint64_t waiting_reach_ = 0;
    GrowthCharge candidate_charge_;
    std::deque<Candidate> candidates_;  // grows without moving, so frees nothing while reading
};

}  // namespace

Result<Unitcell> read_unitcell_entry(std::string_view text, std::string_view name, ArrivingText* arriving) {
    CellReader reader(text, name);
    MORVANE_TRY_STATUS(parse_xml(text, reader, arriving));
    return std::move(reader).finish();
}

}  // namespace morvane::xml
