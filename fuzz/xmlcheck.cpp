// Reads one entry of a lattice document and prints what the reader made of it, for checking the
// readers by hand:  xmlcheck basis|unitcell|graph FILE NAME
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "contract.hpp"
#include "storage.hpp"
#include "xml/entries.hpp"

using namespace morvane;

namespace {

// Prints all d×d elements, with row i built from element(i, j). The %.17g format gives enough
// digits for a double to read back unchanged.
void print(const Basis& b) {
    std::printf("basis %llu\n", static_cast<unsigned long long>(b.dimension()));
    for (std::uint64_t i = 0; i < b.dimension(); ++i) {
        for (std::uint64_t j = 0; j < b.dimension(); ++j) std::printf(" %.17g", b.element(i, j));
        std::printf("\n");
    }
}

// The header line gives the full counts, but only the first 20 sites and the first 20 bonds are
// listed.
void print(const Unitcell& c) {
    std::printf(
        "unitcell dimension %llu sites %llu bonds %llu\n", static_cast<unsigned long long>(c.dimension()),
        static_cast<unsigned long long>(c.num_sites()), static_cast<unsigned long long>(c.num_bonds()));
    for (std::uint64_t s = 0; s < c.num_sites() && s < 20; ++s) {
        std::printf(" site %llu type %d:", static_cast<unsigned long long>(s), c.site_type(s));
        for (double x : c.coordinate(s)) std::printf(" %.17g", x);
        std::printf("\n");
    }
    for (std::uint64_t b = 0; b < c.num_bonds() && b < 20; ++b) {
        const auto& bond = c.bond(b);
        std::printf(" bond %llu -> %llu type %d offset:", static_cast<unsigned long long>(bond.source),
                    static_cast<unsigned long long>(bond.target), bond.type);
        // The bond offsets are integers and are printed signed.
        for (auto x : c.bond_offset(b)) std::printf(" %lld", static_cast<long long>(x));
        std::printf("\n");
    }
}

void print(const Graph& g) {
    std::printf(
        "graph dimension %llu sites %llu bonds %llu\n", static_cast<unsigned long long>(g.dimension()),
        static_cast<unsigned long long>(g.num_sites()), static_cast<unsigned long long>(g.num_bonds()));
    for (std::uint64_t s = 0; s < g.num_sites() && s < 20; ++s) {
        std::printf(" site %llu type %d:", static_cast<unsigned long long>(s), g.site_type(s));
        for (double x : g.coordinate(s)) std::printf(" %.17g", x);
        std::printf("\n");
    }
    // Each bond is printed as its source and target site indices and its type, up to 20 bonds.
    for (std::uint64_t b = 0; b < g.num_bonds() && b < 20; ++b)
        std::printf(" bond %llu - %llu type %d\n", static_cast<unsigned long long>(g.source(b)),
                    static_cast<unsigned long long>(g.target(b)), g.bond_type(b));
}

// Works for any of the three reader results. A reading error prints its display text and gives
// exit status 1; a success prints the value and gives 0.
template <class R>
int report(R result) {
    if (!result) {
        std::printf("error: %s\n", result.error().display().c_str());
        return 1;
    }
    print(result.value());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: xmlcheck basis|unitcell|graph FILE NAME\n");
        return 2;
    }
    // The file is read whole in binary, and the text goes to the reader unchanged.
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::string kind = argv[1];
    // Exit statuses are 3 for a contract violation and 4 for a storage refusal. Any other
    // exception leaves main uncaught.
    try {
        if (kind == "basis") return report(xml::read_basis_entry(text, argv[3]));
        if (kind == "unitcell") return report(xml::read_unitcell_entry(text, argv[3]));
        if (kind == "graph") return report(xml::read_graph_entry(text, argv[3]));
    } catch (const ContractViolation& e) {
        std::printf("contract violation: %s\n", e.what());
        return 3;
    } catch (const StorageRefused& e) {
        std::printf("storage refused: %s\n", e.what());
        return 4;
    }
    // Reached only when the kind matched none of the three names. It shares exit status 2 with the
    // usage error.
    std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
    return 2;
}
