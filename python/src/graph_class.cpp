// The Graph class: construction, properties, repr, per-site and per-bond queries, editing and
// bulk export. The lattice constructors and the document members live in their own files.
#include <cstring>
#include <string>

#include "classes.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "frame/method.hpp"
#include "frame/numpy.hpp"
#include "frame/result.hpp"
#include "members.hpp"

namespace morvane::py {

namespace {

using G = Instance<Graph>;

void check_site(const Graph& g, std::uint64_t site, const char* name) {
    if (site >= g.num_sites()) raise(PyExc_IndexError, std::string(name) + " index out of range");
}
void check_bond(const Graph& g, std::uint64_t bond) {
    if (bond >= g.num_bonds()) raise(PyExc_IndexError, "bond index out of range");
}
void check_neighbor(const Graph& g, std::uint64_t site, std::uint64_t k) {
    if (k >= g.num_neighbors(site)) raise(PyExc_IndexError, "neighbor index out of range");
}

// A new buffer holding a copy of `values`, filled with one copy rather than element by element.
BigVector<std::int32_t> collect(std::span<const std::int32_t> values) {
    BigVector<std::int32_t> out(values.size());
    if (!values.empty()) std::memcpy(out.data(), values.data(), values.size_bytes());
    return out;
}

const Signature kNew{"Graph.__new__()", {"dim"}, 1, 1};
const Signature kFullyConnected{"Graph.fully_connected()", {"num_sites"}, 1, 1};
const Signature kSiteType{"Graph.site_type()", {"site"}, 1, 1};
const Signature kCoordinate{"Graph.coordinate()", {"site"}, 1, 1};
const Signature kNumNeighbors{"Graph.num_neighbors()", {"site"}, 1, 1};
const Signature kNeighbor{"Graph.neighbor()", {"site", "neighbor"}, 2, 2};
const Signature kNeighborBond{"Graph.neighbor_bond()", {"site", "neighbor"}, 2, 2};
const Signature kBondType{"Graph.bond_type()", {"bond"}, 1, 1};
const Signature kSource{"Graph.source()", {"bond"}, 1, 1};
const Signature kTarget{"Graph.target()", {"bond"}, 1, 1};
const Signature kEdgeSites{"Graph.edge_sites()", {"bond"}, 1, 1};
const Signature kAddSite{"Graph.add_site()", {"coordinate", "site_type"}, 2, 1};
const Signature kAddBond{"Graph.add_bond()", {"source", "target", "bond_type"}, 3, 2};

PyObject* graph_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        Args a = bind(kNew, args, kwargs);
        return wrap(Graph(to_u64(a, 0)));
    });
}

PyObject* fully_connected(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(kFullyConnected, args, n, kw);
        std::uint64_t sites = to_u64(a, 0);
        return wrap(run_contained([&] { return Graph::fully_connected(sites); }));
    });
}

// The per-item queries share one frame: bind, take the graph for reading, convert the indices,
// check them in order, then build the result from the value read.
template <class Body>
PyObject* per_site(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw,
                   Body body) {
    return guarded([&] {
        Args a = bind(sig, args, n, kw);
        auto g = read_receiver<Graph>(self, a);
        std::uint64_t site = to_u64(a, 0);
        check_site(*g, site, "site");
        return body(*g, site);
    });
}

template <class Body>
PyObject* per_neighbor(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw,
                       Body body) {
    return guarded([&] {
        Args a = bind(sig, args, n, kw);
        auto g = read_receiver<Graph>(self, a);
        std::uint64_t site = to_u64(a, 0), k = to_u64(a, 1);
        check_site(*g, site, "site");
        check_neighbor(*g, site, k);
        return body(*g, site, k);
    });
}

template <class Body>
PyObject* per_bond(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw,
                   Body body) {
    return guarded([&] {
        Args a = bind(sig, args, n, kw);
        auto g = read_receiver<Graph>(self, a);
        std::uint64_t bond = to_u64(a, 0);
        check_bond(*g, bond);
        return body(*g, bond);
    });
}

