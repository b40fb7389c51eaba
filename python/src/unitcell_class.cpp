// The Unitcell class: every argument is checked here, so the model's assertions never fire.
#include <string>

#include "classes.hpp"
#include "documents.hpp"
#include "frame/callable.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "frame/reads.hpp"
#include "frame/result.hpp"

namespace morvane::py {

namespace {

using New = Callable<Unitcell, "Unitcell(dim)">;
// This is tp_new, so it receives the classic argument tuple and keyword dict, and `bind` takes
// that form. The type argument is ignored: `wrap` makes the instance from the Unitcell built from
// `dim`.
PyObject* unitcell_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        Args a = bind(New::signature, args, kwargs);
        return wrap(Unitcell(to_u64(a, 0)));
    });
}

using Simple = Callable<Unitcell, "simple(dim)">;
// The first argument is ignored. `d` is converted outside run_contained, and only the model's
// `simple` runs inside it.
PyObject* simple(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(Simple::signature, args, n, kw);
        std::uint64_t d = to_u64(a, 0);
        return wrap(run_contained([&] { return Unitcell::simple(d); }));
    });
}

using MaxNeighbors = Callable<Unitcell, "max_neighbors($self)">;
// This only reads, so it takes the receiver through peek_receiver. The mutators below use
// write_receiver instead.
PyObject* max_neighbors(PyObject* self, PyObject*) {
    return guarded([&] { return new_index(peek_receiver<Unitcell>(self)->max_neighbors()); });
}

using AddSite = Callable<Unitcell, "add_site($self, coordinate, site_type=0)">;
// The order is: bind the arguments, take the receiver for writing, convert the coordinate and
// `site_type`, then check both against the cell. The cell changes only inside run_contained, and
// the index that `add_site` returns comes back as a Python int.
PyObject* add_site(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(AddSite::signature, args, n, kw);
        auto c = write_receiver<Unitcell>(self);
        std::vector<double> coordinate = to_float_seq(a, 0);
        std::int32_t type = to_i32(a, 1);
        // The coordinate needs one value per dimension. In a 2-dimensional cell, [0.5, 0.25]
        // passes and [0.5] raises ValueError.
        if (coordinate.size() != c->dimension())
            raise(PyExc_ValueError, dimension_mismatch("site coordinate", c->dimension(), coordinate.size()));
        // The test is negated so that NaN fails it too, because both comparisons with NaN are
        // false. 1.0 is refused, while -0.0 passes since -0.0 >= 0.0 holds.
        for (double x : coordinate)
            if (!(x >= 0.0 && x < 1.0)) raise(PyExc_ValueError, "site coordinate values must be in [0, 1)");
        return new_index(run_contained([&] { return c->add_site(coordinate, type); }));
    });
}

using AddBond = Callable<Unitcell, "add_bond($self, source, target, target_offset, bond_type=0)">;
PyObject* add_bond(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(AddBond::signature, args, n, kw);
        // The receiver is taken before the indices are converted, and the range checks below read
        // `num_sites` from it.
        auto c = write_receiver<Unitcell>(self);
        std::uint64_t s = to_u64(a, 0), t = to_u64(a, 1);
        std::vector<std::int64_t> offset = to_int_seq(a, 2);
        std::int32_t type = to_i32(a, 3);
        // Site indices run from 0 to num_sites - 1. In a cell with 2 sites, a target of 2 raises
        // IndexError. The source is checked first, so a call with both indices out of range names
        // the source.
        if (s >= c->num_sites()) raise(PyExc_IndexError, "source index out of range");
        if (t >= c->num_sites()) raise(PyExc_IndexError, "target index out of range");
        // The offset needs one entry per dimension. Its values are not range-checked at this
        // layer, so any sign reaches `add_bond`.
        if (offset.size() != c->dimension())
            raise(PyExc_ValueError, dimension_mismatch("target offset", c->dimension(), offset.size()));
        return new_index(run_contained([&] { return c->add_bond(s, t, offset, type); }));
    });
}

