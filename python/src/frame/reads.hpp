// Reads of a receiver's value that several classes share: the frame of the indexed reads
// (Unitcell.site_type(site), Graph.neighbor(site, neighbor), ...), and the read-only count
// properties together with the repr that shows them. All follow the borrow rule of instance.hpp.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "frame/bind.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "frame/instance.hpp"
#include "frame/result.hpp"

namespace morvane::py {

// Results that view the value's storage are built while the value is taken; all others are
// scalars copied out, which may peek.
template <class R>
inline constexpr bool kViewsStorage = false;
template <class X>
inline constexpr bool kViewsStorage<std::span<X>> = true;

namespace detail {

template <class T, class Check, class Read, std::size_t... K>
PyObject* indexed_read(const Args& a, PyObject* self, Check& check, Read& read, std::index_sequence<K...>) {
    using Result = std::invoke_result_t<Read&, const T&, decltype(K, std::uint64_t())...>;
    Reading<T> value = kViewsStorage<Result> ? read_receiver<T>(self) : read_receiver<T>(self, a);
    const std::uint64_t index[] = {to_u64(a, K)...};  // in parameter order
    check(*value, index[K]...);
    return new_result(read(*value, index[K]...));
}

}  // namespace detail

// The frame of a read by index: bind, take the receiver, convert every parameter to an index in
// order, check the indices with `check` (which raises IndexError), read with `read` and build the
// result. `read` and `check` take the value and one or two indices.
template <class T, class Check, class Read>
PyObject* indexed_read(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t n,
                       PyObject* kw, Check check, Read read) {
    return guarded([&] {
        Args a = bind(sig, args, n, kw);
        constexpr std::size_t indices = std::is_invocable_v<Read&, const T&, std::uint64_t> ? 1 : 2;
        return detail::indexed_read<T>(a, self, check, read, std::make_index_sequence<indices>());
    });
}

// The index checks of values with sites and bonds, in their fixed messages.
inline void check_index(std::uint64_t index, std::uint64_t count, const char* refusal) {
    if (index >= count) raise(PyExc_IndexError, refusal);
}
inline constexpr auto site_index = [](const auto& value, std::uint64_t site) {
    check_index(site, value.num_sites(), "site index out of range");
};
inline constexpr auto bond_index = [](const auto& value, std::uint64_t bond) {
    check_index(bond, value.num_bonds(), "bond index out of range");
};

// One count of a value, as a read-only property and a field of the repr.
template <class T>
struct Count {
    const char* name;
    std::uint64_t (T::*read)() const;
};

template <class T, std::uint64_t (T::*Read)() const>
PyObject* count_getter(PyObject* self, void*) {
    return guarded([&] { return new_index(((*peek_receiver<T>(self)).*Read)()); });
}

template <class T, const auto& Counts, std::size_t... I>
constexpr auto count_properties(std::index_sequence<I...>) {
    return std::array<PyGetSetDef, sizeof...(I) + 1>{
        {{Counts[I].name, count_getter<T, Counts[I].read>, nullptr, nullptr, nullptr}..., {}}};
}

// The property table of a class whose properties are its counts.
template <class T, const auto& Counts>
constexpr auto count_properties() {
    return count_properties<T, Counts>(std::make_index_sequence<std::size(Counts)>());
}

// "Graph(dimension=2, num_sites=4, num_bonds=4)": the class name and every count in decimal.
template <class T, const auto& Counts>
PyObject* counts_repr(PyObject* self) {
    return guarded([&] {
        auto value = peek_receiver<T>(self);
        std::string text = std::string(class_name<T>) + "(";
        for (const Count<T>& c : Counts) {
            if (&c != &Counts[0]) text += ", ";
            text += std::string(c.name) + "=" + std::to_string(((*value).*c.read)());
        }
        return new_text(text + ")");
    });
}

}  // namespace morvane::py