PyObject* site_type(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return per_site(kSiteType, self, args, n, kw, [](const Graph& g, std::uint64_t s) { return new_int(g.site_type(s)); });
}

PyObject* coordinate(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(kCoordinate, args, n, kw);
        auto g = read_receiver<Graph>(self);  // the list is built while the storage is read
        std::uint64_t site = to_u64(a, 0);
        check_site(*g, site, "site");
        return new_list(g->coordinate(site));
    });
}

PyObject* num_neighbors(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return per_site(kNumNeighbors, self, args, n, kw,
                    [](const Graph& g, std::uint64_t s) { return new_index(g.num_neighbors(s)); });
}

PyObject* neighbor(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return per_neighbor(kNeighbor, self, args, n, kw,
                        [](const Graph& g, std::uint64_t s, std::uint64_t k) { return new_index(g.neighbor(s, k)); });
}

PyObject* neighbor_bond(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return per_neighbor(kNeighborBond, self, args, n, kw, [](const Graph& g, std::uint64_t s, std::uint64_t k) {
        return new_index(g.neighbor_bond(s, k));
    });
}

PyObject* bond_type(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return per_bond(kBondType, self, args, n, kw, [](const Graph& g, std::uint64_t b) { return new_int(g.bond_type(b)); });
}

PyObject* source(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return per_bond(kSource, self, args, n, kw, [](const Graph& g, std::uint64_t b) { return new_index(g.source(b)); });
}

PyObject* target(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return per_bond(kTarget, self, args, n, kw, [](const Graph& g, std::uint64_t b) { return new_index(g.target(b)); });
}

PyObject* edge_sites(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return per_bond(kEdgeSites, self, args, n, kw,
                    [](const Graph& g, std::uint64_t b) { return new_pair(g.source(b), g.target(b)); });
}

PyObject* add_site(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(kAddSite, args, n, kw);
        auto g = write_receiver<Graph>(self);
        std::vector<double> coordinate = to_float_seq(a, 0);
        std::int32_t type = to_i32(a, 1);
        if (coordinate.size() != g->dimension())
            raise(PyExc_ValueError, "site coordinate dimension mismatch: expected " + std::to_string(g->dimension()) +
                                        ", got " + std::to_string(coordinate.size()));
        return new_index(run_contained([&] { return g->add_site(coordinate, type); }));
    });
}

PyObject* add_bond(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(kAddBond, args, n, kw);
        auto g = write_receiver<Graph>(self);
        std::uint64_t s = to_u64(a, 0), t = to_u64(a, 1);
        std::int32_t type = to_i32(a, 2);
        check_site(*g, s, "source");
        check_site(*g, t, "target");
        if (s == t) raise(PyExc_ValueError, "self loop is not allowed");
        return new_index(run_contained([&] { return g->add_bond(s, t, type); }));
    });
}

PyObject* coordinates(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) { return new_array_2d(Dtype::Float64, g.coordinates().data(), g.num_sites(), g.dimension()); });
}

PyObject* site_types(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) { return new_array(collect(g.site_types())); });
}

PyObject* edges(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) { return new_array_2d(g.edges(), g.num_bonds(), 2); });
}

PyObject* bond_types(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) { return new_array(collect(g.bond_types())); });
}

PyObject* coordinates_list(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) { return new_nested_list(g.coordinates(), g.num_sites(), g.dimension()); });
}

PyObject* site_types_list(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) { return new_list(g.site_types()); });
}

PyObject* edges_list(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) { return new_nested_list(g.edges(), g.num_bonds(), 2); });
}

PyObject* bond_types_list(PyObject* self, PyObject*) {
    return with_reading<Graph>(self, [](const Graph& g) { return new_list(g.bond_types()); });
}

PyObject* get_dimension(PyObject* self, void*) {
    return guarded([&] { return new_index(peek_receiver<Graph>(self)->dimension()); });
}
PyObject* get_num_sites(PyObject* self, void*) {
    return guarded([&] { return new_index(peek_receiver<Graph>(self)->num_sites()); });
}
PyObject* get_num_bonds(PyObject* self, void*) {
    return guarded([&] { return new_index(peek_receiver<Graph>(self)->num_bonds()); });
}

