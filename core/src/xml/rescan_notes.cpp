// The notes that need a second reading of the document. A failed read is rare; reading again then
// keeps every position and detail off the way of the successful reads.
#include <string>
#include <unordered_set>
#include <vector>

#include "xml/document.hpp"
#include "xml/notes.hpp"

namespace morvane::xml {

namespace {

// Follows one entry, found as the readers find it, and hands on what lies inside it (depth 2 is a
// child of the entry).
class InEntry : public ContentHandler {
public:
    InEntry(std::string_view kind, std::string_view name) : selector_(kind, name) {}

    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) final {
        if (depth <= 1) {
            in_entry_ = selector_.opens_entry(depth, local, attributes);
            if (in_entry_) entry(attributes);
            return false;
        }
        return in_entry_ && inside(depth, local, attributes);
    }
    void text(std::string_view) override {}
    void close(std::size_t depth) final {
        if (depth == 1) in_entry_ = false;
        else if (in_entry_) closed(depth);
    }

protected:
    virtual void entry(std::span<const Attribute>) {}
    // Returns whether the element's text is wanted.
    virtual bool inside(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) = 0;
    virtual void closed(std::size_t) {}

private:
    EntrySelector selector_;
    bool in_entry_ = false;
};

// The VERTEX numbered `index` (from 0) of a GRAPH entry and its first COORDINATE: what the GRAPH
// reader refused there.
class GraphSite final : public InEntry {
public:
    GraphSite(std::string_view document, std::string_view name, std::uint64_t dimension, std::uint64_t index)
        : InEntry("GRAPH", name), document_(document), dimension_(dimension), index_(index) {}

    void text(std::string_view text) override {
        coordinate_open_ = false;
        describe(text);
    }

    std::string note() const {
        if (vertex_.empty()) return {};
        if (coordinate_.empty()) {
            return element_place(document_, vertex_) + " has no COORDINATE; the GRAPH has dimension " +
                   std::to_string(dimension_);
        }
        return element_place(document_, coordinate_) + detail_;
    }

private:
    bool inside(std::size_t depth, std::string_view local, std::span<const Attribute>) override {
        if (depth == 2) {
            in_vertex_ = local == "VERTEX" && seen_++ == index_;
            if (in_vertex_) vertex_ = local;
        } else if (depth == 3 && in_vertex_ && coordinate_.empty() && local == "COORDINATE") {
            coordinate_ = local;
            coordinate_open_ = true;
            return true;
        }
        return false;
    }
    void closed(std::size_t depth) override {
        if (depth == 2) {
            in_vertex_ = false;
        } else if (depth == 3 && coordinate_open_) {
            coordinate_open_ = false;
            describe({});  // no text: the empty list
        }
    }

    void describe(std::string_view list) {
        const bool malformed =
            !for_each_item(list, [](std::string_view item) { return parse_float_token(item).has_value(); });
        if (malformed) detail_ = ": " + malformed_list_detail(list, false);
        else
            detail_ =
                " holds " + count_numbers(list) + "; the GRAPH has dimension " + std::to_string(dimension_);
    }

    std::string_view document_;
    std::uint64_t dimension_;
    std::uint64_t index_;
    std::uint64_t seen_ = 0;
    bool in_vertex_ = false;
    bool coordinate_open_ = false;
    std::string_view vertex_, coordinate_;  // local names, views into the document
    std::string detail_;
};

// The EDGE numbered `index` (from 0) of a GRAPH entry: its missing or malformed end.
class GraphEdge final : public InEntry {
public:
    GraphEdge(std::string_view document, std::string_view name, std::uint64_t index)
        : InEntry("GRAPH", name), document_(document), index_(index) {}

    const std::string& note() const { return note_; }

private:
    bool inside(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        if (depth != 2 || local != "EDGE" || seen_++ != index_) return false;
        // The source is read first; the target only once the source is sound.
        const char* end =
            read_index_attribute(find_attribute(attributes, "source"), "source") ? "target" : "source";
        if (!find_attribute(attributes, end))
            note_ = element_place(document_, local) + " has no " + end + " attribute";
        else note_ = attribute_place(document_, "EDGE", attributes, end) + ": " + kNotVertex;
        return false;
    }

