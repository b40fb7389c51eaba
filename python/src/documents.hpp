// Reading and writing lattice documents from Python. The classes' document members from_xml,
// from_xml_file and to_xml are templates over the model type, instantiated in each class's own
// method table; the nine module functions (documents.cpp) share their steps: a reading runs
// under containment and turns a model error into OSError or ValueError, a writing takes the
// value for reading and runs the writer under containment.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

#include "classes.hpp"
#include "frame/callable.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "frame/result.hpp"
#include "str_sink.hpp"
#include "xml/document_file.hpp"
#include "xml/entries.hpp"

namespace morvane::py {

// The entry reader and writer of each model type.
template <class T>
struct Entry;
template <>
struct Entry<Basis> {
    static constexpr auto read = xml::read_basis_entry;
    static void write(std::string_view name, const Basis& value, xml::TextSink& sink) {
        xml::write_basis_entry(name, value, sink);
    }
};
template <>
struct Entry<Unitcell> {
    static constexpr auto read = xml::read_unitcell_entry;
    static void write(std::string_view name, const Unitcell& value, xml::TextSink& sink) {
        xml::write_unitcell_entry(name, value, sink);
    }
};
template <>
struct Entry<Graph> {
    static constexpr auto read = xml::read_graph_entry;
    static void write(std::string_view name, const Graph& value, xml::TextSink& sink) {
        xml::write_graph_entry(name, value, sink);
    }
};

// OSError for the I/O kind, ValueError for every other kind, with the display text.
[[noreturn]] inline void to_python_error(const ModelError& error) {
    throw PyFailure(error.kind() == ModelError::Kind::Io ? PyExc_OSError : PyExc_ValueError, error.display())
        .with_note(error.note());
}

// The entry `name` of the document text, as a new object.
template <class T>
PyObject* load_from_text(std::string_view text, std::string_view name) {
    Result<T> r = run_contained([&] { return Entry<T>::read(text, name, nullptr); });
    if (!r) to_python_error(r.error());
    return wrap(r.take());
}

// The entry `name` of the document file at `path`, as a new object.
template <class T>
PyObject* load_from_file(const std::string& path, std::string_view name) {
    Result<T> r = run_contained([&] {
        return xml::read_document_file<T>(path, [&](std::string_view text, xml::ArrivingText* arriving) {
            return Entry<T>::read(text, name, arriving);
        });
    });
    if (!r) to_python_error(r.error());
    return wrap(r.take());
}

// The three callables, each over any declaration Decl with its parameters.

// read_*_from_string(xml, name) and T.from_xml(xml, name).
template <class T, class Decl>
PyObject* read_string(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(Decl::signature, args, n, kw);
        std::string_view xml = to_text(a, 0);
        std::string_view name = to_text(a, 1);
        return load_from_text<T>(xml, name);
    });
}

// read_*_from_file(path, name) and T.from_xml_file(path, name).
template <class T, class Decl>
PyObject* read_file(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(Decl::signature, args, n, kw);
        std::string path = to_path(a, 0);
        std::string_view name = to_text(a, 1);
        return load_from_file<T>(path, name);
    });
}

// The entry text of `value` under `name`, written straight into the str returned.
template <class T>
PyObject* write_entry(std::string_view name, const T& value) {
    StrSink sink;
    run_contained([&] { Entry<T>::write(name, value, sink); });
    return sink.take();
}

// write_*_to_string(name, value): the name converted first, then the value taken for reading.
template <class T, class Decl>
PyObject* write_string(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(Decl::signature, args, n, kw);
        std::string_view name = to_text(a, 0);
        auto value = to_object<T>(a, 1);
        return write_entry(name, *value);
    });
}

// value.to_xml(name): the receiver is taken first, then the name converted.
template <class T, class Decl>
PyObject* write_method(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(Decl::signature, args, n, kw);
        auto value = read_receiver<T>(self);
        std::string_view name = to_text(a, 0);
        return write_entry(name, *value);
    });
}

// The document members of class T, each listed in T's own method table.
template <class T>
using FromXml = Callable<T, "from_xml(xml, name)">;
template <class T>
inline constexpr auto from_xml = read_string<T, FromXml<T>>;

template <class T>
using FromXmlFile = Callable<T, "from_xml_file(path, name)">;
template <class T>
inline constexpr auto from_xml_file = read_file<T, FromXmlFile<T>>;

template <class T>
using ToXml = Callable<T, "to_xml($self, name)">;
template <class T>
inline constexpr auto to_xml = write_method<T, ToXml<T>>;

// The module's nine document functions, in registration order.
extern PyMethodDef document_functions[10];

}  // namespace morvane::py
