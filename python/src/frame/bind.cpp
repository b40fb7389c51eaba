/*
 * Binds the arguments of a Python call, in vectorcall form or as a tuple and dict, to the numbered
 * slots of a Signature, and raises TypeError with CPython-style messages on a mismatch. Positional
 * arguments fill the slots in order. Each keyword is then matched to a parameter, first by
 * identity with the Signature's interned names and then by UTF-8 text, and is refused if it is
 * unknown or its slot is already filled. Missing required slots are checked only when fewer
 * positional arguments were given than are required. The interned names are cached in sig.interned
 * the first time a call brings keywords.
 */
#include "frame/bind.hpp"

#include <cstring>
#include <string>

#include "frame/failure.hpp"
#include "frame/ref.hpp"

namespace morvane::py {

namespace {

// For example, with required 1, count 2 and n = 3, the message reads "takes from 1 to 2 positional
// arguments but 3 were given".
[[noreturn]] void too_many(const Signature& sig, Py_ssize_t n) {
    std::string m = std::string(sig.display);
    if (sig.required == sig.count) m += " takes " + std::to_string(sig.count);
    else m += " takes from " + std::to_string(sig.required) + " to " + std::to_string(sig.count);
    m += " positional arguments but " + std::to_string(n) + (n == 1 ? " was" : " were") + " given";
    raise(PyExc_TypeError, std::move(m));
}

// Text of a keyword name for a message, whatever the object is.
std::string keyword_text(PyObject* key) {
    // Uses backslashreplace so that a name containing lone surrogates still encodes. Failing that,
    // the name falls back to str(), and failing that too, to "?".
    if (PyUnicode_Check(key)) {
        Ref bytes(PyUnicode_AsEncodedString(key, "utf-8", "backslashreplace"));
        if (bytes) return PyBytes_AS_STRING(bytes.get());
    }
    // Clears any error left by the encoding attempt before str() is called.
    PyErr_Clear();
    Ref s(PyObject_Str(key));
    const char* t = s ? PyUnicode_AsUTF8(s.get()) : nullptr;
    if (!t) PyErr_Clear();
    return t ? t : "?";
}

// The first pass compares pointers against the interned names, where an entry left null can never
// match. The second pass catches equal strings that are not the interned objects. A key that is
// not a str is reported as unexpected.
int find_parameter(const Signature& sig, PyObject* key) {
    for (int i = 0; i < sig.count; ++i)
        if ((*sig.interned)[i] == key) return i;
    if (!PyUnicode_Check(key)) return -1;
    Py_ssize_t len = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key, &len);
    if (!text) {
        PyErr_Clear();
        return -1;
    }
    for (int i = 0; i < sig.count; ++i)
        if (std::strlen(sig.names[i]) == size_t(len) && std::memcmp(sig.names[i], text, len) == 0) return i;
    return -1;
}

void intern_names(const Signature& sig) {
    std::array<PyObject*, kMaxParams>& interned = *sig.interned;
    // A non-null first entry means the names are already interned. If interning the first name
    // failed, it is tried again on the next call.
    if (interned[0] || sig.count == 0) return;
    for (int i = 0; i < sig.count; ++i) interned[i] = PyUnicode_InternFromString(sig.names[i]);
    PyErr_Clear();  // identity is only a fast path; a failed intern falls back to text comparison
}

void put_keyword(const Signature& sig, Args& a, PyObject* key, PyObject* value) {
    int i = find_parameter(sig, key);
    if (i < 0)
        raise(PyExc_TypeError,
              std::string(sig.display) + " got an unexpected keyword argument '" + keyword_text(key) + "'");
    // Catches a parameter given both by position and by keyword.
    if (a.slot[i])
        raise(PyExc_TypeError,
              std::string(sig.display) + " got multiple values for argument '" + sig.names[i] + "'");
    a.slot[i] = value;
}

// Lists the missing names in order: two are joined by "and", and three read as 'a', 'b', and 'c'.
void check_required(const Signature& sig, const Args& a) {
    int missing = 0;
    for (int i = 0; i < sig.required; ++i) missing += a.slot[i] == nullptr;
    if (!missing) return;
    std::string m = std::string(sig.display) + " missing " + std::to_string(missing) +
                    " required positional " + (missing == 1 ? "argument" : "arguments") + ": ";
    int listed = 0;
    for (int i = 0; i < sig.required; ++i) {
        if (a.slot[i]) continue;
        if (listed > 0) {
            if (missing == 2) m += " and ";
            else m += listed == missing - 1 ? ", and " : ", ";
        }
        m += std::string("'") + sig.names[i] + "'";
        ++listed;
    }
    raise(PyExc_TypeError, std::move(m));
}

}  // namespace

// In vectorcall form, the keyword values follow the positional ones in args, which is why keyword
// j is at args[n + j]. PyVectorcall_NARGS strips the offset flag from the count.
Args bind_general(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    Args a{&sig};
    Py_ssize_t n = PyVectorcall_NARGS(nargsf);
    if (n > sig.count) too_many(sig, n);
    for (Py_ssize_t i = 0; i < n; ++i) a.slot[i] = args[i];
    if (kwnames) {
        intern_names(sig);
        Py_ssize_t k = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t j = 0; j < k; ++j) put_keyword(sig, a, PyTuple_GET_ITEM(kwnames, j), args[n + j]);
    }
    // When at least `required` positional arguments were given, every required slot is already
    // filled.
    if (n < sig.required) check_required(sig, a);
    return a;
}

// The tuple-and-dict form, used for example by basis_new. kwargs_dict may be null when no keywords
// were passed.
Args bind(const Signature& sig, PyObject* args_tuple, PyObject* kwargs_dict) {
    Args a{&sig};
    Py_ssize_t n = PyTuple_GET_SIZE(args_tuple);
    if (n > sig.count) too_many(sig, n);
    for (Py_ssize_t i = 0; i < n; ++i) a.slot[i] = PyTuple_GET_ITEM(args_tuple, i);
    if (kwargs_dict) {
        intern_names(sig);
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs_dict, &pos, &key, &value)) put_keyword(sig, a, key, value);
    }
    if (n < sig.required) check_required(sig, a);
    return a;
}

}  // namespace morvane::py
