// The Unitcell class: every argument is checked here, so the model's assertions never fire.
#include <string>

#include "classes.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "frame/method.hpp"
#include "frame/result.hpp"
#include "members.hpp"

namespace morvane::py {

namespace {

const Signature kNew{"Unitcell.__new__()", {"dim"}, 1, 1};
const Signature kSimple{"Unitcell.simple()", {"dim"}, 1, 1};
const Signature kAddSite{"Unitcell.add_site()", {"coordinate", "site_type"}, 2, 1};
const Signature kAddBond{"Unitcell.add_bond()", {"source", "target", "target_offset", "bond_type"}, 4, 3};
const Signature kSiteType{"Unitcell.site_type()", {"site"}, 1, 1};
const Signature kCoordinate{"Unitcell.coordinate()", {"site"}, 1, 1};
const Signature kBondSource{"Unitcell.bond_source()", {"bond"}, 1, 1};
const Signature kBondTarget{"Unitcell.bond_target()", {"bond"}, 1, 1};
const Signature kBondType{"Unitcell.bond_type()", {"bond"}, 1, 1};
const Signature kBondOffset{"Unitcell.bond_offset()", {"bond"}, 1, 1};

std::string mismatch(const char* what, std::uint64_t expected, std::uint64_t got) {
    return std::string(what) + " dimension mismatch: expected " + std::to_string(expected) + ", got " +
           std::to_string(got);
}

// Binds, takes the cell for reading, converts the index and checks it against `count`.
template <class Body>
PyObject* with_index(const Signature& sig, std::uint64_t (Unitcell::*count)() const, const char* refusal,
                     PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw, Body body) {
    return guarded([&] {
        Args a = bind(sig, args, n, kw);
        auto c = read_receiver<Unitcell>(self);
        std::uint64_t index = to_u64(a, 0);
        if (index >= ((*c).*count)()) raise(PyExc_IndexError, refusal);
        return body(*c, index);
    });
}

template <class Body>
PyObject* with_site(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw,
                    Body body) {
    return with_index(sig, &Unitcell::num_sites, "site index out of range", self, args, n, kw, body);
}

template <class Body>
PyObject* with_bond(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw,
                    Body body) {
    return with_index(sig, &Unitcell::num_bonds, "bond index out of range", self, args, n, kw, body);
}

PyObject* unitcell_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        Args a = bind(kNew, args, kwargs);
        return wrap(Unitcell(to_u64(a, 0)));
    });
}

PyObject* simple(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(kSimple, args, n, kw);
        std::uint64_t d = to_u64(a, 0);
        return wrap(run_contained([&] { return Unitcell::simple(d); }));
    });
}

PyObject* add_site(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(kAddSite, args, n, kw);
        auto c = write_receiver<Unitcell>(self);
        std::vector<double> coordinate = to_float_seq(a, 0);
        std::int32_t type = to_i32(a, 1);
        if (coordinate.size() != c->dimension())
            raise(PyExc_ValueError, mismatch("site coordinate", c->dimension(), coordinate.size()));
        for (double x : coordinate)
            if (!(x >= 0.0 && x < 1.0)) raise(PyExc_ValueError, "site coordinate values must be in [0, 1)");
        return new_index(run_contained([&] { return c->add_site(coordinate, type); }));
    });
}

PyObject* add_bond(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(kAddBond, args, n, kw);
        auto c = write_receiver<Unitcell>(self);
        std::uint64_t s = to_u64(a, 0), t = to_u64(a, 1);
        std::vector<std::int64_t> offset = to_int_seq(a, 2);
        std::int32_t type = to_i32(a, 3);
        if (s >= c->num_sites()) raise(PyExc_IndexError, "source index out of range");
        if (t >= c->num_sites()) raise(PyExc_IndexError, "target index out of range");
        if (offset.size() != c->dimension())
            raise(PyExc_ValueError, mismatch("target offset", c->dimension(), offset.size()));
        return new_index(run_contained([&] { return c->add_bond(s, t, offset, type); }));
    });
}

