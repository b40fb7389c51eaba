// Reading and writing lattice documents: the nine module functions and the classes' from_xml,
// from_xml_file and to_xml, all through load_entry (reading under containment, model errors
// turned into exceptions) and one writer frame.
#include <string>

#include "classes.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "frame/result.hpp"
#include "members.hpp"
#include "xml/entries.hpp"
#include "xml/document_file.hpp"

namespace morvane::py {

namespace {

// OSError for the I/O kind, ValueError for every other kind, with the display text and the
// error's note, if any.
[[noreturn]] void to_python_error(const ModelError& error) {
    // Being [[noreturn]] lets each caller test the result and go straight on to take the value.
    throw PyFailure(error.kind() == ModelError::Kind::Io ? PyExc_OSError : PyExc_ValueError, error.display())
        .with_note(error.note());
}

// A reader takes the whole document text and the name of the entry to read.
template <class T>
using Reader = Result<T> (*)(std::string_view, std::string_view);

// The reader runs under run_contained. A failed Result becomes a Python exception; otherwise the
// value is moved out with take() and wrapped.
template <class T>
PyObject* load_from_text(Reader<T> reader, std::string_view text, std::string_view name) {
    Result<T> r = run_contained([&] { return reader(text, name); });
    if (!r) to_python_error(r.error());
    return wrap(r.take());
}

// Reading the file and parsing it share one containment. A file error returns before the reader
// runs and goes through the same mapping to OSError or ValueError.
template <class T>
PyObject* load_from_file(Reader<T> reader, const std::string& path, std::string_view name) {
    Result<T> r = run_contained([&]() -> Result<T> {
        Result<std::string> text = xml::read_document_file(path);
        // The lambda's declared return type Result<T> lets both the file error and the reader's
        // result be returned from it.
        if (!text) return std::move(text.error());
        return reader(text.value(), name);
    });
    if (!r) to_python_error(r.error());
    return wrap(r.take());
}

template <class T>
PyObject* read_string(const Signature& sig, Reader<T> reader, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(sig, args, n, kw);
        // Both arguments are converted as text, the document first and then the entry name.
        std::string_view xml = to_text(a, 0);
        std::string_view name = to_text(a, 1);
        return load_from_text(reader, xml, name);
    });
}

template <class T>
PyObject* read_path(const Signature& sig, Reader<T> reader, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(sig, args, n, kw);
        // The path is converted by to_path into an owned std::string for read_document_file.
        std::string path = to_path(a, 0);
        std::string_view name = to_text(a, 1);
        return load_from_file(reader, path, name);
    });
}

// A writer returns the whole entry text for a name and a value.
template <class T>
using Writer = std::string (*)(std::string_view, const T&);

// write_*_to_string(name, value): name first, then the value taken for reading.
template <class T>
PyObject* write_function(const Signature& sig, Writer<T> writer, PyObject* const* args, Py_ssize_t n,
                         PyObject* kw) {
    return guarded([&] {
        Args a = bind(sig, args, n, kw);
        std::string_view name = to_text(a, 0);
        auto value = to_object<T>(a, 1);
        // The writer runs under containment, and its string becomes the returned Python str.
        return new_text(run_contained([&] { return writer(name, *value); }));
    });
}

// value.to_xml(name): the receiver is taken first, then the name converted.
template <class T>
PyObject* write_method(const Signature& sig, Writer<T> writer, PyObject* self, PyObject* const* args, Py_ssize_t n,
                       PyObject* kw) {
    return guarded([&] {
        Args a = bind(sig, args, n, kw);
        auto value = read_receiver<T>(self);
        std::string_view name = to_text(a, 0);
        return new_text(run_contained([&] { return writer(name, *value); }));
    });
}

// Defines, for one kind, the six Signatures used in argument messages. Each Signature has a
// display name and its parameter names, and every argument is required (2 of 2, or 1 of 1 for
// to_xml).
#define MORVANE_READERS(kind, Model)                                                                         \
    const Signature k_##kind##_from_string{"read_" #kind "_from_string()", {"xml", "name"}, 2, 2};            \
    const Signature k_##kind##_from_file{"read_" #kind "_from_file()", {"path", "name"}, 2, 2};              \
    const Signature k_##kind##_write{"write_" #kind "_to_string()", {"name", #kind}, 2, 2};                   \
    const Signature k_##kind##_from_xml{#Model ".from_xml()", {"xml", "name"}, 2, 2};                         \
    const Signature k_##kind##_from_xml_file{#Model ".from_xml_file()", {"path", "name"}, 2, 2};              \
    const Signature k_##kind##_to_xml{#Model ".to_xml()", {"name"}, 1, 1};

// The three kinds give eighteen Signature constants.
MORVANE_READERS(basis, Basis)
MORVANE_READERS(unitcell, Unitcell)
MORVANE_READERS(graph, Graph)

}  // namespace

// Defines six functions per kind, outside the anonymous namespace. The module functions and the
// class members call the same reader or writer but pass their own Signature, so binding errors
// name the callable that was used. For example, read_basis_from_string and basis_from_xml both end
// in xml::read_basis_entry.
#define MORVANE_DOCUMENT_FUNCTIONS(kind, Model)                                                               \
    PyObject* read_##kind##_from_string(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {      \
        return read_string<Model>(k_##kind##_from_string, xml::read_##kind##_entry, args, n, kw);            \
    }                                                                                                         \
    PyObject* read_##kind##_from_file(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {        \
        return read_path<Model>(k_##kind##_from_file, xml::read_##kind##_entry, args, n, kw);                \
    }                                                                                                         \
    PyObject* write_##kind##_to_string(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {       \
        return write_function<Model>(k_##kind##_write, xml::write_##kind##_entry, args, n, kw);              \
    }                                                                                                         \
    PyObject* kind##_from_xml(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {                \
        return read_string<Model>(k_##kind##_from_xml, xml::read_##kind##_entry, args, n, kw);               \
    }                                                                                                         \
    PyObject* kind##_from_xml_file(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {           \
        return read_path<Model>(k_##kind##_from_xml_file, xml::read_##kind##_entry, args, n, kw);            \
    }                                                                                                         \
    PyObject* kind##_to_xml(PyObject* self, PyObject* const* args, Py_ssize_t n, PyObject* kw) {             \
        return write_method<Model>(k_##kind##_to_xml, xml::write_##kind##_entry, self, args, n, kw);        \
    }

// The three kinds give eighteen functions in all.
MORVANE_DOCUMENT_FUNCTIONS(basis, Basis)
MORVANE_DOCUMENT_FUNCTIONS(unitcell, Unitcell)
MORVANE_DOCUMENT_FUNCTIONS(graph, Graph)

}  // namespace morvane::py
