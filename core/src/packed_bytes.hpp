// The pieces every packer shares (layout in packed.hpp): little-endian copies of whole arrays,
// cursors that lay arrays back to back, and the header with its checks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "packed.hpp"

namespace morvane::packed {

inline constexpr std::size_t kHeaderSize = 48;

// Item by item, so that a big-endian machine swaps each one; a little-endian one copies.
template <class T>
inline T swapped(T value) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    if constexpr (sizeof(T) == 1) return value;
    else if constexpr (sizeof(T) == 2)
        return std::bit_cast<T>(__builtin_bswap16(std::bit_cast<std::uint16_t>(value)));
    else if constexpr (sizeof(T) == 4)
        return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<std::uint32_t>(value)));
    else return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<std::uint64_t>(value)));
}

template <class T>
void store(std::byte* out, const T* values, std::size_t count) {
    if (count == 0) return;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, values, count * sizeof(T));
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            const T v = swapped(values[k]);
            std::memcpy(out + k * sizeof(T), &v, sizeof(T));
        }
    }
}

template <class T>
void load(T* out, const std::byte* in, std::size_t count) {
    if (count == 0) return;
    std::memcpy(out, in, count * sizeof(T));
    if constexpr (std::endian::native != std::endian::little)
        for (std::size_t k = 0; k < count; ++k) out[k] = swapped(out[k]);
}

template <class T>
T load_one(const std::byte* in) {
    T v;
    load(&v, in, 1);
    return v;
}

// Lays arrays one after another into the packed bytes.
class Writer {
public:
    explicit Writer(std::span<std::byte> out) : at_(out.data()) {}
    template <class T>
    void put(const T* values, std::size_t count) {
        store(at_, values, count);
        at_ += count * sizeof(T);
    }
    // Room for `count` items that the caller writes itself, little-endian.
    std::byte* skip(std::size_t bytes) {
        std::byte* begin = at_;
        at_ += bytes;
        return begin;
    }

private:
    std::byte* at_;
};

// Reads arrays one after another; the length was checked against the counts beforehand.
class Reader {
public:
    explicit Reader(std::span<const std::byte> in) : at_(in.data() + kHeaderSize) {}
    template <class T>
    void get(T* out, std::size_t count) {
        load(out, at_, count);
        at_ += count * sizeof(T);
    }
    const std::byte* skip(std::size_t bytes) {
        const std::byte* begin = at_;
        at_ += bytes;
        return begin;
    }

private:
    const std::byte* at_;
};

void write_header(std::span<std::byte> out, const Header& header);

// The header of a payload that must hold a value of kind `expected`: magic, version, kind and
// the bytes that must be 0 (a graph's widths are the graph reader's to check).
Unpacked<Header> read_header(std::span<const std::byte> bytes, Kind expected);

// The payload's length against the `needed` bytes its counts take, header included.
Result<void, PayloadError> check_length(std::span<const std::byte> bytes, std::uint64_t needed,
                                        const Header& header);

// "graph", "basis", "unit cell"
const char* kind_name(Kind kind);

// "inconsistent graph payload: " and `what`
PayloadError inconsistent(Kind kind, const std::string& what);

// Shortest text that reads back as the same double.
std::string float_text(double value);

}  // namespace morvane::packed