using SiteType = Callable<Unitcell, "site_type($self, site)">;
// indexed_read is given `site_index` and a lambda that reads one site from the unitcell. The
// readers below differ only in whether they pass `site_index` or `bond_index`, and in what their
// lambda reads.
PyObject* site_type(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Unitcell>(SiteType::signature, self, args, n, kw, site_index,
                                  [](const Unitcell& c, std::uint64_t s) { return c.site_type(s); });
}

using Coordinate = Callable<Unitcell, "coordinate($self, site)">;
PyObject* coordinate(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Unitcell>(Coordinate::signature, self, args, n, kw, site_index,
                                  [](const Unitcell& c, std::uint64_t s) { return c.coordinate(s); });
}

using BondSource = Callable<Unitcell, "bond_source($self, bond)">;
// The bond readers pass `bond_index`, so their argument is handled as a bond index rather than a
// site index.
PyObject* bond_source(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Unitcell>(BondSource::signature, self, args, n, kw, bond_index,
                                  [](const Unitcell& c, std::uint64_t b) { return c.bond(b).source; });
}

using BondTarget = Callable<Unitcell, "bond_target($self, bond)">;
PyObject* bond_target(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Unitcell>(BondTarget::signature, self, args, n, kw, bond_index,
                                  [](const Unitcell& c, std::uint64_t b) { return c.bond(b).target; });
}

using BondType = Callable<Unitcell, "bond_type($self, bond)">;
PyObject* bond_type(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Unitcell>(BondType::signature, self, args, n, kw, bond_index,
                                  [](const Unitcell& c, std::uint64_t b) { return c.bond(b).type; });
}

using BondOffset = Callable<Unitcell, "bond_offset($self, bond)">;
PyObject* bond_offset(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return indexed_read<Unitcell>(BondOffset::signature, self, args, n, kw, bond_index,
                                  [](const Unitcell& c, std::uint64_t b) { return c.bond_offset(b); });
}

// The table ends in the all-null sentinel. It holds the XML members from the shared templates
// alongside the Unitcell-specific methods.
PyMethodDef methods[] = {
    method<Simple>(simple),
    method<FromXml<Unitcell>>(from_xml<Unitcell>),
    method<FromXmlFile<Unitcell>>(from_xml_file<Unitcell>),
    method<ToXml<Unitcell>>(to_xml<Unitcell>),
    method<MaxNeighbors>(max_neighbors),
    method<AddSite>(add_site),
    method<AddBond>(add_bond),
    method<SiteType>(site_type),
    method<Coordinate>(coordinate),
    method<BondSource>(bond_source),
    method<BondTarget>(bond_target),
    method<BondType>(bond_type),
    method<BondOffset>(bond_offset),
    {nullptr, nullptr, 0, nullptr},
};

// The read-only properties, which repr shows too.
constexpr Count<Unitcell> kCounts[] = {{"dimension", &Unitcell::dimension},
                                       {"num_sites", &Unitcell::num_sites},
                                       {"num_bonds", &Unitcell::num_bonds}};
// The getset array is built from the same kCounts as `counts_repr`, so the properties and the repr
// list the same three counts in the same order.
auto properties = count_properties<Unitcell, kCounts>();

// These slots feed make_type and end in {0, nullptr}. The class docstring is New::doc, taken from
// the constructor's signature.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(New::doc)},
    {Py_tp_new, reinterpret_cast<void*>(unitcell_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Unitcell>)},
    {Py_tp_repr, reinterpret_cast<void*>(counts_repr<Unitcell, kCounts>)},
    {Py_tp_methods, methods},
    {Py_tp_getset, properties.data()},
    {0, nullptr},
};

}  // namespace

template <>
PyTypeObject* ClassOf<Unitcell>::make() {
    // The qualified name "builtins.Unitcell" makes the class report module "builtins". Pickle
    // therefore cannot name it, and pickling goes through the reconstructors registered with
    // copyreg.
    return keep_type(made(), make_type("builtins.Unitcell", int(sizeof(Instance<Unitcell>)), slots));
}

}  // namespace morvane::py
