// The writers: a model value as a whole one-entry document, two spaces of indentation per level,
// attributes in a fixed order, one line per site and per bond, every line ending in a line feed.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "storage.hpp"
#include "xml/attribute_escape.hpp"
#include "xml/entries.hpp"
#include "xml/number_format.hpp"
#include "xml/text_buffer.hpp"

namespace morvane::xml {

namespace {

using namespace std::string_view_literals;

// Size estimates only steer the one reservation, so they saturate instead of failing.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return saturating_add(a, b); }
std::uint64_t times(std::uint64_t a, std::uint64_t b) { return saturating_mul(a, b); }

// Room guessed for one float and its separator: a typical coordinate has at most 17 significant
// digits near the unit. Longer ones make the text grow; shorter ones leave unused reservation,
// which costs address space only.
constexpr std::uint64_t kFloatEstimate = 25;
constexpr std::uint64_t kIntegerEstimate = 21;  // sign, 19 digits, separator
// Tags, attribute names and the fixed lines of one entry, rounded up.
constexpr std::uint64_t kEntryFrame = 160;
constexpr std::uint64_t kSiteFrame = 96;  // one VERTEX line besides its type and numbers
constexpr std::uint64_t kBondFrame = 96;  // one EDGE line besides its numbers

std::uint64_t decimal_digits(std::uint64_t value) {
    std::uint64_t digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

std::uint64_t entry_frame(std::string_view name) { return add(kEntryFrame, escaped_attribute_size(name)); }

// Numbers separated by single spaces.
void put_floats(TextBuffer& out, std::span<const double> values) {
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k != 0) out.put(" "sv);
        out.put_float(values[k]);
    }
}

void put_integers(TextBuffer& out, std::span<const std::int64_t> values) {
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k != 0) out.put(" "sv);
        out.put_signed(values[k]);
    }
}

}  // namespace

void write_basis_entry(std::string_view name, const Basis& basis, TextSink& sink) {
    const std::uint64_t n = basis.dimension();
    const std::span<const double> m(basis.column_major());

    TextBuffer out(sink, add(entry_frame(name), times(n, add(kSiteFrame, times(n, kFloatEstimate)))));
    out.put("<LATTICES>\n  <LATTICE name=\""sv);
    put_escaped_attribute(out, name);
    out.put("\" dimension=\""sv);
    out.put_unsigned(n);
    out.put("\">\n    <BASIS>\n"sv);
    // Column j, the j-th basis vector, is stored contiguously.
    for (std::size_t at = 0; at < m.size(); at += n) {
        out.put("      <VECTOR>"sv);
        put_floats(out, m.subspan(at, n));
        out.put("</VECTOR>\n"sv);
    }
    out.put("    </BASIS>\n  </LATTICE>\n</LATTICES>\n"sv);
    out.finish();
}

void write_unitcell_entry(std::string_view name, const Unitcell& cell, TextSink& sink) {
    const std::uint64_t d = cell.dimension();
    const std::uint64_t sites = cell.num_sites();
    const std::uint64_t bonds = cell.num_bonds();

    std::uint64_t estimate = entry_frame(name);
    estimate = add(estimate, times(sites, add(kSiteFrame, times(d, kFloatEstimate))));
    estimate = add(estimate, times(bonds, add(kBondFrame, times(d, kIntegerEstimate))));
    TextBuffer out(sink, estimate);

    out.put("<LATTICES>\n  <UNITCELL name=\""sv);
    put_escaped_attribute(out, name);
    out.put("\" dimension=\""sv);
    out.put_unsigned(d);
    out.put("\" vertices=\""sv);
    out.put_unsigned(sites);
    out.put("\">\n"sv);
    for (std::uint64_t s = 0; s < sites; ++s) {
        out.put("    <VERTEX type=\""sv);
        out.put_signed(cell.site_type(s));
        out.put("\"><COORDINATE>"sv);
        put_floats(out, cell.coordinate(s));
        out.put("</COORDINATE></VERTEX>\n"sv);
    }
    for (std::uint64_t b = 0; b < bonds; ++b) {
        const Unitcell::Bond& bond = cell.bond(b);
        out.put("    <EDGE type=\""sv);
        out.put_signed(bond.type);
        out.put("\"><SOURCE vertex=\""sv);
        out.put_unsigned(bond.source + 1);  // below the site count, so no wrap-around
        out.put("\"/><TARGET vertex=\""sv);
        out.put_unsigned(bond.target + 1);
        out.put("\" offset=\""sv);
        put_integers(out, cell.bond_offset(b));
        out.put("\"/></EDGE>\n"sv);
    }
    out.put("  </UNITCELL>\n</LATTICES>\n"sv);
    out.finish();
}