PyObject* site_type(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return with_site(kSiteType, self, args, n, kw,
                     [](const Unitcell& c, std::uint64_t s) { return new_int(c.site_type(s)); });
}
PyObject* coordinate(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return with_site(kCoordinate, self, args, n, kw,
                     [](const Unitcell& c, std::uint64_t s) { return new_list(c.coordinate(s)); });
}
PyObject* bond_source(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return with_bond(kBondSource, self, args, n, kw,
                     [](const Unitcell& c, std::uint64_t b) { return new_index(c.bond(b).source); });
}
PyObject* bond_target(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return with_bond(kBondTarget, self, args, n, kw,
                     [](const Unitcell& c, std::uint64_t b) { return new_index(c.bond(b).target); });
}
PyObject* bond_type(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return with_bond(kBondType, self, args, n, kw,
                     [](const Unitcell& c, std::uint64_t b) { return new_int(c.bond(b).type); });
}
PyObject* bond_offset(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return with_bond(kBondOffset, self, args, n, kw,
                     [](const Unitcell& c, std::uint64_t b) { return new_list(c.bond_offset(b)); });
}

PyObject* max_neighbors(PyObject* self, PyObject*) {
    return guarded([&] { return new_index(read_receiver<Unitcell>(self)->max_neighbors()); });
}

PyObject* get_dimension(PyObject* self, void*) {
    return guarded([&] { return new_index(read_receiver<Unitcell>(self)->dimension()); });
}
PyObject* get_num_sites(PyObject* self, void*) {
    return guarded([&] { return new_index(read_receiver<Unitcell>(self)->num_sites()); });
}
PyObject* get_num_bonds(PyObject* self, void*) {
    return guarded([&] { return new_index(read_receiver<Unitcell>(self)->num_bonds()); });
}

PyObject* repr(PyObject* self) {
    return guarded([&] {
        auto c = read_receiver<Unitcell>(self);
        return new_text("Unitcell(dimension=" + std::to_string(c->dimension()) + ", num_sites=" +
                        std::to_string(c->num_sites()) + ", num_bonds=" + std::to_string(c->num_bonds()) + ")");
    });
}

PyMethodDef methods[] = {
    static_method("simple", simple, MORVANE_DOC("simple(dim)")),
    static_method("from_xml", unitcell_from_xml, MORVANE_DOC("from_xml(xml, name)")),
    static_method("from_xml_file", unitcell_from_xml_file, MORVANE_DOC("from_xml_file(path, name)")),
    fast_method("to_xml", unitcell_to_xml, MORVANE_DOC("to_xml($self, name)")),
    plain_method("max_neighbors", max_neighbors, MORVANE_DOC("max_neighbors($self)")),
    fast_method("add_site", add_site, MORVANE_DOC("add_site($self, coordinate, site_type=0)")),
    fast_method("add_bond", add_bond, MORVANE_DOC("add_bond($self, source, target, target_offset, bond_type=0)")),
    fast_method("site_type", site_type, MORVANE_DOC("site_type($self, site)")),
    fast_method("coordinate", coordinate, MORVANE_DOC("coordinate($self, site)")),
    fast_method("bond_source", bond_source, MORVANE_DOC("bond_source($self, bond)")),
    fast_method("bond_target", bond_target, MORVANE_DOC("bond_target($self, bond)")),
    fast_method("bond_type", bond_type, MORVANE_DOC("bond_type($self, bond)")),
    fast_method("bond_offset", bond_offset, MORVANE_DOC("bond_offset($self, bond)")),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"dimension", get_dimension, nullptr, nullptr, nullptr},
    {"num_sites", get_num_sites, nullptr, nullptr, nullptr},
    {"num_bonds", get_num_bonds, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(MORVANE_DOC("Unitcell(dim)"))},
    {Py_tp_new, reinterpret_cast<void*>(unitcell_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Unitcell>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_methods, methods},
    {Py_tp_getset, properties},
    {0, nullptr},
};

}  // namespace

template <>
PyTypeObject* ClassOf<Unitcell>::make() {
    return keep_type(made, make_type("builtins.Unitcell", int(sizeof(Instance<Unitcell>)), slots));
}

}  // namespace morvane::py
