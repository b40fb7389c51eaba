// One declaration per callable, written beside the function it describes:
//
//     using AddSite = Callable<Graph, "add_site($self, coordinate, site_type=0)">;
//
// The text is the text signature Python shows. From it, at compile time, come the binder's
// Signature (display name, parameter names, required count) and the documentation text (the
// text signature, "--" and an empty line), so the two cannot disagree. A leading "$self" makes
// an instance method and its absence a static method; the owner Module makes a module function;
// a name equal to the owner's is the constructor ("__new__" in messages). A parameter written
// with "=" has that default, and every parameter after it must have one too.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "frame/bind.hpp"
#include "frame/state.hpp"

namespace morvane::py {

// The owner of the module's functions.
struct Module {};

// A string literal as a template argument.
template <std::size_t N>
struct Literal {
    char text[N];
    constexpr Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace declaration {

// Appends `s` to a NUL-ended text kept in `out` at `at`.
template <std::size_t Cap>
constexpr void put(std::array<char, Cap>& out, std::size_t& at, std::string_view s) {
    for (char c : s) out[at++] = c;
    out[at] = '\0';
}

// Plain loops instead of string_view's find and ==: with the sanitizers on, GCC 12 refuses the
// library's versions in constant evaluation (their pointer tests are not constant expressions).
constexpr std::size_t find(std::string_view s, std::string_view what) {
    for (std::size_t i = 0; i + what.size() <= s.size(); ++i) {
        std::size_t k = 0;
        while (k < what.size() && s[i + k] == what[k]) ++k;
        if (k == what.size()) return i;
    }
    return std::string_view::npos;
}

constexpr bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && find(a, b) == 0;
}

// The parsed declaration; every text ends with NUL, so that the binder and the interpreter can
// take them as they are. Cap bounds every text: owner and signature together, with room to spare.
template <std::size_t Cap>
struct Parsed {
    std::array<char, Cap> name{}, display{}, doc{}, params{};
    std::array<std::size_t, kMaxParams> start{};  // where each parameter name begins in `params`
    int count = 0;
    int required = 0;
    bool self = false;

    constexpr const char* param(int i) const { return i < count ? params.data() + start[i] : nullptr; }
};

template <std::size_t Cap>
constexpr Parsed<Cap> parse(std::string_view owner, std::string_view text) {
    Parsed<Cap> p;
    const std::size_t open = find(text, "(");
    if (open == text.npos || text.back() != ')') throw "a declaration is a text signature: name(parameters)";
    const std::string_view name = text.substr(0, open);
    std::size_t at = 0;
    put(p.name, at, name);
    at = 0;
    if (!owner.empty()) put(p.display, at, owner), put(p.display, at, ".");
    put(p.display, at, same(name, owner) ? "__new__" : name), put(p.display, at, "()");
    at = 0;
    put(p.doc, at, text), put(p.doc, at, "\n--\n\n");

    std::string_view rest = text.substr(open + 1, text.size() - open - 2);
    std::size_t pos = 0;
    bool defaults = false;
    while (!rest.empty()) {
        const std::size_t comma = find(rest, ", ");
        std::string_view param = rest.substr(0, comma);
        rest = comma == rest.npos ? std::string_view() : rest.substr(comma + 2);
        if (same(param, "$self") && p.count == 0 && !p.self) {
            p.self = true;
            continue;
        }
        const std::size_t eq = find(param, "=");
        if (eq != param.npos) defaults = true;
        else if (defaults) throw "a parameter without default follows one with a default";
        if (p.count == kMaxParams) throw "more parameters than the binder holds";
        p.start[p.count++] = pos;
        p.required += !defaults;
        put(p.params, pos, param.substr(0, eq));
        ++pos;  // past the NUL
    }
    return p;
}

constexpr std::size_t length(const char* s) {
    std::size_t n = 0;
    while (s && s[n]) ++n;
    return n;
}

}  // namespace declaration

template <class Owner, Literal Text>
struct Callable {
private:
    static constexpr std::string_view owner =
        class_name<Owner> ? std::string_view(class_name<Owner>) : std::string_view();
    static constexpr auto parsed =
        declaration::parse<declaration::length(class_name<Owner>) + 2 * sizeof(Text.text) + 16>(owner,
                                                                                                Text.view());

public:
    static constexpr const char* name = parsed.name.data();
    static constexpr const char* doc = parsed.doc.data();
    static constexpr bool is_static = !owner.empty() && !parsed.self;
    static constexpr int count = parsed.count;

private:
    static inline std::array<PyObject*, kMaxParams> interned{};

public:
    static_assert(kMaxParams == 4);
    static constexpr Signature signature{parsed.display.data(),
                                         {parsed.param(0), parsed.param(1), parsed.param(2), parsed.param(3)},
                                         parsed.count,
                                         parsed.required,
                                         &interned};
};

using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using PlainMethod = PyObject* (*)(PyObject*, PyObject*);

// The method-table entry of a callable: vector call with keyword names, or receiver only.
template <class C>
PyMethodDef method(FastMethod fn) {
    return {C::name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)),
            METH_FASTCALL | METH_KEYWORDS | (C::is_static ? METH_STATIC : 0), C::doc};
}

template <class C>
PyMethodDef method(PlainMethod fn) {
    static_assert(C::count == 0, "a receiver-only entry takes no parameters");
    return {C::name, fn, METH_NOARGS, C::doc};
}

}  // namespace morvane::py
