// A growing output text filled through a small staging block. Numbers are formatted straight into
// the block and full blocks are appended to the text, which is reserved once from an estimate, so
// writing costs no allocation per item and touches each byte of the result once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "xml/number_format.hpp"

namespace morvane::xml {

class TextBuffer {
public:
    // `expected_size` is a generous guess of the final length; the text grows past it if needed.
    explicit TextBuffer(std::uint64_t expected_size);
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void put(std::string_view text) {
        if (text.size() <= free_room()) {
            std::memcpy(pos_, text.data(), text.size());
            pos_ += text.size();
        } else {
            put_long(text);
        }
    }
    void put_unsigned(std::uint64_t value) { pos_ = format_unsigned(room(kMaxIntegerChars), value); }
    void put_signed(std::int64_t value) { pos_ = format_signed(room(kMaxIntegerChars), value); }
    void put_float(double value) { pos_ = format_float(room(kMaxFloatChars), value); }

    // The whole text; the buffer is left empty.
    std::string take();

private:
    static constexpr std::size_t kBlockSize = 16384;

    std::size_t free_room() const { return static_cast<std::size_t>(block_ + kBlockSize - pos_); }
    // At least `size` (at most kBlockSize) free bytes at the returned position.
    char* room(std::size_t size) {
        if (free_room() < size) flush();
        return pos_;
    }
    void flush();
    void put_long(std::string_view text);

    std::string text_;
    char* pos_ = block_;
    char block_[kBlockSize];
};

}  // namespace morvane::xml
