// The Graph class: construction, properties, repr, per-site and per-bond queries, editing and
// bulk export. The lattice constructors and the document members live in their own files.
#include <cstring>
#include <string>

#include "classes.hpp"
#include "documents.hpp"
#include "frame/callable.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "frame/numpy.hpp"
#include "frame/reads.hpp"
#include "frame/result.hpp"
#include "graph_lattice.hpp"

namespace morvane::py {

namespace {

// A new buffer holding a copy of `values`, filled with one copy rather than element by element.
BigVector<std::int32_t> collect(std::span<const std::int32_t> values) {
    // The copy gives the array its own buffer, apart from the graph's storage. An empty span skips
    // the copy, since its data pointer may be null.
    BigVector<std::int32_t> out(values.size());
    if (!values.empty()) std::memcpy(out.data(), values.data(), values.size_bytes());
    return out;
}

void check_site(const Graph& g, std::uint64_t site, const char* name) {
    // The name prefixes the message, as in "target index out of range".
    if (site >= g.num_sites()) raise(PyExc_IndexError, std::string(name) + " index out of range");
}

// The site first, then the neighbour's place among the site's neighbours.
constexpr auto neighbor_index = [](const Graph& g, std::uint64_t site, std::uint64_t k) {
    // The site is checked first so that num_neighbors is asked only about a site that exists.
    site_index(g, site);
    check_index(k, g.num_neighbors(site), "neighbor index out of range");
};

using New = Callable<Graph, "Graph(dim)">;
// The type argument is unused: wrap always builds an instance of ClassOf<Graph>'s type, with the
// dimension converted by to_u64.
PyObject* graph_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        Args a = bind(New::signature, args, kwargs);
        return wrap(Graph(to_u64(a, 0)));
    });
}

using FullyConnected = Callable<Graph, "fully_connected(num_sites)">;
PyObject* fully_connected(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(FullyConnected::signature, args, n, kw);
        std::uint64_t sites = to_u64(a, 0);
        // The site count is converted outside run_contained, so only a model assertion is turned
        // into RuntimeError.
        return wrap(run_contained([&] { return Graph::fully_connected(sites); }));
    });
}

using SiteType = Callable<Graph, "site_type($self, site)">;
PyObject* site_type(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    // indexed_read decides from the type this lambda returns whether the read peeks at the graph
    // or takes it.
    return indexed_read<Graph>(SiteType::signature, self, args, n, kw, site_index,
                               [](const Graph& g, std::uint64_t s) { return g.site_type(s); });
}

using Coordinate = Callable<Graph, "coordinate($self, site)">;
PyObject* coordinate(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Graph>(Coordinate::signature, self, args, n, kw, site_index,
                               [](const Graph& g, std::uint64_t s) { return g.coordinate(s); });
}

using NumNeighbors = Callable<Graph, "num_neighbors($self, site)">;
PyObject* num_neighbors(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Graph>(NumNeighbors::signature, self, args, n, kw, site_index,
                               [](const Graph& g, std::uint64_t s) { return g.num_neighbors(s); });
}

using Neighbor = Callable<Graph, "neighbor($self, site, neighbor)">;
PyObject* neighbor(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    // The lambda takes two indices, so indexed_read converts both arguments, and neighbor_index
    // checks them in order.
    return indexed_read<Graph>(
        Neighbor::signature, self, args, n, kw, neighbor_index,
        [](const Graph& g, std::uint64_t s, std::uint64_t k) { return g.neighbor(s, k); });
}

using NeighborBond = Callable<Graph, "neighbor_bond($self, site, neighbor)">;
PyObject* neighbor_bond(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Graph>(
        NeighborBond::signature, self, args, n, kw, neighbor_index,
        [](const Graph& g, std::uint64_t s, std::uint64_t k) { return g.neighbor_bond(s, k); });
}

using BondType = Callable<Graph, "bond_type($self, bond)">;
PyObject* bond_type(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Graph>(BondType::signature, self, args, n, kw, bond_index,
                               [](const Graph& g, std::uint64_t b) { return g.bond_type(b); });
}

using Source = Callable<Graph, "source($self, bond)">;
PyObject* source(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Graph>(Source::signature, self, args, n, kw, bond_index,
                               [](const Graph& g, std::uint64_t b) { return g.source(b); });
}

using Target = Callable<Graph, "target($self, bond)">;
PyObject* target(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Graph>(Target::signature, self, args, n, kw, bond_index,
                               [](const Graph& g, std::uint64_t b) { return g.target(b); });
}

using EdgeSites = Callable<Graph, "edge_sites($self, bond)">;
PyObject* edge_sites(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    // The pair of (source, target) becomes a Python tuple through new_result.
    return indexed_read<Graph>(
        EdgeSites::signature, self, args, n, kw, bond_index,
        [](const Graph& g, std::uint64_t b) { return std::pair(g.source(b), g.target(b)); });
}

using AddSite = Callable<Graph, "add_site($self, coordinate, site_type=0)">;
PyObject* add_site(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(AddSite::signature, args, n, kw);
        // The graph is taken for writing before the arguments convert, so it stays held through
        // any Python code those conversions run.
        auto g = write_receiver<Graph>(self);
        std::vector<double> coordinate = to_float_seq(a, 0);
        std::int32_t type = to_i32(a, 1);
        // For example, a two-dimensional graph given the coordinate [1.0] is refused with
        // ValueError before the model is called.
        if (coordinate.size() != g->dimension())
            raise(PyExc_ValueError, dimension_mismatch("site coordinate", g->dimension(), coordinate.size()));
        // The result is the new site's index from the model.
        return new_index(run_contained([&] { return g->add_site(coordinate, type); }));
    });
}

