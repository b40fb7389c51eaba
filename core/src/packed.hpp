// The packed form of graphs, bases and unit cells: the bytes a pickle carries. A fixed header,
// then the value's arrays back to back, every number little-endian:
//
//   offset size
//    0     4   magic "\x89MVN" (the high first byte catches text-mode mangling)
//    4     1   version, 1
//    5     1   kind: 1 basis, 2 unit cell, 3 graph
//    6     1   graph: bytes per bond end, 4 or 8
//    7     1   graph: bytes per site type, 0, 1, 2 or 4
//    8     1   graph: bytes per bond type, 0, 1, 2 or 4
//    9     1   graph: bytes per site degree, 1, 2, 4 or 8
//   10     6   0
//   16     8   dimension d
//   24     8   sites n (a basis: 0)
//   32     8   bonds m (a basis: 0)
//   40     4   graph: the type of every site when site types take 0 bytes, int32
//   44     4   graph: the type of every bond when bond types take 0 bytes, int32
//   48         basis:     d·d float64, column by column
//              unit cell: n·d float64 coordinates, m·d int64 offsets, m × (uint64 source, uint64 target),
//                         n int32 site types, m int32 bond types
//              graph:     n·d float64 coordinates, m × (source, target) at the header's width, then
//                         at theirs n site degrees (unsigned: bond ends at each site), n site types
//                         and m bond types (signed)
// Header bytes that a kind does not use are 0.
//
// Wider items come first, so that every array starts at a multiple of its item size. A graph's
// bond ends take 4 bytes whenever they fit (n ≤ 2^32), whatever width the graph holds them at,
// so the same graph packs to the same bytes in every build. Its types take the fewest bytes that
// hold them, none when they are all the same (lattices have a handful of types). Neighbour order
// is bond order, so the adjacency is not packed: unpacking builds it again from the bonds, in one
// pass that checks, copies and places each bond where the packed degrees say its site's items
// begin (and then checks that every site got exactly its degree).
//
// Unpacking checks everything before it builds anything: the header, then the storage the value
// will hold against the storage guard (StorageRefused, before allocating, for counts that could
// never fit), then the length against the counts, then the values (a graph's bonds must join two
// different sites below the site count and its degrees count their ends; a unit cell's
// coordinates lie in [0, 1) and its bonds join its sites). Any other fault is a PayloadError
// naming it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "basis.hpp"
#include "graph.hpp"
#include "model_error.hpp"
#include "unitcell.hpp"

namespace morvane::packed {

// Why bytes are not the packed form of the value asked for, in one sentence naming the fault.
class PayloadError {
public:
    explicit PayloadError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

template <class T>
using Unpacked = Result<T, PayloadError>;

enum class Kind : std::uint8_t { Basis = 1, Unitcell = 2, Graph = 3 };

// How a graph's site or bond types are packed: `width` bytes each (1, 2 or 4, signed), or none
// when every one is `constant`.
struct Types {
    std::uint8_t width = 0;
    std::int32_t constant = 0;
};

// The header's fields.
struct Header {
    Kind kind;
    std::uint8_t width = 0;  // bytes per bond end of a graph, else 0
    std::uint64_t dimension = 0, sites = 0, bonds = 0;
    Types site_types{}, bond_types{};  // a graph's, else zero
    std::uint8_t degree_width = 0;     // bytes per site degree of a graph, else 0
};

// A value laid out for packing. A graph's widths take a pass over it, so they are worked out
// once, here, for both the size and the writing; the value must not change in between.
template <class T>
class Packing {
public:
    explicit Packing(const T& value);  // StorageRefused when the size does not fit in 64 bits
    std::uint64_t size() const { return size_; }
    // Writes the packed form into `out`, which holds exactly size() bytes.
    void write(std::span<std::byte> out) const;

private:
    const T& value_;
    Header header_;
    std::uint64_t size_;
};

template <>
Packing<Graph>::Packing(const Graph& g);
template <>
void Packing<Graph>::write(std::span<std::byte> out) const;
template <>
Packing<Basis>::Packing(const Basis& b);
template <>
void Packing<Basis>::write(std::span<std::byte> out) const;
template <>
Packing<Unitcell>::Packing(const Unitcell& c);
template <>
void Packing<Unitcell>::write(std::span<std::byte> out) const;

Unpacked<Graph> unpack_graph(std::span<const std::byte> bytes);
Unpacked<Basis> unpack_basis(std::span<const std::byte> bytes);
Unpacked<Unitcell> unpack_unitcell(std::span<const std::byte> bytes);

}  // namespace morvane::packed
