/*
 * Writes and reads the 48-byte header that bases, unit cells and graphs share, and builds the
 * error messages their readers return. write_header zeroes the whole header before filling it, so
 * every byte a kind leaves alone is 0. read_header checks the magic, the length, the version and
 * the kind, then checks that unused bytes are 0, before it returns the fields. A reader then works
 * out the bytes its counts need and passes them to check_length before touching any array.
 * kind_name, inconsistent and float_text phrase the faults the readers find.
 */
#include "packed_bytes.hpp"

#include <array>
#include <charconv>

namespace morvane::packed {

namespace {

// The first byte is outside ASCII, so a text-mode copy that alters high bytes breaks the match.
constexpr std::array<std::byte, 4> kMagic = {std::byte{0x89}, std::byte{'M'}, std::byte{'V'}, std::byte{'N'}};
constexpr std::uint8_t kVersion = 1;

// Read as unsigned, so a byte such as 0x89 prints as 137 in messages; callers check the length
// before calling it.
std::uint8_t byte_at(std::span<const std::byte> bytes, std::size_t k) { return std::uint8_t(bytes[k]); }

// A basis always counts 0 sites and 0 bonds, so its text gives only the dimension.
std::string counts_text(const Header& h) {
    std::string text = "dimension " + std::to_string(h.dimension);
    if (h.kind != Kind::Basis)
        text += ", " + std::to_string(h.sites) + " sites, " + std::to_string(h.bonds) + " bonds";
    return text;
}

}  // namespace

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Basis: return "basis";
        case Kind::Unitcell: return "unit cell";
        case Kind::Graph: return "graph";
    }
    // Reached only for a byte cast to Kind that is none of the three enumerators.
    return "value";
}

PayloadError inconsistent(Kind kind, const std::string& what) {
    return PayloadError(std::string("inconsistent ") + kind_name(kind) + " payload: " + what);
}

// to_chars without a precision writes the shortest text that reads back to the same double, and 32
// characters hold the longest such text.
std::string float_text(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void write_header(std::span<std::byte> out, const Header& header) {
    // Zeroing first leaves bytes 10 to 15 at 0 for every kind, and a basis's or unit cell's width
    // and constant bytes at 0 too, which read_header requires.
    std::memset(out.data(), 0, kHeaderSize);
    std::memcpy(out.data(), kMagic.data(), kMagic.size());
    out[4] = std::byte{kVersion};
    out[5] = std::byte(header.kind);
    out[6] = std::byte{header.width};
    out[7] = std::byte{header.site_types.width};
    out[8] = std::byte{header.bond_types.width};
    out[9] = std::byte{header.degree_width};
    const std::uint64_t counts[] = {header.dimension, header.sites, header.bonds};
    // The three counts go at offsets 16, 24 and 32; the two constants go at 40 and 44.
    store(out.data() + 16, counts, 3);
    const std::int32_t constants[] = {header.site_types.constant, header.bond_types.constant};
    store(out.data() + 40, constants, 2);
}

Unpacked<Header> read_header(std::span<const std::byte> bytes, Kind expected) {
    const std::string name = kind_name(expected);
    // The magic is compared only when 4 bytes are there, so a 3-byte input is reported as
    // truncated, not as foreign.
    if (bytes.size() >= kMagic.size() && std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0)
        return PayloadError("not a morvane " + name + " payload: it does not start with the magic bytes");
    // Every byte read below lies inside the 48-byte header, so this check covers all of them.
    if (bytes.size() < kHeaderSize)
        return PayloadError("truncated " + name + " payload: " + std::to_string(bytes.size()) +
                            " bytes, shorter than the " + std::to_string(kHeaderSize) + "-byte header");
    if (byte_at(bytes, 4) != kVersion)
        return PayloadError("unsupported " + name + " payload version " + std::to_string(byte_at(bytes, 4)) +
                            ": this morvane reads version " + std::to_string(kVersion));
    const std::uint8_t kind = byte_at(bytes, 5);
    // A known kind of the wrong sort is named, for example a unit cell passed to unpack_graph; any
    // other byte is reported as a number.
    if (kind != std::uint8_t(expected)) {
        if (kind >= std::uint8_t(Kind::Basis) && kind <= std::uint8_t(Kind::Graph))
            return PayloadError(std::string("the payload holds a ") + kind_name(Kind(kind)) + ", not a " +
                                name);
        return PayloadError("unknown payload kind " + std::to_string(kind) + " where a " + name +
                            " payload was expected");
    }
    Header h{.kind = expected};
    h.width = byte_at(bytes, 6);
    h.site_types.width = byte_at(bytes, 7);
    h.bond_types.width = byte_at(bytes, 8);
    h.degree_width = byte_at(bytes, 9);
    std::uint64_t counts[3];
    load(counts, bytes.data() + 16, 3);
    h.dimension = counts[0], h.sites = counts[1], h.bonds = counts[2];
    std::int32_t constants[2];
    load(constants, bytes.data() + 40, 2);
    h.site_types.constant = constants[0], h.bond_types.constant = constants[1];
    // Bytes no kind uses, and for bases and unit cells the graph's fields too.
    const std::size_t first_unused = expected == Kind::Graph ? 10 : 6;
    for (std::size_t k = first_unused; k < 16; ++k)
        if (byte_at(bytes, k) != 0)
            return PayloadError("malformed " + name + " payload: header byte " + std::to_string(k) + " is " +
                                std::to_string(byte_at(bytes, k)) + ", bytes " +
                                std::to_string(first_unused) + " to 15 must be 0");
    // Only a graph may give a constant type, so both int32 fields must be 0 for the other kinds.
    if (expected != Kind::Graph && (constants[0] != 0 || constants[1] != 0))
        return PayloadError("malformed " + name + " payload: header bytes 40 to 47 must be 0");
    return h;
}

Result<void, PayloadError> check_length(std::span<const std::byte> bytes, std::uint64_t needed,
                                        const Header& header) {
    const std::uint64_t got = bytes.size();
    const std::string name = kind_name(header.kind);
    // The length must match exactly. For example, a 3-dimensional basis needs 48 + 9·8 = 120
    // bytes, so 119 bytes are truncated and 121 bytes leave "1 byte past the end".
    if (got < needed)
        return PayloadError("truncated " + name + " payload: " + std::to_string(got) +
                            " bytes, its counts (" + counts_text(header) + ") need " +
                            std::to_string(needed));
    if (got > needed) {
        const std::uint64_t extra = got - needed;
        return PayloadError("oversized " + name + " payload: " + std::to_string(extra) +
                            (extra == 1 ? " byte" : " bytes") + " past the end of its arrays (" +
                            std::to_string(got) + " bytes, its counts (" + counts_text(header) + ") need " +
                            std::to_string(needed) + ")");
    }
    return {};
}

}  // namespace morvane::packed