void write_graph_entry(std::string_view name, const Graph& graph, TextSink& sink) {
    const std::uint64_t d = graph.dimension();
    const std::span<const double> coordinates = graph.coordinates();
    const std::span<const std::int32_t> site_types = graph.site_types();
    const IndexView edges = graph.edges();  // source, target of each bond
    const std::span<const std::int32_t> bond_types = graph.bond_types();
    const std::uint64_t sites = site_types.size();

    // Vertex numbers go up to the site count, so its digits bound theirs.
    const std::uint64_t vertex_digits = decimal_digits(sites);
    std::uint64_t estimate = entry_frame(name);
    estimate = add(estimate, times(sites, add(kSiteFrame, times(d, kFloatEstimate))));
    estimate = add(estimate, times(bond_types.size(), add(kBondFrame, times(2, vertex_digits))));
    TextBuffer out(sink, estimate);

    out.put("<LATTICES>\n  <GRAPH name=\""sv);
    put_escaped_attribute(out, name);
    if (d != 0) {
        out.put("\" dimension=\""sv);
        out.put_unsigned(d);
    }
    out.put("\" vertices=\""sv);
    out.put_unsigned(sites);
    out.put("\">\n"sv);
    if (d == 0) {
        for (const std::int32_t type : site_types) {
            out.put("    <VERTEX type=\""sv);
            out.put_signed(type);
            out.put("\"/>\n"sv);
        }
    } else {
        constexpr std::string_view kVertexOpen = "    <VERTEX type=\""sv, kCoordinate = "\"><COORDINATE>"sv;
        constexpr std::size_t kVertexStart = kVertexOpen.size() + kMaxIntegerChars + kCoordinate.size();
        for (std::size_t s = 0, at = 0; s < site_types.size(); ++s, at += d) {
            out.reserve(kVertexStart);
            out.put_reserved(kVertexOpen);
            out.put_signed_reserved(site_types[s]);
            out.put_reserved(kCoordinate);
            put_floats(out, coordinates.subspan(at, d));
            out.put("</COORDINATE></VERTEX>\n"sv);
        }
    }
    // One room check per bond line: its pieces and three numbers.
    constexpr std::string_view kEdgeOpen = "    <EDGE type=\""sv, kSource = "\" source=\""sv,
                               kTarget = "\" target=\""sv, kEdgeClose = "\"/>\n"sv;
    constexpr std::size_t kEdgeLine =
        kEdgeOpen.size() + kSource.size() + kTarget.size() + kEdgeClose.size() + 3 * kMaxIntegerChars;
    for (std::size_t b = 0; b < bond_types.size(); ++b) {
        out.reserve(kEdgeLine);
        out.put_reserved(kEdgeOpen);
        out.put_signed_reserved(bond_types[b]);
        out.put_reserved(kSource);
        out.put_unsigned_reserved(edges[2 * b] + 1);  // site indices are below the site count
        out.put_reserved(kTarget);
        out.put_unsigned_reserved(edges[2 * b + 1] + 1);
        out.put_reserved(kEdgeClose);
    }
    out.put("  </GRAPH>\n</LATTICES>\n"sv);
    out.finish();
}

std::string write_basis_entry(std::string_view name, const Basis& basis) {
    StringSink sink;
    write_basis_entry(name, basis, sink);
    return sink.take();
}

std::string write_unitcell_entry(std::string_view name, const Unitcell& cell) {
    StringSink sink;
    write_unitcell_entry(name, cell, sink);
    return sink.take();
}

std::string write_graph_entry(std::string_view name, const Graph& graph) {
    StringSink sink;
    write_graph_entry(name, graph, sink);
    return sink.take();
}

}  // namespace morvane::xml