PyObject* repr(PyObject* self) {
    return guarded([&] {
        auto g = read_receiver<Graph>(self);
        return new_text("Graph(dimension=" + std::to_string(g->dimension()) + ", num_sites=" +
                        std::to_string(g->num_sites()) + ", num_bonds=" + std::to_string(g->num_bonds()) + ")");
    });
}

PyMethodDef methods[] = {
    static_method("simple", graph_simple, MORVANE_DOC("simple(dim, length)")),
    static_method("fully_connected", fully_connected, MORVANE_DOC("fully_connected(num_sites)")),
    static_method("from_xml", graph_from_xml, MORVANE_DOC("from_xml(xml, name)")),
    static_method("from_xml_file", graph_from_xml_file, MORVANE_DOC("from_xml_file(path, name)")),
    fast_method("to_xml", graph_to_xml, MORVANE_DOC("to_xml($self, name)")),
    static_method("from_basis_unitcell_extent", graph_from_basis_unitcell_extent,
                  MORVANE_DOC("from_basis_unitcell_extent(basis, unitcell, extent, boundary)")),
    static_method("from_basis_unitcell_length", graph_from_basis_unitcell_length,
                  MORVANE_DOC("from_basis_unitcell_length(basis, unitcell, length, boundary)")),
    fast_method("site_type", site_type, MORVANE_DOC("site_type($self, site)")),
    fast_method("coordinate", coordinate, MORVANE_DOC("coordinate($self, site)")),
    fast_method("num_neighbors", num_neighbors, MORVANE_DOC("num_neighbors($self, site)")),
    fast_method("neighbor", neighbor, MORVANE_DOC("neighbor($self, site, neighbor)")),
    fast_method("neighbor_bond", neighbor_bond, MORVANE_DOC("neighbor_bond($self, site, neighbor)")),
    fast_method("bond_type", bond_type, MORVANE_DOC("bond_type($self, bond)")),
    fast_method("source", source, MORVANE_DOC("source($self, bond)")),
    fast_method("target", target, MORVANE_DOC("target($self, bond)")),
    fast_method("edge_sites", edge_sites, MORVANE_DOC("edge_sites($self, bond)")),
    fast_method("add_site", add_site, MORVANE_DOC("add_site($self, coordinate, site_type=0)")),
    fast_method("add_bond", add_bond, MORVANE_DOC("add_bond($self, source, target, bond_type=0)")),
    plain_method("coordinates", coordinates, MORVANE_DOC("coordinates($self)")),
    plain_method("site_types", site_types, MORVANE_DOC("site_types($self)")),
    plain_method("edges", edges, MORVANE_DOC("edges($self)")),
    plain_method("bond_types", bond_types, MORVANE_DOC("bond_types($self)")),
    plain_method("coordinates_list", coordinates_list, MORVANE_DOC("coordinates_list($self)")),
    plain_method("site_types_list", site_types_list, MORVANE_DOC("site_types_list($self)")),
    plain_method("edges_list", edges_list, MORVANE_DOC("edges_list($self)")),
    plain_method("bond_types_list", bond_types_list, MORVANE_DOC("bond_types_list($self)")),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"dimension", get_dimension, nullptr, nullptr, nullptr},
    {"num_sites", get_num_sites, nullptr, nullptr, nullptr},
    {"num_bonds", get_num_bonds, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(MORVANE_DOC("Graph(dim)"))},
    {Py_tp_new, reinterpret_cast<void*>(graph_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Graph>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_methods, methods},
    {Py_tp_getset, properties},
    {0, nullptr},
};

}  // namespace

template <>
PyTypeObject* ClassOf<Graph>::make() {
    return keep_type(made, make_type("builtins.Graph", int(sizeof(G)), slots));
}

}  // namespace morvane::py
