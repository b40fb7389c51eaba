// Baselines for the graph reader, loaded by the benchmarks through ctypes: pugixml's DOM of a
// document alone, and the DOM walked into what a graph holds (coordinates through fast_float,
// integer attributes through std::from_chars, ends checked, then a CSR adjacency).
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <fast_float/fast_float.h>
#include <pugixml.hpp>

namespace {

// The arrays of a graph, in the widths the library uses below 2^32 sites.
struct ParsedGraph {
    std::uint32_t dimension = 0;
    std::vector<double> coordinates;
    std::vector<std::int32_t> site_types;
    std::vector<std::uint32_t> ends;  // source, target per bond, 0-based
    std::vector<std::int32_t> bond_types;
    std::vector<std::uint32_t> offsets;    // sites + 1
    std::vector<std::uint32_t> adjacency;  // neighbour, bond per item
};

template <class T>
bool integer(pugi::xml_node node, const char* name, T& out) {
    const char* text = node.attribute(name).value();
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && ptr == end;
}

bool coordinates(const char* text, std::uint32_t dimension, double* out) {
    const char* end = text + std::strlen(text);
    for (std::uint32_t k = 0; k < dimension; ++k) {
        while (text < end && *text == ' ') ++text;
        auto [ptr, ec] = fast_float::from_chars(text, end, out[k]);
        if (ec != std::errc()) return false;
        text = ptr;
    }
    while (text < end && *text == ' ') ++text;
    return text == end;
}

bool walk(pugi::xml_node graph, ParsedGraph& g) {
    std::uint32_t sites = 0;
    if (!integer(graph, "dimension", g.dimension) || !integer(graph, "vertices", sites)) return false;
    g.coordinates.resize(std::size_t(sites) * g.dimension);
    g.site_types.resize(sites);
    std::uint32_t site = 0;
    for (pugi::xml_node node = graph.first_child(); node; node = node.next_sibling()) {
        const char* name = node.name();
        if (std::strcmp(name, "VERTEX") == 0) {
            if (site == sites || !integer(node, "type", g.site_types[site])) return false;
            if (!coordinates(node.child_value("COORDINATE"), g.dimension,
                             g.coordinates.data() + std::size_t(site) * g.dimension))
                return false;
            ++site;
        } else if (std::strcmp(name, "EDGE") == 0) {
            std::int32_t type = 0;
            std::uint32_t source = 0, target = 0;
            if (!integer(node, "type", type) || !integer(node, "source", source) ||
                !integer(node, "target", target))
                return false;
            if (source < 1 || source > sites || target < 1 || target > sites) return false;
            g.ends.push_back(source - 1);
            g.ends.push_back(target - 1);
            g.bond_types.push_back(type);
        }
    }
    if (site != sites) return false;
    // Every bond in the lists of both of its ends, in bond order.
    std::size_t bonds = g.bond_types.size();
    g.offsets.assign(std::size_t(sites) + 1, 0);
    for (std::size_t b = 0; b < bonds; ++b) {
        ++g.offsets[g.ends[2 * b] + 1];
        ++g.offsets[g.ends[2 * b + 1] + 1];
    }
    for (std::size_t i = 0; i < sites; ++i) g.offsets[i + 1] += g.offsets[i];
    std::vector<std::uint32_t> cursor(g.offsets.begin(), g.offsets.end() - 1);
    g.adjacency.resize(4 * bonds);
    for (std::size_t b = 0; b < bonds; ++b) {
        std::uint32_t s = g.ends[2 * b], t = g.ends[2 * b + 1];
        std::uint32_t* at = g.adjacency.data() + 2 * std::size_t(cursor[s]++);
        at[0] = t;
        at[1] = std::uint32_t(b);
        at = g.adjacency.data() + 2 * std::size_t(cursor[t]++);
        at[0] = s;
        at[1] = std::uint32_t(b);
    }
    return true;
}

pugi::xml_node find_graph(const pugi::xml_document& doc, const char* name) {
    for (pugi::xml_node node : doc.child("LATTICES").children("GRAPH"))
        if (std::strcmp(node.attribute("name").value(), name) == 0) return node;
    return {};
}

}  // namespace

extern "C" {

// The DOM of `size` bytes (copied first, as load_buffer does), or null when they do not parse.
void* pugixml_parse(const char* text, std::size_t size) {
    auto* doc = new (std::nothrow) pugi::xml_document;
    if (doc && !doc->load_buffer(text, size, pugi::parse_default)) {
        delete doc;
        return nullptr;
    }
    return doc;
}

void pugixml_free(void* doc) { delete static_cast<pugi::xml_document*>(doc); }

// The graph `name` of the document: DOM, numbers and adjacency; null on any mistake.
void* pugixml_read_graph(const char* text, std::size_t size, const char* name) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text, size, pugi::parse_default)) return nullptr;
    pugi::xml_node graph = find_graph(doc, name);
    auto* g = new (std::nothrow) ParsedGraph;
    if (!g) return nullptr;
    try {
        if (graph && walk(graph, *g)) return g;
    } catch (const std::bad_alloc&) {
    }
    delete g;
    return nullptr;
}

void pugixml_graph_free(void* g) { delete static_cast<ParsedGraph*>(g); }

// Sites, bonds and sums of the coordinates and of the 0-based ends, to check against ours.
void pugixml_graph_summary(const void* graph, std::uint64_t* sites, std::uint64_t* bonds,
                           double* coordinate_sum, std::uint64_t* end_sum) {
    const auto& g = *static_cast<const ParsedGraph*>(graph);
    *sites = g.site_types.size();
    *bonds = g.bond_types.size();
    double sum = 0;
    for (double x : g.coordinates) sum += x;
    *coordinate_sum = sum;
    std::uint64_t ends = 0;
    for (std::uint32_t e : g.ends) ends += e;
    *end_sum = ends;
}
}
