// Baseline for the graph writer, loaded by the benchmarks through ctypes: the same document laid
// out with std::to_chars (shortest round-trip, positional notation for the coordinates) into one
// buffer allocated for it.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

char* put(char* out, const char* text, std::size_t size) {
    std::memcpy(out, text, size);
    return out + size;
}

template <std::size_t N>
char* put(char* out, const char (&text)[N]) {
    return put(out, text, N - 1);
}

template <class T>
char* number(char* out, T value) {
    return std::to_chars(out, out + 32, value).ptr;
}

// Shortest round-trip digits without exponent. Below 2^53 the fixed form is exactly that; above,
// the fixed form spells out the double's exact integer, where the writer pads the shortest digits
// with zeros, so those are laid out from the scientific form.
char* coordinate(char* out, double value) {
    if (!(value >= 0x1p53 || value <= -0x1p53))
        return std::to_chars(out, out + 400, value, std::chars_format::fixed).ptr;
    char scientific[32];
    char* end =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    char* e = static_cast<char*>(std::memchr(scientific, 'e', std::size_t(end - scientific)));
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    int digits = 0;
    for (const char* c = scientific; c < e; ++c) {
        if (*c == '.') continue;
        *out++ = *c;
        if (*c != '-') ++digits;
    }
    for (int k = digits; k <= exponent; ++k) *out++ = '0';
    return out;
}

}  // namespace

extern "C" {

// Writes the document into a buffer from malloc, sized by the longest each line can be (the name
// needs no escaping); returns it (null when out of memory) and its length in *size. Free it with
// to_chars_free.
char* to_chars_write_graph(const char* name, std::uint32_t dimension, std::uint64_t sites,
                           const double* coordinates, const std::int32_t* site_types, std::uint64_t bonds,
                           const std::uint64_t* ends, const std::int32_t* bond_types, std::size_t* size) {
    // The longest coordinate in positional notation has a few hundred digits; lines are bounded
    // by that only where such values occur, so the bound counts the values themselves.
    std::size_t coordinate_bytes = 0;
    for (std::size_t k = 0; k < sites * dimension; ++k) {
        double a = coordinates[k] < 0 ? -coordinates[k] : coordinates[k];
        coordinate_bytes += (a < 1e17 && a > 1e-5) || a == 0 ? 26 : 330;
    }
    std::size_t name_size = std::strlen(name);
    std::size_t capacity = 200 + name_size + sites * 64 + coordinate_bytes + bonds * 80;
    char* buffer = static_cast<char*>(std::malloc(capacity));
    if (!buffer) return nullptr;
    char* out = buffer;
    out = put(out, "<LATTICES>\n  <GRAPH name=\"");
    out = put(out, name, name_size);
    out = put(out, "\" dimension=\"");
    out = number(out, dimension);
    out = put(out, "\" vertices=\"");
    out = number(out, sites);
    out = put(out, "\">\n");
    for (std::uint64_t i = 0; i < sites; ++i) {
        out = put(out, "    <VERTEX type=\"");
        out = number(out, site_types[i]);
        out = put(out, "\"><COORDINATE>");
        for (std::uint32_t k = 0; k < dimension; ++k) {
            if (k) *out++ = ' ';
            out = coordinate(out, coordinates[i * dimension + k]);
        }
        out = put(out, "</COORDINATE></VERTEX>\n");
    }
    for (std::uint64_t b = 0; b < bonds; ++b) {
        out = put(out, "    <EDGE type=\"");
        out = number(out, bond_types[b]);
        out = put(out, "\" source=\"");
        out = number(out, ends[2 * b] + 1);
        out = put(out, "\" target=\"");
        out = number(out, ends[2 * b + 1] + 1);
        out = put(out, "\"/>\n");
    }
    out = put(out, "  </GRAPH>\n</LATTICES>\n");
    *size = std::size_t(out - buffer);
    return buffer;
}

void to_chars_free(char* buffer) { std::free(buffer); }
}