using AddBond = Callable<Graph, "add_bond($self, source, target, bond_type=0)">;
PyObject* add_bond(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(AddBond::signature, args, n, kw);
        auto g = write_receiver<Graph>(self);
        std::uint64_t s = to_u64(a, 0), t = to_u64(a, 1);
        std::int32_t type = to_i32(a, 2);
        // Source is checked before target, and both before the self-loop test. So add_bond(3, 3)
        // on a two-site graph raises IndexError for the source, not ValueError.
        check_site(*g, s, "source");
        check_site(*g, t, "target");
        if (s == t) raise(PyExc_ValueError, "self loop is not allowed");
        return new_index(run_contained([&] { return g->add_bond(s, t, type); }));
    });
}

// Bulk export: the whole storage, as arrays or as lists, built while the graph is taken.
using Coordinates = Callable<Graph, "coordinates($self)">;
PyObject* coordinates(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) {
        // The result is a float64 array of shape (num_sites, dimension), copied from the graph's
        // row-major coordinates. With no sites the shape is (0, 0).
        return new_array_2d(Dtype::Float64, g.coordinates().data(), g.num_sites(), g.dimension());
    });
}

using SiteTypes = Callable<Graph, "site_types($self)">;
PyObject* site_types(PyObject* self, PyObject*) {
    // The array owns a copy of the types, so later edits to the graph do not show through it.
    return with_reading<Graph>(self, [](const Graph& g) { return new_array(collect(g.site_types())); });
}

using Edges = Callable<Graph, "edges($self)">;
PyObject* edges(PyObject* self, PyObject*) {
    // The result is a (num_bonds, 2) uint64 array of source and target per bond.
    return with_reading<Graph>(self,
                               [](const Graph& g) { return new_array_2d(g.edges(), g.num_bonds(), 2); });
}

using BondTypes = Callable<Graph, "bond_types($self)">;
PyObject* bond_types(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) { return new_array(collect(g.bond_types())); });
}

using CoordinatesList = Callable<Graph, "coordinates_list($self)">;
PyObject* coordinates_list(PyObject* self, PyObject*) {
    // This gives one inner list per site, each holding dimension floats.
    return with_reading<Graph>(
        self, [](const Graph& g) { return new_nested_list(g.coordinates(), g.num_sites(), g.dimension()); });
}

using SiteTypesList = Callable<Graph, "site_types_list($self)">;
PyObject* site_types_list(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) { return new_list(g.site_types()); });
}

using EdgesList = Callable<Graph, "edges_list($self)">;
PyObject* edges_list(PyObject* self, PyObject*) {
    // This gives one [source, target] list per bond.
    return with_reading<Graph>(self,
                               [](const Graph& g) { return new_nested_list(g.edges(), g.num_bonds(), 2); });
}

using BondTypesList = Callable<Graph, "bond_types_list($self)">;
PyObject* bond_types_list(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) { return new_list(g.bond_types()); });
}

// The null entry ends the table. Entries from the lattice and document files sit beside this
// file's own.
PyMethodDef methods[] = {
    graph_simple_entry(),
    method<FullyConnected>(fully_connected),
    method<FromXml<Graph>>(from_xml<Graph>),
    method<FromXmlFile<Graph>>(from_xml_file<Graph>),
    method<ToXml<Graph>>(to_xml<Graph>),
    graph_from_basis_unitcell_extent_entry(),
    graph_from_basis_unitcell_length_entry(),
    method<SiteType>(site_type),
    method<Coordinate>(coordinate),
    method<NumNeighbors>(num_neighbors),
    method<Neighbor>(neighbor),
    method<NeighborBond>(neighbor_bond),
    method<BondType>(bond_type),
    method<Source>(source),
    method<Target>(target),
    method<EdgeSites>(edge_sites),
    method<AddSite>(add_site),
    method<AddBond>(add_bond),
    method<Coordinates>(coordinates),
    method<SiteTypes>(site_types),
    method<Edges>(edges),
    method<BondTypes>(bond_types),
    method<CoordinatesList>(coordinates_list),
    method<SiteTypesList>(site_types_list),
    method<EdgesList>(edges_list),
    method<BondTypesList>(bond_types_list),
    {nullptr, nullptr, 0, nullptr},
};

// The read-only properties, which repr shows too.
constexpr Count<Graph> kCounts[] = {
    {"dimension", &Graph::dimension}, {"num_sites", &Graph::num_sites}, {"num_bonds", &Graph::num_bonds}};
// Built at compile time from kCounts. Each count becomes a read-only property that peeks, and the
// table ends with an empty entry.
auto properties = count_properties<Graph, kCounts>();

// The repr is built from the same kCounts as the properties, so the two always list the same
// counts.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(New::doc)},
    {Py_tp_new, reinterpret_cast<void*>(graph_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Graph>)},
    {Py_tp_repr, reinterpret_cast<void*>(counts_repr<Graph, kCounts>)},
    {Py_tp_methods, methods},
    {Py_tp_getset, properties.data()},
    {0, nullptr},
};

}  // namespace

// Two makers racing would each build a type, but keep_type keeps the first to reach the slot and
// drops the other.
template <>
PyTypeObject* ClassOf<Graph>::make() {
    return keep_type(made(), make_type("builtins.Graph", int(sizeof(Instance<Graph>)), slots));
}

}  // namespace morvane::py
