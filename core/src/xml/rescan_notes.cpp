// The notes that need a second reading of the document: a failed read is rare, and reading again
// then costs nothing on the way of every successful read.
#include <string>
#include <unordered_set>
#include <vector>

#include "xml/document.hpp"
#include "xml/notes.hpp"

namespace morvane::xml {

namespace {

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
        if (seen_.size() > shown_.size()) note += " and " + std::to_string(seen_.size() - shown_.size()) + " more";
        return note;
    }

private:
    std::string_view kind_;
    std::unordered_set<std::string> seen_;
    std::vector<std::string> shown_;
};

// Follows the GRAPH reader: first the number of sites, then the bonds in document order, checked
// as the graph checks them (both ends in range, then no self loop).
class RefusedEdge final : public ContentHandler {
public:
    RefusedEdge(std::string_view document, std::string_view name, const std::uint64_t* sites)
        : document_(document), selector_("GRAPH", name), sites_(sites) {}

    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        if (depth == 0) {
            selector_.root(local);
        } else if (depth == 1) {
            in_entry_ = selector_.is_entry(local, attributes);
            if (in_entry_ && !sites_) {
                if (auto v = find_attribute(attributes, "vertices")) vertices_ = parse_unsigned(*v).value_or(0);
            }
        } else if (depth == 2 && in_entry_) {
            if (!sites_ && local == "VERTEX") ++vertex_elements_;
            if (sites_ && !done_ && local == "EDGE") edge(local, attributes);
        }
        return false;
    }
    void text(std::string_view) override {}
    void close(std::size_t depth) override {
        if (depth == 1) in_entry_ = false;
    }

    std::uint64_t sites() const { return vertex_elements_ != 0 ? vertex_elements_ : vertices_; }
    const std::string& note() const { return note_; }

private:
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
    EntrySelector selector_;
    const std::uint64_t* sites_;  // null while counting the sites
    bool in_entry_ = false;
    bool done_ = false;
    std::uint64_t vertices_ = 0;
    std::uint64_t vertex_elements_ = 0;
    std::string note_;
};

}  // namespace

std::string entry_names_note(std::string_view document, std::string_view kind) {
    EntryNames names(kind);
    if (parse_xml(document, names)) return {};
    return names.note();
}

std::string refused_edge_note(std::string_view document, std::string_view name) {
    RefusedEdge counting(document, name, nullptr);
    if (parse_xml(document, counting)) return {};
    const std::uint64_t sites = counting.sites();
    RefusedEdge finding(document, name, &sites);
    if (parse_xml(document, finding)) return {};
    return finding.note();
}

}  // namespace morvane::xml