    std::string_view document_;
    std::uint64_t index_;
    std::uint64_t seen_ = 0;
    std::string note_;
};

// Follows the GRAPH reader: first the number of sites, then the bonds in document order, checked
// as the graph checks them (both ends in range, then no self loop).
class RefusedEdge final : public InEntry {
public:
    RefusedEdge(std::string_view document, std::string_view name, const std::uint64_t* sites)
        : InEntry("GRAPH", name), document_(document), sites_(sites) {}

    std::uint64_t sites() const { return vertex_elements_ != 0 ? vertex_elements_ : vertices_; }
    const std::string& note() const { return note_; }

private:
    void entry(std::span<const Attribute> attributes) override {
        if (auto v = find_attribute(attributes, "vertices")) vertices_ = parse_unsigned(*v).value_or(0);
    }
    bool inside(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        if (depth != 2) return false;
        if (!sites_ && local == "VERTEX") ++vertex_elements_;
        if (sites_ && !done_ && local == "EDGE") edge(local, attributes);
        return false;
    }

    void edge(std::string_view local, std::span<const Attribute> attributes) {
        auto s = read_index_attribute(find_attribute(attributes, "source"), "source");
        auto t = read_index_attribute(find_attribute(attributes, "target"), "target");
        // The reader stops at a malformed EDGE: no bond from here on reached the graph.
        if (!s || !t) {
            done_ = true;
            return;
        }
        const std::uint64_t n = *sites_;
        std::string detail;
        if (s.value() == 0 || s.value() > n) detail = end_detail("source", s.value(), n);
        else if (t.value() == 0 || t.value() > n) detail = end_detail("target", t.value(), n);
        else if (s.value() == t.value())
            detail = "source and target are both vertex " + std::to_string(s.value()) +
                     "; a bond joins two different sites";
        if (detail.empty()) return;
        done_ = true;
        note_ = element_place(document_, local) + ": " + detail;
    }

    static std::string end_detail(const char* end, std::uint64_t vertex, std::uint64_t sites) {
        std::string detail = std::string(end) + " vertex " + std::to_string(vertex);
        if (vertex == 0) return detail + "; vertex numbers count from 1";
        return detail + ", but the GRAPH has " + counted(sites, "vertex", "vertices");
    }

    std::string_view document_;
    const std::uint64_t* sites_;  // null while counting the sites
    bool done_ = false;
    std::uint64_t vertices_ = 0;
    std::uint64_t vertex_elements_ = 0;
    std::string note_;
};

class EntryNames final : public ContentHandler {
public:
    static constexpr std::size_t kShown = 10;

    explicit EntryNames(std::string_view kind) : kind_(kind) {}

    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        if (depth != 1 || local != kind_) return false;
        // An entry without a name can never be found, so it is not offered.
        if (auto name = find_attribute(attributes, "name")) {
            std::string s(*name);
            if (seen_.insert(s).second && shown_.size() < kShown) shown_.push_back(std::move(s));
        }
        return false;
    }
    void text(std::string_view) override {}
    void close(std::size_t) override {}

    std::string note() const {
        if (seen_.empty()) return "the document holds no " + std::string(kind_) + " entry";
        std::string note = std::string(kind_) + " entries in the document: ";
        for (std::size_t i = 0; i < shown_.size(); ++i) note += (i ? ", " : "") + quoted(shown_[i]);
        if (seen_.size() > shown_.size())
            note += " and " + std::to_string(seen_.size() - shown_.size()) + " more";
        return note;
    }

private:
    std::string_view kind_;
    std::unordered_set<std::string> seen_;
    std::vector<std::string> shown_;
};

}  // namespace

std::string graph_site_note(std::string_view document, std::string_view name, std::uint64_t dimension,
                            std::uint64_t index) {
    GraphSite site(document, name, dimension, index);
    if (!parse_xml(document, site)) return {};
    return site.note();
}

std::string graph_edge_note(std::string_view document, std::string_view name, std::uint64_t index) {
    GraphEdge edge(document, name, index);
    if (!parse_xml(document, edge)) return {};
    return edge.note();
}

std::string refused_edge_note(std::string_view document, std::string_view name) {
    RefusedEdge counting(document, name, nullptr);
    if (!parse_xml(document, counting)) return {};
    const std::uint64_t sites = counting.sites();
    RefusedEdge finding(document, name, &sites);
    if (!parse_xml(document, finding)) return {};
    return finding.note();
}

std::string entry_names_note(std::string_view document, std::string_view kind) {
    EntryNames names(kind);
    if (!parse_xml(document, names)) return {};
    return names.note();
}

}  // namespace morvane::xml
